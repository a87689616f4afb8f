/*
 * Implements the Number conversions, the typed reads and debug form of Value, and helpers that
 * read typed entries from a Dictionary by key. A Number keeps either an int64 or a double, exactly
 * as stored. The checked conversions give nothing when the stored value would not survive the
 * conversion, while the lossy one clamps. Every as_ read goes through std::get_if, so a value of
 * another type gives nothing instead of throwing. The get_ helpers call find() and then a typed
 * read, which makes a missing key and a wrong-typed entry look the same. rect_from_dictionary and
 * dictionary_from_rect convert between a Rect and a dictionary with the window_key X, Y, Width and
 * Height entries.
 */
#include "platform/value.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace platform {

namespace {

// Only double quotes and backslashes get a backslash in front; every other character, control
// characters included, is copied unchanged. For example, text a"b comes out as "a\"b" with the
// surrounding quotes added.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::optional<int64_t> Number::to_i64() const {
  if (auto* i = std::get_if<int64_t>(&value_)) return *i;
  double d = std::get<double>(value_);
  // Infinity, NaN and any double with a fraction are refused, so 3.5 gives nothing while 3.0 gives
  // 3.
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  // 2^63 itself is out of range; every double below it converts exactly.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(d);
}

// Goes through to_i64, so a fractional double is refused before the range check. 2147483648 gives
// nothing, and -2147483648 gives the int32 minimum.
std::optional<int32_t> Number::to_i32() const {
  auto v = to_i64();
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*v);
}

int64_t Number::to_i64_lossy() const {
  if (auto* i = std::get_if<int64_t>(&value_)) return *i;
  double d = std::get<double>(value_);
  // The NaN and range checks come before the cast because casting an out-of-range double to int64
  // is undefined behavior. Inside the range the cast truncates toward zero, so -2.7 gives -2.
  if (std::isnan(d)) return 0;
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(d);
}

double Number::to_f64() const {
  // An integer with a magnitude beyond 2^53 may round to the nearest representable double.
  if (auto* i = std::get_if<int64_t>(&value_)) return static_cast<double>(*i);
  return std::get<double>(value_);
}

std::string_view type_name(ValueType type) {
  switch (type) {
    case ValueType::Null:
      return "CFNull";
    case ValueType::Boolean:
      return "CFBoolean";
    case ValueType::Number:
      return "CFNumber";
    case ValueType::String:
      return "CFString";
    case ValueType::Data:
      return "CFData";
    case ValueType::Url:
      return "CFURL";
    case ValueType::Array:
      return "CFArray";
    case ValueType::Dictionary:
      return "CFDictionary";
    case ValueType::Element:
      return "AXUIElement";
    case ValueType::Point:
      return "AXValue(CGPoint)";
    case ValueType::Size:
      return "AXValue(CGSize)";
    case ValueType::Rect:
      return "AXValue(CGRect)";
  }
  // Reached only for a ValueType value outside the enumerators listed in the switch.
  return "CFType";
}

std::optional<bool> Value::as_bool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<Number> Value::as_number() const {
  if (auto* n = std::get_if<Number>(&v_)) return *n;
  return std::nullopt;
}

std::optional<AxElement> Value::as_element() const {
  if (auto* e = std::get_if<AxElement>(&v_)) return *e;
  return std::nullopt;
}

std::optional<Point> Value::as_point() const {
  if (auto* p = std::get_if<Point>(&v_)) return *p;
  return std::nullopt;
}

std::optional<Size> Value::as_size() const {
  if (auto* s = std::get_if<Size>(&v_)) return *s;
  return std::nullopt;
}

std::optional<Rect> Value::as_rect() const {
  if (auto* r = std::get_if<Rect>(&v_)) return *r;
  return std::nullopt;
}

