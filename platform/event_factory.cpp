/*
 * Builds the Event records that the CGEvent and NSEvent creation calls answer. CGEvent-style
 * makers start from with_source, which stamps the current uptime and copies a source's id, user
 * data and state id into the event; their locations are already top-left points. NSEvent-style
 * makers go through appkit_event, which flips the AppKit location against the main display height
 * and converts the caller's seconds timestamp. Each NSEvent maker first checks that the type is
 * one its factory makes, and answers nothing otherwise.
 */
#include "platform/event_factory.h"

#include "platform/clock.h"

namespace platform::event_factory {

namespace {

// Clamps like Clock::uptime_nanoseconds but takes the caller's seconds: NaN or negative gives 0,
// and 1.5 gives 1500000000.
uint64_t seconds_to_ns(double seconds) {
  double ns = seconds * 1e9;
  if (!(ns > 0)) return 0;
  if (ns >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(ns);
}

// A null source leaves source_id empty and sets neither source field, so both later read 0.
Event with_source(const EventSource* source) {
  Event e;
  e.timestamp = Clock::uptime_nanoseconds();
  if (source) {
    e.source_id = source->id;
    e.set_integer_field(EventField::kCGEventSourceUserData, source->user_data);
    e.set_integer_field(EventField::kCGEventSourceStateID, source->state_id);
  }
  return e;
}

Event appkit_event(double main_display_height, EventType type, Point location, uint64_t flags,
                   double timestamp, int64_t window_number) {
  Event e;
  e.type = type;
  // E.g. with a main display 900 points high, AppKit (100, 200) becomes (100, 700).
  e.location = flipped(main_display_height, location);
  e.flags = flags;
  e.timestamp = seconds_to_ns(timestamp);
  e.window_number = window_number;
  return e;
}

bool is_ns_mouse_type(EventType type) {
  // The ranges rely on the numbering: 1 to 7 covers left and right presses, releases, moves and
  // drags, and 25 to 27 the other-button ones.
  return (type >= event_type::kLeftMouseDown && type <= event_type::kRightMouseDragged) ||
         type == 8 /* mouse entered */ || type == 9 /* mouse exited */ ||
         type == event_type::kScrollWheel ||
         (type >= event_type::kOtherMouseDown && type <= event_type::kOtherMouseDragged);
}

}  // namespace

Event at_pointer(const EventSource* source, Point pointer) {
  Event e = with_source(source);
  e.location = pointer;
  return e;
}

Event mouse_event(const EventSource* source, EventType type, Point location, uint32_t button) {
  Event e = with_source(source);
  e.type = type;
  e.location = location;
  // The button number is stored for every type, moves and drags included.
  e.set_integer_field(EventField::kCGMouseEventButtonNumber, button);
  // Only presses and releases count as a click; moves and drags get click state 0.
  bool press_or_release = type == event_type::kLeftMouseDown || type == event_type::kLeftMouseUp ||
                          type == event_type::kRightMouseDown ||
                          type == event_type::kRightMouseUp ||
                          type == event_type::kOtherMouseDown || type == event_type::kOtherMouseUp;
  e.set_integer_field(EventField::kCGMouseEventClickState, press_or_release ? 1 : 0);
  return e;
}

Event keyboard_event(const EventSource* source, Point pointer, uint16_t keycode, bool key_down) {
  Event e = at_pointer(source, pointer);
  e.type = key_down ? event_type::kKeyDown : event_type::kKeyUp;
  e.set_integer_field(EventField::kCGKeyboardEventKeycode, keycode);
  return e;
}

std::optional<Event> scroll_wheel_event(const EventSource* source, Point pointer, ScrollUnit units,
                                        uint32_t wheel_count, int32_t wheel1, int32_t wheel2,
                                        int32_t wheel3) {
  // Checked before the loop below indexes the three-element tables by wheel.
  if (wheel_count < 1 || wheel_count > 3) return std::nullopt;
  Event e = at_pointer(source, pointer);
  e.type = event_type::kScrollWheel;
  e.scroll_unit = units;
  e.wheel_count = wheel_count;
  const int32_t wheels[3] = {wheel1, wheel2, wheel3};
  const EventField line[3] = {EventField::kCGScrollWheelEventDeltaAxis1,
                              EventField::kCGScrollWheelEventDeltaAxis2,
                              EventField::kCGScrollWheelEventDeltaAxis3};
  const EventField point[3] = {EventField::kCGScrollWheelEventPointDeltaAxis1,
                               EventField::kCGScrollWheelEventPointDeltaAxis2,
                               EventField::kCGScrollWheelEventPointDeltaAxis3};
  // Wheels past wheel_count are ignored, so a count of 1 stores only axis 1 whatever wheel2 and
  // wheel3 hold.
  for (uint32_t i = 0; i < wheel_count; ++i) {
    e.set_integer_field(line[i], wheels[i]);
    // Line units set only the line deltas; pixel units store the same value as both line and point
    // delta.
    if (units == ScrollUnit::Pixel) e.set_integer_field(point[i], wheels[i]);
  }
  e.set_integer_field(EventField::kCGScrollWheelEventIsContinuous,
                      units == ScrollUnit::Pixel ? 1 : 0);
  return e;
}

std::optional<Event> ns_mouse_event(double main_display_height, EventType type, Point location,
                                    uint64_t modifier_flags, double timestamp,
                                    int64_t window_number, int64_t event_number,
                                    int64_t click_count, float pressure) {
  if (!is_ns_mouse_type(type)) return std::nullopt;
  Event e =
      appkit_event(main_display_height, type, location, modifier_flags, timestamp, window_number);
  e.set_integer_field(EventField::kCGMouseEventNumber, event_number);
  // click_count goes straight into the click state, unlike mouse_event's fixed 0 or 1.
  e.set_integer_field(EventField::kCGMouseEventClickState, click_count);
  // Stored as a double field, so integer_field reads the pressure truncated.
  e.set_double_field(EventField::kCGMouseEventPressure, pressure);
  return e;
}

std::optional<Event> ns_key_event(double main_display_height, EventType type, Point location,
                                  uint64_t modifier_flags, double timestamp, int64_t window_number,
                                  std::string characters, std::string characters_ignoring_modifiers,
                                  bool is_a_repeat, uint16_t keycode) {
  if (type != event_type::kKeyDown && type != event_type::kKeyUp &&
      type != event_type::kFlagsChanged)
    return std::nullopt;
  Event e =
      appkit_event(main_display_height, type, location, modifier_flags, timestamp, window_number);
  e.characters = std::move(characters);
  e.characters_ignoring_modifiers = std::move(characters_ignoring_modifiers);
  e.set_integer_field(EventField::kCGKeyboardEventKeycode, keycode);
  e.set_integer_field(EventField::kCGKeyboardEventAutorepeat, is_a_repeat ? 1 : 0);
  return e;
}

std::optional<Event> ns_other_event(double main_display_height, EventType type, Point location,
                                    uint64_t modifier_flags, double timestamp,
                                    int64_t window_number, int16_t subtype, int64_t data1,
                                    int64_t data2) {
  // Subtype and data are kept on the record itself, not as CGEvent fields.
  if (type != event_type::kAppKitDefined && type != 14 /* system defined */ &&
      type != event_type::kApplicationDefined && type != 16 /* periodic */)
    return std::nullopt;
  Event e =
      appkit_event(main_display_height, type, location, modifier_flags, timestamp, window_number);
  e.subtype = subtype;
  e.data1 = data1;
  e.data2 = data2;
  return e;
}

}  // namespace platform::event_factory
