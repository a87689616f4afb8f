// Remote input aimed at one window: routes, activation, event numbers, deltas, wheel, raise,
// keystrokes and focus tracking, read from the simulated desktop's log of posted events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "event_marker.h"
#include "platform/clock.h"
#include "platform/sim/tests/sim_fixture.h"
#include "windows_tracker.h"

namespace trellune_native {
namespace {

using platform::EventField;
using platform::Rect;
using platform::sim::ApplicationSpec;
using platform::sim::AxNodeSpec;
using platform::sim::AxRecord;
using platform::sim::PostedEvent;
using platform::sim::PostTarget;
using platform::sim::testing::SimFixture;
namespace type = platform::event_type;

constexpr platform::Pid kEditor = 310;
constexpr platform::Pid kNotes = 311;
constexpr platform::Pid kMenus = 330;
constexpr platform::WindowId kMain = 1010;
constexpr platform::WindowId kSheet = 1012;
constexpr platform::WindowId kOther = 1011;
constexpr platform::WindowId kMenu = 1030;
constexpr platform::WindowId kOwn = 900;

AxNodeSpec windowNode(uint64_t id, platform::WindowId wid) {
  AxNodeSpec node;
  node.id = id;
  node.attributes["AXRole"] = "AXWindow";
  node.attributes["AXSubrole"] = "AXStandardWindow";
  node.window_number = wid;
  return node;
}

ApplicationSpec application(platform::Pid pid, const std::string& name,
                            std::vector<AxNodeSpec> windows, uint64_t main) {
  ApplicationSpec app;
  app.pid = pid;
  app.name = name;
  app.ax.children = std::move(windows);
  app.main_window = main;
  app.focused_window = main;
  return app;
}

platform::sim::DesktopSpec desk(int osMajor = 14) {
  auto spec = platform::sim::default_desktop_spec();
  spec.os_version = {osMajor, 5, 0};
  spec.applications.push_back(
      application(kEditor, "Editor", {windowNode(1, kMain), windowNode(2, kSheet)}, 1));
  spec.applications.push_back(application(kNotes, "Notes", {windowNode(1, kOther)}, 0));
  spec.applications.push_back(application(kMenus, "Menus", {windowNode(1, kMenu)}, 1));
  spec.applications.push_back(application(::getpid(), "node", {}, 0));
  auto menu = platform::sim::testing::window(kMenu, kMenus, Rect::make(700, 300, 150, 200));
  menu.level = platform::window_level::kPopUpMenu;
  spec.windows.push_back(menu);
  auto sheet = platform::sim::testing::window(kSheet, kEditor, Rect::make(150, 130, 400, 200));
  sheet.parent = kMain;
  spec.windows.push_back(sheet);
  spec.windows.push_back(
      platform::sim::testing::window(kMain, kEditor, Rect::make(100, 100, 800, 600)));
  spec.windows.push_back(
      platform::sim::testing::window(kOther, kNotes, Rect::make(600, 200, 600, 450)));
  spec.windows.push_back(
      platform::sim::testing::window(kOwn, ::getpid(), Rect::make(0, 30, 300, 200)));
  return spec;
}

struct TrackerTest : ::testing::Test {
  explicit TrackerTest(int osMajor = 14)
      : fixture(desk(osMajor), ::getpid(), "node"), scoped(fixture.platform) {}
  std::vector<PostedEvent> posted() {
    auto events = fixture.desktop->posted_events();
    fixture.desktop->clear_posted_events();
    return events;
  }
  std::vector<AxRecord> axWrites() { return fixture.desktop->ax_records(); }
  WindowWrapper& wrapper(platform::WindowId wid) {
    auto w = tracker.windowWrapperFor(wid);
    if (!w) throw std::runtime_error("no wrapper");
    return *w;
  }
  void pump() {
    platform::run_loops().cf_run_loop_run_in_mode(platform::kCFRunLoopDefaultMode, 0, false);
  }

