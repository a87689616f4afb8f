// One window poll over 200 and 1000 on-screen windows with warm caches, against the plugin's
// window collector on the same desktop in the same run. Both read a recorded window server, so
// the simulated desktop's own cost is left out; the poll's own work is its figure less the
// window list that the recorded server hands out. The last lines print the figures per window
// and their ratios to the collector's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "trellune-window-reader/bench/recorded_platform.h"
#include "trellune-window-reader/collector.h"
#include "trellune-window-reader/window_list.h"
#include "window_monitor.h"

namespace {

using platform::Rect;

// Applications of five windows each, every window on screen on the one user space and with an
// accessibility element, under the menu bar.
platform::sim::DesktopSpec desktop(int windows) {
  auto spec = platform::sim::default_desktop_spec();
  platform::sim::ApplicationSpec server;
  server.pid = 99;
  server.name = "Window Server";
  server.activation_policy = 2;
  spec.applications.push_back(server);
  platform::sim::WindowSpec menu_bar;
  menu_bar.id = 1;
  menu_bar.pid = 99;
  menu_bar.name = "Menubar";
  menu_bar.level = platform::window_level::kMainMenu;
  menu_bar.bounds = Rect::make(0, 0, 1440, 25);
  spec.windows.push_back(menu_bar);
  for (int i = 0; i < windows - 1; ++i) {
    const int app = i / 5;
    if (i % 5 == 0) {
      platform::sim::ApplicationSpec a;
      a.pid = 1000 + app;
      a.name = "App " + std::to_string(app);
      spec.applications.push_back(a);
    }
    platform::sim::WindowSpec w;
    w.id = 100 + i;
    w.pid = 1000 + app;
    w.name = "Window " + std::to_string(i);
    w.bounds = Rect::make((i * 37) % 1000, 30 + (i * 23) % 600, 300 + i % 200, 200 + i % 150);
    w.spaces = {1};
    spec.windows.push_back(w);
    platform::sim::AxNodeSpec node;
    node.attributes["AXRole"] = "AXWindow";
    node.attributes["AXSubrole"] = "AXStandardWindow";
    node.window_number = w.id;
    spec.applications.back().ax.children.push_back(node);
  }
  return spec;
}

std::shared_ptr<platform::Platform> recorded(int windows) {
  auto created = platform::sim::Desktop::create(desktop(windows));
  if (!created) return nullptr;
  return std::make_shared<trellune_window_reader::bench::RecordedPlatform>(
      std::make_shared<platform::sim::SimPlatform>(*created));
}

void perWindow(benchmark::State& state, int windows) {
  state.counters["per_window"] = benchmark::Counter(
      windows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WindowPoll(benchmark::State& state) {
  const int windows = static_cast<int>(state.range(0));
  auto platform = recorded(windows);
  if (!platform) return state.SkipWithError("desktop");
  platform::ScopedPlatform scope(platform);
  trellune_native::WindowMonitor monitor;
  std::vector<trellune_native::window_monitor_data> changed, removed;
  monitor.getWindowPositions(changed, removed);  // fills the subrole cache
  state.counters["first_poll"] = static_cast<double>(changed.size());
  // The menu bar has no accessibility element: its failure is cached only after six more polls,
  // each asking the (live, scanning) accessibility interface again. Warm means after those.
  for (int i = 0; i < 7; ++i)
    monitor.getWindowPositions(changed, removed);
  for (auto _ : state) {
    changed.clear();
    removed.clear();
    monitor.getWindowPositions(changed, removed);
    benchmark::DoNotOptimize(changed);
  }
  perWindow(state, windows);
}

// The recorded window list alone: the window server's part of every poll (it hands out a new
// description dictionary per window), taken off the poll's figure to give the poll's own work.
void BM_WindowListCopy(benchmark::State& state) {
  const int windows = static_cast<int>(state.range(0));
  auto platform = recorded(windows);
  if (!platform) return state.SkipWithError("desktop");
  for (auto _ : state) {
    auto list = platform->window_server().cg_window_list_copy_window_info(
        trellune_window_reader::bench::RecordedWindowServer::kVisibleInfoOptions, 0);
    benchmark::DoNotOptimize(list);
  }
  perWindow(state, windows);
}

void BM_ListAppWindows(benchmark::State& state) {
  const int windows = static_cast<int>(state.range(0));
  auto platform = recorded(windows);
  if (!platform) return state.SkipWithError("desktop");
  platform::ScopedPlatform scope(platform);
  trellune_window_reader::collector::reset_process_state();
  (void)trellune_window_reader::window_list::list_app_windows();
  for (auto _ : state) {
    auto result = trellune_window_reader::window_list::list_app_windows();
    benchmark::DoNotOptimize(result);
  }
  perWindow(state, windows);
  trellune_window_reader::collector::reset_process_state();
}

BENCHMARK(BM_WindowPoll)
    ->Name("window_poll")
    ->Arg(50)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowListCopy)
    ->Name("window_list_copy")
    ->Arg(50)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListAppWindows)
    ->Name("list_app_windows")
    ->Arg(50)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMicrosecond);

// Keeps each run's cost per window for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, the mean stands for the run.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
      auto it = run.counters.find("per_window");
      if (it != run.counters.end()) perWindow[run.run_name.str()] = it->second.value;
    }
  }
  std::map<std::string, double> perWindow;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* windows : {"50", "200", "1000", "4000"}) {
    auto figure = [&](const char* name) {
      auto it = reporter.perWindow.find(std::string(name) + "/" + windows);
      return it == reporter.perWindow.end() ? 0.0 : it->second * 1e9;
    };
    const double poll = figure("window_poll");
    const double list = figure("window_list_copy");
    const double collector = figure("list_app_windows");
    if (poll == 0 || collector == 0) continue;
    std::printf(
        "%s windows: poll %.0f ns/window (own work %.0f, window list %.0f), collector %.0f "
        "ns/window; poll/collector %.3f, own work/collector %.3f\n",
        windows, poll, poll - list, list, collector, poll / collector, (poll - list) / collector);
  }
  benchmark::Shutdown();
  return 0;
}
