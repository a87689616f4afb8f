/*
 * Turns one XInput 2 raw event, together with the pointer state read just after it, into the
 * platform's event record. It also converts between X and CoreGraphics button numbers. The X
 * numbering puts the right button at 3 and the wheel at 4 to 7, so the two mappings swap 2 and 3
 * and shift the extra buttons by 5.
 */
#include "platform/x11/raw_input.h"

#include <cmath>

namespace platform::x11 {

namespace {

namespace et = event_type;

constexpr uint16_t kButton1Mask = 1 << 8;
constexpr uint16_t kButton2Mask = 1 << 9;
constexpr uint16_t kButton3Mask = 1 << 10;

bool is_modifier_keysym(Keysym keysym) {
  return (keysym >= 0xffe1 && keysym <= 0xffee) ||  // Shift_L .. Hyper_R
         keysym == 0xfe03 ||                        // ISO_Level3_Shift
         keysym == 0xff7e;                          // Mode_switch
}

// Picks the drag type from the first held button in the order left, right, centre, so holding left
// and right gives a left drag. `button` is set only for a drag; for a plain move it keeps the
// caller's value.
EventType motion_type(uint16_t state, int64_t& button) {
  if (state & kButton1Mask) return button = 0, et::kLeftMouseDragged;
  if (state & kButton3Mask) return button = 1, et::kRightMouseDragged;
  if (state & kButton2Mask) return button = 2, et::kOtherMouseDragged;
  return et::kMouseMoved;
}

EventType button_type(int64_t button, bool down) {
  if (button == 0) return down ? et::kLeftMouseDown : et::kLeftMouseUp;
  if (button == 1) return down ? et::kRightMouseDown : et::kRightMouseUp;
  return down ? et::kOtherMouseDown : et::kOtherMouseUp;
}

}  // namespace

// CoreGraphics 0, 1 and 2 map to X 1, 3 and 2. From 3 up, the value is shifted past the wheel
// buttons: 3 becomes 8, and 250 becomes 255, the largest value a uint8_t holds.
uint8_t x_button_for(int64_t cg_button) {
  switch (cg_button) {
    case 0:
      return 1;
    case 1:
      return 3;
    case 2:
      return 2;
    default:
      break;
  }
  // Negative numbers and numbers above 250 fall out here as 0.
  if (cg_button < 3 || cg_button > 250) return 0;
  return static_cast<uint8_t>(cg_button + 5);
}

// The inverse of x_button_for. X 0 and the wheel buttons 4 to 7 give nothing. X 8 gives 3, and 255
// gives 250.
std::optional<int64_t> cg_button_for(uint32_t x_button) {
  switch (x_button) {
    case 1:
      return 0;
    case 2:
      return 2;
    case 3:
      return 1;
    default:
      break;
  }
  if (x_button < 8 || x_button > 255) return std::nullopt;
  return static_cast<int64_t>(x_button) - 5;
}

std::optional<Event> tap_event_for(RawKind kind, uint32_t detail, const PointerSnapshot& pointer,
                                   Point previous, std::optional<Keysym> keysym) {
  Event e;
  e.location = pointer.location;
  e.flags = flags_for_modifier_state(pointer.state);
  switch (kind) {
    case RawKind::Motion: {
      int64_t button = -1;
      e.type = motion_type(pointer.state, button);
      if (button >= 0) e.set_integer_field(EventField::kCGMouseEventButtonNumber, button);
      // Deltas are rounded pixel distances from the previous pointer event. For example, x 10.6
      // after 10.0 gives 1.
      e.set_integer_field(EventField::kCGMouseEventDeltaX,
                          static_cast<int64_t>(std::lround(pointer.location.x - previous.x)));
      e.set_integer_field(EventField::kCGMouseEventDeltaY,
                          static_cast<int64_t>(std::lround(pointer.location.y - previous.y)));
      return e;
    }
    case RawKind::ButtonPress:
    case RawKind::ButtonRelease: {
      const bool down = kind == RawKind::ButtonPress;
      // Buttons 4 and 5 are the vertical wheel and 6 and 7 the horizontal one; 4 and 6 give +1, 5
      // and 7 give -1. Example: detail 5 gives axis 1 -1 and axis 2 0. Only the press yields an
      // event, so each wheel click makes one scroll event.
      if (detail >= 4 && detail <= 7) {
        if (!down) return std::nullopt;
        e.type = et::kScrollWheel;
        e.scroll_unit = ScrollUnit::Line;
        e.wheel_count = 2;
        const bool vertical = detail <= 5;
        const int64_t delta = (detail == 4 || detail == 6) ? 1 : -1;
        e.set_integer_field(EventField::kCGScrollWheelEventDeltaAxis1, vertical ? delta : 0);
        e.set_integer_field(EventField::kCGScrollWheelEventDeltaAxis2, vertical ? 0 : delta);
        return e;
      }
      auto button = cg_button_for(detail);
      // Button 0 and X numbers above 255 give no event.
      if (!button) return std::nullopt;
      e.type = button_type(*button, down);
      e.set_integer_field(EventField::kCGMouseEventButtonNumber, *button);
      e.set_integer_field(EventField::kCGMouseEventClickState, 1);
      e.set_double_field(EventField::kCGMouseEventPressure, down ? 1.0 : 0.0);
      return e;
    }
    case RawKind::KeyPress:
    case RawKind::KeyRelease: {
      // A modifier key gives flags-changed for both press and release. Its flags come from the
      // state read after the event, so they already include or exclude that modifier.
      const bool modifier_key = keysym && is_modifier_keysym(*keysym);
      e.type = modifier_key                ? et::kFlagsChanged
               : kind == RawKind::KeyPress ? et::kKeyDown
                                           : et::kKeyUp;
      const auto key = keysym ? virtual_key_for_keysym(*keysym) : std::nullopt;
      e.set_integer_field(EventField::kCGKeyboardEventKeycode, key ? *key : 0xffff);
      return e;
    }
  }
  // Reached only for a kind outside the enumerators handled above.
  return std::nullopt;
}

}  // namespace platform::x11
