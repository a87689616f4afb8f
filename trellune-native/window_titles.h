// Titles that other parts of the application give their windows to tell the remote-control code
// about them: the share box's state, the container of a fullscreen group.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace trellune_native {

// kCGWindowName from the window's description; nothing for an unknown window or one without a
// name.
std::optional<std::string> getWindowTitle(platform::WindowId wid);

// 0: not a share box; 1: a playing share box; 2: a paused one. The state-and-display query adds
// 3 for a point on the share box's caption bar.
enum ShareBoxState : int {
  kNoShareBox = 0,
  kShareBoxPlaying = 1,
  kShareBoxPaused = 2,
  kShareBoxCaption = 3
};

ShareBoxState shareBoxStateForTitle(std::string_view title);
ShareBoxState getShareBoxWindowState(platform::WindowId wid);

}  // namespace trellune_native
