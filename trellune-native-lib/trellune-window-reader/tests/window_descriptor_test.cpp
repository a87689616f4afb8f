/*
 * Tests WindowDescriptor's typed accessors and title order, its handling of a missing window and
 * of window numbers, and the window_utils point conversions. A simulated desktop holds one
 * application (pid 200, "Notes") with three windows: 10 has both a private title and a list name,
 * 11 only a list name, and 12 has keys of the wrong type.
 */
#include <gtest/gtest.h>

#include "osx-ffi/tests/sim_support.h"
#include "trellune-window-reader/window_descriptor.h"
#include "trellune-window-reader/window_utils.h"

namespace trellune_window_reader {
namespace {

using geometry::ScreenBounds;
using platform::Rect;
using test_support::application;
using test_support::SimDesktop;
using test_support::window;

constexpr std::string_view kTarget = "trellune_window_reader::window_descriptor";

platform::sim::DesktopSpec desktop() {
  auto spec = platform::sim::default_desktop_spec();
  spec.applications = {application(200, "Notes")};
  // Window 10's origin (100, 50) is what the point-conversion test adds and subtracts.
  auto both = window(10, 200, Rect::make(100, 50, 400, 300));
  both.name = "Name from the list";
  both.properties["kCGSWindowTitle"] = "Private title";
  auto list_only = window(11, 200, Rect::make(0, 25, 10, 10));
  list_only.name = "Name from the list";
  list_only.properties["kCGSWindowTitle"] = "";
  auto bare = window(12, 200, Rect::make(0, 25, 10, 10));
  bare.level = 3;
  // Keys recorded with the wrong types, or missing.
  bare.description["kCGWindowOwnerName"] = platform::Value();
  bare.description["kCGWindowOwnerPID"] = "200";
  bare.description["kCGWindowBounds"] = "0 0 10 10";
  spec.windows = {both, list_only, bare};
  return spec;
}

TEST(WindowDescriptor, TypedAccessorsAndTitleOrder) {
  SimDesktop sim(desktop());
  auto both = WindowDescriptor::for_window_id(10);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->id(), 10u);
  EXPECT_EQ(both->pid(), 200);
  EXPECT_EQ(both->layer(), 0);
  EXPECT_EQ(both->owner(), "Notes");
  EXPECT_EQ(both->bounds(), ScreenBounds::make(100, 50, 400, 300));
  EXPECT_EQ(*both->title(), "Private title");  // the private property comes first
  EXPECT_EQ(*WindowDescriptor::for_window_id(11)->title(), "Name from the list");

  auto bare = WindowDescriptor::for_window_id(12);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->pid(), 0);
  EXPECT_EQ(bare->layer(), 3);
  EXPECT_EQ(bare->owner(), "");
  EXPECT_EQ(bare->bounds(), ScreenBounds{});
  // With neither a private title nor a list name, the title is empty rather than an error.
  EXPECT_EQ(*bare->title(), "");
}

TEST(WindowDescriptor, MissingWindowIsLoggedAndGivesNothing) {
  SimDesktop sim(desktop());
  test_support::LogRecorder log;
  EXPECT_FALSE(WindowDescriptor::for_window_id(77));
  ASSERT_EQ(log.messages(kTarget),
            std::vector<std::string>{
                "DEBUG: descriptions.get(0) returned None for window id: 77 (array length: 0)"});
  EXPECT_EQ(log.events[0].metadata.level, trellune_shared::log::Level::Warn);
}

TEST(WindowDescriptor, ListKeepsNumberedDescriptionsAndRejectsNumbersBeyond32Bits) {
  using platform::Dictionary;
  std::vector<Dictionary> descriptions = {
      {{"kCGWindowNumber", 5}},
      {{"kCGWindowName", "no number"}},
      {{"kCGWindowNumber", "6"}},
      {{"kCGWindowNumber", 4294967295.0}},
  };
  auto list = WindowDescriptor::list(descriptions);
  ASSERT_TRUE(list);
  // The entry without a number and the one whose number is the string "6" are dropped silently;
  // 4294967295.0, a floating-point UINT32_MAX, is kept.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id(), 5u);
  EXPECT_EQ((*list)[1].id(), 4294967295u);

  // One past UINT32_MAX fails the whole list, not only that entry.
  descriptions.push_back({{"kCGWindowNumber", int64_t{4294967296}}});
  auto too_big = WindowDescriptor::list(descriptions);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error_message(), "window number 4294967296 does not fit in 32 bits");
}

TEST(WindowUtils, PointConversionsThroughTheWindowsOrigin) {
  SimDesktop sim(desktop());
  using window_utils::local_point_from;
  using window_utils::screen_point_from;
  // The simulated main display is 900 points tall, so y 0 and 900 trade places.
  EXPECT_EQ(window_utils::flip_point(10, 0), (platform::Point{10, 900}));
  EXPECT_EQ(window_utils::flip_point(10, 900), (platform::Point{10, 0}));
  // Screen (130, 70) minus the origin (100, 50) is local (30, 20); a local point comes back
  // unchanged, and adding the origin gives the screen point.
  EXPECT_EQ(local_point_from(10, geometry::Point::screen(130, 70)), (platform::Point{30, 20}));
  EXPECT_EQ(local_point_from(10, geometry::Point::local(30, 20)), (platform::Point{30, 20}));
  EXPECT_EQ(screen_point_from(10, geometry::Point::local(30, 20)), (platform::Point{130, 70}));
  EXPECT_EQ(local_point_from(77, geometry::Point::screen(1, 1)), std::nullopt);
  EXPECT_EQ(screen_point_from(77, geometry::Point::local(1, 1)), std::nullopt);
}

}  // namespace
}  // namespace trellune_window_reader
