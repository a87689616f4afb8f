// Screenshots of an X display: the root window's pixels as they show (through MIT-SHM when the
// server offers it), with the pointer drawn from XFixes' cursor image, and as PNG. What
// `desktop-sim screenshot` gives on the simulator, for tests and the demo on a real desktop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/appkit.h"
#include "platform/x11/connection.h"
#include "trellune-shared/result.h"

namespace platform::x11 {

// The whole screen, opaque, with the pointer drawn over it when `with_pointer`.
trellune_shared::Result<PixelBuffer> capture_screen(const Connection& connection,
                                                    bool with_pointer = true);

// 8-bit RGB PNG of opaque pixels.
trellune_shared::Result<std::vector<uint8_t>> encode_png(const PixelBuffer& pixels);

// The PNG screenshot of `display` (":1"; empty: $DISPLAY), on a connection of its own.
trellune_shared::Result<std::vector<uint8_t>> screenshot_png(const std::string& display);

}  // namespace platform::x11
