/*
 * Runs the overlay's tab controller on a detached updater thread that calls recv_and_handle in a
 * loop. Each pass takes one input (a batch of commands, a pointer signal, a monitor event, a
 * timeout or a closed queue). It then refreshes window rectangles and the filter, seeks the target
 * window under the pointer, picks the view mode and colour, and passes the result through a hover
 * state machine that decides whether a WindowUpdate goes out on params_.view. The records,
 * shareable ids, record index and changed-bounds set are filled by commands and refresh_bounds and
 * only reach filter_ in refresh, so within a pass refresh_bounds must run before refresh.
 */
#include "sharing-tabs/controller.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/platform.h"
#include "sharing-tabs/event_monitor_impl.h"
#include "trellune-shared/log.h"
#include "trellune-shared/thread.h"

namespace sharing_tabs {
namespace {

constexpr std::string_view log_target = "sharing_tabs::controller";
using namespace controller_timing;
using trellune_shared::make_error;

// Background alpha of the tab: opaque while the pointer is over the tab, 0.8 otherwise. The colour
// is part of the candidate, so entering or leaving the tab counts as a change.
constexpr float alpha_on_tab = 1.0f;
constexpr float alpha_off_tab = 0.8f;

int64_t own_pid() {
  return static_cast<int64_t>(getpid());
}

// The debug form of a duration: "1.5s", "12.25ms", "800µs", "40ns".
std::string duration_debug(Clock::Duration d) {
  double ns = static_cast<double>(d.count());
  if (ns >= 1e9) return fmt::format("{}s", ns / 1e9);
  if (ns >= 1e6) return fmt::format("{}ms", ns / 1e6);
  if (ns >= 1e3) return fmt::format("{}µs", ns / 1e3);
  return fmt::format("{}ns", d.count());
}

// Builds the filter record for the overlay's own tab window, always marked visible. A missing
// title becomes empty, and the record is paired with the same wid.
CachedWindowDescriptor tab_window_record(const trellune_window_reader::WindowDescriptor& window,
                                         uint32_t wid) {
  WindowDataForFiltering data;
  data.wid = wid;
  auto title = window.title();
  data.title = title ? *title : std::string();
  data.owner = window.owner();
  data.level = window.layer();
  data.pid = window.pid();
  data.visible = true;
  data.set_bounds(window.bounds());
  return {std::move(data), wid};
}

// Takes the vector by value, so a moved-in argument is reversed in place and returned without a
// copy.
template <class T>
std::vector<T> reversed(std::vector<T> values) {
  std::reverse(values.begin(), values.end());
  return values;
}

std::optional<uint32_t> display_id(const std::optional<display_reader::DisplayInfo>& display) {
  if (!display) return std::nullopt;
  return display->id;
}

bool inside_tab(const std::optional<TabPosition>& tab,
                const std::optional<platform::Point>& pointer) {
  if (!tab || !pointer) return false;
  return pointer->x >= tab->x && pointer->x <= tab->x + tab->width && pointer->y >= tab->y &&
         pointer->y <= tab->y + tab->height;
}

// The updater thread's loop with its running average, reported every 10 seconds.
void run_controller_loop(TabController& controller, Clock& clock) {
  Clock::Duration sum{0};
  uint64_t count = 0;
  auto last_report = clock.now();
  for (;;) {
    auto started = clock.now();
    auto handled = controller.recv_and_handle();
    if (!handled) {
      TLOG_ERROR("TabWindowController error while receiving from channels: {}",
                 handled.error_message());
      TLOG_INFO("tab controller exiting").field("pid", own_pid());
      return;
    }
    auto now = clock.now();
    sum += now - started;
    ++count;
    if (now - last_report > statistics_every) {
      TLOG_INFO("TabWindowController recv_and_handle took {} on average over {} samples",
                duration_debug(sum / count), count);
      sum = Clock::Duration{0};
      count = 0;
      last_report = now;
    }
  }
}

}  // namespace

// Without a colour the command resets to the default UserColor; otherwise the participant colour
// is built from the text and its id.
UserColor user_color_from_command(const TabCommand::UserColor& command) {
  if (!command.color) return UserColor{};
  return UserColor::participant(*command.color, command.color_id);
}

void TabController::start_eventtap_thread(const ParamsForEventTap& senders) {
  TLOG_DEBUG("launching event tap thread");
  // The lambda captures the senders by value, so the detached thread owns its own copies.
  trellune_shared::spawn_named_thread("event-tap-thread", [senders] {
    run_event_monitor(senders);
  }).detach();
}

void TabController::start_threads(ParamsForController params, ParamsForEventTap event_tap,
                                  FindTabWindow find_tab_window, Options options) {
  TLOG_INFO("tab controller starting").field("pid", own_pid());
  // The event monitor is started on the caller's thread, before the updater thread exists.
  if (!options.start_event_monitor) options.start_event_monitor = &start_eventtap_thread;
  options.start_event_monitor(event_tap);
  struct Start {
    ParamsForController params;
    ParamsForEventTap event_tap;
    FindTabWindow find_tab_window;
    Options options;
  };
  // Everything the updater thread needs is moved into one shared Start, so the lambda captures a
  // single pointer and the parts are moved out on the new thread.
  auto start = std::make_shared<Start>(
      Start{std::move(params), std::move(event_tap), std::move(find_tab_window), options});
  trellune_shared::spawn_named_thread("TabWindow-updater", [start] {
    // Blocks until the tab window exists, so the controller is built only after that.
    auto found = start->find_tab_window();
    // This copy of the shared pointer keeps the Clock alive for run_controller_loop. The
    // controller's clock_ is only a reference.
    auto clock = start->options.clock;
    TabController controller(found.descriptor, found.wid, std::move(start->params),
                             std::move(start->event_tap), start->options);
    run_controller_loop(controller, *clock);
  }).detach();
}

// Initialisers run in declaration order. options_ precedes clock_, so the reference binds to a
// live Clock. restrict_to_shareable_windows_ and filter_ are set before params_, so params is read
// before it is moved. last_event_time_ starting now means the watchdog counts from construction.
TabController::TabController(const trellune_window_reader::WindowDescriptor& tab_window,
                             uint32_t tab_window_wid, ParamsForController params,
                             ParamsForEventTap monitor_senders, Options options)
    : options_(std::move(options)),
      clock_(*options_.clock),
      restrict_to_shareable_windows_(params.restrict_to_shareable_windows),
      filter_(tab_window_record(tab_window, tab_window_wid), tab_window.pid()),
      last_event_time_(clock_.now()),
      params_(std::move(params)),
      monitor_senders_(std::move(monitor_senders)) {
  // The starter is kept in options_ because handle_event calls it again to restart a stopped tap.
  if (!options_.start_event_monitor) options_.start_event_monitor = &start_eventtap_thread;
  displays_ = display_reader::DisplayInfo::list();
}

// Non-blocking reads first, in priority order: commands, then pointer signals, then events. Only
// when all three are empty does it wait up to wait_timeout_. Closed queues are reported by index:
// 0 commands, 1 pointer signals, 2 events.
TabController::Input TabController::next_input() {
  if (auto command = params_.commands.try_recv()) return std::move(*command.value);
  if (params_.pointer_signals.try_recv()) return PointerSignal{};
  if (auto event = params_.events.try_recv()) return *event.value;

  std::vector<trellune_shared::detail::Selectable*> queues{params_.commands.selectable(),
                                                           params_.pointer_signals.selectable(),
                                                           params_.events.selectable()};
  auto waited = clock_.wait(queues, wait_timeout_);
  switch (waited.kind) {
    case trellune_shared::SelectResult::Kind::Timeout:
      return TimedOut{};
    case trellune_shared::SelectResult::Kind::Closed:
      return QueueClosed{waited.index};
    case trellune_shared::SelectResult::Kind::Ready:
      break;
  }
  // This thread is the only consumer, so what select saw is still there.
  if (waited.index == 0) {
    if (auto command = params_.commands.try_recv()) return std::move(*command.value);
  } else if (waited.index == 1) {
    if (params_.pointer_signals.try_recv()) return PointerSignal{};
  } else if (auto event = params_.events.try_recv()) {
    return *event.value;
  }
  // A ready queue that turns out empty is treated as a timeout.
  return TimedOut{};
}

void TabController::push_exit() {
  // Full means the tab window already has stop signals waiting; gone means it has stopped.
  (void)params_.exit.try_send(ExitSignal{});
}

// A timeout returns true, so each expired wait leads to a refresh; this is how the periodic
// refresh happens. A closed queue pushes an exit signal and returns an error, which ends the loop.
trellune_shared::Result<bool> TabController::handle(Input input) {
  if (auto* command = std::get_if<TabCommand>(&input)) return handle_commands(std::move(*command));
  if (std::holds_alternative<PointerSignal>(input)) {
    TLOG_TRACE("pointer signal");
    return rate_limited_refresh();
  }
  if (auto* event = std::get_if<MonitoredEvent>(&input)) return handle_event(*event);
  if (std::holds_alternative<TimedOut>(input)) return true;

  switch (std::get<QueueClosed>(input).queue) {
    case 0:
      TLOG_WARN("command channel closed");
      push_exit();
      return make_error("event tap disconnected");
    case 1:
      TLOG_WARN("mouse signal channel closed");
      push_exit();
      return make_error("mouse signal channel disconnected");
    default:
      TLOG_WARN("event tap channel closed");
      push_exit();
      return make_error("event tap disconnected");
  }
}

// Example: the batch [Json A (valid), Show, Json B (invalid), Show2] is scanned from the back.
// Show2 and Json B are kept, Json B fails, Show is skipped, and Json A is kept and settles the
// data. Applied in order, A sets the records, B logs an error, and Show2 runs.
bool TabController::handle_commands(TabCommand first) {
  std::vector<TabCommand> batch;
  batch.push_back(std::move(first));
  while (auto more = params_.commands.try_recv())
    batch.push_back(std::move(*more.value));

  // From the last command back: the last of each kind is kept. Window data is kept back to the
  // last text that parses, since one that does not leaves the data before it in place.
  constexpr size_t json_kind = TabCommand::Value(TabCommand::SetShareableWindowsJson{}).index();
  std::vector<bool> keep(batch.size(), false);
  // Parse results are handed to handle_command, so each kept text is parsed only once.
  std::vector<std::optional<trellune_shared::Result<std::vector<WindowDataForFiltering>>>> parsed(
      batch.size());
  std::array<bool, std::variant_size_v<TabCommand::Value>> kept_kind{};
  bool window_data_settled = false;
  for (size_t i = batch.size(); i-- > 0;) {
    const size_t kind = batch[i].value.index();
    if (kind == json_kind) {
      if (window_data_settled) continue;
      keep[i] = true;
      parsed[i] = parse_window_data_json(
          std::get<TabCommand::SetShareableWindowsJson>(batch[i].value).json);
      window_data_settled = parsed[i]->ok();
    } else if (!kept_kind[kind]) {
      keep[i] = kept_kind[kind] = true;
    }
  }
  const auto skipped = static_cast<size_t>(std::count(keep.begin(), keep.end(), false));
  if (skipped > 0) TLOG_DEBUG("{} commands replaced by later ones of their kind", skipped);

  bool refresh = false;
  for (size_t i = 0; i < batch.size(); ++i) {
    // Survivors run in their original order, and the batch wants a refresh if any of them does.
    if (keep[i]) refresh |= handle_command(std::move(batch[i]), std::move(parsed[i]));
  }
  return refresh;
}

// shareable_ids_ mirrors records_ index for index, and record_index_ lets refresh_bounds and
// refresh find a record by wid. refresh_cursor_ is left as it is; refresh_bounds takes it modulo
// the new size.
void TabController::set_window_data(std::vector<WindowDataForFiltering> records) {
  records_ = reversed(std::move(records));
  shareable_ids_.clear();
  shareable_ids_.reserve(records_.size());
  record_index_.clear();
  record_index_.reserve(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    shareable_ids_.push_back(records_[i].wid);
    record_index_[records_[i].wid] = i;  // a repeated id: the later record is the one used
  }
  // The next refresh rebuilds the filter from scratch instead of updating single records.
  window_data_replaced_ = true;
}

// Each branch returns whether the command wants a refresh. A command that returns false still
// takes effect on this pass, because view_mode_for and the seeker read the fields on every pass.
bool TabController::handle_command(
    TabCommand command, std::optional<trellune_shared::Result<std::vector<WindowDataForFiltering>>>
                            parsed_window_data) {
  using C = TabCommand;
  TLOG_TRACE("command: {}", debug_string(command));
  return std::visit(
      [this, &parsed_window_data](auto&& c) -> bool {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::Show>) {
          show_local_tabs_ = c.show_local_tabs;
          show_remote_tabs_ = c.show_remote_tabs;
          follow_mode_ = c.enable_follow_mode;
          // The tab shows again for a full rest period, wherever the pointer rests.
          hover_timer_ = clock_.now();
          TLOG_DEBUG("local_tabs_visible: {}, remote_tabs_visible: {}", show_local_tabs_,
                     show_remote_tabs_);
          return true;
        } else if constexpr (std::is_same_v<T, C::Hide>) {
          show_local_tabs_ = false;
          show_remote_tabs_ = false;
          return false;
        } else if constexpr (std::is_same_v<T, C::UserColor>) {
          local_color_ = user_color_from_command(c);
          return true;
        } else if constexpr (std::is_same_v<T, C::SetSharedWindows>) {
          shared_ids_ = {c.wids.begin(), c.wids.end()};
          return true;
        } else if constexpr (std::is_same_v<T, C::SetShareableWindows>) {
          // Only the ids are replaced; records_ and record_index_ keep the last parsed window
          // data.
          shareable_ids_ = reversed(std::move(c.wids));
          window_data_replaced_ = true;
          return true;
        } else if constexpr (std::is_same_v<T, C::SetShareableWindowsJson>) {
          // The result from handle_commands is used when present. On failure the previous records
          // stay in place.
          auto parsed =
              parsed_window_data ? std::move(*parsed_window_data) : parse_window_data_json(c.json);
          if (!parsed) {
            TLOG_ERROR("Failed to deserialize window data: {}", parsed.error_message());
            return false;
          }
          set_window_data(std::move(*parsed));
          return true;
        } else if constexpr (std::is_same_v<T, C::SetRemoteWindows>) {
          // The map is rebuilt from scratch and keyed by local_wid, so a repeated local_wid keeps
          // the last entry. Each name is shortened once here, not on every pass.
          remote_windows_.clear();
          for (auto& window : c.windows) {
            std::string shown = shorten_name(window.user_name, options_.measure_text);
            remote_windows_.insert_or_assign(window.local_wid,
                                             RemoteWindow{std::move(window), std::move(shown)});
          }
          return true;
        } else if constexpr (std::is_same_v<T, C::SetRemoteWindowsInDrawMode>) {
          drawing_ids_ = {c.wids.begin(), c.wids.end()};
          return true;
        } else if constexpr (std::is_same_v<T, C::SetRemoteWindowsInRemoteControlMode>) {
          remote_control_ids_ = {c.wids.begin(), c.wids.end()};
          return true;
        } else if constexpr (std::is_same_v<T, C::SetSharedDisplays>) {
          seeker_.set_show_on_displays(std::move(c.displays));
          return false;
        } else if constexpr (std::is_same_v<T, C::MousePosition>) {
          return rate_limited_refresh();
        } else {
          static_assert(std::is_same_v<T, C::Close>);
          TLOG_DEBUG("got close command");
          push_exit();
          return false;
        }
      },
      std::move(command.value));
}

