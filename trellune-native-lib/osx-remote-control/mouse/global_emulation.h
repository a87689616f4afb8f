// Pointer and wheel events posted into the global input stream at the HID level: the real
// cursor moves and whatever window is under it receives them.
#pragma once

#include <cstdint>
#include <optional>

#include "geometry/point.h"
#include "osx-remote-control/input_event.h"

namespace osx_remote_control::mouse {

// The point is taken as global display points whatever its tag.
void global_mouse_move(uint64_t event_number, geometry::Point point,
                       const std::optional<MouseButton>& held);
void global_mouse_press(uint64_t event_number, geometry::Point point, MouseButton button, bool down,
                        uint32_t clicks);
// Lands at the real cursor position; the point is not used.
void global_mouse_scroll(geometry::Point point, int64_t phase, int64_t momentum_phase,
                         double delta_x, double delta_y);

}  // namespace osx_remote_control::mouse
