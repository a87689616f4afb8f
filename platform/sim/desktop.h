// The simulated desktop: the state that stands for macOS (displays, spaces, windows, running
// applications with their accessibility trees, trust flags, the pointer, power status), the
// answers to the platform calls, and the record of what callers did to it (posted events,
// accessibility writes and actions, opened URLs, windows the system created).
//
// It answers as the platform would and records; it makes none of the system's decisions.
// Thread-safe: one lock guards the state; deliveries to taps and observers are queued on their
// run loops, never run under the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/event.h"
#include "platform/events.h"
#include "platform/pasteboard.h"
#include "platform/sim/spec.h"
#include "platform/window_server.h"
#include "platform/workspace.h"
#include "trellune-shared/result.h"

namespace platform::sim {

// The process making a call: its pid, name and window-server connection.
struct Caller {
  Pid pid = 0;
  std::string name;
  ConnectionId connection = 0;
};

// Where a posted event went.
enum class PostTarget { HidTap, SessionTap, AnnotatedSessionTap, Pid, Hardware };
std::string_view post_target_name(PostTarget target);

struct PostedEvent {
  PostTarget target = PostTarget::HidTap;
  Pid pid = 0;         // the receiving process for PostTarget::Pid
  Pid poster_pid = 0;  // the process that posted (0 for hardware input)
  Event event;         // every field as posted
  // The window under the pointer that received a tap-posted or hardware mouse event (0: none,
  // or not a mouse event).
  WindowId window_under_pointer = 0;
  // The window the event reached (0: none): for pointer input in the stream the window under
  // the pointer; for pointer and AppKit events posted to a process the window they name, when
  // that process owns it; for keys the key window of the receiving application (the frontmost
  // one for the stream, the process posted to otherwise).
  WindowId window = 0;
};

// One accessibility write or action.
struct AxRecord {
  enum class Kind { SetAttribute, PerformAction } kind = Kind::SetAttribute;
  Pid caller_pid = 0;
  AxElement element;
  std::string name;  // the attribute or action
  Value value;       // the value written
  AxError result = AxError::Success;
};

struct FrontProcessRecord {
  Pid caller_pid = 0;
  Pid pid = 0;
  uint32_t options = 0;
};

// An application event that a process dispatched with -[NSApplication sendEvent:].
struct SentEventRecord {
  Pid pid = 0;
  Event event;
};

class Desktop : public std::enable_shared_from_this<Desktop> {
 public:
  // Checks the description (unique ids, spaces and displays that exist, a primary display at the
  // origin) and builds the desktop; the error names what is wrong.
  static trellune_shared::Result<std::shared_ptr<Desktop>> create(DesktopSpec spec);

  // Registers a process that talks to the desktop and answers its connection. The same pid
  // gets the same connection again.
  Caller connect(Pid pid, const std::string& name);
  // The process has gone: the windows it created, its application entry and its queued input
  // go with it, as when a real process exits.
  void disconnect(Pid pid);

  // ---- window server ----
  std::optional<std::vector<WindowId>> window_list(uint32_t options, WindowId relative_to,
                                                   const Caller& caller) const;
  std::optional<std::vector<Dictionary>> window_descriptions(const std::vector<WindowId>& ids,
                                                             const Caller& caller) const;
  DisplayId main_display() const;
  Rect display_bounds(DisplayId id) const;
  CgResult<std::vector<DisplayId>> displays_with_point(Point p, uint32_t max) const;
  std::vector<DisplayId> online_displays() const;
  std::optional<std::string> display_uuid(DisplayId id) const;
  std::vector<NsScreen> screens() const;
  bool is_connection(ConnectionId cid) const;
  CgResult<Rect> window_bounds(ConnectionId cid, WindowId id) const;
  CgResult<WindowLevel> window_level(ConnectionId cid, WindowId id) const;
  CgResult<Value> window_property(ConnectionId cid, WindowId id, std::string_view name) const;
  CgResult<ConnectionId> window_owner(ConnectionId cid, WindowId id) const;
  CgResult<Pid> connection_pid(ConnectionId owner) const;
  std::optional<std::vector<SpaceId>> spaces_for_windows(ConnectionId cid, uint32_t mask,
                                                         const std::vector<WindowId>& ids) const;
  int32_t space_type(SpaceId id) const;
  SpaceId current_space_for_display_uuid(std::string_view uuid) const;
  void add_windows_to_spaces(const std::vector<WindowId>& ids, const std::vector<SpaceId>& spaces);
  void remove_windows_from_spaces(const std::vector<WindowId>& ids,
                                  const std::vector<SpaceId>& spaces);
  std::optional<SlsWindowQuery> query_windows(ConnectionId cid,
                                              const std::vector<WindowId>& ids) const;