// Every event counts for the watchdog and for the shorter wait after recent input. While a button
// is held, each pass refreshes.
bool TabController::handle_event(const MonitoredEvent& event) {
  TLOG_TRACE("monitor event: {}", debug_string(event));
  last_event_time_ = clock_.now();
  switch (event.kind) {
    case MonitoredEvent::Kind::MouseButton:
      button_held_ = !event.released;
      return true;
    case MonitoredEvent::Kind::Keyboard:
      return true;
    case MonitoredEvent::Kind::TapStopped:
      TLOG_DEBUG("got abnormal eventtap exit");
      // Restarts the monitor with the stored senders, so events keep coming after the tap stops.
      options_.start_event_monitor(monitor_senders_);
      return false;
  }
  return false;
}

// Example: a refresh 200 ms ago gives a remaining 300 ms. The wait becomes 300 ms and the answer
// is false, and the timeout that follows refreshes. At 495 ms the remaining 5 ms is under the 10
// ms threshold, so it refreshes now. Beyond 500 ms, after 1 s, or with no earlier refresh, the
// remaining time is 0 and it refreshes at once.
bool TabController::rate_limited_refresh() {
  Clock::Duration remaining{0};
  if (last_refresh_) {
    auto since = clock_.now() - *last_refresh_;
    if (since < pointer_refresh_max_age) {
      remaining = std::max(Clock::Duration{0}, pointer_refresh_interval - since);
    }
  }
  wait_timeout_ = remaining;
  return remaining <= refresh_now_threshold;
}