  platform::ScopedManualClock clock;
  SimFixture fixture;
  platform::ScopedPlatform scoped;
  WindowsTracker tracker;
};

std::vector<std::pair<platform::EventType, PostTarget>> routes(
    const std::vector<PostedEvent>& events) {
  std::vector<std::pair<platform::EventType, PostTarget>> out;
  for (const auto& e : events)
    out.emplace_back(e.event.type, e.target);
  return out;
}

TEST_F(TrackerTest, FirstPressOnAnotherApplicationsMainWindowActivatesItsProcessOnly) {
  wrapper(kMain).postMouseDownAt({40, 50}, 1, 1, "ana");
  auto events = posted();
  ASSERT_EQ(routes(events), (decltype(routes(events)){{type::kAppKitDefined, PostTarget::Pid},
                                                      {type::kLeftMouseDown, PostTarget::Pid}}));
  for (const auto& e : events) {
    EXPECT_EQ(e.pid, kEditor);
    EXPECT_EQ(e.event.integer_field(EventField::kCGMouseEventWindowUnderMousePointer), kMain);
    EXPECT_EQ(e.event.integer_field(EventField::kCGEventSourceUserData), kEventMarker);
  }
  const auto& activation = events[0].event;
  EXPECT_EQ(activation.location, (platform::Point{140, 150}));
  EXPECT_EQ(activation.subtype, 1);
  const auto& press = events[1].event;
  EXPECT_EQ(press.location, (platform::Point{40, 50}));  // a left press keeps its own point
  EXPECT_EQ(press.integer_field(EventField::kCGMouseEventNumber), 1);
  EXPECT_EQ(press.integer_field(EventField::kCGMouseEventClickState), 1);
  EXPECT_EQ(press.window_number, kMain);
  EXPECT_TRUE(fixture.desktop->front_process_requests().empty());
  EXPECT_TRUE(axWrites().empty());
}

TEST_F(TrackerTest, ContextMenuPressGoesToTheSessionTapAtTheGlobalPoint) {
  wrapper(kMenu).postMouseDownAt({10, 20}, 1, 1, "ana");
  auto events = posted();
  ASSERT_EQ(routes(events),
            (decltype(routes(events)){{type::kLeftMouseDown, PostTarget::SessionTap}}));
  EXPECT_EQ(events[0].event.location, (platform::Point{710, 320}));
  EXPECT_TRUE(axWrites().empty());
  EXPECT_TRUE(fixture.desktop->front_process_requests().empty());
}

TEST_F(TrackerTest, SheetPressRaisesBringsToFrontWaitsAndActivatesGlobally) {
  const double before = platform::Clock::uptime();
  wrapper(kSheet).postMouseDownAt({10, 20}, 1, 1, "ana");
  EXPECT_NEAR(platform::Clock::uptime() - before, 0.05, 1e-9);
  auto writes = axWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].name, "AXMain");
  EXPECT_EQ(writes[0].element, (platform::AxElement{kEditor, 1}));
  EXPECT_EQ(writes[1].name, "AXRaise");
  EXPECT_EQ(writes[1].element, (platform::AxElement{kEditor, 2}));
  auto front = fixture.desktop->front_process_requests();
  ASSERT_EQ(front.size(), 1u);
  EXPECT_EQ(front[0].pid, kEditor);
  EXPECT_EQ(front[0].options, platform::kSetFrontProcessFrontWindowOnly);
  auto events = posted();
  ASSERT_EQ(routes(events),
            (decltype(routes(events)){{type::kAppKitDefined, PostTarget::SessionTap},
                                      {type::kLeftMouseDown, PostTarget::SessionTap}}));
  EXPECT_EQ(events[1].event.location, (platform::Point{160, 150}));
  // The sheet's events name its main window.
  EXPECT_EQ(events[1].event.window_number, kMain);
}

TEST_F(TrackerTest, DoubleClickPostsNoActivation) {
  wrapper(kMain).postMouseDownAt({40, 50}, 2, 1, "ana");
  auto events = posted();
  ASSERT_EQ(routes(events), (decltype(routes(events)){{type::kLeftMouseDown, PostTarget::Pid}}));
}

struct OlderSystemTest : TrackerTest {
  OlderSystemTest() : TrackerTest(13) {}
};

TEST_F(OlderSystemTest, RightButtonTakesTheGlobalRouteOnANormalWindow) {
  wrapper(kMain).postMouseDownAt({40, 50}, 1, 3, "ana");
  auto events = posted();
  ASSERT_EQ(routes(events),
            (decltype(routes(events)){{type::kAppKitDefined, PostTarget::SessionTap},
                                      {type::kRightMouseDown, PostTarget::SessionTap}}));
  EXPECT_EQ(events[1].event.integer_field(EventField::kCGMouseEventButtonNumber), 1);
  EXPECT_EQ(events[1].event.location, (platform::Point{140, 150}));
}

