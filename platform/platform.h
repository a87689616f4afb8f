// The platform interface: every call the system makes to the operating system, grouped in
// facades. Nothing else in the tree talks to a windowing system or knows which backend answers.
//
// Backends: the simulated desktop (platform/sim, in process or served to several processes)
// and a real X11 desktop (platform/x11). The backend is chosen once per process, at first use
// of current():
//   1. TRELLUNE_DESKTOP=x11 or x11:<display>  the X display named (else DISPLAY);
//      TRELLUNE_DESKTOP=/path/to/socket   a client of a desktop-sim server (shared desktop);
//   2. TRELLUNE_DESKTOP_SCENE=/path.json  an in-process desktop loaded from a scene file;
//   3. neither                            the in-process default desktop: one 1440 x 900
//                                         display with a 25-point menu bar, no windows.
// Tests may install a backend of their own (ScopedPlatform), for example a simulated desktop
// built in code.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/appkit.h"
#include "platform/events.h"
#include "platform/pasteboard.h"
#include "platform/run_loop.h"
#include "platform/system.h"
#include "platform/window_server.h"
#include "platform/workspace.h"
#include "trellune-shared/result.h"

namespace platform {

class Platform {
 public:
  virtual ~Platform() = default;

  virtual WindowServer& window_server() = 0;
  virtual Accessibility& accessibility() = 0;
  virtual Events& events() = 0;
  virtual AppKit& appkit() = 0;
  virtual Workspace& workspace() = 0;
  virtual Pasteboard& pasteboard() = 0;
  virtual System& system() = 0;
  RunLoops& run_loops() { return run_loops_; }

  // "sim" for the in-process simulated desktop, "client" for a desktop-sim client, "x11" for
  // an X display.
  virtual std::string_view backend_name() const = 0;

 private:
  RunLoops run_loops_;
};

// The process's platform, selected at first use as described above. A selection failure throws
// SelectionError (platform/selection_error.h) and installs nothing, so a later call tries again.
// Losing the platform once it is in use (the desktop-sim server going away) ends the process, as
// losing the window server would.
Platform& current();

// The selection without installing anything: what current() would choose from the environment.
trellune_shared::Result<std::shared_ptr<Platform>> select_from_environment();

// Installs `platform` as the process's platform and answers the one it replaces (possibly
// null). Meant for tests and tools; install before other threads use the platform.
std::shared_ptr<Platform> install(std::shared_ptr<Platform> platform);

// Installs a platform for the life of a scope, then puts the previous one back.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(std::shared_ptr<Platform> platform)
      : previous_(install(std::move(platform))) {}
  ~ScopedPlatform() { install(std::move(previous_)); }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  std::shared_ptr<Platform> previous_;
};

// Shorthands for current().<facade>().
inline WindowServer& window_server() {
  return current().window_server();
}
inline Accessibility& accessibility() {
  return current().accessibility();
}
inline Events& events() {
  return current().events();
}
inline AppKit& appkit() {
  return current().appkit();
}
inline Workspace& workspace() {
  return current().workspace();
}
inline Pasteboard& pasteboard() {
  return current().pasteboard();
}
inline System& system() {
  return current().system();
}
inline RunLoops& run_loops() {
  return current().run_loops();
}

}  // namespace platform