  // ---- accessibility ----
  bool trusted_for_accessibility(const Caller& caller, bool prompt);
  int ax_trust_prompts() const;
  AxResult<Value> ax_copy_attribute(const Caller& caller, const AxElement& element,
                                    std::string_view attribute) const;
  AxResult<std::vector<std::string>> ax_attribute_names(const Caller& caller,
                                                        const AxElement& element) const;
  AxResult<bool> ax_is_settable(const Caller& caller, const AxElement& element,
                                std::string_view attribute) const;
  AxError ax_set_attribute(const Caller& caller, const AxElement& element,
                           std::string_view attribute, const Value& value);
  AxResult<std::vector<std::string>> ax_action_names(const Caller& caller,
                                                     const AxElement& element) const;
  AxError ax_perform_action(const Caller& caller, const AxElement& element,
                            std::string_view action);
  AxResult<Pid> ax_pid(const Caller& caller, const AxElement& element) const;
  AxResult<WindowId> ax_window_number(const Caller& caller, const AxElement& element) const;
  // Observers: the desktop keeps a weak reference and delivers the notifications registered.
  AxError ax_add_notification(const Caller& caller, const AxObserver& observer,
                              const AxElement& element, std::string_view notification);
  AxError ax_remove_notification(const AxObserver& observer, const AxElement& element,
                                 std::string_view notification);
  void forget_observer(uint64_t observer_id);
  uint64_t next_object_id();

  // ---- events ----
  EventSource create_event_source(EventSourceStateId state);
  bool button_state(EventSourceStateId state, uint32_t button) const;
  Point pointer() const;
  double main_display_height() const;
  void post(const Caller& caller, TapLocation tap, const Event& event);
  void post_to_pid(const Caller& caller, Pid pid, const Event& event);
  void warp_pointer(const Caller& caller, Point p);
  bool may_tap(const Caller& caller, TapOptions options) const;
  void add_tap(const Caller& caller, const EventTap& tap);
  void forget_tap(uint64_t tap_id);
  // Application events queued for a process (input that reached its windows).
  std::optional<Event> next_application_event(const Caller& caller, uint64_t mask, bool dequeue);
  // -[NSApplication finishLaunching] and sendEvent:, recorded.
  void finish_launching(const Caller& caller);
  void record_sent_event(const Caller& caller, const Event& event);

  // ---- this process's windows (AppKit) ----
  std::optional<WindowId> create_window(const Caller& caller, Rect content_rect_top_left,
                                        uint64_t style_mask);
  // Runs `change` on a window the caller owns; false when it owns no such window.
  bool change_own_window(const Caller& caller, WindowId id,
                         const std::function<void(WindowSpec&)>& change);
  std::optional<WindowSpec> own_window(const Caller& caller, WindowId id) const;
  std::vector<WindowId> own_windows(const Caller& caller) const;
  bool order_own_window(const Caller& caller, WindowId id, WindowOrdering ordering,
                        WindowId relative_to, bool make_key);
  bool close_own_window(const Caller& caller, WindowId id);
  // performWindowDragWithEvent: — the window server drags the caller's window with the pointer
  // while the left button stays held; false when the window is not the caller's or no left
  // button is held.
  bool begin_window_drag(const Caller& caller, WindowId id, const Event& mouse_down);
  std::optional<WindowId> key_window(const Caller& caller) const;
  void set_activation_policy(const Caller& caller, int32_t policy);
  int32_t activation_policy(const Caller& caller) const;
  void set_cursor(const Caller& caller, const std::string& name);

  // ---- workspace ----
  std::vector<RunningApplication> running_applications() const;
  std::optional<RunningApplication> running_application(Pid pid) const;
  bool open_url(const Caller& caller, const std::string& url);
  OsResult<ProcessSerialNumber> process_for_pid(Pid pid) const;
  OsStatus set_front_process(const Caller& caller, const ProcessSerialNumber& psn,
                             uint32_t options);

