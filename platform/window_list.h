// The CGWindowListOption rules of the window server, shared by the backends: which windows of a
// front-to-back list a window list answers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace platform {

struct WindowListEntry {
  WindowId id = 0;
  WindowLevel level = 0;
  bool on_screen = false;
};

// `windows` front to back. On-screen-only lists leave out windows not on screen; lists above or
// below a window hold on-screen windows in front of or behind it (nothing when it does not
// exist), with the window itself when including it is asked; including alone lists that one
// window; desktop elements (levels at or below the desktop-icon level) go when asked.
std::vector<WindowId> select_window_list(uint32_t options, WindowId relative_to,
                                         const std::vector<WindowListEntry>& windows);

}  // namespace platform
