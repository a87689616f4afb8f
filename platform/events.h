// Events facade: event sources, event creation (CoreGraphics and the AppKit NSEvent factories,
// which answer the NSEvent's CGEvent), fields, posting, cursor warping and event taps.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/event.h"
#include "platform/outcome.h"
#include "platform/run_loop.h"
#include "platform/types.h"

namespace platform {

// CGEventTapPlacement and CGEventTapOptions.
enum class TapPlacement : uint32_t { HeadInsert = 0, TailAppend = 1 };
enum class TapOptions : uint32_t { Default = 0, ListenOnly = 1 };

// The tap callback: (type, event). Taps here are listen-only, so nothing is returned.
using EventTapCallback = std::function<void(EventType type, const Event& event)>;

// The tap's mach port (CFMachPortRef from CGEventTapCreate). Events reach the callback through
// the port's run-loop source on the loop it was added to; dropping the last reference (or
// cf_mach_port_invalidate) removes the tap.
class EventTapObject {
 public:
  EventTapObject(uint64_t id, TapLocation location, TapPlacement placement, TapOptions options,
                 uint64_t mask, EventTapCallback callback, std::function<void(uint64_t)> on_release)
      : id_(id),
        location_(location),
        placement_(placement),
        options_(options),
        mask_(mask),
        callback_(std::move(callback)),
        on_release_(std::move(on_release)),
        source_(RunLoopSource::create()) {}
  ~EventTapObject() {
    source_->invalidate();
    if (on_release_) on_release_(id_);
  }
  EventTapObject(const EventTapObject&) = delete;
  EventTapObject& operator=(const EventTapObject&) = delete;

  uint64_t id() const { return id_; }
  TapLocation location() const { return location_; }
  TapPlacement placement() const { return placement_; }
  TapOptions options() const { return options_; }
  uint64_t mask() const { return mask_; }
  bool enabled() const { return enabled_.load(); }
  void set_enabled(bool enabled) { enabled_.store(enabled); }
  bool valid() const { return source_->is_valid(); }
  const std::shared_ptr<RunLoopSource>& source() const { return source_; }

  // Called by backends for an event at the tap's location. The disabled notices
  // (kCGEventTapDisabledByTimeout/UserInput) always pass; other events only while enabled and
  // in the mask. False when the event was not queued.
  bool deliver(EventType type, const Event& event) {
    bool notice =
        type == event_type::kTapDisabledByTimeout || type == event_type::kTapDisabledByUserInput;
    if (!notice && (!enabled() || (mask_ & event_mask_bit(type)) == 0)) return false;
    auto callback = callback_;
    return source_->signal([callback, type, event] { callback(type, event); });
  }

 private:
  uint64_t id_;
  TapLocation location_;
  TapPlacement placement_;
  TapOptions options_;
  uint64_t mask_;
  EventTapCallback callback_;
  std::function<void(uint64_t)> on_release_;
  std::shared_ptr<RunLoopSource> source_;
  std::atomic<bool> enabled_{false};  // taps start disabled until CGEventTapEnable
};
using EventTap = std::shared_ptr<EventTapObject>;

class Events {
 public:
  virtual ~Events() = default;

  // ---- sources ----

  virtual std::optional<EventSource> cg_event_source_create(EventSourceStateId state) = 0;
  void cg_event_source_set_user_data(EventSource& source, int64_t data) const {
    source.user_data = data;
  }
  int64_t cg_event_source_get_user_data(const EventSource& source) const {
    return source.user_data;
  }
  EventSourceStateId cg_event_source_get_source_state_id(const EventSource& source) const {
    return source.state_id;
  }
  // CGEventSourceButtonState: whether the button (0 left, 1 right, 2 centre, ...) is down in
  // that state (the hardware for kHIDSystem, plus what was posted for kCombinedSession, what
  // that source posted for a private source's state id).
  virtual bool cg_event_source_button_state(EventSourceStateId state, uint32_t button) = 0;

  // ---- creation (a source may be null) ----

  // CGEventCreate: an empty event at the pointer's current location.
  virtual std::optional<Event> cg_event_create(const EventSource* source) = 0;
  virtual std::optional<Event> cg_event_create_mouse_event(const EventSource* source,
                                                           EventType type, Point location,
                                                           uint32_t button) = 0;
  virtual std::optional<Event> cg_event_create_keyboard_event(const EventSource* source,
                                                              uint16_t keycode, bool key_down) = 0;
  virtual std::optional<Event> cg_event_create_scroll_wheel_event2(const EventSource* source,
                                                                   ScrollUnit units,
                                                                   uint32_t wheel_count,
                                                                   int32_t wheel1, int32_t wheel2,
                                                                   int32_t wheel3) = 0;
  std::optional<Event> cg_event_create_scroll_wheel_event(const EventSource* source,
                                                          ScrollUnit units, uint32_t wheel_count,
                                                          int32_t wheel1, int32_t wheel2 = 0,
                                                          int32_t wheel3 = 0) {
    return cg_event_create_scroll_wheel_event2(source, units, wheel_count, wheel1, wheel2, wheel3);
  }