void TabController::maybe_warn_about_missing_event_data() {
  auto now = clock_.now();
  auto elapsed = now - last_event_time_;
  if (elapsed <= watchdog_after) return;
  TLOG_WARN("sharing tab controller did not receive from the event monitor since {}",
            duration_debug(elapsed));
  // Restarting the count makes the warning repeat at most once per watchdog_after while the
  // monitor stays silent.
  last_event_time_ = now;
}

// Reads the display list again and brings filter_ up to date with either the whole data or the
// changed rectangles.
void TabController::refresh() {
  displays_ = display_reader::DisplayInfo::list();
  auto now = clock_.now();
  last_refresh_ = now;
  if (window_data_replaced_) {
    filter_.rebuild(shareable_ids_, records_);
    window_data_replaced_ = false;
  } else {
    // The same ids and records as the last rebuild but for some rectangles: only those
    // windows are judged again.
    for (uint32_t id : changed_bounds_) {
      if (auto found = record_index_.find(id); found != record_index_.end())
        filter_.update(records_[found->second]);
    }
  }
  changed_bounds_.clear();
  // Example: with the last event 1 s ago the next wait is 500 ms; with it 4 s ago the wait is 1 s.
  wait_timeout_ = now - last_event_time_ < quiet_after ? recent_input_wait : quiet_wait;
}

