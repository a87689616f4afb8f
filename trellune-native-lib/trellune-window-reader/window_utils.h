// Point conversions between a window's local coordinates, global coordinates and the
// bottom-left-origin system of the screen API.
#pragma once

#include <cstdint>
#include <optional>

#include "geometry/point.h"
#include "platform/types.h"

namespace trellune_window_reader::window_utils {

// Between top-left and bottom-left origin: y measured from the other edge of the main display.
platform::Point flip_point(double x, double y);

// The point relative to the window's top-left corner; nothing when the window is gone.
std::optional<platform::Point> local_point_from(uint32_t window_id, geometry::Point point);
// The point in global coordinates; nothing when the window is gone.
std::optional<platform::Point> screen_point_from(uint32_t window_id, geometry::Point point);

}  // namespace trellune_window_reader::window_utils
