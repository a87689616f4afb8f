/*
 * Turns X pointer and key events on the process's own windows into the platform's Event records.
 * Every event starts from located, which sets the type, the global top-left location, the modifier
 * flags, the timestamp, the window number and a bottom-left location in the window. pointer_event
 * picks the event by X response type: wheel buttons become line scrolls, other buttons become
 * presses and releases with a click state, and motion gets deltas. One ClickCounter must carry the
 * click count and last pointer position across calls. characters_of_keysym gives the text that
 * callers hand to key_event.
 */
#include "platform/x11/app_events.h"

#include "platform/x11/text.h"

#include <cstdlib>
#include <string>

namespace platform::x11 {

namespace {

// Presses this close in time and place make one multiple click.
constexpr uint32_t kMultiClickMs = 500;
// Checked on each axis separately, so presses up to 4 apart in both x and y (a square, not a
// circle) still count as one place.
constexpr int32_t kMultiClickDistance = 4;

// X's first buttons: 1 left, 2 middle, 3 right, 4-7 the wheel, 8-9 back and forward.
constexpr uint8_t kLeft = 1, kMiddle = 2, kRight = 3, kWheelUp = 4, kWheelDown = 5, kWheelLeft = 6,
                  kWheelRight = 7;

bool is_wheel(uint8_t button) {
  return button >= kWheelUp && button <= kWheelRight;
}

// kCGMouseEventButtonNumber: 0 left, 1 right, 2 middle, then the others in X's order.
int64_t button_number(uint8_t button) {
  // Extra buttons map to button - 5. Wheel buttons never reach here from pointer_event; button 0
  // or any other unlisted value falls back to 2.
  switch (button) {
    case kLeft:
      return 0;
    case kRight:
      return 1;
    case kMiddle:
      return 2;
    default:
      return button > kWheelRight ? button - 5 : 2;  // 8 -> 3, 9 -> 4
  }
}

// Middle and extra buttons share the Other types; the button number field tells them apart.
EventType button_type(uint8_t button, bool press) {
  namespace et = event_type;
  if (button == kLeft) return press ? et::kLeftMouseDown : et::kLeftMouseUp;
  if (button == kRight) return press ? et::kRightMouseDown : et::kRightMouseUp;
  return press ? et::kOtherMouseDown : et::kOtherMouseUp;
}

// Button 1 is tested before 3 and 3 before 2, so with several buttons held the drag reports as
// left, then right.
EventType motion_type(uint16_t state) {
  if (state & XCB_BUTTON_MASK_1) return event_type::kLeftMouseDragged;
  if (state & XCB_BUTTON_MASK_3) return event_type::kRightMouseDragged;
  if (state & XCB_BUTTON_MASK_2) return event_type::kOtherMouseDragged;
  return event_type::kMouseMoved;
}

// Only the in-window y is flipped: a 600-point-high window with event_y 100 gives 500. The global
// location keeps X's top-left origin.
Event located(EventType type, int16_t root_x, int16_t root_y, int16_t event_x, int16_t event_y,
              uint16_t state, WindowId window, double window_height, uint64_t timestamp_ns) {
  Event e;
  e.type = type;
  e.location = Point{static_cast<double>(root_x), static_cast<double>(root_y)};
  e.flags = flags_of_state(state);
  e.timestamp = timestamp_ns;
  e.window_number = window;
  e.location_in_window = Point{static_cast<double>(event_x), window_height - event_y};
  return e;
}

}  // namespace

// Only Shift, Lock, Control, Mod1 and Mod4 are mapped; bits for Mod2, Mod3 and Mod5 are dropped.
uint64_t flags_of_state(uint16_t state) {
  uint64_t flags = 0;
  if (state & XCB_MOD_MASK_SHIFT) flags |= event_flags::kShift;
  if (state & XCB_MOD_MASK_LOCK) flags |= event_flags::kAlphaShift;
  if (state & XCB_MOD_MASK_CONTROL) flags |= event_flags::kControl;
  if (state & XCB_MOD_MASK_1) flags |= event_flags::kAlternate;
  if (state & XCB_MOD_MASK_4) flags |= event_flags::kCommand;
  return flags;
}

// A press continues the count only after an earlier press of the same button within 500 ms and 4
// pixels per axis. Presses at t=1000, 1300 and 1900 give 1, 2, then 1, because 600 > 500. The gap
// is measured from the previous press, not the first. The unsigned subtraction survives
// server-time wraparound; an earlier time wraps to a huge gap and restarts at 1.
int64_t ClickCounter::press(uint8_t button, int32_t x, int32_t y, uint32_t ms) {
  const bool again = count_ > 0 && button == button_ && ms - ms_ <= kMultiClickMs &&
                     std::abs(x - x_) <= kMultiClickDistance &&
                     std::abs(y - y_) <= kMultiClickDistance;
  count_ = again ? count_ + 1 : 1;
  button_ = button;
  x_ = x;
  y_ = y;
  ms_ = ms;
  pointer_ = {x, y};
  return count_;
}

// Returns (0, 0) until a first position is known.
std::pair<int64_t, int64_t> ClickCounter::moved_to(int32_t x, int32_t y) {
  std::pair<int64_t, int64_t> delta{0, 0};
  if (pointer_) delta = {x - pointer_->first, y - pointer_->second};
  pointer_ = {x, y};
  return delta;
}

std::optional<Event> pointer_event(const xcb_generic_event_t& event, WindowId window,
                                   double window_height, ClickCounter& clicks,
                                   uint64_t timestamp_ns) {
  // Masking clears the bit X sets on events sent by another client, so those are handled like real
  // input.
  const uint8_t type = event.response_type & 0x7F;
  if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
    const auto& b = reinterpret_cast<const xcb_button_press_event_t&>(event);
    const bool press = type == XCB_BUTTON_PRESS;
    if (is_wheel(b.detail)) {
      if (!press) return std::nullopt;  // a wheel click is one scroll
      Event e = located(event_type::kScrollWheel, b.root_x, b.root_y, b.event_x, b.event_y, b.state,
                        window, window_height, timestamp_ns);
      // Up and left scroll +1, down and right -1; buttons 4-5 fill axis 1 and 6-7 fill axis 2.
      const int64_t step = b.detail == kWheelUp || b.detail == kWheelLeft ? 1 : -1;
      const auto axis = b.detail <= kWheelDown ? EventField::kCGScrollWheelEventDeltaAxis1
                                               : EventField::kCGScrollWheelEventDeltaAxis2;
      e.set_integer_field(axis, step);
      e.scroll_unit = ScrollUnit::Line;
      e.wheel_count = b.detail <= kWheelDown ? 1 : 2;
      return e;
    }
    Event e = located(button_type(b.detail, press), b.root_x, b.root_y, b.event_x, b.event_y,
                      b.state, window, window_height, timestamp_ns);
    e.set_integer_field(EventField::kCGMouseEventButtonNumber, button_number(b.detail));
    e.set_integer_field(
        EventField::kCGMouseEventClickState,
        press ? clicks.press(b.detail, b.root_x, b.root_y, b.time) : clicks.release(b.detail));
    // Button events also move the remembered pointer, so the next motion's delta starts from the
    // press or release position.
    clicks.moved_to(b.root_x, b.root_y);
    return e;
  }
  if (type == XCB_MOTION_NOTIFY) {
    const auto& m = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
    Event e = located(motion_type(m.state), m.root_x, m.root_y, m.event_x, m.event_y, m.state,
                      window, window_height, timestamp_ns);
    const auto [dx, dy] = clicks.moved_to(m.root_x, m.root_y);
    e.set_integer_field(EventField::kCGMouseEventDeltaX, dx);
    e.set_integer_field(EventField::kCGMouseEventDeltaY, dy);
    return e;
  }
  if (type == XCB_ENTER_NOTIFY || type == XCB_LEAVE_NOTIFY) {
    const auto& c = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
    // Crossings caused by grabs and ungrabs are dropped; only normal-mode ones are reported.
    if (c.mode != XCB_NOTIFY_MODE_NORMAL) return std::nullopt;
    return located(
        type == XCB_ENTER_NOTIFY ? ns_event_type::kMouseEntered : ns_event_type::kMouseExited,
        c.root_x, c.root_y, c.event_x, c.event_y, c.state, window, window_height, timestamp_ns);
  }
  return std::nullopt;
}

