/*
 * Table-driven checks of the ScreenBounds edge rules (strict overlap, half-open points, closed
 * containment with empty rectangles inside everything), of its debug format, and of Point
 * conversions that look only at bit 0 of the tag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/bounds.h"
#include "geometry/point.h"

namespace geometry {
namespace {

// Every comparison with NaN is false, so a NaN rectangle never intersects and yet counts as empty
// for contains.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ScreenBounds, Intersects) {
  const ScreenBounds a = ScreenBounds::make(0, 0, 100, 100);
  struct Case {
    ScreenBounds other;
    bool expected;
  };
  const Case cases[] = {
      {ScreenBounds::make(50, 50, 100, 100), true},
      {ScreenBounds::make(10, 10, 10, 10), true},      // inside
      {ScreenBounds::make(-10, -10, 200, 200), true},  // around
      {ScreenBounds::make(100, 0, 50, 50), false},     // shares the right edge
      {ScreenBounds::make(0, 100, 50, 50), false},     // shares the bottom edge
      {ScreenBounds::make(-50, 0, 50, 50), false},     // shares the left edge
      {ScreenBounds::make(200, 200, 10, 10), false},
      {ScreenBounds::make(kNaN, 0, 10, 10), false},
      {ScreenBounds::make(0, 0, kNaN, 10), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a.intersects(c.other), c.expected) << fmt::format("{}", c.other);
    // Both directions are checked because overlap must be symmetric; the formatted rectangle names
    // the failing case.
    EXPECT_EQ(c.other.intersects(a), c.expected) << fmt::format("{}", c.other);
  }
}

TEST(ScreenBounds, ContainsPointIsHalfOpen) {
  const ScreenBounds b = ScreenBounds::make(10, 20, 100, 50);
  EXPECT_TRUE(b.contains_point(10, 20));
  // Just inside the far corner: 10 + 100 = 110 and 20 + 50 = 70 are the excluded edges.
  EXPECT_TRUE(b.contains_point(109.999, 69.999));
  EXPECT_FALSE(b.contains_point(110, 30));  // right edge
  EXPECT_FALSE(b.contains_point(50, 70));   // bottom edge
  EXPECT_FALSE(b.contains_point(9.999, 30));
  EXPECT_FALSE(b.contains_point(kNaN, 30));
}

TEST(ScreenBounds, ContainsIsClosedAndEmptyIsInsideEverything) {
  const ScreenBounds display = ScreenBounds::make(0, 0, 1440, 900);
  struct Case {
    ScreenBounds other;
    bool expected;
  };
  const Case cases[] = {
      {ScreenBounds::make(0, 0, 1440, 900), true},  // same rectangle: closed on every side
      {ScreenBounds::make(100, 100, 200, 200), true},
      {ScreenBounds::make(1300, 100, 200, 200), false},
      {ScreenBounds::make(-1, 0, 10, 10), false},
      {ScreenBounds::make(5000, 5000, 0, 10), true},   // width 0
      {ScreenBounds::make(5000, 5000, 10, -3), true},  // negative height
      {ScreenBounds::make(5000, 5000, kNaN, 10), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display.contains(c.other), c.expected) << fmt::format("{}", c.other);
  }
}

TEST(ScreenBounds, DebugFormNamesTheTypeAndField) {
  EXPECT_EQ(fmt::format("{}", ScreenBounds::make(1, -2.5, 3, 4)),
            "ScreenBounds { rect: (1, -2.5, 3, 4) }");
}

TEST(Point, ConversionsDependOnlyOnBitZeroOfTheKind) {
  const platform::Point origin{100, 50};
  const Point screen = Point::screen(130, 70);
  // 130 - 100 = 30 and 70 - 50 = 20.
  EXPECT_EQ(screen.to_local_point(origin), (platform::Point{30, 20}));
  EXPECT_EQ(screen.to_screen_point(origin), (platform::Point{130, 70}));

  const Point local = Point::local(30, 20);
  EXPECT_EQ(local.to_local_point(origin), (platform::Point{30, 20}));
  // A local point ignores the origin when asked for local coordinates.
  EXPECT_EQ(local.to_local_point({-999, 12345}), (platform::Point{30, 20}));
  EXPECT_EQ(local.to_screen_point(origin), (platform::Point{130, 70}));

  const Point odd_tag{0xFFFFFFF1u, 130, 70};  // bit 0 set: a screen point
  EXPECT_EQ(odd_tag.to_local_point(origin), (platform::Point{30, 20}));
  const Point even_tag{0x10u, 30, 20};  // bit 0 clear: a local point
  EXPECT_EQ(even_tag.to_screen_point(origin), (platform::Point{130, 70}));
  EXPECT_EQ(Point::local(1, 2).to_platform(), (platform::Point{1, 2}));
}

}  // namespace
}  // namespace geometry
