// The events facade on X. Posting goes through XTest: pointer events move the real pointer and
// press its buttons, scrolls click the wheel buttons, keys go through the current keymap (a
// spare keycode for text the map cannot type). Events posted to a process go to one of its
// windows: keys with the focus brought there for the moment, pointer events with the real
// pointer taken there for the moment. Listen-only taps read XInput 2 raw events on threads of
// their own. README.md says what differs from the platform.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/events.h"
#include "platform/x11/keymap.h"
#include "platform/x11/post_journal.h"
#include "platform/x11/session.h"
#include "platform/x11/wheel.h"
#include "platform/x11/xtest_input.h"

namespace platform::x11 {

class FocusVisit;
class InputTap;

class X11Events final : public Events {
 public:
  explicit X11Events(Session& session);
  // Ends every tap's thread; the keymap puts back what it bound.
  ~X11Events() override;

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

  // The backend's parts, for tests.
  Keymap& keymap() { return keymap_; }

 private:
  class Taps;

  struct Pointer {
    Point location;
    uint16_t state = 0;  // KeyButMask
  };
  Pointer query_pointer();
  double main_display_height();

  // Posting; posting_ held.
  void post_pointer(const Event& event);
  void post_scroll(const Event& event, std::optional<Point> at);
  void post_keys(const Event& event);
  void type_into(const ListedWindow& window, const Event& event);
  void pointer_into(const TableSnapshot& table, const ListedWindow& window, const Event& event);
  void note_button(const Event& event, int64_t button, bool down);
  void warp(Point location);

  Session& s_;
  Keymap keymap_;
  std::shared_ptr<PostJournal> journal_;
  XTestInput xtest_;
  std::shared_ptr<Taps> taps_;

  std::mutex posting_;  // one posting at a time: a focus or pointer visit is not interleaved
  WheelAccumulator vertical_;
  WheelAccumulator horizontal_;
  // The buttons (CoreGraphics numbers) each source state holds through what it posted.
  std::map<EventSourceStateId, std::set<int64_t>> held_;
  // Buttons pressed in a window of a process: the real pointer stays with them until the last
  // is released, then goes back home.
  std::set<uint8_t> window_buttons_;
  std::optional<Point> pointer_home_;
  std::unique_ptr<FocusVisit> pointer_focus_;  // the focus brought to that window meanwhile
  xcb_window_t pointer_focus_window_ = XCB_NONE;
  // The pointer (and the focus) go home a moment after the last event given to a window, on a
  // thread of their own; posting_ guards these.
  void schedule_return();
  void return_loop();
  void go_home();
  std::optional<std::chrono::steady_clock::time_point> return_due_;
  std::condition_variable return_due_changed_;
  bool stopping_ = false;
  std::thread returner_;

  std::mutex sources_;
  uint64_t next_source_id_ = 1;
  EventSourceStateId next_private_state_ = 100;
};

}  // namespace platform::x11
