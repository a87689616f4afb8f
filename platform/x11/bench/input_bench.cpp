// What posting costs on a real X desktop, beside xdotool doing the same in the same run:
//   - one keystroke given to a background window (a process's window without the focus): the
//     focus brought there, the key typed, the focus given back to the window that had it;
//   - one click given to a background window: what the calls cost, and how long until the
//     pointer and the focus are back (the pointer stays 200 ms after the release);
//   - one global pointer move.
// The goal: a keystroke to a background window under 20 ms and at least as fast as xdotool.
//
//   build/default/bin/platform_x11_input_bench [--rounds N]
//
// It starts its own Xvfb, openbox and two xterms. Medians of N rounds (default 40), each kind
// measured in turn within a round. xdotool runs as a process per command (what a script pays)
// and, to leave out its start, as one process doing 20 in a row (divided by 20), keys without
// its default 12 ms delay. Its two ways with keys: `key --window` sends the event to the window
// (XSendEvent: no focus change, and xterm ignores such events unless allowSendEvents is set);
// windowactivate, key, windowactivate is the same work as the backend's. Its `mousemove` is a
// pointer warp (no input event: no tap sees it), the backend's move an XTest motion.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_factory.h"
#include "platform/x11/focus.h"
#include "platform/x11/x11_platform.h"
#include "x11_session.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace et = platform::event_type;

constexpr int kChain = 20;  // commands in one xdotool process

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class F>
double timed(F&& f) {
  const auto start = Clock::now();
  f();
  return ms_since(start);
}

struct Row {
  const char* name;
  std::vector<double> ms;
};

