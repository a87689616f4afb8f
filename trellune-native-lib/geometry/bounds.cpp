/*
 * Strict, half-open and closed rectangle tests in global points; any comparison with NaN is false,
 * and that settles the NaN cases.
 */
#include "geometry/bounds.h"

namespace geometry {

bool ScreenBounds::intersects(const ScreenBounds& other) const {
  return other.x() < x() + width() && other.y() < y() + height() &&
         x() < other.x() + other.width() && y() < other.y() + other.height();
}

bool ScreenBounds::contains_point(double px, double py) const {
  return x() <= px && px < x() + width() && y() <= py && py < y() + height();
}

bool ScreenBounds::contains(const ScreenBounds& other) const {
  // The negated form also treats a NaN size as empty.
  if (!(other.width() > 0) || !(other.height() > 0)) return true;
  return x() <= other.x() && x() + width() >= other.x() + other.width() && y() <= other.y() &&
         y() + height() >= other.y() + other.height();
}

}  // namespace geometry
