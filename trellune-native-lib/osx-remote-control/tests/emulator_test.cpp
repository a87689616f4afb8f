// The emulator against the in-process simulated desktop: what each message posts, read back
// from the desktop's posted-event log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "osx-remote-control/event_emulator.h"
#include "osx-remote-control/keyboard/keycodes.h"
#include "osx-remote-control/mouse/targeted_emulation.h"
#include "osx-remote-control/posting.h"
#include "osx-remote-control/tests/sim_desk.h"

namespace osx_remote_control {
namespace {

using platform::EventField;
using platform::Point;
using platform::sim::PostedEvent;
using platform::sim::PostTarget;
using ::testing::ElementsAre;
using testing::kNotes;
using testing::kNotesPid;
using testing::kTerminal;
using testing::kTerminalPid;
using testing::LogCapture;
using testing::SimDesk;
namespace et = platform::event_type;

constexpr std::string_view kEmulatorTarget = "osx_remote_control::event_emulator";
constexpr std::string_view kTargetedTarget =
    "osx_remote_control::mouse::targeted_emulation::event_impl";

Message in_window(uint32_t wid, MouseEventKind kind, double x, double y) {
  return EmulateEventInWindow{"u1", wid, MouseEvent{geometry::Point::local(x, y), kind}};
}
Message global(MouseEventKind kind, double x, double y) {
  return EmulateEvent{"u1", MouseEvent{geometry::Point::screen(x, y), kind}};
}
Message key(std::string key, std::string code, uint64_t flags, bool down, bool composed = false,
            std::optional<uint32_t> wid = std::nullopt) {
  KeyboardEvent k{std::move(key), std::move(code), flags, down, composed};
  if (wid) return EmulateEventInWindow{"u1", *wid, k};
  return EmulateEvent{"u1", k};
}

int64_t field(const PostedEvent& p, EventField f) {
  return p.event.integer_field(f);
}

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { LogCapture::global().clear(); }
  SimDesk sim;
  EventEmulator emulator;
};

TEST_F(EmulatorTest, DeltasAreLastMinusNewWithinOneWindowAndZeroAcrossWindows) {
  struct Step {
    uint32_t wid;
    double x, y;
    int64_t delta_x, delta_y;
  };
  const Step steps[] = {
      {kNotes, 10, 20, 0, 0},       // nothing before
      {kNotes, 15, 20, -5, 0},      // 5 points right
      {kNotes, 12.9, 27.5, 2, -7},  // truncated toward zero
      {kTerminal, 5, 5, 0, 0},      // another window
      {kNotes, 20, 20, 0, 0},       // the last point belongs to the terminal
      {kNotes, NAN, 20, 0, 0},      // not a number gives 0
  };
  for (const auto& s : steps)
    emulator.handle_message(in_window(s.wid, MouseMove{}, s.x, s.y));
  auto posted = sim.posted();
  ASSERT_EQ(posted.size(), std::size(steps));
  for (size_t i = 0; i < posted.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(posted[i].event.type, et::kMouseMoved);
    EXPECT_EQ(field(posted[i], EventField::kCGMouseEventDeltaX), steps[i].delta_x);
    EXPECT_EQ(field(posted[i], EventField::kCGMouseEventDeltaY), steps[i].delta_y);
    EXPECT_EQ(field(posted[i], EventField::kCGMouseEventWindowUnderMousePointer), steps[i].wid);
    EXPECT_EQ(posted[i].pid, steps[i].wid == kNotes ? kNotesPid : kTerminalPid);
  }
}

TEST_F(EmulatorTest, EventNumbersAndActivationFollowClicks) {
  const Message messages[] = {
      // A single click in a window: activation first, the press numbered two higher.
      in_window(kNotes, MouseDown{1, MouseButton::left()}, 10, 20),
      in_window(kNotes, MouseUp{1, MouseButton::left()}, 10, 20),
      // The second click of a double click: no activation, one higher.
      in_window(kNotes, MouseDown{2, MouseButton::left()}, 10, 20),
      in_window(kNotes, MouseUp{2, MouseButton::left()}, 10, 20),
      // Global: press and release are numbered, a move carries the press's number.
      global(MouseDown{1, MouseButton::left()}, 300, 300),
      global(MouseMove{MouseButton::left()}, 310, 300),
      global(MouseUp{1, MouseButton::left()}, 310, 300),
      global(MouseMove{}, 320, 300),
  };
  for (const auto& m : messages)
    emulator.handle_message(m);
  struct Expected {
    platform::EventType type;
    int64_t number;
    PostTarget target;
  };
  const Expected expected[] = {
      {et::kAppKitDefined, 0, PostTarget::Pid},       {et::kLeftMouseDown, 2, PostTarget::Pid},
      {et::kLeftMouseUp, 2, PostTarget::Pid},         {et::kLeftMouseDown, 3, PostTarget::Pid},
      {et::kLeftMouseUp, 3, PostTarget::Pid},         {et::kLeftMouseDown, 4, PostTarget::HidTap},
      {et::kLeftMouseDragged, 4, PostTarget::HidTap}, {et::kLeftMouseUp, 5, PostTarget::HidTap},
      {et::kMouseMoved, 5, PostTarget::HidTap},
  };
  auto posted = sim.posted();
  ASSERT_EQ(posted.size(), std::size(expected));
  for (size_t i = 0; i < posted.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(posted[i].event.type, expected[i].type);
    EXPECT_EQ(posted[i].target, expected[i].target);
    if (expected[i].type != et::kAppKitDefined) {
      EXPECT_EQ(field(posted[i], EventField::kCGMouseEventNumber), expected[i].number);
    }
  }
  const auto& activation = posted[0].event;
  EXPECT_EQ(activation.subtype, 1);
  EXPECT_EQ(activation.window_number, kNotes);
  EXPECT_EQ(activation.integer_field(EventField::kCGMouseEventWindowUnderMousePointer), kNotes);
  EXPECT_EQ(activation.location, (Point{110, 220}));  // the window's point on the screen
  EXPECT_EQ(emulator.event_number(), 5u);
}

TEST_F(EmulatorTest, GlobalPointerEventsCarryTheButtonTableAndTheMarker) {
  struct Case {
    MouseEventKind kind;
    platform::EventType type;
    int64_t button;
    int64_t click_state;
  };
  const Case cases[] = {
      {MouseMove{}, et::kMouseMoved, 0, 0},
      {MouseMove{MouseButton::left()}, et::kLeftMouseDragged, 0, 1},
      {MouseMove{MouseButton::right()}, et::kRightMouseDragged, 1, 1},
      {MouseMove{MouseButton::middle()}, et::kOtherMouseDragged, 2, 1},
      {MouseMove{MouseButton::other(5)}, et::kOtherMouseDragged, 5, 1},
      {MouseDown{2, MouseButton::left()}, et::kLeftMouseDown, 0, 2},
      {MouseDown{1, MouseButton::right()}, et::kRightMouseDown, 1, 1},
      {MouseDown{1, MouseButton::middle()}, et::kOtherMouseDown, 2, 1},
      {MouseUp{3, MouseButton::other(7)}, et::kOtherMouseUp, 7, 3},
      {MouseUp{1, MouseButton::right()}, et::kRightMouseUp, 1, 1},
  };
  for (const auto& c : cases)
    emulator.handle_message(global(c.kind, 400, 500));
  auto posted = sim.posted();
  ASSERT_EQ(posted.size(), std::size(cases));
  for (size_t i = 0; i < posted.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& e = posted[i].event;
    EXPECT_EQ(posted[i].target, PostTarget::HidTap);
    EXPECT_EQ(e.type, cases[i].type);
    EXPECT_EQ(e.location, (Point{400, 500}));
    EXPECT_EQ(e.integer_field(EventField::kCGMouseEventButtonNumber), cases[i].button);
    EXPECT_EQ(e.integer_field(EventField::kCGMouseEventClickState), cases[i].click_state);
    EXPECT_EQ(e.integer_field(EventField::kCGEventSourceUserData), kEventMarker);
    EXPECT_GT(e.timestamp, 0u);
  }
}

TEST_F(EmulatorTest, TargetedPointerEventsFollowTheTargetedTable) {
  struct Case {
    MouseEventKind kind;
    platform::EventType type;
    int64_t clicks;
    double pressure;
    Point location;  // left presses are placed by their window-local point
  };
  const Point screen{150, 260};  // (50, 60) in the window at (100, 200)
  const Case cases[] = {
      {MouseMove{}, et::kMouseMoved, 0, 0, screen},
      {MouseMove{MouseButton::left()}, et::kLeftMouseDragged, 1, 1, screen},
      {MouseMove{MouseButton::middle()}, et::kOtherMouseDragged, 1, 1, screen},
      {MouseDown{2, MouseButton::left()}, et::kLeftMouseDown, 2, 1, Point{50, 60}},
      {MouseDown{3, MouseButton::right()}, et::kRightMouseDown, 3, 1, screen},
      {MouseUp{2, MouseButton::right()}, et::kRightMouseUp, 2, 0, screen},
      {MouseUp{1, MouseButton::other(6)}, et::kOtherMouseUp, 1, 0, screen},
  };
  for (const auto& c : cases)
    emulator.handle_message(in_window(kNotes, c.kind, 50, 60));
  auto posted = sim.posted();
  ASSERT_EQ(posted.size(), std::size(cases));
  for (size_t i = 0; i < posted.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& e = posted[i].event;
    EXPECT_EQ(posted[i].target, PostTarget::Pid);
    EXPECT_EQ(posted[i].pid, kNotesPid);
    EXPECT_EQ(e.type, cases[i].type);
    EXPECT_EQ(e.window_number, kNotes);
    EXPECT_EQ(e.integer_field(EventField::kCGMouseEventClickState), cases[i].clicks);
    EXPECT_DOUBLE_EQ(e.double_field(EventField::kCGMouseEventPressure), cases[i].pressure);
    EXPECT_EQ(e.location, cases[i].location);
  }
  // The pointer stays where it was: nothing went through the input stream.
  EXPECT_EQ(sim.desktop->pointer(), (Point{5, 5}));
}

TEST_F(EmulatorTest, ScrollValues) {
  emulator.handle_message(global(MouseScroll{3.7, -2.2, 0, 0}, 1, 1));
  emulator.handle_message(global(MouseScroll{NAN, 1e12, 0, 0}, 1, 1));
  emulator.handle_message(in_window(kNotes, MouseScroll{3.7, -2.2, 0, 0}, 50, 60));
  emulator.handle_message(in_window(kNotes, MouseScroll{NAN, 0.5, 0, 0}, 50, 60));
  auto posted = sim.posted();
  ASSERT_EQ(posted.size(), 4u);
  const auto& a = posted[0].event;
  EXPECT_EQ(posted[0].target, PostTarget::HidTap);
  EXPECT_EQ(a.type, et::kScrollWheel);
  EXPECT_EQ(a.integer_field(EventField::kCGScrollWheelEventDeltaAxis1), 3);
  EXPECT_EQ(a.integer_field(EventField::kCGScrollWheelEventDeltaAxis2), -2);
  EXPECT_DOUBLE_EQ(a.double_field(EventField::kCGScrollWheelEventPointDeltaAxis1), 3.7);
  EXPECT_DOUBLE_EQ(a.double_field(EventField::kCGScrollWheelEventPointDeltaAxis2), -2.2);
  EXPECT_EQ(a.integer_field(EventField::kCGEventSourceUserData), kEventMarker);
  EXPECT_TRUE(a.has_field(EventField::kCGScrollWheelEventScrollPhase));
  EXPECT_EQ(a.scroll_unit, platform::ScrollUnit::Pixel);
  const auto& b = posted[1].event;
  EXPECT_EQ(b.integer_field(EventField::kCGScrollWheelEventDeltaAxis1), 0);
  EXPECT_EQ(b.integer_field(EventField::kCGScrollWheelEventDeltaAxis2), INT32_MAX);
  EXPECT_TRUE(std::isnan(b.double_field(EventField::kCGScrollWheelEventPointDeltaAxis1)));

  // Aimed at a window: whole-number deltas, marked continuous, at the window's screen point.
  const auto& c = posted[2].event;
  EXPECT_EQ(posted[2].target, PostTarget::Pid);
  EXPECT_EQ(c.type, et::kScrollWheel);
  EXPECT_EQ(c.location, (Point{150, 260}));
  EXPECT_TRUE(
      std::holds_alternative<int64_t>(c.fields.at(EventField::kCGScrollWheelEventPointDeltaAxis1)));
  EXPECT_EQ(c.integer_field(EventField::kCGScrollWheelEventPointDeltaAxis1), 3);
  EXPECT_EQ(c.integer_field(EventField::kCGScrollWheelEventPointDeltaAxis2), -2);
  EXPECT_EQ(c.integer_field(EventField::kCGScrollWheelEventIsContinuous), 1);
  EXPECT_EQ(posted[3].event.integer_field(EventField::kCGScrollWheelEventPointDeltaAxis1), 0);
}

TEST_F(EmulatorTest, KeystrokeTable) {
  using keyboard::platform_flags::kCommand;
  using keyboard::platform_flags::kControl;
  using keyboard::platform_flags::kShift;
  struct Case {
    Message message;
    platform::EventType type;
    int64_t keycode;
    const char* characters;
    const char* unmodified;
    uint64_t flags;
  };
  const Case cases[] = {
      {key("a", "KeyA", 0, true), et::kKeyDown, 0, "a", "a", 0},
      {key("A", "KeyA", kShift, true), et::kKeyDown, 0, "A", "A", kShift},
      {key("c", "KeyC", kControl, true), et::kKeyDown, 8, "", "c", kControl},
      {key("Shift", "ShiftLeft", kShift, true), et::kFlagsChanged, 56, "", "", kShift},
      {key("Shift", "ShiftLeft", 0, false), et::kFlagsChanged, 56, "", "", 0},
      {key("CapsLock", "CapsLock", 0, true), et::kKeyDown, 57, "", "CapsLock", 0},
      {key("CapsLock", "CapsLock", 0, false), et::kKeyUp, 57, "", "CapsLock", 0},
      {key("ArrowLeft", "ArrowLeft", 0, true), et::kKeyDown, 123, "", "ArrowLeft", 0},
      {key("!", "Digit1", kShift, true), et::kKeyDown, 18, "!", "!", kShift},
      {key("é", "", 0, true, true), et::kKeyDown, 0, "é", "é", 0},
      {key("漢字", "KeyK", 0, false, true), et::kKeyUp, 0, "漢字", "k", 0},
      {key("q", "KeyQ", kCommand | kControl | 0x10000, true), et::kKeyDown, 12, "", "q",
       kCommand | kControl},
  };
  for (const auto& c : cases)
    emulator.handle_message(c.message);
  auto posted = sim.posted();
  ASSERT_EQ(posted.size(), std::size(cases));
  for (size_t i = 0; i < posted.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& e = posted[i].event;
    EXPECT_EQ(posted[i].target, PostTarget::HidTap);
    EXPECT_EQ(e.type, cases[i].type);
    EXPECT_EQ(e.integer_field(EventField::kCGKeyboardEventKeycode), cases[i].keycode);
    EXPECT_EQ(e.characters, cases[i].characters);
    EXPECT_EQ(e.characters_ignoring_modifiers, cases[i].unmodified);
    EXPECT_EQ(e.flags, cases[i].flags);
    EXPECT_EQ(e.window_number, 0);
    EXPECT_EQ(e.integer_field(EventField::kCGEventSourceUserData), kEventMarker);
  }
  EXPECT_EQ(emulator.event_number(), 0u);
}

TEST_F(EmulatorTest, AnUnknownCodeIsOneWarningAndNothingPosted) {
  emulator.handle_message(key("x", "IntlRo", 0, true));
  emulator.handle_message(key("x", "IntlRo", 0, true, false, kNotes));
  EXPECT_TRUE(sim.posted().empty());
  EXPECT_THAT(LogCapture::global().messages("osx_remote_control::keyboard::emulation"),
              ElementsAre("ignoring key stroke, no key code for \"IntlRo\"",
                          "ignoring key stroke, no key code for \"IntlRo\""));
}

TEST_F(EmulatorTest, PerWindowKeystrokesGoToTheOwnerWithoutTouchingPointerState) {
  emulator.handle_message(in_window(kNotes, MouseDown{2, MouseButton::left()}, 10, 10));
  emulator.handle_message(key("h", "KeyH", 0, true, false, kTerminal));
  emulator.handle_message(in_window(kNotes, MouseMove{}, 13, 10));
  auto posted = sim.posted();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[1].target, PostTarget::Pid);
  EXPECT_EQ(posted[1].pid, kTerminalPid);
  EXPECT_EQ(posted[1].event.window_number, kTerminal);
  EXPECT_EQ(posted[1].event.characters, "h");
  EXPECT_FALSE(posted[1].event.has_field(EventField::kCGEventSourceUserData));
  // The key did not count as a pointer position, nor as a numbered event.
  EXPECT_EQ(field(posted[2], EventField::kCGMouseEventDeltaX), -3);
  EXPECT_EQ(field(posted[2], EventField::kCGMouseEventNumber), 1);
}

