// Reads arbitrary JSON through the addon's display reader, standing in for the host's object
// with Node-API's conversions: a value that is not a number fails, a number becomes a 32-bit
// integer by ECMAScript's ToInt32/ToUint32 (non-finite values give 0). A display that reads
// must hold exactly those conversions of its properties.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "display_bounds.h"

namespace {

using Json = nlohmann::json;

struct NumberExpected {};

// ToUint32: the whole part modulo 2^32.
uint32_t to_uint32(double value) {
  if (!std::isfinite(value)) return 0;
  double whole = std::fmod(std::trunc(value), 4294967296.0);
  if (whole < 0) whole += 4294967296.0;
  return static_cast<uint32_t>(whole);
}

struct JsonHost {
  using Value = const Json*;  // null: undefined
  using Object = const Json*;
  static const Json* get(const Json* o, const char* name) {
    if (!o || !o->is_object()) return nullptr;  // a primitive's property is undefined
    auto found = o->find(name);
    return found == o->end() ? nullptr : &*found;
  }
  static const Json* as_object(const Json* v) { return v; }
  static double f64(const Json* v) {
    if (!v || !v->is_number()) throw NumberExpected{};
    return v->get<double>();
  }
  static uint32_t uint32(const Json* v) { return to_uint32(f64(v)); }
  static int32_t int32(const Json* v) { return static_cast<int32_t>(uint32(v)); }
};

bool box_holds(const trellune_native::TrelluneDisplayBounds::Box& box, const Json& object) {
  auto i32 = [&](const char* key) {
    return static_cast<int32_t>(to_uint32(object[key].get<double>()));
  };
  return box.x == i32("x") && box.y == i32("y") && box.width == i32("width") &&
         box.height == i32("height");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json parsed = Json::parse(data, data + size, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return 0;
  trellune_native::TrelluneDisplayBounds display;
  try {
    display = trellune_native::read_display_bounds<JsonHost>(&parsed);
  } catch (const NumberExpected&) {
    return 0;
  }
  if (display.displayId != to_uint32(parsed["displayId"].get<double>()) ||
      display.spaceId != to_uint32(parsed["spaceId"].get<double>()) ||
      display.scaleFactor != parsed["scaleFactor"].get<double>() ||
      !box_holds(display.bounds, parsed["bounds"]) ||
      !box_holds(display.workArea, parsed["workArea"])) {
    std::abort();
  }
  return 0;
}
