// Target finding's pure parts: the fullscreen group's marker title, the candidate search over a
// window list, and the decision on a fullscreen space's menu bar.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fullscreen_data.h"
#include "platform/sim/tests/sim_fixture.h"
#include "target_finding.h"
#include "window_titles.h"

namespace trellune_native {
namespace {

using platform::Rect;
using platform::WindowId;

struct TitleCase {
  std::string title;
  std::optional<Rect> display;  // nothing: no data at all
  std::vector<WindowId> members;
};

TEST(FullscreenComponentTitle, ReadsTheDisplayAndMembersUpToWhatDoesNotContinueThem) {
  const std::vector<TitleCase> cases = {
      {"qvtxfscrgrp:0:0:1440:900:101:102:150", Rect::make(0, 0, 1440, 900), {101, 102, 150}},
      {"qvtxfscrgrp:0:0:1440:900:7", Rect::make(0, 0, 1440, 900), {7}},
      {"qvtxfscrgrp:0:0:1440:900", Rect::make(0, 0, 1440, 900), {}},
      {"qvtxfscrgrp:0:0:1440", Rect::make(0, 0, 1440, 0), {}},
      // The collector writes a fractional display origin as it is.
      {"qvtxfscrgrp:-1440:-900.5:1440:900:7:8:9", Rect::make(-1440, -900.5, 1440, 900), {7, 8, 9}},
      {"qvtxfscrgrp:0:0:10:10:5:6abc:7", Rect::make(0, 0, 10, 10), {5, 6}},
      {"qvtxfscrgrp:0:0:10:10:5:", Rect::make(0, 0, 10, 10), {5}},
      {"qvtxfscrgrp:0:0:10:10:5.5:6", Rect::make(0, 0, 10, 10), {5}},
      {"qvtxfscrgrp:0:0:10:10:4294967295", Rect::make(0, 0, 10, 10), {4294967295u}},
      {"qvtxfscrgrp:0:0:10:10:4294967296", std::nullopt, {}},
      {"qvtxfscrgrp:0:0:10:10:-5", std::nullopt, {}},
      {"qvtxfscrgrp:0:0:10:10:99999999999999999999", std::nullopt, {}},
      {"qvtxfscrgrp:1e400:0:10:10:5", Rect::make(1, 0, 0, 0), {}},
      {"qvtxfscrgrp:", std::nullopt, {}},
      {"qvtxfscrgrp:-:1", std::nullopt, {}},
      {"Qvtxfscrgrp:0:0:10:10:5", std::nullopt, {}},
      {"x qvtxfscrgrp:0:0:10:10:5", std::nullopt, {}},
      {"", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto data = parseFullscreenComponentTitle(c.title);
    ASSERT_EQ(data.has_value(), c.display.has_value());
    if (!data) continue;
    EXPECT_EQ(data->display, *c.display);
    EXPECT_EQ(data->members, c.members);
  }
}

TEST(FullscreenComponentTitle, NamesTheMainWindowOnlyWhenAMenuBarFollowsIt) {
  auto full = *parseFullscreenComponentTitle("qvtxfscrgrp:0:0:1440:900:101:102:150");
  EXPECT_TRUE(full.valid());
  EXPECT_EQ(full.mainWindow(), 101u);
  EXPECT_EQ(full.menuBarWindow(), 150u);
  auto lone = *parseFullscreenComponentTitle("qvtxfscrgrp:0:0:1440:900:7");
  EXPECT_TRUE(lone.valid());
  EXPECT_EQ(lone.mainWindow(), 0u);
  EXPECT_EQ(lone.menuBarWindow(), 7u);
  EXPECT_FALSE(parseFullscreenComponentTitle("qvtxfscrgrp:0:0:1440:900")->valid());
  EXPECT_FALSE(parseFullscreenComponentTitle("qvtxfscrgrp:0:0:0:0:7")->hasDisplaySize());
}

TEST(ShareBoxTitle, StatesFromThePrefix) {
  EXPECT_EQ(shareBoxStateForTitle("Screen region to share:play"), kShareBoxPlaying);
  EXPECT_EQ(shareBoxStateForTitle("Screen region to share:playing"), kShareBoxPlaying);
  EXPECT_EQ(shareBoxStateForTitle("Screen region to share:pause"), kShareBoxPaused);
  EXPECT_EQ(shareBoxStateForTitle("Screen region to share"), kNoShareBox);
  EXPECT_EQ(shareBoxStateForTitle("screen region to share:play"), kNoShareBox);
}

// ---- candidate search ----

constexpr platform::Pid kSelf = 4242;

TrelluneDisplayBounds display1440() {
  TrelluneDisplayBounds d;
  d.displayId = 1;
  d.bounds = {0, 0, 1440, 900};
  d.workArea = {0, 25, 1440, 805};
  return d;
}

CandidateWindow win(WindowId id, const std::string& owner, Rect bounds,
                    const std::string& title = "", platform::Pid pid = 100) {
  return {id, pid, owner, bounds, title, true};
}

const CandidateWindow kMenuBar =
    win(1, "Window Server", Rect::make(0, 0, 1440, 25), "Menubar", 250);
const CandidateWindow kFullWidth = win(10, "Keynote", Rect::make(0, 0, 1440, 900));
const CandidateWindow kNarrow = win(11, "Notes", Rect::make(100, 5, 400, 300));
const CandidateWindow kSheet = win(12, "Keynote", Rect::make(300, 200, 400, 200));

struct SearchCase {
  const char* name;
  std::vector<CandidateWindow> windows;
  platform::Point point;
  bool fullscreen = false;
  std::vector<std::string> blacklist = {};
  WindowId expected = 0;
};

TEST(CandidateSearch, TakesTheFrontWindowThatMayTakeRemoteInput) {
  const std::vector<SearchCase> cases = {
      {"plain front window", {kNarrow, kFullWidth}, {200, 100}, false, {}, 11},
      {"point outside the front window", {kNarrow, kFullWidth}, {800, 600}, false, {}, 10},
      {"edges count as inside", {kNarrow, kFullWidth}, {500, 305}, false, {}, 11},
      {"window server chrome but the menu bar",
       {win(2, "Window Server", Rect::make(0, 0, 1440, 900), "StatusIndicator"), kNarrow},
       {200, 100},
       false,
       {},
       11},
      {"the menu bar outside fullscreen mode is a window like others",
       {kMenuBar, kFullWidth},
       {300, 10},
       false,
       {},
       1},
      {"notification centre",
       {win(3, "Notification Center", Rect::make(0, 0, 1440, 900), "Notification Center"), kNarrow},
       {200, 100},
       false,
       {},
       11},
      {"a notification centre window with another title counts",
       {win(3, "Notification Center", Rect::make(0, 0, 1440, 900), "Banner"), kNarrow},
       {200, 100},
       false,
       {},
       3},
      {"the overlay's tab",
       {win(4, "trellune-sharing-tab", Rect::make(150, 50, 100, 30)), kNarrow},
       {200, 60},
       false,
       {},
       11},
      {"the host's windows",
       {win(5, "Electron", Rect::make(0, 0, 900, 900)),
        win(6, "Trellune", Rect::make(0, 0, 900, 900)),
        win(7, "Other", Rect::make(0, 0, 900, 900), "trellune-overlay"), kNarrow},
       {200, 100},
       false,
       {},
       11},
      {"a blacklisted app filling the display",
       {kFullWidth, kNarrow},
       {200, 100},
       false,
       {"Keynote"},
       11},
      {"a blacklisted app filling the work area",
       {win(13, "Keynote", Rect::make(0, 25, 1440, 805)), kNarrow},
       {200, 100},
       false,
       {"Keynote"},
       11},
      {"a blacklisted app not filling the display",
       {win(14, "Keynote", Rect::make(0, 0, 1440, 899)), kNarrow},
       {200, 100},
       false,
       {"Keynote"},
       14},
      {"this process's window filling the display",
       {win(15, "node", Rect::make(0, 0, 1440, 900), "", kSelf), kNarrow},
       {200, 100},
       false,
       {},
       11},
      {"this process's smaller window",
       {win(16, "node", Rect::make(0, 0, 900, 900), "", kSelf)},
       {200, 100},
       false,
       {},
       16},
      {"nothing under the point", {kNarrow}, {1000, 800}, false, {}, 0},
      // Fullscreen spaces: full-width windows and child windows only.
      {"fullscreen: a narrow window is passed over",
       {kNarrow, kFullWidth},
       {200, 100},
       true,
       {},
       10},
      {"fullscreen: a child window counts", {kSheet, kFullWidth}, {400, 250}, true, {}, 12},
      {"fullscreen: the menu bar itself", {kFullWidth, kMenuBar}, {300, 10}, true, {}, 1},
      {"fullscreen: on the menu bar a narrower window in front of it wins",
       {kFullWidth, kNarrow, kMenuBar},
       {300, 10},
       true,
       {},
       11},
      {"fullscreen: on the menu bar full-width windows in front of it are passed over",
       {kFullWidth, win(17, "Other", Rect::make(0, 0, 1440, 900)), kMenuBar},
       {300, 10},
       true,
       {},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CandidateSearch search{
        display1440(), c.point, c.blacklist,
        c.fullscreen,  kSelf,   [](WindowId id) -> WindowId { return id == 12 ? 10 : 0; }};
    EXPECT_EQ(findCandidateWindow(c.windows, search).id, c.expected);
  }
}

// ---- the menu bar of a fullscreen space ----

struct MenuCase {
  const char* name;
  platform::Point point;
  WindowId target;
  bool occluded;
  int32_t mode;
  int32_t x, y;  // the target's point afterwards
};

TEST(SystemMenu, DropsTheCornerInjectsTheMenuBarAndDeliversToTheGroupsWindow) {
  auto data = *parseFullscreenComponentTitle("qvtxfscrgrp:0:0:1440:900:10:1");
  const Rect menuBar = Rect::make(0, 0, 1440, 25);
  const std::vector<MenuCase> cases = {
      {"system menu corner", {10, 10}, 1, false, kDrop, 7, 7},
      {"just right of the corner", {50, 10}, 1, false, kInjectGlobally, 50, 10},
      {"below the menu bar", {10, 26}, 1, false, kInjectGlobally, 7, 7},
      {"the menu bar, another window targeted", {300, 10}, 12, false, kDrop, 7, 7},
      {"the menu bar's menus", {300, 10}, 1, false, kInjectGlobally, 300, 10},
      {"the group's main window", {300, 400}, 10, true, kDeliverToWindow, 7, 7},
      {"another window, uncovered", {300, 400}, 12, false, kInjectGlobally, 7, 7},
      {"another window, covered at the point", {300, 400}, 12, true, kDeliverToWindow, 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TargetWindowInfo target{c.target, 7, 7, kDeliverToWindow};
    determineControlOnSystemMenu(data, c.point, target, display1440(), menuBar,
                                 [&] { return c.occluded; });
    EXPECT_EQ(target.mode, c.mode);
    EXPECT_EQ(target.x, c.x);
    EXPECT_EQ(target.y, c.y);
  }
}

TEST(SystemMenu, AMenuBarWithoutSizeIsNeverHit) {
  auto data = *parseFullscreenComponentTitle("qvtxfscrgrp:0:0:1440:900:10:1");
  TargetWindowInfo target{1, 0, 0, kDeliverToWindow};
  determineControlOnSystemMenu(data, {10, 10}, target, display1440(), Rect{}, [] { return true; });
  EXPECT_EQ(target.mode, kDeliverToWindow);
}

// ---- displays ----

// A display above the primary one: its screen is found by the window server's coordinates, not
// by AppKit's bottom-left ones.
TEST(DisplayInfo, TheScreenOfEveryDisplayGivesItsWorkAreaAndScale) {
  auto spec = platform::sim::default_desktop_spec();
  platform::sim::DisplaySpec upper;
  upper.id = 2;
  upper.frame = Rect::make(-240, -1080, 1920, 1080);
  upper.scale = 1;
  spec.displays.push_back(upper);
  spec.spaces.push_back({2, 0, 2});
  platform::sim::testing::SimFixture fixture(spec);
  platform::ScopedPlatform scoped(fixture.platform);

  TrelluneDisplayBounds display;
  ASSERT_TRUE(getDisplayInfoAtPoint(100, -500, display));
  EXPECT_EQ(display.displayId, 2u);
  EXPECT_EQ(display.bounds.y, -1080);
  EXPECT_EQ(display.workArea.y, -1055);
  EXPECT_EQ(display.workArea.height, 1055);
  EXPECT_EQ(display.scaleFactor, 1.0);

  ASSERT_TRUE(getDisplayInfoAtPoint(700, 450, display));
  EXPECT_EQ(display.displayId, 1u);
  EXPECT_EQ(display.workArea.y, 25);
  EXPECT_EQ(display.scaleFactor, 2.0);

  EXPECT_FALSE(getDisplayInfoAtPoint(5000, 5000, display));
}

}  // namespace
}  // namespace trellune_native
