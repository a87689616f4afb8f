// How soon the real overlay's tab stands on the window the pointer went to, on a real X
// desktop: from an XTest pointer move onto the middle of another xterm until another client sees
// the tab's ConfigureNotify that puts it at its place over that xterm and directly above the
// xterm's frame. The pointer alternates between two xterms. The goal is one frame, 16 ms, on an
// idle machine. Then how the tab follows its xterm: moved by a program under the resting pointer
// (no goal: the controller reads the windows' bounds at its passes, which run on input and on
// its timers), and dragged by the person by its title bar (from each motion to the tab standing
// where that motion put the xterm; goal one frame).
//
//   build/default/bin/tab_x11_bench [--rounds N]
//
// It starts its own Xvfb, openbox, two xterms and the overlay program (as the plugin starts it,
// on the display through TRELLUNE_DESKTOP).
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sharing-tabs/tab_process.h"
#include "x11_probe.h"
#include "x11_session.h"

namespace sharing_tabs {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The tab's offset from its target's left edge and its height, from the tab's layout.
constexpr int kTabInset = 25;
constexpr int kTabHeight = 40;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

// Times from a start to an arrival, each measured in one run.
class Timings {
 public:
  // Now, when `arrived`; a miss otherwise.
  void add(Clock::time_point start, bool arrived) {
    if (arrived)
      add(start, Clock::now());
    else
      ++missed_;
  }
  void add(Clock::time_point start, Clock::time_point end) {
    ms_.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  // Prints the median, p95 and max, against `goal_ms` when it is not 0; false when nothing
  // arrived.
  bool report(const char* what, double goal_ms) const {
    std::printf("%s, %zu rounds (%d missed)\n", what, ms_.size(), missed_);
    if (ms_.empty()) return false;
    const double median = percentile(ms_, 0.5), p95 = percentile(ms_, 0.95);
    std::printf("  median %.3f ms   p95 %.3f ms   max %.3f ms\n", median, p95,
                percentile(ms_, 1.0));
    if (goal_ms > 0)
      std::printf("  median / %.0f ms frame: %.3f   p95 / frame: %.3f   goal %s\n", goal_ms,
                  median / goal_ms, p95 / goal_ms, p95 < goal_ms ? "met" : "NOT met");
    return true;
  }

 private:
  std::vector<double> ms_;
  int missed_ = 0;
};

using trellune_testing::X11Probe;
using Area = X11Probe::Area;

// Waits until `window` has been configured to (x, y) directly above `sibling`; false after
// `limit`.
bool wait_placed(X11Probe& probe, xcb_window_t window, int x, int y, xcb_window_t sibling,
                 std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    auto c = probe.next_configure();
    if (!c) std::this_thread::yield();
    if (c && c->window == window && c->x == x && c->y == y && c->above_sibling == sibling)
      return true;
  }
  return false;
}

// The x of the next ConfigureNotify received that puts `window` at `y` directly above
// `sibling`, if any.
std::optional<int> next_placed(X11Probe& probe, xcb_window_t window, int y, xcb_window_t sibling) {
  while (auto c = probe.next_configure())
    if (c->window == window && c->y == y && c->above_sibling == sibling) return c->x;
  std::this_thread::yield();
  return std::nullopt;
}

std::string window_json(uint32_t wid, const Area& a) {
  return "{\"wid\":" + std::to_string(wid) +
         ",\"title\":\"xterm\",\"owner\":\"XTerm\",\"level\":0,\"pid\":1,\"visible\":true," +
         "\"bounds_x\":" + std::to_string(a.x) + ",\"bounds_y\":" + std::to_string(a.y) +
         ",\"bounds_w\":" + std::to_string(a.width) + ",\"bounds_h\":" + std::to_string(a.height) +
         "}";
}

int run(int rounds) {
  auto x = trellune_testing::X11Session::start({.width = 1280, .height = 800});
  auto terms = x->xterms({{.title = "one", .geometry = "80x24+40+100"},
                          {.title = "two", .geometry = "80x24+640+400"}});
  ::setenv("TRELLUNE_DESKTOP", ("x11:" + x->display()).c_str(), 1);
  TabProcessBuilder builder;
  builder.program = SHARING_TAB_BIN;
  auto overlay = builder.build();
  if (!overlay) {
    std::fprintf(stderr, "the overlay did not start: %s\n", overlay.error_message().c_str());
    return 1;
  }
  X11Probe probe(x->display());
  struct Target {
    Area area;
    xcb_window_t frame;
  };
  std::vector<Target> targets;
  std::string json = "[";
  for (const auto& term : terms) {
    targets.push_back({probe.area(term.window), probe.frame_of(term.window)});
    json += (json.size() > 1 ? "," : "") + window_json(term.window, targets.back().area);
  }
  json += "]";
  auto send = [&](TabCommand c) { (void)overlay->request_sender.send({std::move(c)}); };
  send({TabCommand::Show{true, true, false}});
  send({TabCommand::SetShareableWindowsJson{json}});

  auto middle = [](const Area& a) { return std::pair{a.x + a.width / 2, a.y + a.height / 2}; };
  auto place = [&](const Target& t, std::chrono::milliseconds limit, xcb_window_t tab) {
    const auto [px, py] = middle(t.area);
    probe.move_pointer(px, py);
    return wait_placed(probe, tab, t.area.x + kTabInset, t.area.y - kTabHeight, t.frame, limit);
  };
  // The tab window exists once the overlay has drawn; the first placement shows it.
  std::optional<xcb_window_t> tab;
  for (int i = 0; i < 500 && !tab; ++i) {
    std::this_thread::sleep_for(10ms);
    tab = probe.named("Trellune Tab");
  }
  if (!tab) {
    std::fprintf(stderr, "the overlay's tab never appeared\n");
    return 1;
  }
  place(targets[0], 5000ms, *tab);

  Timings pointer;
  for (int i = 0; i < rounds; ++i) {
    const Target& next = targets[size_t(i + 1) % targets.size()];
    std::this_thread::sleep_for(100ms);  // the overlay idle again
    probe.drain();
    const auto start = Clock::now();
    pointer.add(start, place(next, 2000ms, *tab));
  }
  const bool met = pointer.report("pointer moved onto another xterm -> tab standing on it", 16);

  // The pointer stays on the first xterm while that moves under it, back and forth by 20 pixels:
  // the tab follows at the controller's next pass over the window's bounds.
  place(targets[0], 2000ms, *tab);
  Timings follow;
  const int follow_rounds = std::max(1, rounds / 5);
  const Area& a = targets[0].area;
  const Area frame = probe.area(targets[0].frame);
  for (int i = 0; i < follow_rounds; ++i) {
    const int dx = i % 2 == 0 ? 20 : 0;
    std::this_thread::sleep_for(100ms);
    probe.drain();
    const auto start = Clock::now();
    // The position asked is the frame's (north-west gravity).
    probe.move_window(terms[0].window, frame.x + dx, frame.y);
    follow.add(start, wait_placed(probe, *tab, a.x + dx + kTabInset, a.y - kTabHeight,
                                  targets[0].frame, 3000ms));
  }
  follow.report("xterm moved under the pointer -> tab followed it", 0);

  // The person drags the xterm by its title bar: a motion of 4 pixels every 8 ms (a 125 Hz
  // mouse). Each place the tab stands at, over the dragged xterm, is timed from the motion that
  // put the xterm there.
  constexpr int kStep = 4, kMotions = 60;
  const int grab_x = frame.x + frame.width / 2, grab_y = frame.y + 8;
  probe.move_pointer(grab_x, grab_y);
  std::this_thread::sleep_for(100ms);
  probe.button(true);
  std::this_thread::sleep_for(50ms);
  probe.drain();
  std::vector<Clock::time_point> sent;
  std::vector<std::pair<int, Clock::time_point>> placed;  // the tab's x, when seen
  auto watch_until = [&](Clock::time_point until) {
    while (Clock::now() < until)
      if (auto at = next_placed(probe, *tab, a.y - kTabHeight, targets[0].frame))
        placed.emplace_back(*at, Clock::now());
  };
  for (int i = 1; i <= kMotions; ++i) {
    sent.push_back(Clock::now());
    probe.move_pointer(grab_x + kStep * i, grab_y);
    watch_until(sent.back() + 8ms);
  }
  watch_until(Clock::now() + 1500ms);
  probe.button(false);
  Timings drag;
  for (const auto& [at, when] : placed) {
    const int moved = at - kTabInset - a.x, motion = moved / kStep;
    if (moved % kStep == 0 && motion >= 1 && motion <= kMotions)
      drag.add(sent[size_t(motion - 1)], when);
  }
  drag.report("xterm dragged by its title bar -> tab standing over it", 16);

  (void)overlay->request_sender.send({TabProcessRequest::Exit{}});
  (void)overlay->wait_timeout(3s);
  return met ? 0 : 1;
}

}  // namespace
}  // namespace sharing_tabs

int main(int argc, char** argv) {
  int rounds = 100;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  return sharing_tabs::run(rounds);
}
