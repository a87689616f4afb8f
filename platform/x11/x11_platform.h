// The X11 backend: every facade answered from one X display through XCB. Selected with
// TRELLUNE_DESKTOP=x11 (the display in DISPLAY) or TRELLUNE_DESKTOP=x11:<display>.
//
// connect() opens the display, reads the window table and the displays (each round of requests
// pipelined) and starts the connection thread that keeps them current. README.md says what each
// platform call maps to.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/x11/session.h"
#include "trellune-shared/result.h"

namespace platform::x11 {

class X11WindowServer;
class X11Accessibility;
class X11Events;
class X11AppKit;
class X11Workspace;
class X11Pasteboard;
class X11System;

class X11Platform : public Platform {
 public:
  // `display` as X names it (":1"); empty: $DISPLAY. The error names the display.
  static trellune_shared::Result<std::shared_ptr<X11Platform>> connect(const std::string& display);
  ~X11Platform() override;

  WindowServer& window_server() override;
  Accessibility& accessibility() override;
  Events& events() override;
  AppKit& appkit() override;
  Workspace& workspace() override;
  Pasteboard& pasteboard() override;
  System& system() override;
  std::string_view backend_name() const override { return "x11"; }

  // The backend's parts, for the facades and for tests.
  Session& session() { return *session_; }

 private:
  explicit X11Platform(std::unique_ptr<Session> session);

  std::unique_ptr<Session> session_;
  std::unique_ptr<X11WindowServer> window_server_;
  std::unique_ptr<X11Accessibility> accessibility_;
  std::unique_ptr<X11Events> events_;
  std::unique_ptr<X11AppKit> appkit_;
  std::unique_ptr<X11Workspace> workspace_;
  std::unique_ptr<X11Pasteboard> pasteboard_;
  std::unique_ptr<X11System> system_;
};

}  // namespace platform::x11
