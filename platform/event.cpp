/*
 * Maps CGEvent type and field numbers to their platform constant names and back, using two
 * constant tables searched linearly. It also reads event fields with the conversions the CGEvent
 * getters need. A field holds whichever of integer or double was last set. integer_field truncates
 * a stored double toward zero, clamps it at the int64 limits and reads NaN as 0, while
 * double_field widens a stored integer. debug_string builds on the name lookups and falls back to
 * the bare number for unnamed types and fields.
 */
#include "platform/event.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// Pairs a field number with its constant name, so event_field_from_name can only answer fields
// listed in kFieldNames.
struct FieldName {
  EventField field;
  std::string_view name;
};

// Both lookup directions walk this table in order, so a number or name entered twice would always
// resolve to its first entry.
constexpr std::array kFieldNames = {
    FieldName{EventField::kCGMouseEventNumber, "kCGMouseEventNumber"},
    FieldName{EventField::kCGMouseEventClickState, "kCGMouseEventClickState"},
    FieldName{EventField::kCGMouseEventPressure, "kCGMouseEventPressure"},
    FieldName{EventField::kCGMouseEventButtonNumber, "kCGMouseEventButtonNumber"},
    FieldName{EventField::kCGMouseEventDeltaX, "kCGMouseEventDeltaX"},
    FieldName{EventField::kCGMouseEventDeltaY, "kCGMouseEventDeltaY"},
    FieldName{EventField::kCGMouseEventInstantMouser, "kCGMouseEventInstantMouser"},
    FieldName{EventField::kCGMouseEventSubtype, "kCGMouseEventSubtype"},
    FieldName{EventField::kCGKeyboardEventAutorepeat, "kCGKeyboardEventAutorepeat"},
    FieldName{EventField::kCGKeyboardEventKeycode, "kCGKeyboardEventKeycode"},
    FieldName{EventField::kCGKeyboardEventKeyboardType, "kCGKeyboardEventKeyboardType"},
    FieldName{EventField::kCGScrollWheelEventDeltaAxis1, "kCGScrollWheelEventDeltaAxis1"},
    FieldName{EventField::kCGScrollWheelEventDeltaAxis2, "kCGScrollWheelEventDeltaAxis2"},
    FieldName{EventField::kCGScrollWheelEventDeltaAxis3, "kCGScrollWheelEventDeltaAxis3"},
    FieldName{EventField::kCGScrollWheelEventInstantMouser, "kCGScrollWheelEventInstantMouser"},
    FieldName{EventField::kCGEventTargetProcessSerialNumber, "kCGEventTargetProcessSerialNumber"},
    FieldName{EventField::kCGEventTargetUnixProcessID, "kCGEventTargetUnixProcessID"},
    FieldName{EventField::kCGEventSourceUnixProcessID, "kCGEventSourceUnixProcessID"},
    FieldName{EventField::kCGEventSourceUserData, "kCGEventSourceUserData"},
    FieldName{EventField::kCGEventSourceUserID, "kCGEventSourceUserID"},
    FieldName{EventField::kCGEventSourceGroupID, "kCGEventSourceGroupID"},
    FieldName{EventField::kCGEventSourceStateID, "kCGEventSourceStateID"},
    FieldName{EventField::kCGScrollWheelEventIsContinuous, "kCGScrollWheelEventIsContinuous"},
    FieldName{EventField::kCGMouseEventWindowUnderMousePointer,
              "kCGMouseEventWindowUnderMousePointer"},
    FieldName{EventField::kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent,
              "kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent"},
    FieldName{EventField::kCGScrollWheelEventFixedPtDeltaAxis1,
              "kCGScrollWheelEventFixedPtDeltaAxis1"},
    FieldName{EventField::kCGScrollWheelEventFixedPtDeltaAxis2,
              "kCGScrollWheelEventFixedPtDeltaAxis2"},
    FieldName{EventField::kCGScrollWheelEventFixedPtDeltaAxis3,
              "kCGScrollWheelEventFixedPtDeltaAxis3"},
    FieldName{EventField::kCGScrollWheelEventPointDeltaAxis1, "kCGScrollWheelEventPointDeltaAxis1"},
    FieldName{EventField::kCGScrollWheelEventPointDeltaAxis2, "kCGScrollWheelEventPointDeltaAxis2"},
    FieldName{EventField::kCGScrollWheelEventPointDeltaAxis3, "kCGScrollWheelEventPointDeltaAxis3"},
    FieldName{EventField::kCGScrollWheelEventScrollPhase, "kCGScrollWheelEventScrollPhase"},
    FieldName{EventField::kCGScrollWheelEventScrollCount, "kCGScrollWheelEventScrollCount"},
    FieldName{EventField::kCGScrollWheelEventMomentumPhase, "kCGScrollWheelEventMomentumPhase"},
    FieldName{EventField::kCGEventUnacceleratedPointerMovementX,
              "kCGEventUnacceleratedPointerMovementX"},
    FieldName{EventField::kCGEventUnacceleratedPointerMovementY,
              "kCGEventUnacceleratedPointerMovementY"},
};

