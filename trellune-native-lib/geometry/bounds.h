// ScreenBounds: a rectangle in global display points (origin at the top-left corner of the
// primary display, y growing downwards).
#pragma once

#include <fmt/format.h>

#include "platform/types.h"

namespace geometry {

struct ScreenBounds {
  platform::Rect rect;  // origin x, origin y, width, height

  static constexpr ScreenBounds make(double x, double y, double w, double h) {
    return ScreenBounds{platform::Rect::make(x, y, w, h)};
  }

  double x() const { return rect.origin.x; }
  double y() const { return rect.origin.y; }
  double width() const { return rect.size.width; }
  double height() const { return rect.size.height; }

  // The open interiors overlap; touching edges do not count, and NaN never overlaps.
  bool intersects(const ScreenBounds& other) const;
  // Half-open: the left and top edges belong to the rectangle, the right and bottom ones do not.
  bool contains_point(double x, double y) const;
  // Closed on every side; an empty `other` (width or height not above 0) is inside everything.
  bool contains(const ScreenBounds& other) const;

  friend bool operator==(const ScreenBounds&, const ScreenBounds&) = default;
};

}  // namespace geometry

// Debug form: ScreenBounds { rect: (x, y, w, h) }.
template <>
struct fmt::formatter<geometry::ScreenBounds> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const geometry::ScreenBounds& b, Context& ctx) const {
    return fmt::format_to(ctx.out(), "ScreenBounds {{ rect: ({}, {}, {}, {}) }}", b.x(), b.y(),
                          b.width(), b.height());
  }
};
