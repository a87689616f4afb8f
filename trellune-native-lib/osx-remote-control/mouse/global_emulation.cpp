#include "osx-remote-control/mouse/global_emulation.h"

#include "osx-remote-control/mouse/buttons.h"
#include "osx-remote-control/posting.h"
#include "platform/platform.h"
#include "trellune-shared/log.h"

namespace osx_remote_control::mouse {
namespace {

constexpr std::string_view log_target = "osx_remote_control::mouse::global_emulation";

using platform::EventField;

// A private source per event: its button state is its own, so injected presses never mix with
// the user's hardware state.
std::optional<platform::EventSource> marked_source() {
  auto& events = platform::events();
  auto source = events.cg_event_source_create(platform::event_source_state::kPrivate);
  if (!source) {
    TLOG_ERROR("Failed to create CGEventSource");
    return std::nullopt;
  }
  events.cg_event_source_set_user_data(*source, kEventMarker);
  return source;
}

// Creates, numbers and posts one pointer event; `click_state` is written with the button
// number when present.
void post_pointer(platform::EventType type, uint64_t event_number, geometry::Point point,
                  uint32_t button, std::optional<int64_t> click_state) {
  auto source = marked_source();
  if (!source) return;
  auto& events = platform::events();
  auto event = events.cg_event_create_mouse_event(&*source, type, point.to_platform(), button);
  if (!event) {
    TLOG_ERROR("Failed to create CGEvent");
    return;
  }
  events.cg_event_set_integer_value_field(*event, EventField::kCGMouseEventNumber,
                                          static_cast<int64_t>(event_number));
  events.cg_event_set_timestamp(*event, uptime_nanoseconds());
  if (click_state) {
    events.cg_event_set_integer_value_field(*event, EventField::kCGMouseEventButtonNumber, button);
    events.cg_event_set_integer_value_field(*event, EventField::kCGMouseEventClickState,
                                            *click_state);
  }
  events.cg_event_post(platform::TapLocation::HID, *event);
}

}  // namespace

void global_mouse_move(uint64_t event_number, geometry::Point point,
                       const std::optional<MouseButton>& held) {
  post_pointer(event_type_for(Action::Move, held), event_number, point, button_number(held),
               held ? std::optional<int64_t>(1) : std::nullopt);
}

void global_mouse_press(uint64_t event_number, geometry::Point point, MouseButton button, bool down,
                        uint32_t clicks) {
  post_pointer(event_type_for(down ? Action::Down : Action::Up, button), event_number, point,
               button_number(button), static_cast<int64_t>(clicks));
}

void global_mouse_scroll(geometry::Point, int64_t phase, int64_t momentum_phase, double delta_x,
                         double delta_y) {
  auto source = marked_source();
  if (!source) return;
  auto& events = platform::events();
  auto event = events.cg_event_create_scroll_wheel_event2(&*source, platform::ScrollUnit::Pixel, 2,
                                                          saturating_i32(delta_y),
                                                          saturating_i32(delta_x), 0);
  if (!event) {
    TLOG_ERROR("Failed to create CGEvent");
    return;
  }
  events.cg_event_set_integer_value_field(*event, EventField::kCGScrollWheelEventMomentumPhase,
                                          momentum_phase);
  events.cg_event_set_integer_value_field(*event, EventField::kCGScrollWheelEventScrollPhase,
                                          phase);
  events.cg_event_set_double_value_field(*event, EventField::kCGScrollWheelEventPointDeltaAxis1,
                                         delta_y);
  events.cg_event_set_double_value_field(*event, EventField::kCGScrollWheelEventPointDeltaAxis2,
                                         delta_x);
  events.cg_event_post(platform::TapLocation::HID, *event);
}

}  // namespace osx_remote_control::mouse