struct TypeName {
  EventType type;
  std::string_view name;
};

// Has no entry for kAppKitDefined or kApplicationDefined, so event_type_name answers empty for
// those and debug_string shows them as unknown.
constexpr std::array kTypeNames = {
    TypeName{event_type::kNull, "kCGEventNull"},
    TypeName{event_type::kLeftMouseDown, "kCGEventLeftMouseDown"},
    TypeName{event_type::kLeftMouseUp, "kCGEventLeftMouseUp"},
    TypeName{event_type::kRightMouseDown, "kCGEventRightMouseDown"},
    TypeName{event_type::kRightMouseUp, "kCGEventRightMouseUp"},
    TypeName{event_type::kMouseMoved, "kCGEventMouseMoved"},
    TypeName{event_type::kLeftMouseDragged, "kCGEventLeftMouseDragged"},
    TypeName{event_type::kRightMouseDragged, "kCGEventRightMouseDragged"},
    TypeName{event_type::kKeyDown, "kCGEventKeyDown"},
    TypeName{event_type::kKeyUp, "kCGEventKeyUp"},
    TypeName{event_type::kFlagsChanged, "kCGEventFlagsChanged"},
    TypeName{event_type::kScrollWheel, "kCGEventScrollWheel"},
    TypeName{event_type::kTabletPointer, "kCGEventTabletPointer"},
    TypeName{event_type::kTabletProximity, "kCGEventTabletProximity"},
    TypeName{event_type::kOtherMouseDown, "kCGEventOtherMouseDown"},
    TypeName{event_type::kOtherMouseUp, "kCGEventOtherMouseUp"},
    TypeName{event_type::kOtherMouseDragged, "kCGEventOtherMouseDragged"},
    TypeName{event_type::kTapDisabledByTimeout, "kCGEventTapDisabledByTimeout"},
    TypeName{event_type::kTapDisabledByUserInput, "kCGEventTapDisabledByUserInput"},
};

}  // namespace

std::string_view event_type_name(EventType type) {
  for (const auto& entry : kTypeNames)
    if (entry.type == type) return entry.name;
  // An empty answer tells callers the type has no name; debug_string relies on that to print the
  // number instead.
  return {};
}

std::string event_field_name(EventField field) {
  for (const auto& entry : kFieldNames)
    if (entry.field == field) return std::string(entry.name);
  // Unnamed numbers still get a label, e.g. field 57 gives "field 57"; event_field_from_name does
  // not accept that form back.
  return fmt::format("field {}", static_cast<uint32_t>(field));
}

std::optional<EventField> event_field_from_name(std::string_view name) {
  for (const auto& entry : kFieldNames)
    if (entry.name == name) return entry.field;
  return std::nullopt;
}

int64_t Event::integer_field(EventField field) const {
  auto it = fields.find(field);
  if (it == fields.end()) return 0;
  if (auto* i = std::get_if<int64_t>(&it->second)) return *i;
  // Otherwise the variant must hold a double, since it has only these two alternatives.
  double d = std::get<double>(it->second);
  if (std::isnan(d)) return 0;
  // Both bounds are 2^63, which a double holds exactly. The cast is undefined outside the int64
  // range, so values at or past a bound are clamped first, e.g. 1e19 gives INT64_MAX.
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  // Within range the cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<int64_t>(d);
}

double Event::double_field(EventField field) const {
  auto it = fields.find(field);
  if (it == fields.end()) return 0;
  // Integers beyond 2^53 lose precision in this widening.
  if (auto* i = std::get_if<int64_t>(&it->second)) return static_cast<double>(*i);
  return std::get<double>(it->second);
}

std::string Event::debug_string() const {
  std::string name(event_type_name(type));
  // Unnamed types show their number, e.g. "13 (unknown)".
  if (name.empty()) name = fmt::format("{} (unknown)", type);
  std::string out = fmt::format("{} location={},{} flags={:#x} timestamp={}", name, location.x,
                                location.y, flags, timestamp);
  // Fields come out in ascending field-number order because the map is keyed by EventField.
  for (const auto& [field, value] : fields) {
    out += " " + event_field_name(field) + "=";
    // Each alternative uses fmt's default form, so a double holding 1.0 prints as 1, the same as
    // the integer 1.
    out += std::visit([](auto v) { return fmt::format("{}", v); }, value);
  }
  // A zero window number and empty characters are omitted rather than printed.
  if (window_number != 0) out += fmt::format(" windowNumber={}", window_number);
  if (!characters.empty()) out += fmt::format(" characters=\"{}\"", characters);
  return out;
}

}  // namespace platform
