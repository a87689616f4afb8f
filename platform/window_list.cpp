/*
 * Applies the window-list option bits to a front-to-back list of entries and returns the chosen
 * ids in list order. Above and below pick on-screen windows by their position relative to the
 * reference window. Including alone, without on-screen-only and with a non-null reference, returns
 * just the reference window. Otherwise each window is tested on its own. The desktop-elements
 * filter applies in every branch.
 */
#include "platform/window_list.h"

#include <algorithm>

namespace platform {

std::vector<WindowId> select_window_list(uint32_t options, WindowId relative_to,
                                         const std::vector<WindowListEntry>& windows) {
  namespace o = window_list_option;
  auto relative = std::find_if(windows.begin(), windows.end(),
                               [&](const WindowListEntry& w) { return w.id == relative_to; });
  const bool above = options & o::kOnScreenAboveWindow;
  const bool below = options & o::kOnScreenBelowWindow;
  const bool including = options & o::kIncludingWindow;
  std::vector<WindowId> out;
  auto keep = [&](const WindowListEntry& w) {
    return !(options & o::kExcludeDesktopElements) || w.level > window_level::kDesktopIcon;
  };
  if (above || below) {
    if (relative == windows.end()) return out;  // nothing is above or below a missing window
    for (auto it = windows.begin(); it != windows.end(); ++it) {
      bool is_relative = it == relative;
      // Vector position is the stacking order, so an iterator before relative means a window in
      // front of it.
      bool in_range = (above && it < relative) || (below && it > relative);
      if ((is_relative ? including : (in_range && it->on_screen)) && keep(*it))
        out.push_back(it->id);
    }
    return out;
  }
  // With a null reference window this branch is skipped, and the full list is produced.
  if (including && relative_to != kCGNullWindowID && !(options & o::kOnScreenOnly)) {
    if (relative != windows.end() && keep(*relative)) out.push_back(relative->id);
    return out;
  }
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    // With on-screen-only and including together, the reference window is kept even when it is off
    // screen.
    bool wanted = !(options & o::kOnScreenOnly) || it->on_screen || (including && it == relative);
    if (wanted && keep(*it)) out.push_back(it->id);
  }
  return out;
}

}  // namespace platform
