// Another client on an X desktop, for benchmarks and tests that watch what a program does to
// the root's children: it hears their ConfigureNotify events, finds frames and names, and moves
// the pointer and presses buttons as real input would (XTest).
//
//   trellune_testing::X11Probe probe(x->display());
//   probe.move_pointer(400, 300);
//   while (auto c = probe.next_configure()) { ... }
#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <string>

namespace trellune_testing {

class X11Probe {
 public:
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
  };

  explicit X11Probe(const std::string& display);
  ~X11Probe();
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;

  // The root child that holds `window` (its window manager's frame).
  xcb_window_t frame_of(xcb_window_t window);
  // The window's area in root coordinates (without its border).
  Area area(xcb_window_t window);
  // The root child whose WM_NAME is `name`, if any.
  std::optional<xcb_window_t> named(const std::string& name);

  // Raises a root child to the top, as a window manager does.
  void raise(xcb_window_t window);
  // Asks for a client window to move to (x, y), as a program moving itself does.
  void move_window(xcb_window_t window, int x, int y);
  void move_pointer(int x, int y);
  void button(bool down);  // the left button

  // The next ConfigureNotify of a root child already received, if any.
  std::optional<xcb_configure_notify_event_t> next_configure();
  // Drops every event received so far.
  void drain();

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
};

}  // namespace trellune_testing
