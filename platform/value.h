// Value: one CoreFoundation-like value as the platform hands it out (CFBoolean, CFNumber,
// CFString, CFData, CFURL, CFArray, CFDictionary, an accessibility element, an AXValue holding a
// point, size or rectangle). Descriptions and attribute values are kept as Values so that a key
// can be missing or hold the wrong type exactly as on the real machine, and callers see that.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/types.h"

namespace platform {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;

// CFNumber: an integer or a floating-point number, as it was stored.
class Number {
 public:
  Number() = default;
  Number(int64_t v) : value_(v) {}
  Number(double v) : value_(v) {}

  bool is_float() const { return std::holds_alternative<double>(value_); }
  // CFNumberGetValue(kCFNumberSInt64Type): nothing when the conversion would lose information
  // (a fraction, not-a-number, out of range).
  std::optional<int64_t> to_i64() const;
  // CFNumberGetValue(kCFNumberSInt32Type), same rule.
  std::optional<int32_t> to_i32() const;
  // CFNumberGetValue(kCFNumberSInt64Type) keeping what it wrote even when lossy: truncation
  // toward zero, saturated, not-a-number giving 0.
  int64_t to_i64_lossy() const;
  double to_f64() const;

  friend bool operator==(const Number&, const Number&) = default;

 private:
  std::variant<int64_t, double> value_ = int64_t{0};
};

// CFURL, kept as its absolute string.
struct Url {
  std::string absolute_string;
  friend bool operator==(const Url&, const Url&) = default;
};

// CFData.
struct Data {
  std::vector<uint8_t> bytes;
  friend bool operator==(const Data&, const Data&) = default;
};

// AXUIElementRef: the element `node` in the accessibility tree of process `pid`. Node 0 is the
// application element of the process (AXUIElementCreateApplication).
struct AxElement {
  Pid pid = 0;
  uint64_t node = 0;
  static constexpr uint64_t kApplicationNode = 0;
  static constexpr uint64_t kSystemWideNode = UINT64_MAX;
  bool is_system_wide() const { return node == kSystemWideNode; }
  friend bool operator==(const AxElement&, const AxElement&) = default;
  friend auto operator<=>(const AxElement&, const AxElement&) = default;
};

enum class ValueType {
  Null,  // kCFNull
  Boolean,
  Number,
  String,
  Data,
  Url,
  Array,
  Dictionary,
  Element,  // AXUIElement
  Point,    // AXValue kAXValueCGPointType
  Size,     // AXValue kAXValueCGSizeType
  Rect,     // AXValue kAXValueCGRectType
};

// The CoreFoundation type name of a value type ("CFNumber", "AXUIElement", ...).
std::string_view type_name(ValueType type);

class Value {
 public:
  Value() = default;  // kCFNull
  Value(bool v) : v_(v) {}
  Value(int v) : v_(Number(int64_t{v})) {}
  Value(unsigned v) : v_(Number(int64_t{v})) {}
  Value(long v) : v_(Number(int64_t{v})) {}
  Value(long long v) : v_(Number(int64_t{v})) {}
  Value(unsigned long v) : v_(Number(static_cast<int64_t>(v))) {}
  Value(unsigned long long v) : v_(Number(static_cast<int64_t>(v))) {}
  Value(double v) : v_(Number(v)) {}
  Value(Number v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(Data v) : v_(std::move(v)) {}
  Value(Url v) : v_(std::move(v)) {}
  Value(Array v) : v_(std::move(v)) {}
  Value(Dictionary v) : v_(std::move(v)) {}
  Value(AxElement v) : v_(v) {}
  Value(Point v) : v_(v) {}
  Value(Size v) : v_(v) {}
  Value(Rect v) : v_(v) {}

  ValueType type() const { return static_cast<ValueType>(v_.index()); }
  std::string_view type_name() const { return ::platform::type_name(type()); }
  bool is_null() const { return type() == ValueType::Null; }

  // Typed reads: nothing (or null) when the value has another type.
  std::optional<bool> as_bool() const;
  std::optional<Number> as_number() const;
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const Data* as_data() const { return std::get_if<Data>(&v_); }
  const Url* as_url() const { return std::get_if<Url>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  const Dictionary* as_dictionary() const { return std::get_if<Dictionary>(&v_); }
  std::optional<AxElement> as_element() const;
  std::optional<Point> as_point() const;
  std::optional<Size> as_size() const;
  std::optional<Rect> as_rect() const;

  // Debug form, JSON-like: {"X": 0, "Y": 25.5}, ["a", true], <AXUIElement pid=12 node=3>.
  std::string debug_string() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, bool, Number, std::string, Data, Url, Array, Dictionary, AxElement,
               Point, Size, Rect>
      v_;
};

// Dictionary reads in the platform's manner: a missing key and a key of the wrong type both give
// nothing; callers that must tell them apart use find().
const Value* find(const Dictionary& dict, std::string_view key);
std::optional<int64_t> get_i64(const Dictionary& dict, std::string_view key);
std::optional<double> get_f64(const Dictionary& dict, std::string_view key);
std::optional<bool> get_bool(const Dictionary& dict, std::string_view key);
std::optional<std::string> get_string(const Dictionary& dict, std::string_view key);
const Dictionary* get_dictionary(const Dictionary& dict, std::string_view key);

// CGRectMakeWithDictionaryRepresentation: a dictionary with numeric X, Y, Width and Height.
std::optional<Rect> rect_from_dictionary(const Value& value);
// CGRectCreateDictionaryRepresentation: {X, Y, Width, Height} as floating-point numbers.
Dictionary dictionary_from_rect(const Rect& rect);

}  // namespace platform
