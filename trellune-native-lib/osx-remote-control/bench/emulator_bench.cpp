// Remote-control events through the emulator on the in-process simulated desktop, the way the
// plugin drives it: the main thread queues each event and serves the main run loop while the
// queue is full, the emulator thread posts. One iteration is a batch of events, timed from the
// first call until the last one is posted, so the time per event is the emulator's rate.
//
// Desktops: a plain one (no window on a fullscreen space) and one with a fullscreen
// application, whose window's owning display the collector has to find.
#include <benchmark/benchmark.h>

#include <chrono>

#include "osx-remote-control/event_emulator.h"
#include "platform/platform.h"
#include "platform/run_loop.h"
#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "trellune-shared/log.h"
#include "trellune-window-reader/collector.h"

namespace {

using osx_remote_control::EventEmulatorHandle;
using osx_remote_control::MouseEvent;
using osx_remote_control::MouseMove;

constexpr uint32_t kTarget = 60;
constexpr int kBatch = 1000;

platform::sim::WindowSpec window(uint32_t id, platform::Pid pid, platform::Rect bounds,
                                 platform::SpaceId space) {
  platform::sim::WindowSpec w;
  w.id = id;
  w.pid = pid;
  w.name = "Window " + std::to_string(id);
  w.bounds = bounds;
  w.spaces = {space};
  return w;
}

platform::sim::DesktopSpec desktop(bool with_fullscreen_app) {
  auto spec = platform::sim::default_desktop_spec();
  for (platform::Pid pid : {300, 301, 302}) {
    platform::sim::ApplicationSpec app;
    app.pid = pid;
    app.name = "App " + std::to_string(pid);
    spec.applications.push_back(app);
  }
  spec.windows.push_back(window(kTarget, 300, platform::Rect::make(100, 200, 600, 400), 1));
  spec.windows.push_back(window(61, 301, platform::Rect::make(800, 100, 300, 300), 1));
  if (with_fullscreen_app) {
    spec.spaces.push_back({2, platform::space_type::kFullscreen, 1});
    spec.windows.push_back(window(62, 302, platform::Rect::make(0, 0, 1440, 900), 2));
  }
  return spec;
}

// Serves the main run loop, looking at the log (a copy of every event) once a millisecond.
void wait_until_posted(const platform::sim::Desktop& desktop, size_t count) {
  using Clock = std::chrono::steady_clock;
  auto next_look = Clock::now();
  for (;;) {
    if (Clock::now() >= next_look) {
      if (desktop.posted_events().size() >= count) return;
      next_look = Clock::now() + std::chrono::milliseconds(1);
    }
    platform::RunLoop::main()->run_in_mode(platform::kCFRunLoopDefaultMode, 0.001, true);
  }
}

template <class Send>
void run_batches(benchmark::State& state, bool with_fullscreen_app, Send send) {
  trellune_window_reader::collector::reset_process_state();
  auto sim = *platform::sim::Desktop::create(desktop(with_fullscreen_app));
  platform::ScopedPlatform scope(std::make_shared<platform::sim::SimPlatform>(sim));
  auto handle = EventEmulatorHandle::create();
  for (auto _ : state) {
    state.PauseTiming();
    sim->clear_posted_events();
    state.ResumeTiming();
    for (int i = 0; i < kBatch; ++i)
      send(*handle, i);
    wait_until_posted(*sim, kBatch);
  }
  // Seconds per event, printed in the benchmark's own units.
  state.counters["per_event"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GlobalMove(benchmark::State& state) {
  run_batches(state, false, [](const EventEmulatorHandle& handle, int i) {
    handle.emulate_event("bench", MouseEvent{geometry::Point::screen(100 + i % 500, 300), {}});
  });
}

void BM_MoveInWindow(benchmark::State& state) {
  run_batches(state, state.range(0) != 0, [](const EventEmulatorHandle& handle, int i) {
    handle.emulate_event_in_window("bench", kTarget,
                                   MouseEvent{geometry::Point::local(i % 500, 50), MouseMove{}});
  });
}

BENCHMARK(BM_GlobalMove)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: 1 with a fullscreen application on the desktop.
BENCHMARK(BM_MoveInWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
