// The host's display object. The reading is written against a host-value interface so that it
// runs without Node too (the fuzz target reads JSON through it). `Host` provides the types
// Value and Object and, as static functions: get(Object, name), as_object(Value) and the
// number conversions int32, uint32 and f64 (each fails the way Node-API fails for a value that
// is not a number).
#pragma once

#include <cstdint>

namespace trellune_native {

// A display as the host describes it.
struct TrelluneDisplayBounds {
  struct Box {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
  };
  uint32_t displayId = 0;
  uint32_t spaceId = 0;
  Box bounds;
  Box workArea;
  double scaleFactor = 0;
};

template <class Host>
TrelluneDisplayBounds::Box read_display_box(const typename Host::Value& value) {
  auto object = Host::as_object(value);
  TrelluneDisplayBounds::Box box;
  box.x = Host::int32(Host::get(object, "x"));
  box.y = Host::int32(Host::get(object, "y"));
  box.width = Host::int32(Host::get(object, "width"));
  box.height = Host::int32(Host::get(object, "height"));
  return box;
}

// A missing or ill-typed property fails the read with the host's error.
template <class Host>
TrelluneDisplayBounds read_display_bounds(const typename Host::Object& object) {
  TrelluneDisplayBounds display;
  display.displayId = Host::uint32(Host::get(object, "displayId"));
  display.spaceId = Host::uint32(Host::get(object, "spaceId"));
  display.scaleFactor = Host::f64(Host::get(object, "scaleFactor"));
  display.bounds = read_display_box<Host>(Host::get(object, "bounds"));
  display.workArea = read_display_box<Host>(Host::get(object, "workArea"));
  return display;
}

}  // namespace trellune_native