  // ---- pasteboard ----
  int64_t pasteboard_change_count() const;
  int64_t pasteboard_clear(const Caller& caller);
  bool pasteboard_write(const Caller& caller, std::vector<PasteboardItem> items);
  std::vector<PasteboardItemCopy> pasteboard_items(const Caller& caller);
  std::optional<Bytes> pasteboard_data(const Caller& caller, const std::string& type);
  // The item's data for a type, asking its provider when needed (outside the lock).
  std::optional<Bytes> provide(size_t index, const std::string& type);
  // The provider's process is gone: the types only it could give go, and so do items left
  // with no type. It hears nothing more.
  void pasteboard_drop_provider(const std::shared_ptr<PasteboardDataProvider>& provider);

  // ---- system ----
  TrustSpec trust() const;
  PowerSpec power() const;
  OperatingSystemVersion os_version() const;
  void record_capture_request(const Caller& caller, const std::string& media_type);

  // ---- driving the desktop (tests, the desktop-sim command) ----
  void set_trust(TrustSpec trust);
  void set_power(PowerSpec power);
  // Makes a call that can fail answer failure ("CGWindowListCopyWindowInfo" — which also
  // fails CGWindowListCreate —, "CGWindowListCreateDescriptionFromArray",
  // "CGSCopySpacesForWindows", "SLSWindowQueryWindows").
  void set_call_failing(const std::string& call, bool failing);
  // Hardware input: moves the pointer and presses buttons as a person would; taps see it and
  // the window under the pointer receives it.
  void inject_hardware_event(const Event& event);
  // A person's input, made into the events the hardware sends: a move while a button is held
  // is a drag of that button; presses carry the button number and click count.
  void hardware_move(Point to);
  void hardware_button(Point at, uint32_t button, bool down, int64_t clicks = 1);
  void hardware_key(uint16_t keycode, bool down, uint64_t flags = 0);
  void hardware_scroll(int32_t delta_y, int32_t delta_x = 0);
  void set_pointer(Point p);
  trellune_shared::Result<void> add_window(WindowSpec window, bool front = true);
  bool remove_window(WindowId id);
  bool change_window(WindowId id, const std::function<void(WindowSpec&)>& change);
  bool raise_window(WindowId id);
  bool set_current_space(DisplayId display, SpaceId space);
  // Delivers an accessibility notification to the observers registered for it.
  void post_ax_notification(const AxElement& element, const std::string& notification);
  // Another application reads the pasteboard (after a paste keystroke): data from providers
  // is asked for on the providing process's main thread; the answer arrives through
  // `on_data`, also there.
  void app_reads_pasteboard(const std::string& type,
                            std::function<void(std::optional<Bytes>)> on_data);
  // Disables a tap as the window server does for a slow callback, or on user input.
  void disable_tap(uint64_t tap_id, bool by_timeout);

  // ---- what happened ----
  std::vector<PostedEvent> posted_events() const;
  void clear_posted_events();
  std::vector<AxRecord> ax_records() const;
  std::vector<std::string> opened_urls() const;
  std::vector<FrontProcessRecord> front_process_requests() const;
  std::vector<Point> warps() const;
  std::vector<std::string> capture_requests() const;
  int finish_launching_calls(Pid pid) const;
  std::vector<SentEventRecord> sent_events() const;
  std::vector<WindowId> stacking_order() const;  // front to back, every window
  std::optional<WindowSpec> window(WindowId id) const;
  // The text a window of a scene application shows: the characters of the key presses it took
  // as its application's key window (Return starts a line, Delete erases a character; keys
  // with Command or Control are commands, not text). Windows that processes created draw
  // themselves and show none.
  std::string typed_text(WindowId id) const;
  std::optional<ApplicationSpec> application(Pid pid) const;
  std::optional<std::string> cursor(Pid pid) const;
  uint64_t taps_alive() const;

  // Use create().
  explicit Desktop(DesktopSpec spec);

  // The state, shared by the desktop's source files only (desktop_state.h).
  struct Process;
  struct TapEntry;
  struct ObserverEntry;
  struct PasteboardState;
  struct State;

 private:
  std::shared_ptr<State> state_;
  mutable std::mutex mutex_;
};

}  // namespace platform::sim
