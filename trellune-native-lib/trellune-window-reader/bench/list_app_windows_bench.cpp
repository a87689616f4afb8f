// list_app_windows over simulated desktops of 50, 200 and 1000 windows: the time per window
// should stay flat as the desktop grows.
//
// Two platforms: the simulated desktop itself (windows, applications and connections indexed by
// id), and its answers recorded once and replayed from hash maps, which leaves only the
// collector's own cost.
#include <benchmark/benchmark.h>

#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "recorded_platform.h"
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

template <bool kRecorded>
void BM_ListAppWindows(benchmark::State& state) {
  const int windows = static_cast<int>(state.range(0));
  auto created = platform::sim::Desktop::create(desktop(windows));
  if (!created) {
    state.SkipWithError(created.error_message().c_str());
    return;
  }
  std::shared_ptr<platform::Platform> live = std::make_shared<platform::sim::SimPlatform>(*created);
  if (kRecorded) live = std::make_shared<trellune_window_reader::bench::RecordedPlatform>(live);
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
