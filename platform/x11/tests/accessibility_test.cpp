// Accessibility writes as X geometry, and the notifications between two views of an application.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/x11/accessibility.h"
#include "platform/x11/ax_observers.h"
#include "platform/x11/window_control.h"

namespace platform::x11 {
namespace {

// x_position rounds to the nearest whole value (−3.6 gives −4) and clamps to the int16 range.
// x_size rounds 300.5 up to 301 and clamps to 1 through 32767. A NaN or infinite coordinate gives
// no value.
TEST(AccessibilityGeometryTest, PointsAndSizesBecomeWholeX11Values) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(x_position({10.4, -3.6}), (XPosition{10, -4}));
  EXPECT_EQ(x_position({1e9, -1e9}), (XPosition{32767, -32768}));
  EXPECT_EQ(x_size({300.5, 200.2}), (XSize{301, 200}));
  // A size of nothing or less is the smallest window; a huge one the largest X carries.
  EXPECT_EQ(x_size({0, -50}), (XSize{1, 1}));
  EXPECT_EQ(x_size({1e12, 40}), (XSize{32767, 40}));
  for (double bad : {kNaN, kInf, -kInf}) {
    EXPECT_FALSE(x_position({bad, 0}));
    EXPECT_FALSE(x_position({0, bad}));
    EXPECT_FALSE(x_size({bad, 10}));
    EXPECT_FALSE(x_size({10, bad}));
  }
}

// Each case gives an application's focused window and its window list before and after. When there
// are notices, creations and destructions come first, then the focus change and the main change
// for the newly focused window. A focus of 0 means no window, so no focus notices are made.
TEST(AccessibilityNoticesTest, DifferencesBecomeNotifications) {
  constexpr Pid kPid = 4242;
  // The element for window `id` in the test's process.
  auto at = [](WindowId id) { return AxElement{kPid, window_node(id)}; };
  struct Case {
    const char* what;
    ObservedApplication before, after;
    std::vector<AxNotice> expected;
  };
  const Case cases[] = {
      {"nothing changed", {7, {5, 7}}, {7, {5, 7}}, {}},
      {"the focus moved to another window",
       {7, {5, 7}},
       {5, {5, 7}},
       {{at(5), ax::kFocusedWindowChangedNotification},
        {at(5), ax::kMainWindowChangedNotification}}},
      {"a window opened and took the focus",
       {7, {5, 7}},
       {9, {5, 7, 9}},
       {{at(9), ax::kWindowCreatedNotification},
        {at(9), ax::kFocusedWindowChangedNotification},
        {at(9), ax::kMainWindowChangedNotification}}},
      {"the focused window closed, another one is focused",
       {7, {5, 7}},
       {5, {5}},
       {{at(7), ax::kUIElementDestroyedNotification},
        {at(5), ax::kFocusedWindowChangedNotification},
        {at(5), ax::kMainWindowChangedNotification}}},
      {"the last window closed: no window to focus",
       {7, {7}},
       {0, {}},
       {{at(7), ax::kUIElementDestroyedNotification}}},
  };
  // The case's `what` names any case that fails.
  for (const Case& c : cases)
    EXPECT_EQ(notices_between(kPid, c.before, c.after), c.expected) << c.what;
}

}  // namespace
}  // namespace platform::x11
