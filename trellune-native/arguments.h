// The addon's calling convention: every export is one row of a table that names its arguments
// (kind and name, in order) and how many it needs; the checks run from the row, in argument
// order, before the export's body sees any value.
//
// Error texts: "Not enough parameters" when the count is wrong, "Invalid <name> parameter" for
// the first argument of the wrong kind (both TypeErrors), "Wrong number of arguments" for the
// exports that count their own arguments. A window id of 0 ends the call quietly.
#pragma once

#include <napi.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "display_bounds.h"

namespace trellune_native {

// Reads the host's display object; a missing or ill-typed property makes the Node-API call
// fail, which surfaces as that call's error.
TrelluneDisplayBounds convertJSObjectToTrelluneDisplayBounds(const Napi::Object& object);

enum class ArgKind : uint8_t {
  String,      // a string, read as UTF-8
  Int32,       // a number, Node-API's signed 32-bit conversion
  Uint32,      // a number, Node-API's unsigned 32-bit conversion
  Double,      // a number
  Boolean,     // a boolean
  Wid,         // a number read as a window id; 0 ends the call without doing anything
  Display,     // an object read as TrelluneDisplayBounds
  StringList,  // an array, each element converted to a string
  Value,       // taken as given (a callback that may be absent)
  Unread,      // an argument position that nothing reads
  ToDouble,    // converted without a kind check: a non-number fails the conversion itself
  ToInt32,     // likewise, signed 32-bit
};

struct ArgSpec {
  ArgKind kind = ArgKind::Unread;
  const char* name = "";  // "uid" -> "Invalid uid parameter"
};

// An export's arguments in order, held by value so that a table row owns them.
class ArgList {
 public:
  static constexpr size_t kMax = 8;
  constexpr ArgList(std::initializer_list<ArgSpec> list) {
    for (const ArgSpec& spec : list) {
      if (size_ == kMax) throw "too many arguments for ArgList";  // stops constant evaluation
      items_[size_++] = spec;
    }
  }
  constexpr const ArgSpec* begin() const { return items_.data(); }
  constexpr const ArgSpec* end() const { return items_.data() + size_; }
  constexpr size_t size() const { return size_; }

 private:
  std::array<ArgSpec, kMax> items_{};
  size_t size_ = 0;
};

struct CountRule {
  enum class Mode : uint8_t { AtLeast, Exactly, CountedByExport } mode = Mode::AtLeast;
  size_t count = 0;
};
constexpr CountRule at_least(size_t n) {
  return {CountRule::Mode::AtLeast, n};
}
constexpr CountRule exactly(size_t n) {
  return {CountRule::Mode::Exactly, n};
}
// The share-box exports: too few arguments throw "Wrong number of arguments" and the call
// answers null.
constexpr CountRule counted_by_export(size_t n) {
  return {CountRule::Mode::CountedByExport, n};
}

using ArgValue = std::variant<std::monostate, std::string, int32_t, uint32_t, double, bool,
                              TrelluneDisplayBounds, std::vector<std::string>, Napi::Value>;

// The checked arguments, by position.
class Args {
 public:
  explicit Args(std::vector<ArgValue> values) : values_(std::move(values)) {}
  const std::string& str(size_t i) const { return std::get<std::string>(values_.at(i)); }
  int32_t i32(size_t i) const { return std::get<int32_t>(values_.at(i)); }
  uint32_t u32(size_t i) const { return std::get<uint32_t>(values_.at(i)); }
  double f64(size_t i) const { return std::get<double>(values_.at(i)); }
  bool boolean(size_t i) const { return std::get<bool>(values_.at(i)); }
  const TrelluneDisplayBounds& display(size_t i) const {
    return std::get<TrelluneDisplayBounds>(values_.at(i));
  }
  const std::vector<std::string>& strings(size_t i) const {
    return std::get<std::vector<std::string>>(values_.at(i));
  }
  Napi::Value value(size_t i) const { return std::get<Napi::Value>(values_.at(i)); }
  size_t size() const { return values_.size(); }

 private:
  std::vector<ArgValue> values_;
};

using ExportBody = Napi::Value (*)(Napi::Env env, const Args& args);

struct ExportDef {
  const char* name;
  CountRule count;
  ArgList args;
  ExportBody body;
};

// The outcome of the checks: the arguments, or an early return value (undefined for a window
// id of 0, null after "Wrong number of arguments") with the TypeError, if any, already thrown.
struct Checked {
  std::optional<Args> args;
  Napi::Value early;
};
Checked check_arguments(const Napi::CallbackInfo& info, const ExportDef& def);

// Defines each export on `exports` in table order as a plain function named after its key.
void register_exports(Napi::Env env, Napi::Object exports, std::span<const ExportDef> table);

}  // namespace trellune_native
