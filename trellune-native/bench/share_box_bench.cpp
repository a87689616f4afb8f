// How long the share box takes to draw a frame.
//
//   ShareBoxPaint/<width>/<height>/<scale>  one software render of the box: ring, caption,
//                                           buttons, the title shortened to its label
//   ShareBoxLiveResizeStep                  one step of a live resize on an in-process
//                                           simulated desktop: the frame set, controls and
//                                           input region placed again, the box redrawn and
//                                           handed to the window server (sizes alternate)
// A frame must render well under 4 ms: the column frame_budget is each frame's share of that
// budget (CPU time per frame over 4 ms).
#include <benchmark/benchmark.h>

#include <ctime>

#include "platform/platform.h"
#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "share_box.h"
#include "share_box_view.h"

namespace trellune_native {
namespace {

constexpr double kFrameBudgetSeconds = 0.004;

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The share of the frame budget one iteration took in CPU time since `since`.
void countFrameBudget(benchmark::State& state, double since) {
  const double perFrame = (processCpuSeconds() - since) / static_cast<double>(state.iterations());
  state.counters["frame_budget"] = perFrame / kFrameBudgetSeconds;
}

void ShareBoxPaint(benchmark::State& state) {
  static share_box::Painter painter;
  share_box::Look look;
  look.size = {static_cast<double>(state.range(0)), static_cast<double>(state.range(1))};
  look.scale = static_cast<double>(state.range(2));
  look.title = "Screen region to share:play";
  const double start = processCpuSeconds();
  for (auto _ : state) {
    auto pixels = painter.draw(look);
    benchmark::DoNotOptimize(pixels.argb.data());
  }
  countFrameBudget(state, start);
}
BENCHMARK(ShareBoxPaint)
    ->Args({400, 300, 2})
    ->Args({150, 100, 2})
    ->Args({60, 40, 2})
    ->Args({1440, 900, 1})
    ->Unit(benchmark::kMicrosecond);

void ShareBoxLiveResizeStep(benchmark::State& state) {
  auto desktop = *platform::sim::Desktop::create(platform::sim::default_desktop_spec());
  platform::ScopedPlatform scoped(std::make_shared<platform::sim::SimPlatform>(desktop));
  const int32_t index = *createShareBox(200, 300, 400, 300);
  bool wide = false;
  const double start = processCpuSeconds();
  for (auto _ : state) {
    wide = !wide;
    updateShareBoxBounds(index, 200, 300, wide ? 460 : 400, 300);
  }
  countFrameBudget(state, start);
  closeShareBox();
}
BENCHMARK(ShareBoxLiveResizeStep)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trellune_native

BENCHMARK_MAIN();
