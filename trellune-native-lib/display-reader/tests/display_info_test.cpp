/*
 * Tests how screens become displays: screen_id reads NSScreenNumber, and displays_from_screens
 * flips bottom-left frames into top-left global points against the primary screen's height.
 * Screens are built in memory, so no desktop or main thread is involved.
 */
#include <gtest/gtest.h>

#include "display-reader/display_info.h"

namespace display_reader {
namespace {

using geometry::ScreenBounds;
using platform::NsScreen;
using platform::Rect;

// Builds a screen with only a frame, a visible frame and NSScreenNumber, which may hold any Value
// kind so non-numbers can be tried.
NsScreen screen(platform::Value number, Rect frame, Rect visible) {
  NsScreen s;
  s.frame = frame;
  s.visible_frame = visible;
  s.device_description["NSScreenNumber"] = std::move(number);
  return s;
}

TEST(ScreenId, ReadsOnlyNumbers) {
  EXPECT_EQ(screen_id(screen(7, {}, {})), 7u);
  EXPECT_EQ(screen_id(screen(69734662.0, {}, {})), 69734662u);
  EXPECT_EQ(screen_id(screen(int64_t{0x100000005}, {}, {})), 5u);  // low 32 bits
  EXPECT_EQ(screen_id(screen("7", {}, {})), std::nullopt);
  EXPECT_EQ(screen_id(screen(true, {}, {})), std::nullopt);
  EXPECT_EQ(screen_id(NsScreen{}), std::nullopt);
}

TEST(DisplaysFromScreens, SingleDisplayHasOriginBoundsAndMenuBarOffsetWorkArea) {
  // Bottom-left frames: the menu bar takes the top 25 points, a 70-point Dock the bottom.
  auto displays =
      displays_from_screens({screen(1, Rect::make(0, 0, 1440, 900), Rect::make(0, 70, 1440, 805))});
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].id, 1u);
  EXPECT_TRUE(displays[0].is_primary);
  EXPECT_EQ(displays[0].bounds, ScreenBounds::make(0, 0, 1440, 900));
  // The visible top is 70 + 805 = 875, which is 25 below the frame's 900, so the work area starts
  // at y 25.
  EXPECT_EQ(displays[0].work_bounds, ScreenBounds::make(0, 25, 1440, 805));
  EXPECT_EQ(displays[0].dpi, 1.0);
}

TEST(DisplaysFromScreens, SecondaryDisplaysAreFlippedAgainstThePrimaryHeight) {
  auto displays = displays_from_screens({
      screen(1, Rect::make(0, 0, 1440, 900), Rect::make(0, 0, 1440, 875)),
      // Placed above the primary display: its bottom-left y is the primary's height.
      screen(2, Rect::make(-200, 900, 1920, 1080), Rect::make(-200, 900, 1920, 1055)),
      // To the right, bottoms aligned.
      screen(3, Rect::make(1440, 0, 1280, 1024), Rect::make(1440, 0, 1280, 1024)),
  });
  ASSERT_EQ(displays.size(), 3u);
  // 900 - (900 + 1080) = -1080: the display sits wholly above the primary.
  EXPECT_EQ(displays[1].bounds, ScreenBounds::make(-200, -1080, 1920, 1080));
  EXPECT_EQ(displays[1].work_bounds, ScreenBounds::make(-200, -1055, 1920, 1055));
  EXPECT_FALSE(displays[1].is_primary);
  // 900 - (0 + 1024) = -124: taller than the primary, so it reaches 124 points above it.
  EXPECT_EQ(displays[2].bounds, ScreenBounds::make(1440, -124, 1280, 1024));
}

TEST(DisplaysFromScreens, ScreensWithoutNumbersAreSkippedAndNoPrimaryNumberGivesNothing) {
  EXPECT_TRUE(displays_from_screens({}).empty());
  // The first screen is the primary; without its number nothing is returned, even though screen 2
  // is valid.
  EXPECT_TRUE(displays_from_screens({NsScreen{}, screen(2, Rect::make(0, 0, 10, 10), {})}).empty());
  auto displays = displays_from_screens({screen(1, Rect::make(0, 0, 1440, 900), {}), NsScreen{},
                                         screen(3, Rect::make(1440, 0, 800, 600), {})});
  ASSERT_EQ(displays.size(), 2u);
  // The unnumbered middle screen is dropped, so screen 3 is at index 1.
  EXPECT_EQ(displays[1].id, 3u);
}

}  // namespace
}  // namespace display_reader
