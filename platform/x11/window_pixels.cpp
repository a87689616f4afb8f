/*
 * Makes the pixels and shape of an own window from the toolkit's drawing. scaled fits the drawing
 * to the window's size; after that, either the alpha is kept and any non-zero alpha shows, or
 * pixels below kShownAlpha are cleared and the rest are made opaque by opaque.
 */
#include "platform/x11/window_pixels.h"

#include <algorithm>

namespace platform::x11 {

namespace {

// The drawn pixels at the window's size, nearest neighbour.
std::vector<uint32_t> scaled(const PixelBuffer& drawn, uint32_t width, uint32_t height) {
  if (drawn.width == width && drawn.height == height) return drawn.argb;
  std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0);
  if (drawn.width == 0 || drawn.height == 0) return out;
  std::vector<uint32_t> columns(width);
  // Each target column takes source column x * drawn.width / width, so drawing 100 wide into 200
  // repeats each column twice; rows work the same way.
  for (uint32_t x = 0; x < width; ++x)
    columns[x] = static_cast<uint32_t>(uint64_t{x} * drawn.width / width);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* row =
        drawn.argb.data() + static_cast<size_t>(uint64_t{y} * drawn.height / height) * drawn.width;
    uint32_t* dst = out.data() + static_cast<size_t>(y) * width;
    for (uint32_t x = 0; x < width; ++x)
      dst[x] = row[columns[x]];
  }
  return out;
}

// A premultiplied pixel made opaque in its own colour.
uint32_t opaque(uint32_t pixel) {
  const uint32_t a = pixel >> 24;
  if (a == 0xFF || a == 0) return pixel | 0xFF000000u;
  auto channel = [&](int shift) {
    // Un-premultiplies with rounding and clamps at 255: alpha 128 with channel 64 gives (64 * 255
    // + 64) / 128 = 128.
    return std::min<uint32_t>(255, (((pixel >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

}  // namespace

WindowPixels window_pixels(const PixelBuffer& drawn, uint32_t width, uint32_t height,
                           bool composited) {
  WindowPixels out;
  out.width = width;
  out.height = height;
  out.argb = scaled(drawn, width, height);
  if (composited) {
    out.shown = opaque_region(out.argb.data(), width, height, 1);
    return out;
  }
  out.shown = opaque_region(out.argb.data(), width, height, kShownAlpha);
  for (uint32_t& pixel : out.argb)
    pixel = (pixel >> 24) >= kShownAlpha ? opaque(pixel) : 0;
  return out;
}

}  // namespace platform::x11