Event key_event(const xcb_key_press_event_t& event, WindowId window, double window_height,
                std::string characters, uint64_t timestamp_ns) {
  // Any type other than a press, such as a release, becomes key up.
  const bool press = (event.response_type & 0x7F) == XCB_KEY_PRESS;
  Event e = located(press ? event_type::kKeyDown : event_type::kKeyUp, event.root_x, event.root_y,
                    event.event_x, event.event_y, event.state, window, window_height, timestamp_ns);
  // Copied before the move below empties the parameter; both fields carry the same text.
  e.characters = characters;
  e.characters_ignoring_modifiers = std::move(characters);
  return e;
}

std::string characters_of_keysym(uint32_t keysym) {
  std::string out;
  // Latin-1 keysyms equal their code points: printable ASCII and 0xA0-0xFF.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    append_code_point(out, keysym);
  } else if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) {
    // 0x010020AC gives U+20AC. Surrogate values are skipped because UTF-8 cannot encode them.
    const uint32_t cp = keysym - 0x01000000;
    if (cp < 0xD800 || cp > 0xDFFF) append_code_point(out, cp);
  } else {
    switch (keysym) {
      case 0xFF0D:  // Return
      case 0xFF8D:  // KP_Enter
        out = "\r";
        break;
      case 0xFF09:  // Tab
        out = "\t";
        break;
      case 0xFF08:  // BackSpace
        out = "\x7F";
        break;
      case 0xFF1B:  // Escape
        out = "\x1B";
        break;
      case 0xFFFF:  // Delete: NSDeleteFunctionKey
        append_code_point(out, 0xF728);
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace platform::x11
