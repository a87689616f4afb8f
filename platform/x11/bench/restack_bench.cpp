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
#include "x11_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::x11::Reply;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

// Another client: raises windows and watches the root's children restack.
class Probe {
 public:
  explicit Probe(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
  }
  ~Probe() { xcb_disconnect(c_); }

  xcb_window_t frame_of(xcb_window_t w) {
    for (;;) {
      Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
      if (!r || r->parent == root_) return w;
      w = r->parent;
    }
  }
  void raise(xcb_window_t frame) {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, frame, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c_);
  }
  // Waits for `window` to be restacked directly above `sibling` (any: XCB_NONE); false after a
  // second.
  bool wait_restacked(xcb_window_t window, xcb_window_t sibling) {
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < deadline) {
      Reply<xcb_generic_event_t> e(xcb_poll_for_event(c_));
      if (!e) continue;
      if ((e->response_type & 0x7F) != XCB_CONFIGURE_NOTIFY) continue;
      const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e.get());
      if (c->window == window && (!sibling || c->above_sibling == sibling)) return true;
    }
    return false;
  }
  void drain() {
    while (Reply<xcb_generic_event_t> e{xcb_poll_for_event(c_)}) {
    }
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
};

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

  Probe probe(x->display());
  const xcb_window_t target = probe.frame_of(terms[0].window);
  const xcb_window_t other = probe.frame_of(terms[1].window);
  std::vector<double> ms;
  int missed = 0;
  for (int i = 0; i < rounds; ++i) {
    // The other window over both, then the target back over it: the tab must follow.
    probe.raise(other);
    probe.wait_restacked(other, XCB_NONE);
    probe.drain();
    const auto start = Clock::now();
    probe.raise(target);
    if (!probe.wait_restacked(*tab, target)) {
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
