// The overlay's decision maker: takes the parent's commands, the event monitor's events and
// pointer signals, finds the target window under the pointer, decides what the tab shows and
// where it goes, and publishes a WindowUpdate for the tab window. It never draws.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "display-reader/display_info.h"
#include "sharing-tabs/clock.h"
#include "sharing-tabs/commands.h"
#include "sharing-tabs/params.h"
#include "sharing-tabs/show_on_displays.h"
#include "sharing-tabs/tab_position.h"
#include "sharing-tabs/target_window_seeker.h"
#include "sharing-tabs/window_filter.h"
#include "trellune-window-reader/window_descriptor.h"

namespace sharing_tabs {

// The overlay's own tab window as the window server lists it.
struct TabWindowFound {
  trellune_window_reader::WindowDescriptor descriptor;
  uint32_t wid = 0;
};
// Blocks until the tab window exists (the tab window application provides it).
using FindTabWindow = std::function<TabWindowFound()>;
// Starts an event monitor thread with copies of the senders.
using StartEventMonitor = std::function<void(const ParamsForEventTap&)>;

// Timings of the handling loop.
namespace controller_timing {
using namespace std::chrono_literals;
inline constexpr Clock::Duration recent_input_wait = 500ms;
inline constexpr Clock::Duration quiet_wait = 1s;
inline constexpr Clock::Duration quiet_after = 3s;
inline constexpr Clock::Duration pointer_refresh_interval = 500ms;
inline constexpr Clock::Duration pointer_refresh_max_age = 1s;
inline constexpr Clock::Duration refresh_now_threshold = 10ms;
inline constexpr Clock::Duration hover_hide_after = 5s;
inline constexpr Clock::Duration watchdog_after = 30s;
inline constexpr Clock::Duration statistics_every = 10s;
}  // namespace controller_timing

// Each pass asks the window server for the rectangles of the windows at the pointer, the target
// and the tab window, and of this many more records in turn: a short list is refreshed whole on
// every pass, a huge one a slice at a time.
inline constexpr size_t bounds_refresh_slice = 64;

struct ControllerOptions {
  std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  StartEventMonitor start_event_monitor;  // default: TabController::start_eventtap_thread
  // How names are measured, as the tab window draws them; the estimate table when empty.
  MeasureText measure_text;
};

class TabController {
 public:
  using Options = ControllerOptions;

  // Starts the event monitor, then the detached "TabWindow-updater" thread, which waits for the
  // tab window, builds the controller and loops on recv_and_handle until an error.
  static void start_threads(ParamsForController params, ParamsForEventTap event_tap,
                            FindTabWindow find_tab_window, Options options = {});
  // Starts the detached "event-tap-thread" with copies of the senders.
  static void start_eventtap_thread(const ParamsForEventTap& senders);

  // Reads the display list on the main thread (so the main thread must not wait on the caller).
  TabController(const trellune_window_reader::WindowDescriptor& tab_window, uint32_t tab_window_wid,
                ParamsForController params, ParamsForEventTap monitor_senders,
                Options options = {});

  // One handling pass; an error ends the controller.
  trellune_shared::Result<void> recv_and_handle();
  // Warns once per 30 s while the event monitor stays silent.
  void maybe_warn_about_missing_event_data();

  // Observers, for tests and statistics.
  Clock::Duration wait_timeout() const { return wait_timeout_; }
  int hover_state() const { return hover_state_; }
  const TargetWindowSeeker& seeker() const { return seeker_; }
  const WindowFilter& filter() const { return filter_; }
  const std::vector<uint32_t>& shareable_ids() const { return shareable_ids_; }
  const UserColor& local_color() const { return local_color_; }
  bool button_held() const { return button_held_; }

 private:
  struct TimedOut {};
  struct QueueClosed {
    size_t queue;
  };
  using Input = std::variant<TabCommand, PointerSignal, MonitoredEvent, TimedOut, QueueClosed>;

  // What a pass would publish, compared against the previous pass.
  struct Candidate {
    std::optional<WindowUpdate::Target> target;
    std::optional<display_reader::DisplayInfo> display;
    ViewMode view_mode;
    UserColor color;
  };
  struct HoverDecision {
    bool send = false;
    bool with_target = true;
  };

  Input next_input();
  // Each returns whether the input asks for a refresh.
  trellune_shared::Result<bool> handle(Input input);
  // `first` and every command waiting behind it; a command that a later one of its kind
  // replaces is skipped.
  bool handle_commands(TabCommand first);
  bool handle_command(TabCommand command,
                      std::optional<trellune_shared::Result<std::vector<WindowDataForFiltering>>>
                          parsed_window_data = std::nullopt);
  void set_window_data(std::vector<WindowDataForFiltering> records);
  // Asks the window server for the rectangles of the records a pass needs (see
  // bounds_refresh_slice); a changed rectangle reaches the candidates at the next refresh.
  void refresh_bounds(const std::optional<platform::Point>& pointer);
  bool handle_event(const MonitoredEvent& event);
  bool rate_limited_refresh();
  void refresh();
  std::optional<platform::Point> pointer_position() const;
  std::pair<ViewMode, UserColor> view_mode_for(const std::optional<SeekResult>& target) const;
  // Target rectangle, display, view mode and colour (with its alpha); not the id.
  static bool same_candidate(const Candidate& a, const Candidate& b);
  HoverDecision hover_step(const Candidate& candidate, bool inside,
                           const std::optional<platform::Point>& pointer);
  trellune_shared::Result<void> send(const Candidate& candidate, bool with_target);
  void push_exit();

  Options options_;
  Clock& clock_;

  bool show_local_tabs_ = false;
  bool show_remote_tabs_ = false;
  bool follow_mode_ = false;
  bool button_held_ = false;
  bool restrict_to_shareable_windows_ = false;
  UserColor local_color_;

  std::unordered_set<uint32_t> shared_ids_;
  std::vector<uint32_t> shareable_ids_;                // reverse of the order received
  std::vector<WindowDataForFiltering> records_;        // reverse of the order received
  std::unordered_map<uint32_t, size_t> record_index_;  // wid -> the record the candidates use
  std::unordered_set<uint32_t> changed_bounds_;        // records to judge again at the refresh
  bool window_data_replaced_ = true;                   // the next refresh rebuilds everything
  size_t refresh_cursor_ = 0;                          // where the next slice of records starts
  // A remote window and its user name as the tab shows it (shortened once, when it arrives).
  struct RemoteWindow {
    RemoteWindowInfo info;
    std::string shown_name;
  };
  std::unordered_map<uint32_t, RemoteWindow> remote_windows_;  // by local_wid
  std::unordered_set<uint32_t> drawing_ids_;
  std::unordered_set<uint32_t> remote_control_ids_;

  std::vector<display_reader::DisplayInfo> displays_;
  WindowFilter filter_;
  TargetWindowSeeker seeker_;

  std::optional<Clock::TimePoint> last_refresh_;
  Clock::Duration wait_timeout_ = controller_timing::recent_input_wait;
  Clock::TimePoint last_event_time_;
  std::optional<Clock::TimePoint> hover_timer_;

  std::optional<Candidate> previous_candidate_;
  std::optional<platform::Point> previous_pointer_;
  int hover_state_ = 0;  // 0 idle, 1 following a target, 2 settled on it
  bool pending_ = false;
  uint32_t remembered_id_ = 0;

  ParamsForController params_;
  ParamsForEventTap monitor_senders_;
};

// The user colour a UserColor command sets: white on the given colour, or the defaults.
UserColor user_color_from_command(const TabCommand::UserColor& command);

}  // namespace sharing_tabs