  // NSEvent factories. `location` is in AppKit's bottom-left-origin screen points and the
  // timestamp in seconds of uptime; the answer is the NSEvent's CGEvent.
  virtual std::optional<Event> ns_event_mouse_event_with_type(
      EventType type, Point location, uint64_t modifier_flags, double timestamp,
      int64_t window_number, int64_t event_number, int64_t click_count, float pressure) = 0;
  virtual std::optional<Event> ns_event_key_event_with_type(
      EventType type, Point location, uint64_t modifier_flags, double timestamp,
      int64_t window_number, std::string characters, std::string characters_ignoring_modifiers,
      bool is_a_repeat, uint16_t keycode) = 0;
  virtual std::optional<Event> ns_event_other_event_with_type(
      EventType type, Point location, uint64_t modifier_flags, double timestamp,
      int64_t window_number, int16_t subtype, int64_t data1, int64_t data2) = 0;
  // NSEvent.mouseLocation: the pointer in bottom-left-origin screen points.
  virtual Point ns_event_mouse_location() = 0;

  // ---- the record ----

  void cg_event_set_type(Event& e, EventType type) const { e.type = type; }
  EventType cg_event_get_type(const Event& e) const { return e.type; }
  void cg_event_set_location(Event& e, Point p) const { e.location = p; }
  Point cg_event_get_location(const Event& e) const { return e.location; }
  void cg_event_set_flags(Event& e, uint64_t flags) const { e.flags = flags; }
  uint64_t cg_event_get_flags(const Event& e) const { return e.flags; }
  void cg_event_set_timestamp(Event& e, uint64_t ns) const { e.timestamp = ns; }
  uint64_t cg_event_get_timestamp(const Event& e) const { return e.timestamp; }
  void cg_event_set_integer_value_field(Event& e, EventField f, int64_t v) const {
    e.set_integer_field(f, v);
  }
  int64_t cg_event_get_integer_value_field(const Event& e, EventField f) const {
    return e.integer_field(f);
  }
  void cg_event_set_double_value_field(Event& e, EventField f, double v) const {
    e.set_double_field(f, v);
  }
  double cg_event_get_double_value_field(const Event& e, EventField f) const {
    return e.double_field(f);
  }
  // CGEventSetSource: the event takes the source's user data and state.
  void cg_event_set_source(Event& e, const EventSource& source) const {
    e.source_id = source.id;
    e.set_integer_field(EventField::kCGEventSourceUserData, source.user_data);
    e.set_integer_field(EventField::kCGEventSourceStateID, source.state_id);
  }
  void cg_event_keyboard_set_unicode_string(Event& e, std::string text) const {
    e.characters = std::move(text);
  }
  std::string cg_event_keyboard_get_unicode_string(const Event& e) const { return e.characters; }

  // ---- posting ----

  virtual void cg_event_post(TapLocation tap, const Event& event) = 0;
  virtual void cg_event_post_to_pid(Pid pid, const Event& event) = 0;
  // CGWarpMouseCursorPosition: moves the pointer without an event.
  virtual CgError cg_warp_mouse_cursor_position(Point location) = 0;

  // ---- taps ----

  // CGEventTapCreate: nothing when the process may not tap (listen-only needs input monitoring
  // or accessibility) or when an active (filtering) tap is asked for, which is not offered.
  virtual std::optional<EventTap> cg_event_tap_create(TapLocation location, TapPlacement placement,
                                                      TapOptions options,
                                                      uint64_t events_of_interest,
                                                      EventTapCallback callback) = 0;
  void cg_event_tap_enable(const EventTap& tap, bool enable) const {
    if (tap) tap->set_enabled(enable);
  }
  bool cg_event_tap_is_enabled(const EventTap& tap) const { return tap && tap->enabled(); }
  // CFMachPortCreateRunLoopSource for the tap's port.
  std::shared_ptr<RunLoopSource> cf_mach_port_create_run_loop_source(const EventTap& tap) const {
    return tap ? tap->source() : nullptr;
  }
  void cf_mach_port_invalidate(const EventTap& tap) const {
    if (tap) tap->source()->invalidate();
  }
};

}  // namespace platform