TEST_F(TrackerTest, EventNumbersPerUserAndClick) {
  auto& w = wrapper(kMain);
  w.postMouseDownAt({1, 1}, 1, 1, "ana");
  w.postMouseDragAt({2, 2}, true, "ana");
  w.postMouseDragAt({3, 3}, true, "ana");
  w.postMouseUpAt({3, 3}, 1, 1, "ana");
  w.postMouseMoveAt({4, 4}, "ana");
  w.postMouseDownAt({5, 5}, 2, 1, "ana");
  w.postMouseDownAt({5, 5}, 2, 1, "bo");
  std::vector<int64_t> numbers;
  for (const auto& e : posted())
    if (e.event.type != type::kAppKitDefined)
      numbers.push_back(e.event.integer_field(EventField::kCGMouseEventNumber));
  EXPECT_EQ(numbers, (std::vector<int64_t>{1, 1, 1, 1, 0, 2, 1}));
}

TEST_F(TrackerTest, DeltasAreRoundedMagnitudesAndSmallMovesKeepTheLastPoint) {
  auto& w = wrapper(kMain);
  auto deltas = [&](platform::Point p) {
    w.postMouseMoveAt(p, "ana");
    auto e = posted().back().event;
    return std::pair{e.integer_field(EventField::kCGMouseEventDeltaX),
                     e.integer_field(EventField::kCGMouseEventDeltaY)};
  };
  EXPECT_EQ(deltas({10, 10}), (std::pair<int64_t, int64_t>{10, 10}));
  EXPECT_EQ(deltas({10.4, 10}), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_EQ(deltas({10.8, 10}), (std::pair<int64_t, int64_t>{1, 0}));  // still from 10
  EXPECT_EQ(deltas({8.2, 10}), (std::pair<int64_t, int64_t>{3, 0}));   // 2.6 to the left
  EXPECT_EQ(w.lastLocation(), (platform::Point{8.2, 10}));
}

TEST_F(TrackerTest, WheelGoesToTheProcessOnAMainWindowAndGloballyOnASheet) {
  wrapper(kMain).postMouseWheelAt({40, 50}, 3.7, -12.2, "ana");
  wrapper(kSheet).postMouseWheelAt({10, 20}, 0, 5, "ana");
  auto events = posted();
  ASSERT_EQ(routes(events),
            (decltype(routes(events)){{type::kScrollWheel, PostTarget::Pid},
                                      {type::kScrollWheel, PostTarget::SessionTap}}));
  const auto& wheel = events[0].event;
  EXPECT_EQ(wheel.integer_field(EventField::kCGScrollWheelEventPointDeltaAxis1), -12);
  EXPECT_EQ(wheel.integer_field(EventField::kCGScrollWheelEventPointDeltaAxis2), 3);
  EXPECT_EQ(wheel.integer_field(EventField::kCGScrollWheelEventIsContinuous), 1);
  EXPECT_EQ(events[1].event.location, (platform::Point{160, 150}));
}

TEST_F(TrackerTest, RaiseWithoutDisruptionActivatesTheProcessThenBringsItForward) {
  tracker.raiseWindow(kOther, 5, 6, "ana");
  auto writes = axWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].name, "AXMain");
  EXPECT_EQ(writes[1].name, "AXRaise");
  auto events = posted();
  ASSERT_EQ(routes(events), (decltype(routes(events)){{type::kAppKitDefined, PostTarget::Pid}}));
  EXPECT_EQ(events[0].pid, kNotes);
  ASSERT_EQ(fixture.desktop->front_process_requests().size(), 1u);
  EXPECT_EQ(fixture.desktop->front_process_requests()[0].pid, kNotes);
}

TEST_F(TrackerTest, ModifiersAreClearedFiveSecondsAfterTheirLastChange) {
  auto& w = wrapper(kMain);
  w.sendKeystroke("c", "KeyC", 1, true, false, false, "ana");  // Command
  auto first = posted();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].target, PostTarget::Pid);
  EXPECT_EQ(first[0].event.type, type::kKeyDown);
  EXPECT_EQ(first[0].event.flags & 0x1E0000, platform::event_flags::kCommand);
  EXPECT_EQ(first[0].event.integer_field(EventField::kCGKeyboardEventKeycode), 8);

  platform::Clock::advance(4.9);
  pump();
  EXPECT_EQ(w.currentModifierFlags(), platform::event_flags::kCommand);
  platform::Clock::advance(1.1);
  pump();
  EXPECT_EQ(w.currentModifierFlags(), 0u);
  w.sendKeystroke("c", "KeyC", 0, true, false, false, "ana");
  EXPECT_EQ(posted().at(0).event.flags & 0x1E0000, 0u);
}