void print(const std::vector<Row>& rows) {
  for (const Row& r : rows)
    std::printf("  %-62s %8.3f ms\n", r.name, median(r.ms));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 40;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));

  auto x = trellune_testing::X11Session::start({.width = 1280, .height = 800});
  auto terms = x->xterms({{.title = "front", .geometry = "60x20+40+60"},
                          {.title = "target",
                           .geometry = "60x20+640+300",
                           .command = {"sh", "-c", "exec cat > /dev/null"}}});
  const auto front = terms[0], target = terms[1];
  auto connected = platform::x11::X11Platform::connect(x->display());
  if (!connected) {
    std::fprintf(stderr, "%s\n", connected.error_message().c_str());
    return 1;
  }
  auto& platform = **connected;
  auto& events = platform.events();
  auto& session = platform.session();
  const std::string front_id = std::to_string(front.window);
  const std::string target_id = std::to_string(target.window);
  x->run({"xdotool", "windowactivate", "--sync", front_id});

  auto key = *events.ns_event_key_event_with_type(et::kKeyDown, {0, 0}, 0, 0, target.window, "a",
                                                  "a", false, 0);
  auto active = [&] {
    xcb_connection_t* c = session.connection->get();
    platform::x11::Reply<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return r ? r->focus : XCB_NONE;
  };
  const auto area = x->xwininfo_area(target.window);
  auto click = [&](platform::EventType type, platform::Point at) {
    auto e = *events.ns_event_mouse_event_with_type(type, platform::event_factory::flipped(800, at),
                                                    0, 0, target.window, 0, 1, 1);
    events.cg_event_set_integer_value_field(
        e, platform::EventField::kCGMouseEventWindowUnderMousePointer, target.window);
    return e;
  };
  auto repeat = [](const std::vector<std::string>& command) {
    std::vector<std::string> argv{"xdotool"};
    for (int i = 0; i < kChain; ++i)
      argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  };

  Row key_call{"this backend: cg_event_post_to_pid (focus there, key, focus back)", {}};
  Row key_focus_back{"  the same until the focus is seen back on the front window", {}};
  Row visit_in{"  of which: focus brought there (_NET_ACTIVE_WINDOW, FocusIn)", {}};
  Row visit_out{"  of which: focus given back", {}};
  Row xdo_key{"xdotool key --window W a (XSendEvent), process", {}};
  Row xdo_key_chain{"xdotool key --window W a, one of 20 in one process", {}};
  Row xdo_visit{"xdotool windowactivate --sync W key a windowactivate --sync F", {}};
  Row xdo_visit_chain{"  the same, one of 20 in one process", {}};
  Row click_call{"this backend: a click given to the window (press and release posted)", {}};
  Row click_back{"  the same until the pointer and the focus are back", {}};
  Row move_call{"this backend: cg_event_post of a move (XTest motion, flushed)", {}};
  Row move_applied{"this backend: the same until the server reports the pointer there", {}};
  Row xdo_move{"xdotool mousemove X Y (a pointer warp), process", {}};
  Row xdo_move_chain{"xdotool mousemove X Y, one of 20 in one process", {}};
  int focus_lost = 0;

  for (int i = 0; i < rounds; ++i) {
    {
      const auto start = Clock::now();
      events.cg_event_post_to_pid(target.pid, key);
      key_call.ms.push_back(ms_since(start));
      const auto deadline = start + std::chrono::seconds(1);
      while (active() != front.window && Clock::now() < deadline) {
      }
      key_focus_back.ms.push_back(ms_since(start));
      if (active() != front.window) ++focus_lost;
    }
    {
      auto start = Clock::now();
      auto visit = std::make_unique<platform::x11::FocusVisit>(session, target.window);
      visit_in.ms.push_back(ms_since(start));
      visit_out.ms.push_back(timed([&] { visit.reset(); }));
    }
    xdo_key.ms.push_back(timed([&] {
      x->run({"xdotool", "key", "--delay", "0", "--window", target_id, "a"});
    }));
    xdo_visit.ms.push_back(timed([&] {
      x->run({"xdotool", "windowactivate", "--sync", target_id, "key", "--delay", "0", "a",
              "windowactivate", "--sync", front_id});
    }));

    {
      // A left press carries its point in the window, a release a global one.
      const platform::Point home{20, 700}, in_window{20, 20};
      const platform::Point global{area[0] + in_window.x, area[1] + in_window.y};
      events.cg_warp_mouse_cursor_position(home);
      const auto start = Clock::now();
      events.cg_event_post_to_pid(target.pid, click(et::kLeftMouseDown, in_window));
      events.cg_event_post_to_pid(target.pid, click(et::kLeftMouseUp, global));
      click_call.ms.push_back(ms_since(start));
      const auto deadline = start + std::chrono::seconds(2);
      while ((active() != front.window || events.ns_event_mouse_location().x != home.x) &&
             Clock::now() < deadline) {
      }
      click_back.ms.push_back(ms_since(start));
      // The visit's thread is still ending it (it waits for the focus in its own way).
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    const platform::Point to{300.0 + (i % 2) * 200, 400};
    auto move = *events.cg_event_create_mouse_event(nullptr, et::kMouseMoved, to, 0);
    move_call.ms.push_back(timed([&] { events.cg_event_post(platform::TapLocation::HID, move); }));
    const platform::Point back{to.x + 50, to.y};
    auto move_back = *events.cg_event_create_mouse_event(nullptr, et::kMouseMoved, back, 0);
    move_applied.ms.push_back(timed([&] {
      events.cg_event_post(platform::TapLocation::HID, move_back);
      while (events.ns_event_mouse_location().x != back.x) {
      }
    }));
    xdo_move.ms.push_back(timed([&] {
      x->run({"xdotool", "mousemove", std::to_string(200 + i % 2), "200"});
    }));

    // The chains are slow: a quarter of the rounds.
    if (i % 4 == 0) {
      xdo_key_chain.ms.push_back(
          timed([&] {
            x->run(repeat({"key", "--delay", "0", "--window", target_id, "a"}));
          }) /
          kChain);
      xdo_visit_chain.ms.push_back(
          timed([&] {
            x->run(repeat({"windowactivate", "--sync", target_id, "key", "--delay", "0", "a",
                           "windowactivate", "--sync", front_id}));
          }) /
          kChain);
      xdo_move_chain.ms.push_back(
          timed([&] {
            x->run(repeat({"mousemove", "210", "210", "mousemove", "220", "220"}));
          }) /
          (2 * kChain));
    }
  }

  std::printf("medians of %d rounds (chains: %zu)\n", rounds, xdo_key_chain.ms.size());
  std::printf("one keystroke to a background window\n");
  print({key_call, key_focus_back, visit_in, visit_out, xdo_key, xdo_key_chain, xdo_visit,
         xdo_visit_chain});
  std::printf("one click given to a background window\n");
  print({click_call, click_back});
  std::printf("one global move\n");
  print({move_call, move_applied, xdo_move, xdo_move_chain});
  const double ours = median(key_call.ms);
  std::printf(
      "keystroke: %.3f ms (goal < 20 ms: %s); xdotool / this backend: key --window %.2fx, "
      "the same focus visit %.2fx (in one process: %.2fx, %.2fx); focus not back after "
      "%d of %d\n",
      ours, ours < 20 ? "met" : "NOT met", median(xdo_key.ms) / ours, median(xdo_visit.ms) / ours,
      median(xdo_key_chain.ms) / ours, median(xdo_visit_chain.ms) / ours, focus_lost, rounds);
  std::printf("move: xdotool / this backend %.1fx (until applied %.1fx)\n",
              median(xdo_move.ms) / median(move_call.ms),
              median(xdo_move.ms) / median(move_applied.ms));
  return 0;
}
