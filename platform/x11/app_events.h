// The application's events: X input on one of the process's own windows turned into the
// platform's event records, as AppKit hands them out of nextEventMatchingMask: the type, the
// global top-left location, the window's number and the location in the window (points from
// its bottom-left corner), the click state, the modifier flags.
#pragma once

#include <xcb/xproto.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/event.h"

namespace platform::x11 {

// NSEventType numbers that have no CGEventType counterpart.
namespace ns_event_type {
inline constexpr EventType kMouseEntered = 8;
inline constexpr EventType kMouseExited = 9;
}  // namespace ns_event_type

// The CGEventFlags of an X modifier state: Shift, Lock (caps lock), Control, Mod1 (Alt) as
// Option, Mod4 (Super) as Command.
uint64_t flags_of_state(uint16_t state);

// Counts presses of one button at one place in quick succession (AppKit's click state), and
// remembers the pointer for the deltas of moves.
class ClickCounter {
 public:
  // The click state of a press at (x, y) at `ms` (X server time).
  int64_t press(uint8_t button, int32_t x, int32_t y, uint32_t ms);
  // The click state a release of `button` reports: that of the press it ends.
  int64_t release(uint8_t button) const { return button == button_ ? count_ : 1; }
  // The pointer's movement since the last event seen.
  std::pair<int64_t, int64_t> moved_to(int32_t x, int32_t y);

 private:
  uint8_t button_ = 0;
  int32_t x_ = 0, y_ = 0;
  uint32_t ms_ = 0;
  int64_t count_ = 0;
  std::optional<std::pair<int32_t, int32_t>> pointer_;
};

// The event an X button, motion or crossing event on an own window stands for; nothing for
// what AppKit would not queue (wheel releases, crossings caused by grabs). `window_height` is
// the window's height in points, for the bottom-left location in the window.
std::optional<Event> pointer_event(const xcb_generic_event_t& event, WindowId window,
                                   double window_height, ClickCounter& clicks,
                                   uint64_t timestamp_ns);

// A key press or release on an own window: its flags, and the characters it types (from the
// keysym the keymap gives it; empty when it types none).
Event key_event(const xcb_key_press_event_t& event, WindowId window, double window_height,
                std::string characters, uint64_t timestamp_ns);

// The UTF-8 text a keysym types: Latin-1 keysyms, Unicode keysyms (0x01000000 + code point),
// and Return, Tab, BackSpace, Escape and Delete as AppKit gives them; empty for others.
std::string characters_of_keysym(uint32_t keysym);

}  // namespace platform::x11