TEST_F(TrackerTest, KeystrokesToOwnOrUnfocusedWindowsPostNothing) {
  EXPECT_EQ(tracker.windowWrapperFor(kOwn), nullptr);
  wrapper(kOther).sendKeystroke("a", "KeyA", 0, true, false, false, "ana");
  EXPECT_TRUE(posted().empty());
  // From a shared display the main check is skipped.
  wrapper(kOther).sendKeystroke("a", "KeyA", 0, true, false, true, "ana");
  EXPECT_EQ(posted().size(), 1u);
  wrapper(kMain).sendKeystroke("a", "NoSuchKey", 0, true, false, true, "ana");
  EXPECT_TRUE(posted().empty());
}

TEST_F(TrackerTest, FocusedWindowFollowsTheProcessNotificationsAndTakesKeystrokes) {
  auto& w = wrapper(kMain);
  fixture.desktop->post_ax_notification(
      platform::AxElement{kEditor, 0},
      std::string(platform::ax::kFocusedWindowChangedNotification));
  pump();
  w.sendKeystroke("a", "KeyA", 0, true, false, false, "ana");
  auto events = posted();
  ASSERT_EQ(events.size(), 1u);
  // The focused window is the main one (node 1): the key goes to the process.
  EXPECT_EQ(events[0].event.window_number, kMain);
  EXPECT_EQ(events[0].target, PostTarget::Pid);
}

TEST_F(TrackerTest, MissingElementsAreLookedUpAtMostFourMoreTimes) {
  fixture.desktop->set_trust({false, true, true});
  auto& w = wrapper(kMain);
  for (int i = 0; i < 6; ++i)
    EXPECT_FALSE(w.isMainWindow());
  EXPECT_EQ(w.element().lookupAttempts(), 5);
  fixture.desktop->set_trust({true, true, true});
  EXPECT_FALSE(w.isMainWindow());
  // Events to the process are still posted.
  w.postMouseDownAt({1, 1}, 2, 1, "ana");
  EXPECT_EQ(posted().size(), 1u);
}

TEST_F(TrackerTest, AWindowThatHasClosedGetsNoWrapperWhateverWasKnownOfIt) {
  ASSERT_NE(tracker.windowWrapperFor(kOther), nullptr);
  fixture.desktop->remove_window(kOther);
  EXPECT_EQ(tracker.windowWrapperFor(kOther), nullptr);
  EXPECT_EQ(tracker.windowWrapperFor(4711), nullptr);  // never seen
}

TEST_F(TrackerTest, WithTheDebugVariableEveryPostedEventIsLogged) {
  ::setenv("TRELLUNE_DEBUG_EVENT_INJECTION", "", 1);
  ::testing::internal::CaptureStderr();
  wrapper(kMenu).postMouseDownAt({10, 20}, 1, 1, "ana");
  const std::string log = ::testing::internal::GetCapturedStderr();
  ::unsetenv("TRELLUNE_DEBUG_EVENT_INJECTION");
  EXPECT_NE(log.find("[EVENT INJECTION] Debug logging enabled"), std::string::npos) << log;
  EXPECT_NE(log.find("[EVENT INJECTION] remoteUserId=ana wid=1030 global=1 "
                     "type=kCGEventLeftMouseDown location=710.000000,320.000000 eventNumber=1 "
                     "clickState=1 pressure=1.000000 buttonNumber=0 delta=0,0 subtype=0"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("windowUnderMousePointer=1030 windowUnderMousePointerThatCanHandleThisEvent="
                     "1030"),
            std::string::npos);
}

TEST_F(TrackerTest, DebugTracingLogsEveryWindowWrapperEveryFiveSeconds) {
  wrapper(kMain);
  tracker.startDebugTracing();
  ::testing::internal::CaptureStderr();
  platform::Clock::advance(5);
  pump();
  tracker.stopDebugTracing();
  platform::Clock::advance(5);
  pump();
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string line = "[DEBUG] wid: 1010 f_wid: 0 ts: (null) bounds: {{0, 0}, {0, 0}}";
  const size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;  // stopped after one tick
  EXPECT_NE(log.find("Windowstracker stopDebugTracing"), std::string::npos);
}

TEST(SetDebugTracing, OnlyTheWindowTrackerNamespaceStartsAndStopsTracing) {
  setDebugTracing("trellune-native/other", true);
  EXPECT_FALSE(WindowsTracker::shared().isDebugTracing());
  setDebugTracing("trellune-native/window-tracker", true);
  EXPECT_TRUE(WindowsTracker::shared().isDebugTracing());
  setDebugTracing("trellune-native/window-tracker", false);
  EXPECT_FALSE(WindowsTracker::shared().isDebugTracing());
}

}  // namespace
}  // namespace trellune_native
