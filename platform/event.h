// The event record (CGEventRef / NSEvent's CGEvent) and event sources. An event is plain data:
// created by the events facade, changed with the field setters below, posted through the facade.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/types.h"

namespace platform {

// CGEventType numbers (AppKit's NSEventType uses the same numbers for these).
using EventType = uint32_t;
namespace event_type {
inline constexpr EventType kNull = 0;
inline constexpr EventType kLeftMouseDown = 1;
inline constexpr EventType kLeftMouseUp = 2;
inline constexpr EventType kRightMouseDown = 3;
inline constexpr EventType kRightMouseUp = 4;
inline constexpr EventType kMouseMoved = 5;
inline constexpr EventType kLeftMouseDragged = 6;
inline constexpr EventType kRightMouseDragged = 7;
inline constexpr EventType kKeyDown = 10;
inline constexpr EventType kKeyUp = 11;
inline constexpr EventType kFlagsChanged = 12;
inline constexpr EventType kAppKitDefined = 13;  // NSEventTypeAppKitDefined
inline constexpr EventType kApplicationDefined = 15;
inline constexpr EventType kScrollWheel = 22;
inline constexpr EventType kTabletPointer = 23;
inline constexpr EventType kTabletProximity = 24;
inline constexpr EventType kOtherMouseDown = 25;
inline constexpr EventType kOtherMouseUp = 26;
inline constexpr EventType kOtherMouseDragged = 27;
inline constexpr EventType kTapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr EventType kTapDisabledByUserInput = 0xFFFFFFFF;
}  // namespace event_type

// The platform constant name of a type ("kCGEventLeftMouseDown"), empty for unnamed types.
std::string_view event_type_name(EventType type);

// CGEventMask bit of a type.
constexpr uint64_t event_mask_bit(EventType type) {
  return type < 64 ? (uint64_t{1} << type) : 0;
}

// CGEventFlags.
namespace event_flags {
inline constexpr uint64_t kAlphaShift = 0x10000;
inline constexpr uint64_t kShift = 0x20000;
inline constexpr uint64_t kControl = 0x40000;
inline constexpr uint64_t kAlternate = 0x80000;
inline constexpr uint64_t kCommand = 0x100000;
inline constexpr uint64_t kNumericPad = 0x200000;
inline constexpr uint64_t kSecondaryFn = 0x800000;
inline constexpr uint64_t kNonCoalesced = 0x100;
}  // namespace event_flags

// CGEventField numbers.
enum class EventField : uint32_t {
  kCGMouseEventNumber = 0,
  kCGMouseEventClickState = 1,
  kCGMouseEventPressure = 2,
  kCGMouseEventButtonNumber = 3,
  kCGMouseEventDeltaX = 4,
  kCGMouseEventDeltaY = 5,
  kCGMouseEventInstantMouser = 6,
  kCGMouseEventSubtype = 7,
  kCGKeyboardEventAutorepeat = 8,
  kCGKeyboardEventKeycode = 9,
  kCGKeyboardEventKeyboardType = 10,
  kCGScrollWheelEventDeltaAxis1 = 11,
  kCGScrollWheelEventDeltaAxis2 = 12,
  kCGScrollWheelEventDeltaAxis3 = 13,
  kCGScrollWheelEventInstantMouser = 14,
  kCGEventTargetProcessSerialNumber = 39,
  kCGEventTargetUnixProcessID = 40,
  kCGEventSourceUnixProcessID = 41,
  kCGEventSourceUserData = 42,
  kCGEventSourceUserID = 43,
  kCGEventSourceGroupID = 44,
  kCGEventSourceStateID = 45,
  kCGScrollWheelEventIsContinuous = 88,
  kCGMouseEventWindowUnderMousePointer = 91,
  kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent = 92,
  kCGScrollWheelEventFixedPtDeltaAxis1 = 93,
  kCGScrollWheelEventFixedPtDeltaAxis2 = 94,
  kCGScrollWheelEventFixedPtDeltaAxis3 = 95,
  kCGScrollWheelEventPointDeltaAxis1 = 96,
  kCGScrollWheelEventPointDeltaAxis2 = 97,
  kCGScrollWheelEventPointDeltaAxis3 = 98,
  kCGScrollWheelEventScrollPhase = 99,
  kCGScrollWheelEventScrollCount = 100,
  kCGScrollWheelEventMomentumPhase = 123,
  kCGEventUnacceleratedPointerMovementX = 170,
  kCGEventUnacceleratedPointerMovementY = 171,
};

// "kCGMouseEventNumber", or "field <n>" for a number without a name.
std::string event_field_name(EventField field);
std::optional<EventField> event_field_from_name(std::string_view name);

// A field holds what was last stored into it: an integer or a floating-point value.
using FieldValue = std::variant<int64_t, double>;

// CGEventSourceStateID.
using EventSourceStateId = int32_t;
namespace event_source_state {
inline constexpr EventSourceStateId kPrivate = -1;
inline constexpr EventSourceStateId kCombinedSession = 0;
inline constexpr EventSourceStateId kHIDSystem = 1;
}  // namespace event_source_state

// CGEventSourceRef. The state id of a private source is a number of its own, so that the button
// state of what it posted can be asked later.
struct EventSource {
  uint64_t id = 0;
  EventSourceStateId state_id = event_source_state::kHIDSystem;
  int64_t user_data = 0;
};

// CGEventTapLocation, also naming where a posted event went.
enum class TapLocation : uint32_t { HID = 0, Session = 1, AnnotatedSession = 2 };

// CGScrollEventUnit.
enum class ScrollUnit : uint32_t { Pixel = 0, Line = 1 };

// CGEventRef plus what the AppKit factories put into an event (window number, characters,
// subtype and data for AppKit-defined events).
struct Event {
  EventType type = event_type::kNull;
  Point location;  // global top-left-origin points, as CGEventGetLocation answers
  uint64_t flags = 0;
  uint64_t timestamp = 0;  // nanoseconds of system uptime
  std::map<EventField, FieldValue> fields;
  std::optional<uint64_t> source_id;  // the source it was created from or given
  // Keyboard events.
  std::string characters;
  std::string characters_ignoring_modifiers;
  // AppKit factories.
  int64_t window_number = 0;
  // NSEvent.locationInWindow for input delivered to one of the process's windows: points from
  // the window's bottom-left corner.
  std::optional<Point> location_in_window;
  int16_t subtype = 0;
  int64_t data1 = 0;
  int64_t data2 = 0;
  // Scroll-wheel creation.
  std::optional<ScrollUnit> scroll_unit;
  uint32_t wheel_count = 0;

  // CGEventGetIntegerValueField / CGEventGetDoubleValueField: a field never set reads 0.
  int64_t integer_field(EventField field) const;
  double double_field(EventField field) const;
  bool has_field(EventField field) const { return fields.count(field) != 0; }
  // CGEventSetIntegerValueField / CGEventSetDoubleValueField.
  void set_integer_field(EventField field, int64_t value) { fields[field] = value; }
  void set_double_field(EventField field, double value) { fields[field] = value; }

  // Debug form listing type, location, flags and every field by name.
  std::string debug_string() const;
};

}  // namespace platform