TEST_F(EmulatorTest, AWindowNotInTheListIsOneInfoLineAndNothingElse) {
  for (uint32_t wid : {0u, 4242u}) {
    emulator.handle_message(in_window(wid, MouseDown{1, MouseButton::left()}, 1, 1));
    emulator.handle_message(key("a", "KeyA", 0, true, false, wid));
  }
  EXPECT_TRUE(sim.posted().empty());
  EXPECT_EQ(emulator.event_number(), 0u);
  EXPECT_THAT(LogCapture::global().messages(kEmulatorTarget),
              ElementsAre("found no window for wid 0", "found no window for wid 0",
                          "found no window for wid 4242", "found no window for wid 4242"));
  // No last position was stored either: the next move has zero deltas.
  emulator.handle_message(in_window(kNotes, MouseMove{}, 30, 30));
  ASSERT_EQ(sim.posted().size(), 1u);
  EXPECT_EQ(field(sim.posted()[0], EventField::kCGMouseEventDeltaX), 0);
}

TEST_F(EmulatorTest, AWindowClosedBetweenLookUpAndPosting) {
  namespace te = mouse::targeted_emulation;
  sim.desktop->remove_window(kNotes);
  te::MouseEventInfo press;
  press.point = geometry::Point::local(5, 5);
  press.event_type = et::kLeftMouseDown;
  press.clicks = 1;
  te::post_mouse_event(kNotesPid, kNotes, press);
  te::MouseEventInfo move = press;
  move.event_type = et::kMouseMoved;
  te::post_mouse_event(kNotesPid, kNotes, move);
  te::post_scroll_event(kNotesPid, kNotes, press.point, 1, 1, 1);
  te::activate(kNotesPid, kNotes, press.point);
  EXPECT_TRUE(sim.posted().empty());
  EXPECT_THAT(LogCapture::global().messages(kTargetedTarget),
              ElementsAre("Failed to create CGEvent", "Failed to create CGEvent"));
}

