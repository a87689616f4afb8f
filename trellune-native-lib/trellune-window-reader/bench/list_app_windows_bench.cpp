// list_app_windows over simulated desktops of 50, 200 and 1000 windows: the time per window
// should stay flat as the desktop grows.
//
// Two platforms: the simulated desktop itself (windows, applications and connections indexed by
// id), and its answers recorded once and replayed from hash maps, which leaves only the
// collector's own cost.
#include <benchmark/benchmark.h>

#include <unordered_map>

#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "trellune-window-reader/collector.h"
#include "trellune-window-reader/window_list.h"

namespace {

using platform::Rect;

// Applications of five windows each, on two user spaces of one display, a few hidden or on
// every space, plus one fullscreen application with its menu bar on a third space.
platform::sim::DesktopSpec desktop(int windows) {
  auto spec = platform::sim::default_desktop_spec();
  spec.spaces.push_back({2, platform::space_type::kUser, 1});
  spec.spaces.push_back({3, platform::space_type::kFullscreen, 1});
  platform::sim::ApplicationSpec server;
  server.pid = 99;
  server.name = "Window Server";
  server.activation_policy = 2;
  spec.applications.push_back(server);
  platform::sim::WindowSpec menu_bar;
  menu_bar.id = 1;
  menu_bar.pid = 99;
  menu_bar.owner_name = "Window Server";
  menu_bar.name = "Menubar";
  menu_bar.level = 24;
  menu_bar.bounds = Rect::make(0, 0, 1440, 25);
  menu_bar.spaces = {3};
  spec.windows.push_back(menu_bar);
  for (int i = 0; i < windows - 1; ++i) {
    const int app = i / 5;
    if (i % 5 == 0) {
      platform::sim::ApplicationSpec a;
      a.pid = 1000 + app;
      a.name = "App " + std::to_string(app);
      a.activation_policy = app % 7 == 3 ? 1 : 0;
      spec.applications.push_back(a);
    }
    platform::sim::WindowSpec w;
    w.id = 100 + i;
    w.pid = 1000 + app;
    w.name = i % 5 == 4 ? "" : "Window " + std::to_string(i);
    w.level = i % 11 == 5 ? 3 : 0;
    w.bounds = Rect::make((i * 37) % 1000, 30 + (i * 23) % 600, 300 + i % 200, 200 + i % 150);
    if (app == 0) {
      w.bounds = Rect::make(0, 0, 1440, 900);
      w.spaces = {3};
    } else if (i % 13 == 7) {
      w.all_spaces = true;
    } else {
      w.spaces = {static_cast<platform::SpaceId>(1 + i % 2)};
    }
    spec.windows.push_back(w);
  }
  return spec;
}

// The window server's per-window answers, recorded from another window server and replayed.
class RecordedWindowServer : public platform::WindowServer {
 public:
  explicit RecordedWindowServer(platform::WindowServer& live) : live_(live) {
    using namespace platform;
    all_ = *live.cg_window_list_create(window_list_option::kExcludeDesktopElements, 0);
    onscreen_ = *live.cg_window_list_create(
        window_list_option::kOnScreenOnly | window_list_option::kExcludeDesktopElements, 0);
    const ConnectionId cid = live.cgs_main_connection_id();
    auto descriptions = *live.cg_window_list_create_description_from_array(all_);
    for (size_t i = 0; i < all_.size(); ++i) {
      const WindowId id = all_[i];
      descriptions_[id] = descriptions[i];
      spaces_[id] = live.cgs_copy_spaces_for_windows(cid, space_mask::kAllSpaces, {id});
      queries_[id] = live.sls_window_query_windows(live.sls_main_connection_id(), {id}, 0);
      titles_.insert_or_assign(id, live.cgs_copy_window_property(live.cgs_default_connection(), id,
                                                                 window_key::kCGSWindowTitle));
      if (spaces_[id]) {
        for (SpaceId space : *spaces_[id])
          space_types_[space] = live.cgs_space_get_type(cid, space);
      }
    }
  }

