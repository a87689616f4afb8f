// What an own window shows, made from the pixels the GUI toolkit drew (premultiplied ARGB32).
//
// The window is as large as its frame; pixels drawn at another size (a box drawn at a lower
// resolution) are scaled to it. Where a compositor runs, the window's 32-bit visual shows the
// alpha as drawn, and the window shows the pixels drawn at all (alpha above 0). Where none runs,
// X shows a 32-bit window's colour channels as they are: a transparent pixel would show black
// and a translucent one darkened. There the window shows only the pixels at least half covered
// and shows those opaque in their own colour. Either way the bounding shape follows the pixels
// that show, so clear pixels take no clicks: they reach the window below.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/appkit.h"
#include "platform/x11/regions.h"

namespace platform::x11 {

struct WindowPixels {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> argb;  // what goes into the window's pixmap
  Region shown;                // the pixels that show
};

// Pixels with an alpha below this do not show where no compositor runs.
inline constexpr uint8_t kShownAlpha = 0x80;

WindowPixels window_pixels(const PixelBuffer& drawn, uint32_t width, uint32_t height,
                           bool composited);

}  // namespace platform::x11
