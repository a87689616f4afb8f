/*
 * Implements the platform interfaces on top of a shared simulated Desktop. Each Sim* class covers
 * one family of calls (window server, accessibility, events, AppKit, workspace, pasteboard,
 * system) and forwards it to Desktop together with the Caller that SimPlatform got when it
 * connected. Values from AppKit-style calls use bottom-left coordinates and are flipped to global
 * top-left ones against the main display's height before they reach Desktop. They are flipped back
 * on the way out. Observers and event taps hold only a weak pointer to the Desktop, so destroying
 * one unregisters it only while the Desktop still exists.
 */
#include "platform/sim/sim_platform.h"

#include <errno.h>
#include <unistd.h>

#include <cmath>

#include "platform/ax_arrays.h"
#include "platform/clock.h"

namespace platform::sim {

namespace {

// The main display's height turns AppKit's bottom-left points into global top-left ones.
Point from_appkit(const Desktop& d, Point p) {
  // Example: with a main display 900 points high, the AppKit point (10, 100) becomes the global
  // point (10, 800).
  return Point{p.x, d.main_display_height() - p.y};
}
Rect from_appkit(const Desktop& d, Rect r) {
  // The rectangle's top edge (max_y) is what gets flipped. With height 900, the AppKit rect x=0,
  // y=100, w=200, h=50 has max_y 150, so its global top-left y is 750. Width and height stay the
  // same.
  return Rect::make(r.x(), d.main_display_height() - r.max_y(), r.width(), r.height());
}
Rect to_appkit(const Desktop& d, Rect r) {
  // Example: the global rect y=750, h=50 has max_y 800, and 900 - 800 gives back the AppKit y of
  // 100.
  return from_appkit(d, r);
}  // the flip is its inverse

// Converts an AppKit timestamp in seconds to nanoseconds, for example 1.5 to 1500000000. The test
// !(ns > 0) sends zero, negatives and NaN to 0. As a double the limit literal rounds to 2^64, so
// every value the cast could not represent saturates to UINT64_MAX instead.
uint64_t seconds_to_ns(double seconds) {
  double ns = seconds * 1e9;
  if (!(ns > 0)) return 0;
  if (ns >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(ns);
}

// Window-server facade. Each query forwards to Desktop with the caller's identity, and the three
// connection-id calls all answer the caller's own connection.
class SimWindowServer final : public WindowServer {
 public:
  SimWindowServer(Desktop& d, const Caller& c) : d_(d), c_(c) {}

  std::optional<std::vector<Dictionary>> cg_window_list_copy_window_info(
      uint32_t options, WindowId relative_to) override {
    // The id list is computed first. If it fails, no descriptions are built and the whole call
    // yields nullopt.
    auto ids = d_.window_list(options, relative_to, c_);
    if (!ids) return std::nullopt;
    return d_.window_descriptions(*ids, c_);
  }
  std::optional<std::vector<WindowId>> cg_window_list_create(uint32_t options,
                                                             WindowId relative_to) override {
    return d_.window_list(options, relative_to, c_);
  }
  std::optional<std::vector<Dictionary>> cg_window_list_create_description_from_array(
      const std::vector<WindowId>& windows) override {
    return d_.window_descriptions(windows, c_);
  }
  DisplayId cg_main_display_id() override { return d_.main_display(); }
  Rect cg_display_bounds(DisplayId display) override { return d_.display_bounds(display); }
  CgResult<std::vector<DisplayId>> cg_get_displays_with_point(Point point,
                                                              uint32_t max_displays) override {
    return d_.displays_with_point(point, max_displays);
  }
  // Desktop's full online list is truncated to at most max_displays entries, so a limit of 0
  // yields an empty list.
  CgResult<std::vector<DisplayId>> cg_get_online_display_list(uint32_t max_displays) override {
    auto all = d_.online_displays();
    if (all.size() > max_displays) all.resize(max_displays);
    return all;
  }
  CgResult<std::vector<DisplayId>> cg_get_active_display_list(uint32_t max_displays) override {
    // The simulation makes no difference between active and online displays, so the active list is
    // the same truncated online list.
    return cg_get_online_display_list(max_displays);
  }
  std::optional<std::string> cg_display_create_uuid_from_display_id(DisplayId display) override {
    return d_.display_uuid(display);
  }
  // Succeeds only when screen recording is trusted, both dimensions are nonzero and Desktop has a
  // UUID for the display. The last argument is ignored.
  bool cg_display_stream_create(DisplayId display, uint32_t width, uint32_t height,
                                uint32_t) override {
    return d_.trust().screen_recording && width > 0 && height > 0 &&
           d_.display_uuid(display).has_value();
  }
  ConnectionId cgs_main_connection_id() override { return c_.connection; }
  ConnectionId cgs_default_connection() override { return c_.connection; }
  ConnectionId sls_main_connection_id() override { return c_.connection; }
  CgResult<Rect> cgs_get_window_bounds(ConnectionId cid, WindowId window) override {
    return d_.window_bounds(cid, window);
  }
  CgResult<WindowLevel> cgs_get_window_level(ConnectionId cid, WindowId window) override {
    return d_.window_level(cid, window);
  }
  CgResult<Value> cgs_copy_window_property(ConnectionId cid, WindowId window,
                                           std::string_view name) override {
    return d_.window_property(cid, window, name);
  }
  CgResult<ConnectionId> cgs_get_window_owner(ConnectionId cid, WindowId window) override {
    return d_.window_owner(cid, window);
  }
  CgResult<Pid> cgs_connection_get_pid(ConnectionId owner) override {
    return d_.connection_pid(owner);
  }
  std::optional<std::vector<SpaceId>> cgs_copy_spaces_for_windows(
      ConnectionId cid, uint32_t mask, const std::vector<WindowId>& windows) override {
    return d_.spaces_for_windows(cid, mask, windows);
  }
  // The connection argument is ignored here and in the current-space query below. Only the space
  // or display UUID decides the answer.
  int32_t cgs_space_get_type(ConnectionId, SpaceId space) override { return d_.space_type(space); }
  SpaceId cgs_managed_display_get_current_space(ConnectionId,
                                                std::string_view display_uuid) override {
    return d_.current_space_for_display_uuid(display_uuid);
  }
  void cgs_add_windows_to_spaces(ConnectionId cid, const std::vector<WindowId>& windows,
                                 const std::vector<SpaceId>& spaces) override {
    // Windows are moved between spaces only when cid is a connection Desktop knows. For an unknown
    // cid the call silently does nothing.
    if (d_.is_connection(cid)) d_.add_windows_to_spaces(windows, spaces);
  }
  void cgs_remove_windows_from_spaces(ConnectionId cid, const std::vector<WindowId>& windows,
                                      const std::vector<SpaceId>& spaces) override {
    if (d_.is_connection(cid)) d_.remove_windows_from_spaces(windows, spaces);
  }
  std::optional<SlsWindowQuery> sls_window_query_windows(ConnectionId cid,
                                                         const std::vector<WindowId>& windows,
                                                         uint32_t) override {
    // The trailing options argument is ignored. Desktop answers from the connection and window ids
    // alone.
    return d_.query_windows(cid, windows);
  }

 private:
  Desktop& d_;
  const Caller& c_;
};

// Accessibility facade. Every element query passes the caller so that Desktop can apply its trust
// and ownership rules.
class SimAccessibility final : public Accessibility {
 public:
  SimAccessibility(Desktop& d, const Caller& c) : d_(d), c_(c) {}

  // The plain trust check never prompts; the options variant below passes the prompt flag through.
  bool ax_is_process_trusted() override { return d_.trusted_for_accessibility(c_, false); }
  bool ax_is_process_trusted_with_options(bool prompt) override {
    return d_.trusted_for_accessibility(c_, prompt);
  }
  AxResult<Value> ax_ui_element_copy_attribute_value(const AxElement& element,
                                                     std::string_view attribute) override {
    return d_.ax_copy_attribute(c_, element, attribute);
  }
  AxResult<Array> ax_ui_element_copy_attribute_values(const AxElement& element,
                                                      std::string_view attribute, int64_t index,
                                                      int64_t max_values) override {
    // The whole attribute value is copied once and ax_array_slice cuts out index and max_values.
    // Range handling, and passing on a failed copy, are left to that helper. The count call below
    // works the same way through ax_array_count.
    return ax_array_slice(d_.ax_copy_attribute(c_, element, attribute), index, max_values);
  }
  AxResult<int64_t> ax_ui_element_get_attribute_value_count(const AxElement& element,
                                                            std::string_view attribute) override {
    return ax_array_count(d_.ax_copy_attribute(c_, element, attribute));
  }
  AxResult<std::vector<std::string>> ax_ui_element_copy_attribute_names(
      const AxElement& element) override {
    return d_.ax_attribute_names(c_, element);
  }
  AxResult<bool> ax_ui_element_is_attribute_settable(const AxElement& element,
                                                     std::string_view attribute) override {
    return d_.ax_is_settable(c_, element, attribute);
  }
  AxError ax_ui_element_set_attribute_value(const AxElement& element, std::string_view attribute,
                                            const Value& value) override {
    return d_.ax_set_attribute(c_, element, attribute, value);
  }
  AxResult<std::vector<std::string>> ax_ui_element_copy_action_names(
      const AxElement& element) override {
    return d_.ax_action_names(c_, element);
  }
  AxError ax_ui_element_perform_action(const AxElement& element, std::string_view action) override {
    return d_.ax_perform_action(c_, element, action);
  }
  AxResult<Pid> ax_ui_element_get_pid(const AxElement& element) override {
    return d_.ax_pid(c_, element);
  }
  AxResult<WindowId> ax_ui_element_get_window(const AxElement& element) override {
    return d_.ax_window_number(c_, element);
  }
  AxResult<AxObserver> ax_observer_create(Pid pid, AxObserverCallback callback) override {
    // A non-positive pid or an empty callback is rejected before an object id is used up. The new
    // observer watches nothing until notifications are added through ax_observer_add_notification.
    if (pid <= 0 || !callback) return AxError::IllegalArgument;
    // shared_from_this needs the Desktop to be owned by a shared_ptr, which SimPlatform holds. The
    // weak pointer keeps the observer from keeping the Desktop alive, and its destroy hook calls
    // forget_observer only if the Desktop still exists.
    std::weak_ptr<Desktop> desktop = d_.shared_from_this();
    return std::make_shared<AxObserverObject>(d_.next_object_id(), pid, std::move(callback),
                                              [desktop](uint64_t id) {
                                                if (auto d = desktop.lock()) d->forget_observer(id);
                                              });
  }
  AxError ax_observer_add_notification(const AxObserver& observer, const AxElement& element,
                                       std::string_view notification) override {
    return d_.ax_add_notification(c_, observer, element, notification);
  }
  AxError ax_observer_remove_notification(const AxObserver& observer, const AxElement& element,
                                          std::string_view notification) override {
    // Unlike adding, removal takes no caller. Desktop matches on observer, element and
    // notification alone.
    return d_.ax_remove_notification(observer, element, notification);
  }

 private:
  Desktop& d_;
  const Caller& c_;
};

// Event facade. CG-style constructors stamp the current uptime and take the pointer position from
// Desktop, while NS-style constructors take the caller's AppKit coordinates and seconds and
// convert them.
class SimEvents final : public Events {
 public:
  SimEvents(Desktop& d, const Caller& c) : d_(d), c_(c) {}

  std::optional<EventSource> cg_event_source_create(EventSourceStateId state) override {
    // Only state ids from kPrivate through kHIDSystem, inclusive, are accepted; any other yields
    // nullopt.
    if (state < event_source_state::kPrivate || state > event_source_state::kHIDSystem)
      return std::nullopt;
    return d_.create_event_source(state);
  }
  bool cg_event_source_button_state(EventSourceStateId state, uint32_t button) override {
    return d_.button_state(state, button);
  }
  std::optional<Event> cg_event_create(const EventSource* source) override {
    // A bare event is placed at the current global pointer position, with every other field left
    // at its default.
    Event e = base(source);
    e.location = d_.pointer();
    return e;
  }
  std::optional<Event> cg_event_create_mouse_event(const EventSource* source, EventType type,
                                                   Point location, uint32_t button) override {
    Event e = base(source);
    e.type = type;
    e.location = location;
    e.set_integer_field(EventField::kCGMouseEventButtonNumber, button);
    // Only the three press/release pairs get a click state of 1. Moves and drags get 0, so a drag
    // built here never reports a click.
    bool press_or_release =
        type == event_type::kLeftMouseDown || type == event_type::kLeftMouseUp ||
        type == event_type::kRightMouseDown || type == event_type::kRightMouseUp ||
        type == event_type::kOtherMouseDown || type == event_type::kOtherMouseUp;
    e.set_integer_field(EventField::kCGMouseEventClickState, press_or_release ? 1 : 0);
    return e;
  }
  std::optional<Event> cg_event_create_keyboard_event(const EventSource* source, uint16_t keycode,
                                                      bool key_down) override {
    Event e = base(source);
    e.type = key_down ? event_type::kKeyDown : event_type::kKeyUp;
    e.location = d_.pointer();
    e.set_integer_field(EventField::kCGKeyboardEventKeycode, keycode);
    return e;
  }
  std::optional<Event> cg_event_create_scroll_wheel_event2(const EventSource* source,
                                                           ScrollUnit units, uint32_t wheel_count,
                                                           int32_t wheel1, int32_t wheel2,
                                                           int32_t wheel3) override {
    // Only one to three wheels are accepted. For wheel_count 0 or 4 no event is made.
    if (wheel_count < 1 || wheel_count > 3) return std::nullopt;
    Event e = base(source);
    e.type = event_type::kScrollWheel;
    e.location = d_.pointer();
    e.scroll_unit = units;
    e.wheel_count = wheel_count;
    const int32_t wheels[3] = {wheel1, wheel2, wheel3};
    const EventField line[3] = {EventField::kCGScrollWheelEventDeltaAxis1,
                                EventField::kCGScrollWheelEventDeltaAxis2,
                                EventField::kCGScrollWheelEventDeltaAxis3};
    const EventField point[3] = {EventField::kCGScrollWheelEventPointDeltaAxis1,
                                 EventField::kCGScrollWheelEventPointDeltaAxis2,
                                 EventField::kCGScrollWheelEventPointDeltaAxis3};
    // Only the first wheel_count axes are written. Example: Pixel units, wheel_count 2, wheels -3
    // and 5 set the line and point deltas of axis 1 to -3 and of axis 2 to 5, leave axis 3
    // untouched and mark the event continuous.
    for (uint32_t i = 0; i < wheel_count; ++i) {
      e.set_integer_field(line[i], wheels[i]);
      if (units == ScrollUnit::Pixel) e.set_integer_field(point[i], wheels[i]);
    }
    e.set_integer_field(EventField::kCGScrollWheelEventIsContinuous,
                        units == ScrollUnit::Pixel ? 1 : 0);
    return e;
  }
  std::optional<Event> ns_event_mouse_event_with_type(EventType type, Point location,
                                                      uint64_t modifier_flags, double timestamp,
                                                      int64_t window_number, int64_t event_number,
                                                      int64_t click_count,
                                                      float pressure) override {
    // Only the types is_ns_mouse_type accepts can be built here; keyboard and other types go
    // through their own constructors.
    if (!is_ns_mouse_type(type)) return std::nullopt;
    Event e = appkit_event(type, location, modifier_flags, timestamp, window_number);
    e.set_integer_field(EventField::kCGMouseEventNumber, event_number);
    // The NS click count is stored in the same click-state field that cg_event_create_mouse_event
    // fills with 0 or 1.
    e.set_integer_field(EventField::kCGMouseEventClickState, click_count);
    e.set_double_field(EventField::kCGMouseEventPressure, pressure);
    return e;
  }
  std::optional<Event> ns_event_key_event_with_type(EventType type, Point location,
                                                    uint64_t modifier_flags, double timestamp,
                                                    int64_t window_number, std::string characters,
                                                    std::string characters_ignoring_modifiers,
                                                    bool is_a_repeat, uint16_t keycode) override {
    if (type != event_type::kKeyDown && type != event_type::kKeyUp &&
        type != event_type::kFlagsChanged)
      return std::nullopt;
    Event e = appkit_event(type, location, modifier_flags, timestamp, window_number);
    e.characters = std::move(characters);
    e.characters_ignoring_modifiers = std::move(characters_ignoring_modifiers);
    e.set_integer_field(EventField::kCGKeyboardEventKeycode, keycode);
    e.set_integer_field(EventField::kCGKeyboardEventAutorepeat, is_a_repeat ? 1 : 0);
    return e;
  }
  std::optional<Event> ns_event_other_event_with_type(EventType type, Point location,
                                                      uint64_t modifier_flags, double timestamp,
                                                      int64_t window_number, int16_t subtype,
                                                      int64_t data1, int64_t data2) override {
    // Four types are accepted. Two of them, system defined and periodic, appear only as the bare
    // numbers 14 and 16.
    if (type != event_type::kAppKitDefined && type != 14 /* system defined */ &&
        type != event_type::kApplicationDefined && type != 16 /* periodic */)
      return std::nullopt;
    Event e = appkit_event(type, location, modifier_flags, timestamp, window_number);
    e.subtype = subtype;
    e.data1 = data1;
    e.data2 = data2;
    return e;
  }
  // The pointer is kept in global top-left coordinates. Because the flip is its own inverse,
  // from_appkit here turns it into AppKit coordinates.
  Point ns_event_mouse_location() override { return from_appkit(d_, d_.pointer()); }

  void cg_event_post(TapLocation tap, const Event& event) override { d_.post(c_, tap, event); }
  void cg_event_post_to_pid(Pid pid, const Event& event) override {
    d_.post_to_pid(c_, pid, event);
  }
  // Reports Success whatever warp_pointer does with the caller and location.
  CgError cg_warp_mouse_cursor_position(Point location) override {
    d_.warp_pointer(c_, location);
    return CgError::Success;
  }
  std::optional<EventTap> cg_event_tap_create(TapLocation location, TapPlacement placement,
                                              TapOptions options, uint64_t events_of_interest,
                                              EventTapCallback callback) override {
    // Filtering taps are not offered: nothing in the system needs one, and the simulated
    // stream cannot wait for a callback's verdict.
    if (options != TapOptions::ListenOnly || !callback || !d_.may_tap(c_, options))
      return std::nullopt;
    // The tap is registered with Desktop through add_tap before it is returned. When the last
    // reference goes, its destroy hook calls forget_tap, but only while the Desktop still exists.
    std::weak_ptr<Desktop> desktop = d_.shared_from_this();
    auto tap = std::make_shared<EventTapObject>(d_.next_object_id(), location, placement, options,
                                                events_of_interest, std::move(callback),
                                                [desktop](uint64_t id) {
                                                  if (auto d = desktop.lock()) d->forget_tap(id);
                                                });
    d_.add_tap(c_, tap);
    return tap;
  }

 private:
  // Accepts the left and right mouse range, the other-mouse range, scroll wheel, and the entered
  // and exited types 8 and 9, which appear only as bare numbers.
  static bool is_ns_mouse_type(EventType type) {
    return (type >= event_type::kLeftMouseDown && type <= event_type::kRightMouseDragged) ||
           type == 8 /* mouse entered */ || type == 9 /* mouse exited */ ||
           type == event_type::kScrollWheel ||
           (type >= event_type::kOtherMouseDown && type <= event_type::kOtherMouseDragged);
  }
  // Shared start of every CG-style event: the timestamp is the current uptime in nanoseconds, and
  // the source's settings are applied only when a source is given.
  Event base(const EventSource* source) {
    Event e;
    e.timestamp = Clock::uptime_nanoseconds();
    if (source) cg_event_set_source(e, *source);
    return e;
  }
  // Shared start of every NS-style event. The location is flipped from AppKit to global
  // coordinates, and the seconds timestamp goes through seconds_to_ns, so a negative or NaN
  // timestamp becomes 0.
  Event appkit_event(EventType type, Point location, uint64_t flags, double timestamp,
                     int64_t window_number) {
    Event e;
    e.type = type;
    e.location = from_appkit(d_, location);
    e.flags = flags;
    e.timestamp = seconds_to_ns(timestamp);
    e.window_number = window_number;
    return e;
  }

  Desktop& d_;
  const Caller& c_;
};

// AppKit facade. Window calls go through Desktop's own-window methods, so each one acts only on
// windows the caller owns, and frames are flipped between AppKit and global coordinates.
class SimAppKit final : public AppKit {
 public:
  SimAppKit(Desktop& d, const Caller& c) : d_(d), c_(c) {}

  std::vector<NsScreen> ns_screen_screens() override { return d_.screens(); }
  // Yields nullopt only when there are no screens. If the caller has a key window it owns, the
  // first screen whose AppKit frame contains that window's bottom-left origin is chosen.
  // Otherwise, or when no screen contains the origin, the first screen is chosen.
  std::optional<NsScreen> ns_screen_main_screen() override {
    auto screens = d_.screens();
    if (screens.empty()) return std::nullopt;
    if (auto key = d_.key_window(c_)) {
      if (auto w = d_.own_window(c_, *key)) {
        Rect frame = to_appkit(d_, w->bounds);
        for (const auto& s : screens)
          if (s.frame.contains(frame.origin)) return s;
      }
    }
    return screens.front();
  }
  bool ns_application_set_activation_policy(int32_t policy) override {
    // Policies outside kRegular through kProhibited are refused, and the stored policy is left
    // unchanged.
    if (policy < activation_policy::kRegular || policy > activation_policy::kProhibited)
      return false;
    d_.set_activation_policy(c_, policy);
    return true;
  }
  int32_t ns_application_activation_policy() override { return d_.activation_policy(c_); }
  void ns_application_finish_launching() override { d_.finish_launching(c_); }
  std::optional<Event> ns_application_next_event_matching_mask(uint64_t mask,
                                                               bool dequeue) override {
    return d_.next_application_event(c_, mask, dequeue);
  }
  // Sending an event only records it against the caller; nothing is dispatched.
  void ns_application_send_event(const Event& event) override { d_.record_sent_event(c_, event); }
  bool ns_application_window_with_window_number(WindowId window) override {
    return d_.own_window(c_, window).has_value();
  }
  std::vector<WindowId> ns_application_windows() override { return d_.own_windows(c_); }
  std::optional<WindowId> ns_window_create(Rect content_rect, uint64_t style_mask, int32_t,
                                           bool) override {
    // Negative sizes are refused, while zero width or height is allowed. The content rect is
    // flipped to global coordinates before Desktop creates the window.
    if (content_rect.width() < 0 || content_rect.height() < 0) return std::nullopt;
    return d_.create_window(c_, from_appkit(d_, content_rect), style_mask);
  }
  bool ns_window_set_title(WindowId window, const std::string& title) override {
    // Besides the name, any kCGSWindowTitle entry in the raw window properties is dropped, so
    // afterwards only name holds the title.
    return change(window, [&](WindowSpec& w) {
      w.name = title;
      w.properties.erase(std::string(window_key::kCGSWindowTitle));
    });
  }
  std::optional<std::string> ns_window_title(WindowId window) override {
    auto w = d_.own_window(c_, window);
    if (!w) return std::nullopt;
    // Yields nullopt only for windows the caller does not own. An owned window without a name
    // reports an empty title.
    return w->name.value_or("");
  }
  // The whole frame is flipped from AppKit to global coordinates. The display flag is ignored.
  bool ns_window_set_frame(WindowId window, Rect frame, bool) override {
    Rect top_left = from_appkit(d_, frame);
    return change(window, [&](WindowSpec& w) { w.bounds = top_left; });
  }
  // An AppKit top-left point flips directly to the global origin, and the size is kept. Example:
  // with height 900, the AppKit point (0, 900) becomes the origin (0, 0).
  bool ns_window_set_frame_top_left_point(WindowId window, Point top_left) override {
    Point global = from_appkit(d_, top_left);
    return change(window, [&](WindowSpec& w) { w.bounds.origin = global; });
  }
  std::optional<Rect> ns_window_frame(WindowId window) override {
    auto w = d_.own_window(c_, window);
    if (!w) return std::nullopt;
    return to_appkit(d_, w->bounds);
  }
  bool ns_window_set_level(WindowId window, WindowLevel level) override {
    return change(window, [&](WindowSpec& w) { w.level = level; });
  }
  bool ns_window_set_opaque(WindowId window, bool opaque) override {
    return change(window, [&](WindowSpec& w) { w.opaque = opaque; });
  }
  bool ns_window_set_background_color(WindowId window, Color color) override {
    return change(window, [&](WindowSpec& w) { w.background = color; });
  }
  bool ns_window_set_alpha_value(WindowId window, double alpha) override {
    // Alpha is clamped into 0 to 1, so 1.4 is stored as 1.0 and -0.2 as 0.0.
    return change(window, [&](WindowSpec& w) { w.alpha = std::clamp(alpha, 0.0, 1.0); });
  }
  bool ns_window_set_has_shadow(WindowId window, bool has_shadow) override {
    return change(window, [&](WindowSpec& w) { w.has_shadow = has_shadow; });
  }
  bool ns_window_set_ignores_mouse_events(WindowId window, bool ignores) override {
    return change(window, [&](WindowSpec& w) { w.ignores_mouse = ignores; });
  }
  bool ns_window_set_collection_behavior(WindowId window, uint64_t behavior) override {
    // all_spaces is recomputed from the mask on every call, so clearing kCanJoinAllSpaces also
    // takes the window off all spaces.
    return change(window, [&](WindowSpec& w) {
      w.collection_behavior = behavior;
      // A window that joins all spaces is on every space.
      w.all_spaces = (behavior & collection_behavior::kCanJoinAllSpaces) != 0;
    });
  }
  std::optional<uint64_t> ns_window_collection_behavior(WindowId window) override {
    auto w = d_.own_window(c_, window);
    if (!w) return std::nullopt;
    return w->collection_behavior;
  }
  bool ns_window_set_excluded_from_windows_menu(WindowId window, bool excluded) override {
    return change(window, [&](WindowSpec& w) { w.excluded_from_windows_menu = excluded; });
  }
  // Only this call asks Desktop to make the window key. Front, out and relative ordering pass
  // false, and all but the relative form use 0 as the reference window.
  bool ns_window_make_key_and_order_front(WindowId window) override {
    return d_.order_own_window(c_, window, WindowOrdering::Above, 0, true);
  }
  bool ns_window_order_front(WindowId window) override {
    return d_.order_own_window(c_, window, WindowOrdering::Above, 0, false);
  }
  bool ns_window_order_out(WindowId window) override {
    return d_.order_own_window(c_, window, WindowOrdering::Out, 0, false);
  }
  bool ns_window_order_window(WindowId window, WindowOrdering ordering,
                              WindowId relative_to) override {
    return d_.order_own_window(c_, window, ordering, relative_to, false);
  }
  bool ns_window_close(WindowId window) override { return d_.close_own_window(c_, window); }
  bool ns_window_is_visible(WindowId window) override {
    auto w = d_.own_window(c_, window);
    // Visible means the caller owns the window and it is ordered in.
    return w && w->ordered_in;
  }
  bool ns_window_set_contents(WindowId window, PixelBuffer pixels) override {
    // The pixel count must equal width times height, for example 12 ARGB values for a 4 by 3
    // buffer. Otherwise the window keeps its old contents and the call returns false.
    if (pixels.argb.size() != static_cast<size_t>(pixels.width) * pixels.height) return false;
    return change(window, [&](WindowSpec& w) { w.contents = std::move(pixels); });
  }
  bool ns_window_set_input_region(WindowId window, const std::vector<Rect>& region) override {
    return change(window, [&](WindowSpec& w) { w.input_region = region; });
  }
  bool ns_window_set_accessibility_title(WindowId window, const std::string& title) override {
    return change(window, [&](WindowSpec& w) { w.accessibility_title = title; });
  }
  bool ns_window_set_appearance(WindowId window, const std::string& name) override {
    return change(window, [&](WindowSpec& w) { w.appearance = name; });
  }
  bool ns_window_set_corner_mask(WindowId window, double radius) override {
    // Infinite and NaN radii are refused, and negative ones are stored as 0.
    if (!std::isfinite(radius)) return false;
    return change(window, [&](WindowSpec& w) { w.corner_mask = std::max(0.0, radius); });
  }
  bool ns_window_perform_window_drag_with_event(WindowId window, const Event& event) override {
    return d_.begin_window_drag(c_, window, event);
  }
  void ns_cursor_set(const std::string& name) override { d_.set_cursor(c_, name); }

 private:
  // Every window setter goes through here, so each returns whatever change_own_window returns for
  // the caller and window.
  bool change(WindowId window, const std::function<void(WindowSpec&)>& f) {
    return d_.change_own_window(c_, window, f);
  }

  Desktop& d_;
  const Caller& c_;
};

// Workspace facade. Process and application queries forward to Desktop, while URL opening and
// bringing a process to the front carry the caller.
class SimWorkspace final : public Workspace {
 public:
  SimWorkspace(Desktop& d, const Caller& c) : d_(d), c_(c) {}

  std::vector<RunningApplication> ns_workspace_running_applications() override {
    return d_.running_applications();
  }
  std::optional<RunningApplication> ns_workspace_frontmost_application() override {
    // The frontmost application is the first running application with its active flag set. If none
    // is active, the result is nullopt.
    for (auto& app : d_.running_applications())
      if (app.active) return app;
    return std::nullopt;
  }
  std::optional<RunningApplication> ns_running_application_with_pid(Pid pid) override {
    return d_.running_application(pid);
  }
  bool ns_workspace_open_url(const std::string& url) override { return d_.open_url(c_, url); }
  OsResult<ProcessSerialNumber> get_process_for_pid(Pid pid) override {
    return d_.process_for_pid(pid);
  }
  OsStatus set_front_process_with_options(const ProcessSerialNumber& psn,
                                          uint32_t options) override {
    return d_.set_front_process(c_, psn, options);
  }

 private:
  Desktop& d_;
  const Caller& c_;
};

// Pasteboard facade over Desktop's single shared pasteboard.
class SimPasteboard final : public Pasteboard {
 public:
  SimPasteboard(Desktop& d, const Caller& c) : d_(d), c_(c) {}

  int64_t ns_pasteboard_change_count() override { return d_.pasteboard_change_count(); }
  int64_t ns_pasteboard_clear_contents() override { return d_.pasteboard_clear(c_); }
  // Preparing for new contents ignores its options and clears exactly as clear_contents does,
  // returning the same change count.
  int64_t ns_pasteboard_prepare_for_new_contents_with_options(uint64_t) override {
    return d_.pasteboard_clear(c_);
  }
  bool ns_pasteboard_write_objects(std::vector<PasteboardItem> items) override {
    return d_.pasteboard_write(c_, std::move(items));
  }
  std::vector<PasteboardItemCopy> ns_pasteboard_pasteboard_items() override {
    return d_.pasteboard_items(c_);
  }
  std::optional<Bytes> ns_pasteboard_data_for_type(const std::string& type) override {
    return d_.pasteboard_data(c_, type);
  }
  std::optional<std::string> ns_pasteboard_string_for_type(const std::string& type) override {
    auto data = d_.pasteboard_data(c_, type);
    if (!data) return std::nullopt;
    // The stored bytes are copied into the string as they are, with no text decoding.
    return std::string(data->begin(), data->end());
  }
  bool ns_pasteboard_set_string(const std::string& text, const std::string& type) override {
    PasteboardItem item;
    // Writes a single item that carries the text under only the given type, as raw bytes.
    item.data[type] = Bytes(text.begin(), text.end());
    return d_.pasteboard_write(c_, {std::move(item)});
  }

 private:
  Desktop& d_;
  const Caller& c_;
};

// System facade. Power, trust and version answers come from the Desktop's settings, while uptime
// comes from the real clock.
class SimSystem final : public System {
 public:
  SimSystem(Desktop& d, const Caller& c) : d_(d), c_(c) {}

  OsResult<Dictionary> iopm_copy_cpu_power_status() override {
    auto status = d_.power().cpu_power_status;
    // A power status the Desktop does not define is reported as kIOReturnNotFound. The thermal
    // level below works the same way.
    if (!status) return kIOReturnNotFound;
    return *status;
  }
  std::optional<Dictionary> io_copy_system_load_advisory_detailed() override {
    return d_.power().load_advisory;
  }
  OsResult<uint32_t> iopm_get_thermal_warning_level() override {
    auto level = d_.power().thermal_warning_level;
    if (!level) return kIOReturnNotFound;
    return *level;
  }
  bool cg_preflight_screen_capture_access() override { return d_.trust().screen_recording; }
  // Requesting screen capture access changes nothing; it reports the current trust exactly as the
  // preflight does.
  bool cg_request_screen_capture_access() override { return d_.trust().screen_recording; }
  bool iohid_check_access_listen_event() override { return d_.trust().input_monitoring; }
  void av_capture_device_request_access_for_media_type(
      const std::string& media_type, std::function<void(bool)> completion) override {
    // The request is recorded first. The completion, when one is given, later receives true
    // whatever the trust settings say.
    d_.record_capture_request(c_, media_type);
    // The answer comes later, not inside the call, as the real completion handler does.
    if (completion) dispatch_async_main([completion] { completion(true); });
  }
  double ns_process_info_system_uptime() override { return Clock::uptime(); }
  OperatingSystemVersion ns_process_info_operating_system_version() override {
    return d_.os_version();
  }

 private:
  Desktop& d_;
  const Caller& c_;
};

}  // namespace

// One facade of each kind, all bound to the same Desktop and Caller. They keep references to
// *desktop_ and to the caller_ member, so those references are valid only while the owning
// SimPlatform lives at its address.
struct SimPlatform::Facades {
  Facades(Desktop& d, const Caller& c)
      : window_server(d, c),
        accessibility(d, c),
        events(d, c),
        appkit(d, c),
        workspace(d, c),
        pasteboard(d, c),
        system(d, c) {}
  SimWindowServer window_server;
  SimAccessibility accessibility;
  SimEvents events;
  SimAppKit appkit;
  SimWorkspace workspace;
  SimPasteboard pasteboard;
  SimSystem system;
};

// program_invocation_short_name is the glibc global that errno.h exposes. A null value gives an
// empty name.
std::string this_process_name() {
  return program_invocation_short_name ? std::string(program_invocation_short_name) : std::string();
}

// Connects as the current process, using its pid and short name.
SimPlatform::SimPlatform(std::shared_ptr<Desktop> desktop)
    : SimPlatform(std::move(desktop), getpid(), this_process_name()) {}

// caller_ is created by connecting to desktop_, so desktop_ must already be set. The facades are
// built last because they refer to both.
SimPlatform::SimPlatform(std::shared_ptr<Desktop> desktop, Pid pid, const std::string& name)
    : desktop_(std::move(desktop)),
      caller_(desktop_->connect(pid, name)),
      facades_(std::make_unique<Facades>(*desktop_, caller_)) {}

// Defined here, where Facades is a complete type, because the unique_ptr that owns it needs the
// complete type to destroy it.
SimPlatform::~SimPlatform() = default;

// Each accessor returns the same facade object on every call, for as long as the SimPlatform
// lives.
WindowServer& SimPlatform::window_server() {
  return facades_->window_server;
}
Accessibility& SimPlatform::accessibility() {
  return facades_->accessibility;
}
Events& SimPlatform::events() {
  return facades_->events;
}
AppKit& SimPlatform::appkit() {
  return facades_->appkit;
}
Workspace& SimPlatform::workspace() {
  return facades_->workspace;
}
Pasteboard& SimPlatform::pasteboard() {
  return facades_->pasteboard;
}
System& SimPlatform::system() {
  return facades_->system;
}

}  // namespace platform::sim
