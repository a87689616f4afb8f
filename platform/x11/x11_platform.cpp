#include "platform/x11/x11_platform.h"

#include "platform/x11/accessibility.h"
#include "platform/x11/appkit.h"
#include "platform/x11/events.h"
#include "platform/x11/pasteboard.h"
#include "platform/x11/system.h"
#include "platform/x11/window_server.h"
#include "platform/x11/workspace.h"

namespace platform::x11 {

trellune_shared::Result<std::shared_ptr<X11Platform>> X11Platform::connect(
    const std::string& display) {
  auto connection = Connection::open(display);
  if (!connection) return connection.error();
  auto session = std::make_unique<Session>(std::move(*connection));
  session->windows.load();
  // The table subscribes first: whatever subscribes later sees it current.
  session->windows.attach(session->events);
  session->displays.attach(session->events);
  std::shared_ptr<X11Platform> platform(new X11Platform(std::move(session)));
  // Started once the facades have asked what they need: their replies reach this thread
  // directly, not through the connection thread's reads.
  platform->session_->events.start();
  return platform;
}

X11Platform::X11Platform(std::unique_ptr<Session> session)
    : session_(std::move(session)),
      window_server_(std::make_unique<X11WindowServer>(*session_)),
      accessibility_(std::make_unique<X11Accessibility>(*session_)),
      events_(std::make_unique<X11Events>(*session_)),
      appkit_(std::make_unique<X11AppKit>(*session_)),
      workspace_(std::make_unique<X11Workspace>(*session_)),
      pasteboard_(std::make_unique<X11Pasteboard>(*session_)),
      system_(std::make_unique<X11System>()) {}

// The connection thread stops before the facades it may serve go.
X11Platform::~X11Platform() {
  session_->events.stop();
}

WindowServer& X11Platform::window_server() {
  return *window_server_;
}
Accessibility& X11Platform::accessibility() {
  return *accessibility_;
}
Events& X11Platform::events() {
  return *events_;
}
AppKit& X11Platform::appkit() {
  return *appkit_;
}
Workspace& X11Platform::workspace() {
  return *workspace_;
}
Pasteboard& X11Platform::pasteboard() {
  return *pasteboard_;
}
System& X11Platform::system() {
  return *system_;
}

}  // namespace platform::x11