void TabController::refresh_bounds(const std::optional<platform::Point>& pointer) {
  // Returning on an empty list also keeps the modulo below away from a zero size.
  if (records_.empty()) return;
  std::vector<uint32_t> ids;
  if (pointer) {
    for (const auto* window : filter_.candidates_at(pointer->x, pointer->y))
      ids.push_back(window->listed_id);
  }
  if (auto target = seeker_.current_target()) ids.push_back(*target);
  ids.push_back(filter_.tab_window().listed_id);
  // Example: with 100 records, the cursor at 80 and a slice of 64, indices 80..99 and 0..43 are
  // asked and the cursor moves to 44. With 10 records all 10 are asked on every pass.
  const size_t slice = std::min(bounds_refresh_slice, records_.size());
  for (size_t i = 0; i < slice; ++i)
    ids.push_back(records_[(refresh_cursor_ + i) % records_.size()].wid);
  refresh_cursor_ = (refresh_cursor_ + slice) % records_.size();

  auto& ws = platform::window_server();
  const auto connection = ws.cgs_default_connection();
  std::unordered_set<uint32_t> asked;
  for (uint32_t id : ids) {
    auto found = record_index_.find(id);
    // Ids without a record are skipped, and so are ids already asked on this pass; several sources
    // can name the same window.
    if (found == record_index_.end() || !asked.insert(id).second) continue;
    platform::Rect rect;  // the status is ignored: a window that is gone gets the zero rectangle
    if (auto answer = ws.cgs_get_window_bounds(connection, id)) rect = *answer;
    auto& record = records_[found->second];
    const geometry::ScreenBounds bounds{rect};
    // Only a rectangle that really differs is stored and marked for the next refresh.
    if (record.bounds() == bounds) continue;
    record.set_bounds(bounds);
    changed_bounds_.insert(id);
  }
}