std::string Value::debug_string() const {
  // Each case dereferences its typed read without a check, because type() comes from the same
  // variant index that the read tests.
  switch (type()) {
    case ValueType::Null:
      return "null";
    case ValueType::Boolean:
      return *as_bool() ? "true" : "false";
    case ValueType::Number: {
      Number n = *as_number();
      // The integer branch always has a value, since to_i64 returns a stored int64 unchanged.
      return n.is_float() ? fmt::format("{}", n.to_f64()) : fmt::format("{}", *n.to_i64());
    }
    case ValueType::String:
      return quoted(*as_string());
    case ValueType::Data:
      return fmt::format("<CFData {} bytes>", as_data()->bytes.size());
    case ValueType::Url:
      return fmt::format("<CFURL {}>", as_url()->absolute_string);
    case ValueType::Array: {
      std::string out = "[";
      for (const Value& item : *as_array()) {
        // A size above 1 means something already follows the opening bracket, so the separator
        // goes only between items.
        if (out.size() > 1) out += ", ";
        out += item.debug_string();
      }
      return out + "]";
    }
    case ValueType::Dictionary: {
      std::string out = "{";
      // Keys come out in the map's sorted order, not in insertion order.
      for (const auto& [key, item] : *as_dictionary()) {
        if (out.size() > 1) out += ", ";
        out += quoted(key) + ": " + item.debug_string();
      }
      return out + "}";
    }
    case ValueType::Element: {
      AxElement e = *as_element();
      return fmt::format("<AXUIElement pid={} node={}>", e.pid, e.node);
    }
    case ValueType::Point: {
      Point p = *as_point();
      return fmt::format("<AXValue CGPoint x={} y={}>", p.x, p.y);
    }
    case ValueType::Size: {
      Size s = *as_size();
      return fmt::format("<AXValue CGSize w={} h={}>", s.width, s.height);
    }
    case ValueType::Rect: {
      Rect r = *as_rect();
      return fmt::format("<AXValue CGRect x={} y={} w={} h={}>", r.x(), r.y(), r.width(),
                         r.height());
    }
  }
  return "?";
}

// The transparent comparator std::less<> lets a string_view key be looked up without building a
// std::string.
const Value* find(const Dictionary& dict, std::string_view key) {
  auto it = dict.find(key);
  return it == dict.end() ? nullptr : &it->second;
}

std::optional<int64_t> get_i64(const Dictionary& dict, std::string_view key) {
  const Value* v = find(dict, key);
  if (!v) return std::nullopt;
  auto n = v->as_number();
  // A number that is not an exact integer in int64 range also gives nothing, so an entry holding
  // 2.5 reads the same as a missing key.
  return n ? n->to_i64() : std::nullopt;
}

std::optional<double> get_f64(const Dictionary& dict, std::string_view key) {
  const Value* v = find(dict, key);
  if (!v) return std::nullopt;
  auto n = v->as_number();
  // Both integer and float entries are accepted; an integer entry is widened to double.
  return n ? std::optional<double>(n->to_f64()) : std::nullopt;
}

std::optional<bool> get_bool(const Dictionary& dict, std::string_view key) {
  const Value* v = find(dict, key);
  return v ? v->as_bool() : std::nullopt;
}

std::optional<std::string> get_string(const Dictionary& dict, std::string_view key) {
  const Value* v = find(dict, key);
  if (!v || !v->as_string()) return std::nullopt;
  return *v->as_string();
}

const Dictionary* get_dictionary(const Dictionary& dict, std::string_view key) {
  const Value* v = find(dict, key);
  // The pointer points into dict and stays valid only while that entry is in the map.
  return v ? v->as_dictionary() : nullptr;
}

std::optional<Rect> rect_from_dictionary(const Value& value) {
  const Dictionary* dict = value.as_dictionary();
  if (!dict) return std::nullopt;
  auto x = get_f64(*dict, window_key::kX);
  auto y = get_f64(*dict, window_key::kY);
  auto w = get_f64(*dict, window_key::kWidth);
  auto h = get_f64(*dict, window_key::kHeight);
  // All four keys must be present and numeric, or nothing is returned. Integer entries pass
  // because get_f64 converts them.
  if (!x || !y || !w || !h) return std::nullopt;
  return Rect::make(*x, *y, *w, *h);
}

Dictionary dictionary_from_rect(const Rect& rect) {
  // Uses the same four window_key names that rect_from_dictionary reads back.
  return Dictionary{{std::string(window_key::kX), Value(rect.x())},
                    {std::string(window_key::kY), Value(rect.y())},
                    {std::string(window_key::kWidth), Value(rect.width())},
                    {std::string(window_key::kHeight), Value(rect.height())}};
}

}  // namespace platform