// The window is looked up afresh for every event: one that moved, went to another display or
// onto a fullscreen space there is targeted where it is now.
TEST(EmulatorMovedWindowTest, EachEventFindsTheWindowWhereItIsNow) {
  using platform::Rect;
  auto spec = testing::two_apps();
  platform::sim::DisplaySpec right;
  right.id = 2;
  right.frame = Rect::make(1440, 0, 1280, 800);
  spec.displays.push_back(right);
  spec.spaces.push_back({2, platform::space_type::kUser, 2});
  spec.spaces.push_back({3, platform::space_type::kFullscreen, 2});
  SimDesk sim(spec);
  LogCapture::global().clear();
  EventEmulator emulator;
  struct Step {
    Rect bounds;
    platform::SpaceId space;
    Point location;  // of a move to (50, 60) in the window
  };
  const Step steps[] = {
      {Rect::make(100, 200, 600, 400), 1, {150, 260}},    // where it started
      {Rect::make(300, 100, 600, 400), 1, {350, 160}},    // moved
      {Rect::make(1600, 150, 600, 400), 2, {1650, 210}},  // on the other display
      {Rect::make(1440, 0, 1280, 800), 3, {1490, 60}},    // fullscreen there
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(sim.desktop->change_window(kNotes, [&](platform::sim::WindowSpec& w) {
      w.bounds = step.bounds;
      w.spaces = {step.space};
    }));
    emulator.handle_message(in_window(kNotes, MouseMove{}, 50, 60));
  }
  emulator.handle_message(in_window(kNotes, MouseDown{1, MouseButton::left()}, 50, 60));
  auto posted = sim.posted();
  ASSERT_EQ(posted.size(), std::size(steps) + 2);
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(posted[i].pid, kNotesPid);
    EXPECT_EQ(posted[i].event.location, steps[i].location);
    EXPECT_EQ(field(posted[i], EventField::kCGMouseEventDeltaX), 0);
  }
  // The click on the fullscreen window: activation at its screen point, the press by its
  // window-local point.
  EXPECT_EQ(posted[4].event.type, et::kAppKitDefined);
  EXPECT_EQ(posted[4].event.location, (Point{1490, 60}));
  EXPECT_EQ(posted[5].event.type, et::kLeftMouseDown);
  EXPECT_EQ(posted[5].event.location, (Point{50, 60}));
  EXPECT_FALSE(LogCapture::global().contains("found no window for wid 60"));
}