  std::optional<std::vector<platform::Dictionary>> cg_window_list_copy_window_info(
      uint32_t o, platform::WindowId r) override {
    return live_.cg_window_list_copy_window_info(o, r);
  }
  std::optional<std::vector<platform::WindowId>> cg_window_list_create(
      uint32_t options, platform::WindowId) override {
    return options & platform::window_list_option::kOnScreenOnly ? onscreen_ : all_;
  }
  std::optional<std::vector<platform::Dictionary>> cg_window_list_create_description_from_array(
      const std::vector<platform::WindowId>& windows) override {
    std::vector<platform::Dictionary> out;
    out.reserve(windows.size());
    for (platform::WindowId id : windows) {
      auto it = descriptions_.find(id);
      if (it != descriptions_.end()) out.push_back(it->second);
    }
    return out;
  }
  platform::DisplayId cg_main_display_id() override { return live_.cg_main_display_id(); }
  platform::Rect cg_display_bounds(platform::DisplayId d) override {
    return live_.cg_display_bounds(d);
  }
  platform::CgResult<std::vector<platform::DisplayId>> cg_get_displays_with_point(
      platform::Point p, uint32_t m) override {
    return live_.cg_get_displays_with_point(p, m);
  }
  platform::CgResult<std::vector<platform::DisplayId>> cg_get_online_display_list(
      uint32_t m) override {
    return live_.cg_get_online_display_list(m);
  }
  platform::CgResult<std::vector<platform::DisplayId>> cg_get_active_display_list(
      uint32_t m) override {
    return live_.cg_get_active_display_list(m);
  }
  std::optional<std::string> cg_display_create_uuid_from_display_id(
      platform::DisplayId d) override {
    return live_.cg_display_create_uuid_from_display_id(d);
  }
  bool cg_display_stream_create(platform::DisplayId d, uint32_t w, uint32_t h,
                                uint32_t f) override {
    return live_.cg_display_stream_create(d, w, h, f);
  }
  platform::ConnectionId cgs_main_connection_id() override { return 1; }
  platform::ConnectionId cgs_default_connection() override { return 1; }
  platform::ConnectionId sls_main_connection_id() override { return 1; }
  platform::CgResult<platform::Rect> cgs_get_window_bounds(platform::ConnectionId c,
                                                           platform::WindowId w) override {
    return live_.cgs_get_window_bounds(c, w);
  }
  platform::CgResult<platform::WindowLevel> cgs_get_window_level(platform::ConnectionId c,
                                                                 platform::WindowId w) override {
    return live_.cgs_get_window_level(c, w);
  }
  platform::CgResult<platform::Value> cgs_copy_window_property(platform::ConnectionId,
                                                               platform::WindowId w,
                                                               std::string_view) override {
    auto it = titles_.find(w);
    return it != titles_.end()
               ? it->second
               : platform::CgResult<platform::Value>(platform::CgError::IllegalArgument);
  }
  platform::CgResult<platform::ConnectionId> cgs_get_window_owner(platform::ConnectionId c,
                                                                  platform::WindowId w) override {
    return live_.cgs_get_window_owner(c, w);
  }
  platform::CgResult<platform::Pid> cgs_connection_get_pid(platform::ConnectionId o) override {
    return live_.cgs_connection_get_pid(o);
  }
  std::optional<std::vector<platform::SpaceId>> cgs_copy_spaces_for_windows(
      platform::ConnectionId, uint32_t, const std::vector<platform::WindowId>& windows) override {
    auto it = spaces_.find(windows.front());
    return it != spaces_.end() ? it->second : std::nullopt;
  }
  int32_t cgs_space_get_type(platform::ConnectionId, platform::SpaceId space) override {
    auto it = space_types_.find(space);
    return it != space_types_.end() ? it->second : 0;
  }
  platform::SpaceId cgs_managed_display_get_current_space(platform::ConnectionId c,
                                                          std::string_view u) override {
    return live_.cgs_managed_display_get_current_space(c, u);
  }
  void cgs_add_windows_to_spaces(platform::ConnectionId c, const std::vector<platform::WindowId>& w,
                                 const std::vector<platform::SpaceId>& s) override {
    live_.cgs_add_windows_to_spaces(c, w, s);
  }
  void cgs_remove_windows_from_spaces(platform::ConnectionId c,
                                      const std::vector<platform::WindowId>& w,
                                      const std::vector<platform::SpaceId>& s) override {
    live_.cgs_remove_windows_from_spaces(c, w, s);
  }
  std::optional<platform::SlsWindowQuery> sls_window_query_windows(
      platform::ConnectionId, const std::vector<platform::WindowId>& windows, uint32_t) override {
    auto it = queries_.find(windows.front());
    return it != queries_.end() ? it->second : std::nullopt;
  }

 private:
  platform::WindowServer& live_;
  std::vector<platform::WindowId> all_, onscreen_;
  std::unordered_map<platform::WindowId, platform::Dictionary> descriptions_;
  std::unordered_map<platform::WindowId, std::optional<std::vector<platform::SpaceId>>> spaces_;
  std::unordered_map<platform::WindowId, std::optional<platform::SlsWindowQuery>> queries_;
  std::unordered_map<platform::WindowId, platform::CgResult<platform::Value>> titles_;
  std::unordered_map<platform::SpaceId, int32_t> space_types_;
};

// The simulated desktop with its window server replaced by the recording.
class RecordedPlatform : public platform::Platform {
 public:
  explicit RecordedPlatform(std::shared_ptr<platform::Platform> live)
      : live_(std::move(live)), window_server_(live_->window_server()) {}
  platform::WindowServer& window_server() override { return window_server_; }
  platform::Accessibility& accessibility() override { return live_->accessibility(); }
  platform::Events& events() override { return live_->events(); }
  platform::AppKit& appkit() override { return live_->appkit(); }
  platform::Workspace& workspace() override { return live_->workspace(); }
  platform::Pasteboard& pasteboard() override { return live_->pasteboard(); }
  platform::System& system() override { return live_->system(); }
  std::string_view backend_name() const override { return "recorded"; }

 private:
  std::shared_ptr<platform::Platform> live_;
  RecordedWindowServer window_server_;
};

template <bool kRecorded>
void BM_ListAppWindows(benchmark::State& state) {
  const int windows = static_cast<int>(state.range(0));
  auto created = platform::sim::Desktop::create(desktop(windows));
  if (!created) {
    state.SkipWithError(created.error_message().c_str());
    return;
  }
  std::shared_ptr<platform::Platform> live = std::make_shared<platform::sim::SimPlatform>(*created);
  if (kRecorded) live = std::make_shared<RecordedPlatform>(live);
  platform::ScopedPlatform scope(live);
  trellune_window_reader::collector::reset_process_state();
  size_t listed = trellune_window_reader::window_list::list_app_windows()->size();
  for (auto _ : state) {
    auto result = trellune_window_reader::window_list::list_app_windows();
    listed = result->size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["listed"] = static_cast<double>(listed);
  state.counters["per_window"] = benchmark::Counter(
      windows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  trellune_window_reader::collector::reset_process_state();
}

BENCHMARK(BM_ListAppWindows<false>)
    ->Name("list_app_windows/sim")
    ->Arg(50)
    ->Arg(200)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListAppWindows<true>)
    ->Name("list_app_windows/recorded")
    ->Arg(50)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
