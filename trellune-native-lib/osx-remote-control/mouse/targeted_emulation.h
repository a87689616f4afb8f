// Pointer events addressed to one window and posted to its owning process only: the real cursor
// stays where it is and no other application sees them.
#pragma once

#include <cstdint>

#include "geometry/point.h"
#include "platform/event.h"

namespace osx_remote_control::mouse::targeted_emulation {

struct MouseEventInfo {
  geometry::Point point;  // as received
  bool deltas_valid = false;
  int64_t delta_x = 0;
  int64_t delta_y = 0;
  int64_t clicks = 0;
  double pressure = 0;
  uint64_t event_number = 0;
  platform::EventType event_type = 0;
  uint32_t button_number = 0;  // carried, not written into the event
};

// A left press is placed in window-local coordinates, everything else in global ones; both are
// flipped to AppKit's bottom-left origin.
void post_mouse_event(int64_t pid, uint32_t wid, const MouseEventInfo& info);
void post_scroll_event(int64_t pid, uint32_t wid, geometry::Point point, uint64_t event_number,
                       double delta_x, double delta_y);
// Tells the application it was activated at the point, so it raises and focuses the window
// under it.
void activate(int64_t pid, uint32_t wid, geometry::Point point);

}  // namespace osx_remote_control::mouse::targeted_emulation
