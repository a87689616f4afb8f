// One controller pass over 1,000, 10,000 and 100,000 shareable windows (records of the host's
// list, each a window of the in-process simulated desktop): a pass should cost what the windows
// at the pointer need, so the time stays flat as the list grows. Goal: under 1 ms at 100,000.
//
// Two kinds of pass: a pointer signal within the rate limit (the common case: the windows at the
// pointer and a slice of the others asked about, the hit test, the hover step and a send), and
// one with a refresh (display list, the candidates judged again where rectangles changed).
#include <benchmark/benchmark.h>

#include <chrono>

#include "sharing-tabs/tests/controller_fixture.h"
#include "trellune-shared/log.h"

namespace sharing_tabs {
namespace {

using namespace std::chrono_literals;
using testing::ControllerRig;

// Candidate windows 1000, 1001, ... as the parent lists them.
std::vector<uint32_t> candidates(size_t n) {
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < n; ++i)
    ids.push_back(static_cast<uint32_t>(1000 + i));
  return ids;
}

void run_passes(benchmark::State& state, bool full_refresh) {
  const auto n = static_cast<size_t>(state.range(0));
  ControllerRig rig(testing::controller_desktop(n));
  rig.show();
  rig.pass();
  rig.share_windows(candidates(n));
  rig.pass();
  if (rig.controller->filter().candidate_count() != n) {
    state.SkipWithError("not every window became a candidate");
    return;
  }
  // Only window 1000 covers this point; a small move each pass keeps the tab following it.
  double x = 20;
  for (auto _ : state) {
    x = x == 20 ? 21 : 20;
    rig.point_at(x, 50);
    if (full_refresh) rig.clock->advance(1s);
    rig.signal_pass();
  }
  auto update = rig.update();
  if (!update || !update->target || update->target->wid != 1000) {
    state.SkipWithError("the pass did not find the window under the pointer");
    return;
  }
  state.counters["records"] = static_cast<double>(n);
}

void BM_pointer_pass(benchmark::State& state) {
  run_passes(state, false);
}
void BM_refresh_pass(benchmark::State& state) {
  run_passes(state, true);
}

BENCHMARK(BM_pointer_pass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_refresh_pass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sharing_tabs

BENCHMARK_MAIN();
