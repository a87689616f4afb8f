// The pixel regions and the shown pixels of the backend's own windows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/x11/regions.h"
#include "platform/x11/window_pixels.h"

namespace platform::x11 {
namespace {

bool covers(const Region& region, int32_t x, int32_t y) {
  for (const auto& r : region)
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  return false;
}

// The region as rows of '#' and '.', for comparing small shapes at a glance.
std::string picture(const Region& region, int32_t width, int32_t height) {
  std::string out;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x)
      out += covers(region, x, y) ? '#' : '.';
    out += '\n';
  }
  return out;
}

TEST(RegionsTest, RoundedRectangleCutsEachCornerAlike) {
  EXPECT_EQ(picture(rounded_rectangle(8, 6, 3), 8, 6),
            ".######.\n"
            "########\n"
            "########\n"
            "########\n"
            "########\n"
            ".######.\n");
  // A radius past half the shorter side is half of it: a 10 x 4 pill, not a negative shape.
  EXPECT_EQ(picture(rounded_rectangle(10, 4, 50), 10, 4),
            picture(rounded_rectangle(10, 4, 2), 10, 4));
  EXPECT_EQ(area(rounded_rectangle(10, 4, 0)), 40u);
  EXPECT_EQ(area(rounded_rectangle(10, 4, std::nan(""))), 40u);
  EXPECT_TRUE(rounded_rectangle(0, 4, 2).empty());
}

TEST(RegionsTest, OpaqueRegionMergesEqualRowsAndLeavesHoles) {
  // A 6 x 4 image: a frame two rows high over two rows with a hole in the middle.
  const uint32_t X = 0xFF000000, h = 0x7F000000, _ = 0;
  const std::vector<uint32_t> image = {
      X, X, X, X, X, X,  //
      X, X, X, X, X, X,  //
      X, X, _, h, X, X,  //
      X, X, _, _, X, X,  //
  };
  const Region region = opaque_region(image.data(), 6, 4, kShownAlpha);
  EXPECT_EQ(picture(region, 6, 4),
            "######\n"
            "######\n"
            "##..##\n"
            "##..##\n");
  EXPECT_EQ(region.size(), 3u) << "equal rows are one rectangle";
  EXPECT_EQ(area(region), 20u);
}

TEST(RegionsTest, PixelsOfRectanglesTouchedWithinTheWindow) {
  const Region region = pixels_of({Rect::make(1.5, 0.2, 2, 1),          // x 1..3, y 0..1
                                   Rect::make(-5, -5, 7, 7),            // clipped to the window
                                   Rect::make(2, 2, 0, 5),              // empty
                                   Rect::make(std::nan(""), 0, 1, 1)},  // not finite
                                  6, 4);
  EXPECT_EQ(picture(region, 6, 4),
            "####..\n"
            "####..\n"
            "......\n"
            "......\n");
  EXPECT_EQ(picture(intersect(region, rounded_rectangle(6, 4, 2)), 6, 4),
            ".###..\n"
            "####..\n"
            "......\n"
            "......\n");
}

TEST(WindowPixelsTest, HalfCoveredPixelsShowOpaqueWithoutACompositorAndClearOnesNeverShow) {
  // Premultiplied: a 50% red (0x80 alpha, 0x80 red), a 25% one, a clear one.
  PixelBuffer drawn{3, 1, {0x80800000, 0x40400000, 0x00000000}};
  const WindowPixels plain = window_pixels(drawn, 3, 1, false);
  EXPECT_EQ(plain.argb, (std::vector<uint32_t>{0xFFFF0000, 0, 0}));
  EXPECT_EQ(picture(plain.shown, 3, 1), "#..\n");
  // A compositor shows the alpha as drawn, every pixel drawn at all; the clear one not.
  const WindowPixels composited = window_pixels(drawn, 3, 1, true);
  EXPECT_EQ(composited.argb, drawn.argb);
  EXPECT_EQ(picture(composited.shown, 3, 1), "##.\n");
}

TEST(WindowPixelsTest, PixelsDrawnAtAnotherSizeFillTheWindow) {
  // Drawn at half the window's resolution: each pixel covers two by two.
  PixelBuffer drawn{2, 1, {0xFF0000FF, 0xFF00FF00}};
  const WindowPixels shown = window_pixels(drawn, 4, 2, true);
  EXPECT_EQ(shown.argb, (std::vector<uint32_t>{0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00,
                                               0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00}));
  EXPECT_EQ(window_pixels(PixelBuffer{0, 0, {}}, 2, 2, true).argb, std::vector<uint32_t>(4, 0));
}

}  // namespace
}  // namespace platform::x11
