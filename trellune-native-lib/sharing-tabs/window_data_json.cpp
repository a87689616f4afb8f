// The window data of SetShareableWindowsJson. nlohmann's DOM keeps only the last of two equal
// keys, so duplicates are caught while parsing, in the parser callback.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "sharing-tabs/commands.h"

namespace sharing_tabs {
namespace {

using Json = nlohmann::json;

// Order of the values in a positional record and the order in which object fields are looked up,
// so the first missing or ill-typed field in this order is the one reported.
constexpr std::array<std::string_view, 10> field_names = {
    "wid",     "title",    "owner",    "level",    "pid",
    "visible", "bounds_x", "bounds_y", "bounds_w", "bounds_h"};

// Records hold scalars; only keys we ignore can nest. A bound on nesting keeps a text of
// hundreds of thousands of brackets from stalling the controller for seconds in the parser.
constexpr int max_nesting = 127;

// Errors in the data itself; parse_window_data_json appends the element index to those raised
// while reading a record.
struct DataError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool is_field(std::string_view key) {
  for (auto name : field_names)
    if (name == key) return true;
  return false;
}

// serde-style description of what was found.
std::string unexpected(const Json& value) {
  // Non-negative integers are stored by nlohmann as unsigned, so both integer kinds print alike;
  // strings use fmt's debug form, quoted and escaped, giving string "1" in the tests.
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      return fmt::format("string {:?}", value.get<std::string>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

[[noreturn]] void invalid_type(const Json& value, std::string_view expected) {
  throw DataError(fmt::format("invalid type: {}, expected {}", unexpected(value), expected));
}

// Takes integers from 0 to 2^32-1: 4294967296 gives an invalid value error, -1 the same with its
// sign, and floats (even 1.0), strings and the rest an invalid type error.
uint32_t read_u32(const Json& value) {
  if (value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0)) {
    auto n = value.get<uint64_t>();
    if (n > std::numeric_limits<uint32_t>::max()) {
      throw DataError(fmt::format("invalid value: integer `{}`, expected u32", n));
    }
    return static_cast<uint32_t>(n);
  }
  if (value.is_number_integer()) {
    throw DataError(fmt::format("invalid value: integer `{}`, expected u32", value.get<int64_t>()));
  }
  invalid_type(value, "u32");
}

// Non-negative integers arrive unsigned and are checked against the i64 maximum; negatives arrive
// signed and always fit; any float, even 2.0, is an invalid type.
int64_t read_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      throw DataError(fmt::format("invalid value: integer `{}`, expected i64", n));
    }
    return static_cast<int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  invalid_type(value, "i64");
}

std::string read_string(const Json& value) {
  if (!value.is_string()) invalid_type(value, "a string");
  return value.get<std::string>();
}

bool read_bool(const Json& value) {
  if (!value.is_boolean()) invalid_type(value, "a boolean");
  return value.get<bool>();
}

// Any number passes, so an integer bound such as 600 becomes 600.0 and 1e2 becomes 100.
double read_f64(const Json& value) {
  if (!value.is_number()) invalid_type(value, "f64");
  return value.get<double>();
}

// The ten values in field order.
WindowDataForFiltering from_values(const std::array<const Json*, 10>& v) {
  // Reading stops at the first bad field in field order, and the DataError carries that field's
  // message.
  WindowDataForFiltering record;
  record.wid = read_u32(*v[0]);
  record.title = read_string(*v[1]);
  record.owner = read_string(*v[2]);
  record.level = read_i64(*v[3]);
  record.pid = read_i64(*v[4]);
  record.visible = read_bool(*v[5]);
  record.bounds_x = read_f64(*v[6]);
  record.bounds_y = read_f64(*v[7]);
  record.bounds_w = read_f64(*v[8]);
  record.bounds_h = read_f64(*v[9]);
  return record;
}

// An object must hold all ten keys, extra keys ignored; an array must hold exactly ten values;
// anything else is an invalid type. The stored pointers point into element, which from_values
// reads before this returns.
WindowDataForFiltering read_record(const Json& element) {
  std::array<const Json*, 10> values{};
  if (element.is_object()) {
    for (size_t i = 0; i < field_names.size(); ++i) {
      auto found = element.find(std::string(field_names[i]));
      if (found == element.end()) {
        throw DataError(fmt::format("missing field `{}`", field_names[i]));
      }
      values[i] = &*found;
    }
  } else if (element.is_array()) {
    if (element.size() != values.size()) {
      throw DataError(
          fmt::format("invalid length {}, expected struct WindowDataForFiltering with 10 elements",
                      element.size()));
    }
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = &element[i];
  } else {
    invalid_type(element, "struct WindowDataForFiltering");
  }
  return from_values(values);
}

// Parses while rejecting a record object that names one of the ten keys twice.
Json parse_rejecting_duplicates(std::string_view text) {
  // One entry per open container, pushed and popped together: whether it is an object, and the
  // field keys seen in it so far.
  std::vector<bool> is_object_stack;
  std::vector<std::set<std::string>> keys_stack;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // The depth is checked before the container is pushed, so an over-deep text stops at the first
    // container past the limit instead of after building the whole tree.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= max_nesting) {
      throw DataError("recursion limit exceeded");
    }
    switch (event) {
      case Json::parse_event_t::object_start:
        is_object_stack.push_back(true);
        keys_stack.emplace_back();
        break;
      case Json::parse_event_t::array_start:
        is_object_stack.push_back(false);
        keys_stack.emplace_back();
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        is_object_stack.pop_back();
        keys_stack.pop_back();
        break;
      case Json::parse_event_t::key: {
        // Records are the objects directly inside the top-level array.
        bool record = is_object_stack.size() == 2 && !is_object_stack[0];
        auto key = parsed.get<std::string>();
        // Duplicates in nested objects and duplicates of ignored keys pass, since only record keys
        // listed in field_names are recorded.
        if (record && is_field(key) && !keys_stack.back().insert(key).second) {
          throw DataError(fmt::format("duplicate field `{}`", key));
        }
        break;
      }
      case Json::parse_event_t::value:
        break;
    }
    // Returning true keeps every value in the resulting document.
    return true;
  };
  return Json::parse(text.begin(), text.end(), callback);
}

}  // namespace

// Fails as a whole on the first problem: parse errors and duplicate keys as raised, a non-array
// top level as an invalid type, and a bad record with " at element i" appended. For example a
// nine-value array gives "invalid length 9, expected struct WindowDataForFiltering with 10
// elements at element 0".
trellune_shared::Result<std::vector<WindowDataForFiltering>> parse_window_data_json(
    std::string_view json) {
  try {
    Json parsed = parse_rejecting_duplicates(json);
    if (!parsed.is_array()) invalid_type(parsed, "a sequence");
    std::vector<WindowDataForFiltering> records;
    records.reserve(parsed.size());
    for (size_t i = 0; i < parsed.size(); ++i) {
      try {
        records.push_back(read_record(parsed[i]));
      } catch (const DataError& e) {
        throw DataError(fmt::format("{} at element {}", e.what(), i));
      }
    }
    return records;
  } catch (const std::exception& e) {
    return trellune_shared::make_error(e.what());
  }
}

}  // namespace sharing_tabs
