// What every facade of the X11 backend works with: the connection, the connection thread, the
// window table and the displays of one X display. Made by X11Platform::connect; the thread is
// stopped before anything it serves goes.
#pragma once

#include <memory>

#include "platform/x11/connection.h"
#include "platform/x11/displays.h"
#include "platform/x11/event_thread.h"
#include "platform/x11/window_table.h"

namespace platform::x11 {

struct Session {
  explicit Session(std::unique_ptr<Connection> c)
      : connection(std::move(c)),
        events(*connection),
        windows(*connection),
        displays(*connection, windows) {}
  ~Session() { events.stop(); }

  std::unique_ptr<Connection> connection;
  EventThread events;  // before what subscribes to it, which goes first
  WindowTable windows;
  Displays displays;
};

}  // namespace platform::x11