std::optional<platform::Point> TabController::pointer_position() const {
  auto& events = platform::events();
  // The current pointer location is read from a fresh event with no source. There is no position
  // when the event cannot be created.
  auto event = events.cg_event_create(nullptr);
  if (!event) return std::nullopt;
  return events.cg_event_get_location(*event);
}

// Order of precedence: a shared window shows the local tab in the local colour; a remote window
// shows the remote tab in its sharer's colour; any other window shows a local tab with the default
// colour. When the matching kind of tab is switched off, the result is hidden with the local
// colour.
std::pair<ViewMode, UserColor> TabController::view_mode_for(
    const std::optional<SeekResult>& target) const {
  if (!target || (!show_local_tabs_ && !show_remote_tabs_)) {
    return {ViewMode::hidden(), local_color_};
  }
  uint32_t id = target->window.listed_id;
  if (shared_ids_.contains(id)) {
    if (!show_local_tabs_) return {ViewMode::hidden(), local_color_};
    return {ViewMode::local({true, follow_mode_}), local_color_};
  }
  if (auto remote = remote_windows_.find(id); remote != remote_windows_.end()) {
    if (!show_remote_tabs_) return {ViewMode::hidden(), local_color_};
    const auto& info = remote->second.info;
    RemoteWindowTab tab{drawing_ids_.contains(id), remote_control_ids_.contains(id),
                        remote->second.shown_name, info.browser_url};
    return {ViewMode::remote(std::move(tab)), UserColor::participant(info.color, info.color_id)};
  }
  if (!show_local_tabs_) return {ViewMode::hidden(), local_color_};
  return {ViewMode::local({false, follow_mode_}), UserColor{}};
}

