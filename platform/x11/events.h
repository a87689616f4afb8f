// The events facade on X. Posting (XTest), the keymap and listen-only taps (XInput 2) are not
// built yet: sources and events cannot be created, posting does nothing and taps cannot be
// made, as the platform answers a process that may not post or tap.
#pragma once

#include "platform/events.h"
#include "platform/x11/session.h"

namespace platform::x11 {

class X11Events final : public Events {
 public:
  explicit X11Events(Session& session);

  std::optional<EventSource> cg_event_source_create(EventSourceStateId state) override;
  bool cg_event_source_button_state(EventSourceStateId state, uint32_t button) override;
  std::optional<Event> cg_event_create(const EventSource* source) override;
  std::optional<Event> cg_event_create_mouse_event(const EventSource* source, EventType type,
                                                   Point location, uint32_t button) override;
  std::optional<Event> cg_event_create_keyboard_event(const EventSource* source, uint16_t keycode,
                                                      bool key_down) override;
  std::optional<Event> cg_event_create_scroll_wheel_event2(const EventSource* source,
                                                           ScrollUnit units, uint32_t wheel_count,
                                                           int32_t wheel1, int32_t wheel2,
                                                           int32_t wheel3) override;
  std::optional<Event> ns_event_mouse_event_with_type(EventType type, Point location,
                                                      uint64_t modifier_flags, double timestamp,
                                                      int64_t window_number, int64_t event_number,
                                                      int64_t click_count, float pressure) override;
  std::optional<Event> ns_event_key_event_with_type(EventType type, Point location,
                                                    uint64_t modifier_flags, double timestamp,
                                                    int64_t window_number, std::string characters,
                                                    std::string characters_ignoring_modifiers,
                                                    bool is_a_repeat, uint16_t keycode) override;
  std::optional<Event> ns_event_other_event_with_type(EventType type, Point location,
                                                      uint64_t modifier_flags, double timestamp,
                                                      int64_t window_number, int16_t subtype,
                                                      int64_t data1, int64_t data2) override;
  Point ns_event_mouse_location() override;
  void cg_event_post(TapLocation tap, const Event& event) override;
  void cg_event_post_to_pid(Pid pid, const Event& event) override;
  CgError cg_warp_mouse_cursor_position(Point location) override;
  std::optional<EventTap> cg_event_tap_create(TapLocation location, TapPlacement placement,
                                              TapOptions options, uint64_t events_of_interest,
                                              EventTapCallback callback) override;

 private:
  Session& s_;
};

}  // namespace platform::x11
