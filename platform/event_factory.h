// The records the events facade's creation calls answer, the same on every backend. What a
// backend adds is where the pointer is (events created "at the pointer") and the height of the
// main display, against which AppKit's bottom-left locations become CGEvent top-left ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/event.h"

namespace platform::event_factory {

// CGEventCreate: an empty event at `pointer`, stamped now, with the source's user data and state.
Event at_pointer(const EventSource* source, Point pointer);
// CGEventCreateMouseEvent: presses and releases have a click state of 1.
Event mouse_event(const EventSource* source, EventType type, Point location, uint32_t button);
// CGEventCreateKeyboardEvent.
Event keyboard_event(const EventSource* source, Point pointer, uint16_t keycode, bool key_down);
// CGEventCreateScrollWheelEvent2: line deltas per wheel, pixel deltas too in pixel units;
// nothing for a wheel count other than 1 to 3.
std::optional<Event> scroll_wheel_event(const EventSource* source, Point pointer, ScrollUnit units,
                                        uint32_t wheel_count, int32_t wheel1, int32_t wheel2,
                                        int32_t wheel3);

// The NSEvent factories (location in AppKit points, timestamp in seconds of uptime); nothing for
// a type the factory does not make.
std::optional<Event> ns_mouse_event(double main_display_height, EventType type, Point location,
                                    uint64_t modifier_flags, double timestamp,
                                    int64_t window_number, int64_t event_number,
                                    int64_t click_count, float pressure);
std::optional<Event> ns_key_event(double main_display_height, EventType type, Point location,
                                  uint64_t modifier_flags, double timestamp, int64_t window_number,
                                  std::string characters, std::string characters_ignoring_modifiers,
                                  bool is_a_repeat, uint16_t keycode);
std::optional<Event> ns_other_event(double main_display_height, EventType type, Point location,
                                    uint64_t modifier_flags, double timestamp,
                                    int64_t window_number, int16_t subtype, int64_t data1,
                                    int64_t data2);

// AppKit's bottom-left point of a global top-left one (the flip is its own inverse).
inline Point flipped(double main_display_height, Point p) {
  return Point{p.x, main_display_height - p.y};
}

}  // namespace platform::event_factory
