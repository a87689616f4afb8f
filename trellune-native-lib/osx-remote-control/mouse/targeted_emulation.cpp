#include "osx-remote-control/mouse/targeted_emulation.h"

#include "osx-remote-control/posting.h"
#include "platform/platform.h"
#include "trellune-shared/log.h"
#include "trellune-window-reader/window_utils.h"

namespace osx_remote_control::mouse::targeted_emulation {
namespace {

constexpr std::string_view log_target = "osx_remote_control::mouse::targeted_emulation::event_impl";

namespace et = platform::event_type;
namespace wu = trellune_window_reader::window_utils;
using platform::EventField;

constexpr int16_t kApplicationActivatedSubtype = 1;  // NSEventSubtypeApplicationActivated

bool is_appkit_mouse_or_key_type(platform::EventType type) {
  return (type >= et::kLeftMouseDown && type <= et::kFlagsChanged) || type == et::kScrollWheel ||
         (type >= et::kOtherMouseDown && type <= et::kOtherMouseDragged);
}

platform::EventType appkit_type(platform::EventType type) {
  if (is_appkit_mouse_or_key_type(type)) return type;
  TLOG_WARN("Unable to convert {} into NSEventType", type);
  return et::kApplicationDefined;
}

platform::Pid as_pid(int64_t pid) {
  return static_cast<platform::Pid>(pid);
}

}  // namespace

void post_mouse_event(int64_t pid, uint32_t wid, const MouseEventInfo& info) {
  const platform::EventType type = appkit_type(info.event_type);
  auto at = type == et::kLeftMouseDown ? wu::local_point_from(wid, info.point)
                                       : wu::screen_point_from(wid, info.point);
  if (!at) {
    TLOG_ERROR("Failed to create CGEvent");
    return;
  }
  auto& events = platform::events();
  auto event = events.ns_event_mouse_event_with_type(
      type, wu::flip_point(at->x, at->y), 0, uptime_seconds(), wid,
      static_cast<int64_t>(info.event_number), info.clicks, static_cast<float>(info.pressure));
  if (!event) {
    TLOG_ERROR("Failed to create CGEvent");
    return;
  }
  if (info.deltas_valid) {
    events.cg_event_set_integer_value_field(*event, EventField::kCGMouseEventDeltaX, info.delta_x);
    events.cg_event_set_integer_value_field(*event, EventField::kCGMouseEventDeltaY, info.delta_y);
  }
  events.cg_event_set_integer_value_field(*event, EventField::kCGMouseEventWindowUnderMousePointer,
                                          wid);
  events.cg_event_post_to_pid(as_pid(pid), *event);
}

void post_scroll_event(int64_t pid, uint32_t wid, geometry::Point point, uint64_t event_number,
                       double delta_x, double delta_y) {
  auto at = wu::screen_point_from(wid, point);
  if (!at) return;
  auto& events = platform::events();
  // AppKit has no factory for scroll events: a release event for the window is made into one.
  auto event = events.ns_event_mouse_event_with_type(et::kLeftMouseUp, *at, 0, uptime_seconds(),
                                                     wid, static_cast<int64_t>(event_number), 0, 0);
  if (!event) {
    TLOG_ERROR("Failed to create NSEvent");
    return;
  }
  events.cg_event_set_type(*event, et::kScrollWheel);
  events.cg_event_set_location(*event, *at);
  events.cg_event_set_integer_value_field(*event, EventField::kCGScrollWheelEventPointDeltaAxis1,
                                          saturating_i64(delta_y));
  events.cg_event_set_integer_value_field(*event, EventField::kCGScrollWheelEventPointDeltaAxis2,
                                          saturating_i64(delta_x));
  events.cg_event_set_integer_value_field(*event, EventField::kCGScrollWheelEventIsContinuous, 1);
  events.cg_event_set_timestamp(*event, uptime_nanoseconds());
  events.cg_event_post_to_pid(as_pid(pid), *event);
}

void activate(int64_t pid, uint32_t wid, geometry::Point point) {
  auto at = wu::screen_point_from(wid, point);
  if (!at) return;
  auto& events = platform::events();
  auto event = events.ns_event_other_event_with_type(
      et::kAppKitDefined, wu::flip_point(at->x, at->y), 0, uptime_seconds(), wid,
      kApplicationActivatedSubtype, 0, 0);
  if (!event) {
    TLOG_ERROR("Failed to create NSEvent");
    return;
  }
  events.cg_event_set_integer_value_field(*event, EventField::kCGMouseEventWindowUnderMousePointer,
                                          wid);
  events.cg_event_post_to_pid(as_pid(pid), *event);
}

}  // namespace osx_remote_control::mouse::targeted_emulation
