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

// The same for a window number held as a signed 32-bit value (the window poll's ids): the bits
// name the same window. -1 also for a space id that a signed 32-bit value cannot hold.
int32_t spaceIdForWindowId(int32_t wid);

// Whether the window is on a space that is shown.
bool winIsOnVisibleSpace(platform::WindowId wid);

// The screen's frame and visible frame (AppKit's bottom-left-origin points).
struct ScreenFrames {
  platform::Rect screen;
  platform::Rect visible;
};
std::optional<ScreenFrames> getScreenFrameForDisplay(platform::DisplayId display);

}  // namespace trellune_native