bool TabController::same_candidate(const Candidate& a, const Candidate& b) {
  bool same_target = a.target.has_value() == b.target.has_value() &&
                     (!a.target || a.target->bounds == b.target->bounds);
  return same_target && a.display == b.display && a.view_mode == b.view_mode && a.color == b.color;
}

// States: 0 idle, 1 following, 2 settled. Example: the pointer rests on window 7. Pass 1 goes 0→1,
// starts the timer and sends. Pass 2 goes 1→2 and sends only if the candidate changed. Later
// passes send nothing until 5 s after the timer, when one update without a target goes out and
// pending_ is cleared. Moving the pointer or changing window returns to state 1 with a new timer.
TabController::HoverDecision TabController::hover_step(
    const Candidate& candidate, bool inside, const std::optional<platform::Point>& pointer) {
  // While the pointer is over the tab, the tab is always sent with its target and the hover cycle
  // starts over.
  if (inside) {
    hover_state_ = 0;
    pending_ = true;
    return {true, true};
  }
  auto now = clock_.now();
  bool has_target = candidate.target.has_value();
  // A differing display id counts as a change even when same_candidate says the candidates match.
  bool changed = !previous_candidate_ || !same_candidate(*previous_candidate_, candidate) ||
                 display_id(previous_candidate_->display) != display_id(candidate.display);
  uint32_t id = has_target ? candidate.target->wid : 0;

  if (hover_state_ == 0) {
    if (!has_target) return {false, true};
    hover_state_ = 1;
    pending_ = true;
    remembered_id_ = id;
    hover_timer_ = now;
    return {true, true};
  }
  // Losing the target sends an update without one and drops back to idle.
  if (!has_target) {
    hover_state_ = 0;
    pending_ = false;
    return {true, false};
  }
  if (hover_state_ == 1) {
    // The same id twice in a row settles the hover; a different id drops back to idle, and the
    // next pass starts following again.
    hover_state_ = id == remembered_id_ ? 2 : 0;
    pending_ = true;
    remembered_id_ = id;
    return {changed, true};
  }
  // Settled on a target.
  if (id != remembered_id_) {
    hover_state_ = 1;
    pending_ = true;
    remembered_id_ = id;
    hover_timer_ = now;
    return {true, true};
  }
  if (changed) {
    pending_ = true;
    return {true, true};
  }
  bool moved = previous_pointer_ && pointer && *pointer != *previous_pointer_;
  if (moved) {
    hover_state_ = 1;
    pending_ = true;
    hover_timer_ = now;
    return {true, true};
  }
  if (pending_ && hover_timer_ && now - *hover_timer_ >= hover_hide_after) {
    pending_ = false;
    return {true, false};
  }
  return {false, true};
}

