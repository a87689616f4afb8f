// How soon the backend puts a window it keeps above another program's window back above it:
// from the moment that window is raised over it (a ConfigureWindow, as a window manager sends
// it) until another client sees the kept window's ConfigureNotify standing directly above it
// again. The goal is one frame, 16 ms, on an idle machine.
//
//   build/default/bin/platform_x11_restack_bench [--rounds N]
//
// It starts its own Xvfb and openbox and two xterms.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/x11/appkit.h"
#include "platform/x11/x11_platform.h"
#include "x11_probe.h"
#include "x11_session.h"

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

// Waits for `window` to be restacked directly above `sibling` (any: XCB_NONE); false after a
// second.
bool wait_restacked(trellune_testing::X11Probe& probe, xcb_window_t window, xcb_window_t sibling) {
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < deadline) {
    auto c = probe.next_configure();
    if (c && c->window == window && (!sibling || c->above_sibling == sibling)) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 200;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));

  auto x = trellune_testing::X11Session::start({.width = 1280, .height = 800});
  auto terms = x->xterms({{.title = "target", .geometry = "80x24+40+60"},
                          {.title = "other", .geometry = "80x24+300+200"}});
  auto connected = platform::x11::X11Platform::connect(x->display());
  if (!connected) {
    std::fprintf(stderr, "%s\n", connected.error_message().c_str());
    return 1;
  }
  auto& appkit = static_cast<platform::x11::X11AppKit&>((*connected)->appkit());
  auto tab = appkit.ns_window_create(platform::Rect::make(60, 700, 155, 40),
                                     platform::window_style::kBorderless, 2, false);
  appkit.ns_window_set_contents(*tab, {155, 40, std::vector<uint32_t>(155 * 40, 0xFFFFD445)});
  appkit.ns_window_order_window(*tab, platform::WindowOrdering::Above, terms[0].window);

  trellune_testing::X11Probe probe(x->display());
  const xcb_window_t target = probe.frame_of(terms[0].window);
  const xcb_window_t other = probe.frame_of(terms[1].window);
  std::vector<double> ms;
  int missed = 0;
  for (int i = 0; i < rounds; ++i) {
    // The other window over both, then the target back over it: the tab must follow.
    probe.raise(other);
    wait_restacked(probe, other, XCB_NONE);
    probe.drain();
    const auto start = Clock::now();
    probe.raise(target);
    if (!wait_restacked(probe, *tab, target)) {
      ++missed;
      continue;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  if (ms.empty()) {
    std::printf("the tab never came back above its window (%d rounds)\n", rounds);
    return 1;
  }
  const double median = percentile(ms, 0.5), p95 = percentile(ms, 0.95);
  std::printf("target raised -> tab restacked above it, %zu rounds (%d missed)\n", ms.size(),
              missed);
  std::printf("  median %.3f ms   p95 %.3f ms   max %.3f ms\n", median, p95, percentile(ms, 1.0));
  std::printf("  median / 16 ms frame: %.3f   p95 / frame: %.3f   goal %s\n", median / 16.0,
              p95 / 16.0, p95 < 16.0 ? "met" : "NOT met");
  return 0;
}
