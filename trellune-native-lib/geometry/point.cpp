/*
 * Moves a tagged point between window-local and global coordinates by adding or subtracting the
 * window origin.
 */
#include "geometry/point.h"

namespace geometry {

platform::Point Point::to_local_point(platform::Point origin) const {
  if (is_screen()) return {x - origin.x, y - origin.y};
  return {x, y};
}

platform::Point Point::to_screen_point(platform::Point origin) const {
  if (is_screen()) return {x, y};
  return {origin.x + x, origin.y + y};
}

}  // namespace geometry