// The update always carries the tab window's own id; with_target false publishes no target. A
// closed view channel is an error that ends the loop.
trellune_shared::Result<void> TabController::send(const Candidate& candidate, bool with_target) {
  WindowUpdate update{filter_.tab_window().listed_id, with_target ? candidate.target : std::nullopt,
                      candidate.display, candidate.view_mode, candidate.color};
  if (!params_.view.send(std::move(update))) {
    return make_error("sharing tab window closed unexpectedly: channel closed");
  }
  return trellune_shared::ok();
}

// Order in a pass: handle the input, run the watchdog, refresh rectangles, then refresh the filter
// when asked, while a button is held, or before the first refresh. After that the target is
// sought, the candidate built, the hover step run, and the update maybe sent.
trellune_shared::Result<void> TabController::recv_and_handle() {
  auto wants_refresh = handle(next_input());
  if (!wants_refresh) return wants_refresh.error();
  maybe_warn_about_missing_event_data();
  auto pointer = pointer_position();
  refresh_bounds(pointer);
  filter_.refresh_tab_window_bounds();
  if (*wants_refresh || button_held_ || !last_refresh_) refresh();

  SeekInput input{pointer, filter_, displays_};
  auto target = seeker_.find_target_window_and_its_display(input, button_held_);
  // No update is sent on this pass, so the tab keeps its last state.
  if (target && !target->display) {
    // The display list is out of date: read it again and try on the next pass.
    displays_ = display_reader::DisplayInfo::list();
    return trellune_shared::ok();
  }

  auto [view_mode, color] = view_mode_for(target);
  Candidate candidate{std::nullopt, std::nullopt, std::move(view_mode), color};
  std::optional<TabPosition> position;
  if (target) {
    candidate.target = WindowUpdate::Target{target->window.listed_id, target->window.bounds()};
    candidate.display = target->display;
    // tab_moved is loaded afresh on every pass, so the position follows its current value.
    position = get_tab_next_position(*candidate.target, *candidate.display, candidate.view_mode,
                                     {params_.tab_moved->load(), options_.measure_text});
  }
  bool inside = inside_tab(position, pointer);
  candidate.color.bg_color.a = inside ? alpha_on_tab : alpha_off_tab;

  auto decision = hover_step(candidate, inside, pointer);
  // The previous candidate and pointer are stored even when nothing is sent, so the next hover
  // step compares against this pass.
  previous_candidate_ = candidate;
  previous_pointer_ = pointer;
  if (!decision.send) return trellune_shared::ok();
  return send(candidate, decision.with_target);
}

}  // namespace sharing_tabs
