// How long the share box takes to draw a frame.
//
//   ShareBoxPaint/<width>/<height>/<scale>  one software render of the box: ring, caption,
//                                           buttons, the title shortened to its label
//   ShareBoxLiveResizeStep                  one step of a live resize on an in-process
//                                           simulated desktop: the frame set, controls and
//                                           input region placed again, the box redrawn and
//                                           handed to the window server (sizes alternate)
// A frame must render well under 4 ms; the ratio to that budget is printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "share_box.h"
#include "share_box_view.h"

namespace trellune_native {
namespace {

void ShareBoxPaint(benchmark::State& state) {
  static share_box::Painter painter;
  share_box::Look look;
  look.size = {static_cast<double>(state.range(0)), static_cast<double>(state.range(1))};
  look.scale = static_cast<double>(state.range(2));
  look.title = "Screen region to share:play";
  for (auto _ : state) {
    auto pixels = painter.draw(look);
    benchmark::DoNotOptimize(pixels.argb.data());
  }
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
  for (auto _ : state) {
    wide = !wide;
    updateShareBoxBounds(index, 200, 300, wide ? 460 : 400, 300);
  }
  closeShareBox();
}
BENCHMARK(ShareBoxLiveResizeStep)->Unit(benchmark::kMicrosecond);

class BudgetReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs)
      frames_.emplace_back(run.benchmark_name(), run.GetAdjustedRealTime());
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, us] : frames_)
      std::printf("%s: %.3f of the 4 ms frame budget\n", name.c_str(), us / 4000.0);
  }

 private:
  std::vector<std::pair<std::string, double>> frames_;
};

}  // namespace
}  // namespace trellune_native

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  trellune_native::BudgetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
