// Spaces and display frames: which space a display shows or a window is on, and where a screen
// lies.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/types.h"

namespace trellune_native {

// The current space of the display; nothing (and a log line) for a display that is not online.
std::optional<platform::SpaceId> getSpaceForDisplay(platform::DisplayId display);

// The window's space when it is on exactly one, else -1.
int64_t spaceIdForWindowId(platform::WindowId wid);

// Whether the window is on a space that is shown.
bool winIsOnVisibleSpace(platform::WindowId wid);

// The screen's frame and visible frame (AppKit's bottom-left-origin points).
struct ScreenFrames {
  platform::Rect screen;
  platform::Rect visible;
};
std::optional<ScreenFrames> getScreenFrameForDisplay(platform::DisplayId display);

}  // namespace trellune_native
