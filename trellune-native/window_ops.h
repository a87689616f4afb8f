// Moving and minimising another application's window through its accessibility element, and
// moving it between spaces through the window server.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace trellune_native {

// The window's owner through the window server's connection calls; -1 when either fails.
platform::Pid windowOwnerPid(platform::WindowId wid);

void minimizeWindow(platform::WindowId wid);

// Resizes (unless w or h is -1), moves, and, unless spaceId is -1, puts the window on spaceId
// alone.
void moveWindowAccessibilityAPI(platform::WindowId wid, int32_t x, int32_t y, int32_t w, int32_t h,
                                int32_t spaceId);

}  // namespace trellune_native