// Another application's window on a fullscreen space: the window list then reads the displays,
// which it does on the main thread.
platform::sim::DesktopSpec two_apps_and_a_fullscreen_window() {
  auto spec = testing::two_apps();
  spec.spaces.push_back({2, platform::space_type::kFullscreen, 1});
  platform::sim::WindowSpec w;
  w.id = 62;
  w.pid = 302;
  w.name = "Slides";
  w.bounds = platform::Rect::make(0, 0, 1440, 900);
  w.spaces = {2};
  spec.windows.push_back(w);
  platform::sim::ApplicationSpec app;
  app.pid = 302;
  app.name = "Slides";
  spec.applications.push_back(app);
  return spec;
}

TEST(EmulatorThreadTest, QueuedMessagesArePostedAfterTheHandleIsDroppedThenTheThreadEnds) {
  SimDesk sim(two_apps_and_a_fullscreen_window());
  auto& log = LogCapture::global();
  log.clear();
  {
    auto handle = EventEmulatorHandle::create();
    ASSERT_TRUE(handle);
    // More than the queue holds, aimed at a window: the emulator reads the displays through
    // the main thread while this (main) thread waits for room in the queue.
    for (int i = 0; i < 20; ++i) {
      handle->emulate_event_in_window("u1", kNotes,
                                      MouseEvent{geometry::Point::local(i, 0), MouseMove{}});
    }
    handle->emulate_event("u1", KeyboardEvent{"a", "KeyA", 0, true, false});
  }
  log.serve_main_until("EventEmulator exiting");
  auto posted = sim.posted();
  ASSERT_EQ(posted.size(), 21u);
  for (int i = 1; i < 20; ++i)
    EXPECT_EQ(posted[i].event.integer_field(EventField::kCGMouseEventDeltaX), -1) << i;
  EXPECT_EQ(posted[20].event.type, et::kKeyDown);
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().message, "EventEmulator exiting");
  EXPECT_EQ(lines.back().target, kEmulatorTarget);
  EXPECT_EQ(lines.back().level, trellune_shared::log::Level::Debug);
}

TEST(EmulatorThreadTest, EachHandleHasItsOwnCounter) {
  SimDesk sim;
  auto& log = LogCapture::global();
  log.clear();
  {
    auto a = EventEmulatorHandle::create();
    auto b = EventEmulatorHandle::create();
    ASSERT_TRUE(a && b);
    auto press = [](double at, bool down) {
      MouseEventKind kind = MouseDown{1, MouseButton::left()};
      if (!down) kind = MouseUp{1, MouseButton::left()};
      return MouseEvent{geometry::Point::screen(at, at), kind};
    };
    a->emulate_event("a", press(1, true));
    a->emulate_event("a", press(1, false));
    b->emulate_event("b", press(2, true));
  }
  log.serve_main_until("EventEmulator exiting", 2);
  std::vector<int64_t> numbers_a, numbers_b;
  for (const auto& p : sim.posted()) {
    auto n = p.event.integer_field(EventField::kCGMouseEventNumber);
    (p.event.location.x == 1 ? numbers_a : numbers_b).push_back(n);
  }
  EXPECT_THAT(numbers_a, ElementsAre(1, 2));
  EXPECT_THAT(numbers_b, ElementsAre(1));
}

}  // namespace
}  // namespace osx_remote_control
