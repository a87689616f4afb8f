// Applications as X shows them: the processes that own the window manager's client windows,
// named after their windows' WM_CLASS, read from /proc where the window list says nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/x11/window_table.h"

namespace platform::x11 {

struct Application {
  Pid pid = 0;
  std::string name;               // the WM_CLASS class of its front window, else the process name
  std::string bundle_identifier;  // the WM_CLASS instance of its front window
  bool regular = false;           // it has a window a taskbar shows (normal or dialog, not skipped)
  bool active = false;            // it owns _NET_ACTIVE_WINDOW
  bool hidden = false;            // every window of it is minimised
  std::vector<WindowId> windows;  // its client windows, front to back
  // The window AppKit would call main: the active window when it is the application's, else
  // its front window that is on screen, else its front window.
  WindowId main_window = 0;
};

// One per process owning client windows, in launch order.
std::vector<Application> applications(const TableSnapshot& snapshot);
std::optional<Application> application(const TableSnapshot& snapshot, Pid pid);

// What /proc says of a process of this machine.
bool process_exists(Pid pid);
std::string process_name(Pid pid);  // the command name (/proc/<pid>/comm), empty when gone

}  // namespace platform::x11
