// Point: a point tagged with the coordinate system it is in.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace geometry {

struct Point {
  enum Kind : uint32_t {
    Local = 0,   // relative to the top-left corner of some window
    Screen = 1,  // global display points
  };

  uint32_t kind = Screen;  // only bit 0 is meaningful
  double x = 0;
  double y = 0;

  static constexpr Point local(double x, double y) { return Point{Local, x, y}; }
  static constexpr Point screen(double x, double y) { return Point{Screen, x, y}; }

  bool is_screen() const { return (kind & 1u) == Screen; }

  // Coordinates relative to `origin` (the window's top-left corner); a local point already is.
  platform::Point to_local_point(platform::Point origin) const;
  // Global coordinates; a screen point already is.
  platform::Point to_screen_point(platform::Point origin) const;

  // The plain platform point, without the tag.
  platform::Point to_platform() const { return platform::Point{x, y}; }
};

}  // namespace geometry
