/*
 * Tests for the simulated event layer. Each test builds a fresh SimFixture from a DesktopSpec and
 * drives it through CG-style calls on f.events(), AppKit-style calls on f.appkit(), accessibility
 * calls on f.ax(), or by injecting hardware input into f.desktop. It then checks what the desktop
 * recorded: the posted_events() log in posting order, with each event's target, poster, window and
 * fields, along with the pointer, per-source button state, stacking order and typed text. Tap
 * tests run a TapThread per tap and read its seen channel in arrival order, so the order of posts
 * in a test matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/sim/scene.h"
#include "platform/sim/tests/sim_fixture.h"
#include "platform/tests/tap_thread.h"
#include "trellune-shared/channel.h"

namespace platform::sim {
namespace {

using platform::test_support::TapThread;
using testing::SimFixture;
using testing::window;
namespace et = event_type;

// Pid of the editor application; in desk_with_editor it owns window 60 and is the frontmost
// application.
constexpr Pid kEditor = 200;

// Builds the default desktop with one window, 60, covering x 100..700 and y 100..500, owned by the
// frontmost editor application.
DesktopSpec desk_with_editor() {
  DesktopSpec spec = default_desktop_spec();
  spec.windows = {window(60, kEditor, Rect::make(100, 100, 600, 400))};
  ApplicationSpec app;
  app.pid = kEditor;
  app.name = "TextEdit";
  app.frontmost = true;
  spec.applications = {app};
  // The pointer starts outside window 60, so a later pointer position inside it can only come from
  // a post that moved it.
  spec.pointer = Point{10, 10};
  return spec;
}

// Makes one post to the HID tap and one post to a process, then reads both back from the log in
// that order.
TEST(PostedEventsTest, TheLogRecordsWhereEachEventWentWithEveryField) {
  SimFixture f(desk_with_editor());
  auto& ev = f.events();
  auto source = ev.cg_event_source_create(event_source_state::kPrivate);
  ASSERT_TRUE(source);
  ev.cg_event_source_set_user_data(*source, 0x7E11);
  auto down = ev.cg_event_create_mouse_event(&*source, et::kLeftMouseDown, {200, 150}, 0);
  ASSERT_TRUE(down);
  ev.cg_event_set_integer_value_field(*down, EventField::kCGMouseEventNumber, 7);
  ev.cg_event_set_integer_value_field(*down, EventField::kCGMouseEventClickState, 2);
  ev.cg_event_set_timestamp(*down, 123);
  // (200, 150) lies inside window 60's 100..700 by 100..500 area, so the log names 60 as the
  // window under the pointer.
  ev.cg_event_post(TapLocation::HID, *down);

  auto scroll = ev.cg_event_create_scroll_wheel_event2(nullptr, ScrollUnit::Pixel, 2, 3, -1, 0);
  ASSERT_TRUE(scroll);
  // The point delta is a separate double field, so setting it leaves the integer axis-1 delta of 3
  // from creation unchanged.
  ev.cg_event_set_double_value_field(*scroll, EventField::kCGScrollWheelEventPointDeltaAxis1, 3.7);
  ev.cg_event_post_to_pid(kEditor, *scroll);

  auto posted = f.desktop->posted_events();
  ASSERT_EQ(posted.size(), 2u);
  const PostedEvent& a = posted[0];
  EXPECT_EQ(a.target, PostTarget::HidTap);
  EXPECT_EQ(a.poster_pid, testing::kSelfPid);
  EXPECT_EQ(a.window_under_pointer, 60u);
  EXPECT_EQ(a.event.type, et::kLeftMouseDown);
  EXPECT_EQ(a.event.location, (Point{200, 150}));
  EXPECT_EQ(a.event.timestamp, 123u);
  EXPECT_EQ(a.event.integer_field(EventField::kCGMouseEventNumber), 7);
  EXPECT_EQ(a.event.integer_field(EventField::kCGMouseEventClickState), 2);
  EXPECT_EQ(a.event.integer_field(EventField::kCGEventSourceUserData), 0x7E11);
  EXPECT_EQ(a.event.integer_field(EventField::kCGEventSourceUnixProcessID), testing::kSelfPid);

  const PostedEvent& b = posted[1];
  EXPECT_EQ(b.target, PostTarget::Pid);
  EXPECT_EQ(b.pid, kEditor);
  // A post to a process also writes the target pid into the event's own field, not only into the
  // log entry.
  EXPECT_EQ(b.event.integer_field(EventField::kCGEventTargetUnixProcessID), kEditor);
  EXPECT_EQ(b.event.integer_field(EventField::kCGScrollWheelEventDeltaAxis1), 3);
  EXPECT_EQ(b.event.integer_field(EventField::kCGScrollWheelEventDeltaAxis2), -1);
  EXPECT_FALSE(b.event.has_field(EventField::kCGScrollWheelEventDeltaAxis3));
  EXPECT_DOUBLE_EQ(b.event.double_field(EventField::kCGScrollWheelEventPointDeltaAxis1), 3.7);
  // The test expects a pixel-unit scroll to be marked continuous.
  EXPECT_EQ(b.event.integer_field(EventField::kCGScrollWheelEventIsContinuous), 1);

  // Posting at a tap moves the pointer; posting to a process does not.
  EXPECT_EQ(f.desktop->pointer(), (Point{200, 150}));
  // An event created with no source takes the current pointer location. The HID post moved the
  // pointer to (200, 150), and the later post to a process left it there.
  EXPECT_EQ(ev.cg_event_get_location(*ev.cg_event_create(nullptr)), (Point{200, 150}));
}

// Each private source keeps its own button state. The combined session state sees every post, and
// the HID system state sees only hardware input.
TEST(PostedEventsTest, ButtonStateFollowsEachSourceState) {
  SimFixture f(desk_with_editor());
  auto& ev = f.events();
  auto mine = *ev.cg_event_source_create(event_source_state::kPrivate);
  auto other = *ev.cg_event_source_create(event_source_state::kPrivate);
  EXPECT_NE(mine.state_id, other.state_id);
  ev.cg_event_post_to_pid(kEditor,
                          *ev.cg_event_create_mouse_event(&mine, et::kRightMouseDown, {1, 1}, 1));
  EXPECT_TRUE(ev.cg_event_source_button_state(mine.state_id, 1));
  EXPECT_FALSE(ev.cg_event_source_button_state(other.state_id, 1));
  // A posted right button press counts toward the combined session state but never toward the HID
  // system state.
  EXPECT_FALSE(ev.cg_event_source_button_state(event_source_state::kHIDSystem, 1));
  EXPECT_TRUE(ev.cg_event_source_button_state(event_source_state::kCombinedSession, 1));
  Event hardware;
  hardware.type = et::kLeftMouseDown;
  hardware.location = {300, 300};
  // Only injected hardware input changes the HID system state, here for button 0.
  f.desktop->inject_hardware_event(hardware);
  EXPECT_TRUE(ev.cg_event_source_button_state(event_source_state::kHIDSystem, 0));
  ev.cg_event_post_to_pid(kEditor,
                          *ev.cg_event_create_mouse_event(&mine, et::kRightMouseUp, {1, 1}, 1));
  // The matching button-up on the same source clears that source's state for button 1.
  EXPECT_FALSE(ev.cg_event_source_button_state(mine.state_id, 1));
}

// AppKit factories take AppKit coordinates, with y counted up from the bottom of the
// 900-point-tall primary screen, and return the event in CG form.
TEST(AppKitEventsTest, FactoriesFlipLocationsAndFillTheirFields) {
  SimFixture f(desk_with_editor());
  auto& ev = f.events();
  auto mouse =
      ev.ns_event_mouse_event_with_type(et::kLeftMouseDown, {20, 880}, 0, 2.5, 60, 9, 1, 1.0f);
  ASSERT_TRUE(mouse);
  EXPECT_EQ(mouse->location, (Point{20, 20}));  // 900 - 880
  EXPECT_EQ(mouse->window_number, 60);
  // The timestamp is given in seconds and stored in nanoseconds: 2.5 s becomes 2,500,000,000.
  EXPECT_EQ(mouse->timestamp, 2'500'000'000u);
  EXPECT_EQ(mouse->integer_field(EventField::kCGMouseEventNumber), 9);
  EXPECT_EQ(mouse->integer_field(EventField::kCGMouseEventClickState), 1);
  EXPECT_DOUBLE_EQ(mouse->double_field(EventField::kCGMouseEventPressure), 1.0);
  // A key type passed to the mouse factory produces no event.
  EXPECT_FALSE(ev.ns_event_mouse_event_with_type(et::kKeyDown, {}, 0, 0, 0, 0, 0, 0));

  // The key factory keeps the characters and the flags, and uses the last argument, 0, as the
  // keycode.
  auto key = ev.ns_event_key_event_with_type(et::kKeyDown, {0, 0}, event_flags::kShift, 0, 0, "A",
                                             "A", false, 0);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->characters, "A");
  EXPECT_EQ(key->flags, event_flags::kShift);
  EXPECT_EQ(key->integer_field(EventField::kCGKeyboardEventKeycode), 0);

  // The sixth argument, 1, becomes the event's subtype.
  auto activation =
      ev.ns_event_other_event_with_type(et::kAppKitDefined, {5, 5}, 0, 0, 60, 1, 0, 0);
  ASSERT_TRUE(activation);
  EXPECT_EQ(activation->subtype, 1);
  EXPECT_EQ(activation->type, et::kAppKitDefined);
}

// A tap sees events that enter at its own location or earlier in the stream. Hardware input
// reaches both taps, a session post reaches only the session tap, a post to a process reaches
// neither, and a masked keyboard event reaches none.
TEST(EventTapTest, TapsSeeTheStreamFromTheirLocationOn) {
  SimFixture f(desk_with_editor());
  auto& ev = f.events();
  // The mask is built from one bit per event type; any type outside these two bits is never
  // delivered to these taps.
  const uint64_t mouse = event_mask_bit(et::kLeftMouseDown) | event_mask_bit(et::kMouseMoved);
  TapThread hid(ev, TapLocation::HID, mouse);
  TapThread session(ev, TapLocation::Session, mouse);

  Event hardware;
  hardware.type = et::kMouseMoved;
  hardware.location = {50, 50};
  f.desktop->inject_hardware_event(hardware);
  ev.cg_event_post(TapLocation::Session,
                   *ev.cg_event_create_mouse_event(nullptr, et::kLeftMouseDown, {5, 5}, 0));
  ev.cg_event_post_to_pid(kEditor,
                          *ev.cg_event_create_mouse_event(nullptr, et::kLeftMouseDown, {5, 5}, 0));
  ev.cg_event_post(TapLocation::HID,
                   *ev.cg_event_create_keyboard_event(nullptr, 0, true));  // masked out
  ev.cg_event_post(TapLocation::HID,
                   *ev.cg_event_create_mouse_event(nullptr, et::kLeftMouseDown, {6, 6}, 0));

  // The HID tap sees two events: the hardware move and the HID post.
  EXPECT_EQ(hid.seen.recv()->type, et::kMouseMoved);
  EXPECT_EQ(hid.seen.recv()->type,
            et::kLeftMouseDown);  // the HID post; the session post passed it by
  // The session tap sees three events: the move, its own session post and the later HID post. The
  // process-targeted post never appears.
  EXPECT_EQ(session.seen.recv()->type, et::kMouseMoved);
  EXPECT_EQ(session.seen.recv()->type, et::kLeftMouseDown);
  EXPECT_EQ(session.seen.recv()->type, et::kLeftMouseDown);
  // Nothing else arrives: a marker event posted now is the next thing each tap sees.
  f.desktop->inject_hardware_event(hardware);
  EXPECT_EQ(hid.seen.recv()->type, et::kMouseMoved);
  EXPECT_EQ(session.seen.recv()->type, et::kMouseMoved);
}

// While disabled, the tap receives a notice in place of the masked event; once re-enabled it
// receives the event itself again.
TEST(EventTapTest, ADisabledTapHearsOnlyTheDisabledNotice) {
  SimFixture f(desk_with_editor());
  auto& ev = f.events();
  TapThread hid(ev, TapLocation::HID, event_mask_bit(et::kMouseMoved));
  // Disabling with by_timeout set makes the notice of type kTapDisabledByTimeout.
  f.desktop->disable_tap(hid.tap->id(), /*by_timeout=*/true);
  EXPECT_FALSE(ev.cg_event_tap_is_enabled(hid.tap));
  Event moved;
  moved.type = et::kMouseMoved;
  f.desktop->inject_hardware_event(moved);
  EXPECT_EQ(hid.seen.recv()->type, et::kTapDisabledByTimeout);
  ev.cg_event_tap_enable(hid.tap, true);
  f.desktop->inject_hardware_event(moved);
  EXPECT_EQ(hid.seen.recv()->type, et::kMouseMoved);
}

// Creating a tap depends on the desktop's trust flags. With the third flag false, even a
// listen-only tap is refused. With it true, a listen-only tap succeeds while a default tap is
// still refused.
TEST(EventTapTest, CreationNeedsPermissionAndListenOnly) {
  DesktopSpec spec = desk_with_editor();
  spec.trust = TrustSpec{false, true, false};
  SimFixture f(spec);
  auto& ev = f.events();
  auto create = [&](TapOptions options) {
    // The mask ~0ull asks for every event type, and the callback ignores what it gets.
    return ev.cg_event_tap_create(TapLocation::HID, TapPlacement::HeadInsert, options, ~0ull,
                                  [](EventType, const Event&) {});
  };
  EXPECT_FALSE(create(TapOptions::ListenOnly));
  f.desktop->set_trust(TrustSpec{false, true, true});
  auto tap = create(TapOptions::ListenOnly);
  EXPECT_TRUE(tap);
  EXPECT_FALSE(create(TapOptions::Default));
  // taps_alive counts live taps. Resetting the returned handle drops the count to 0, so a tap
  // lives exactly as long as its handle.
  EXPECT_EQ(f.desktop->taps_alive(), 1u);
  tap.reset();
  EXPECT_EQ(f.desktop->taps_alive(), 0u);
}

// Any move made while button 0 is held is recorded as a left drag. The next move after the release
// is a plain move again.
TEST(HardwareInputTest, AHeldButtonTurnsMovesIntoDrags) {
  SimFixture f(desk_with_editor());
  f.desktop->hardware_move({150, 150});
  f.desktop->hardware_button({150, 150}, 0, true, 1);
  f.desktop->hardware_move({160, 155});
  f.desktop->hardware_button({160, 155}, 0, false, 1);
  f.desktop->hardware_move({170, 160});
  auto posted = f.desktop->posted_events();
  // Two moves, a press, a release and a third move give five entries; the middle move is the drag.
  ASSERT_EQ(posted.size(), 5u);
  const EventType expected[] = {et::kMouseMoved, et::kLeftMouseDown, et::kLeftMouseDragged,
                                et::kLeftMouseUp, et::kMouseMoved};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(posted[i].event.type, expected[i]) << i;
    EXPECT_EQ(posted[i].target, PostTarget::Hardware);
    // Every point used here lies inside window 60, which covers x 100..700 and y 100..500.
    EXPECT_EQ(posted[i].window_under_pointer, 60u);
  }
  // The drag's X delta is 160 - 150 = 10, taken from the previous pointer position.
  EXPECT_EQ(posted[2].event.integer_field(EventField::kCGMouseEventDeltaX), 10);
  EXPECT_EQ(f.desktop->pointer(), (Point{170, 160}));
}

// Window 61, owned by this test's own process, covers x 0..50 and y 0..50. The first click lands
// in it and is queued for the application, while the second click hits the editor's window and is
// not queued.
TEST(ApplicationEventsTest, InputThatReachesOurWindowsIsQueuedForUs) {
  DesktopSpec spec = desk_with_editor();
  spec.windows.insert(spec.windows.begin(),
                      window(61, testing::kSelfPid, Rect::make(0, 0, 50, 50)));
  SimFixture f(spec);
  Event click;
  click.type = et::kLeftMouseDown;
  click.location = {10, 10};
  f.desktop->inject_hardware_event(click);
  click.location = {300, 300};  // the editor's window
  f.desktop->inject_hardware_event(click);
  auto& appkit = f.appkit();
  // A mask of ~0ull matches any type, and passing true takes the event off the queue, so the
  // second call finds the queue empty.
  auto first = appkit.ns_application_next_event_matching_mask(~0ull, true);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->location, (Point{10, 10}));
  EXPECT_FALSE(appkit.ns_application_next_event_matching_mask(~0ull, true));
}

// Checks delivery step by step, using the log's window field: key events go to an application's
// key window, and pointer events go to the window they name. Windows 60 and 61 belong to the
// editor, and window 70 belongs to pid 300.
TEST(DeliveryTest, PostedEventsReachTheWindowTheyNameAndKeysTheKeyWindow) {
  DesktopSpec spec = desk_with_editor();
  // A second editor window behind the first, and another application's window.
  spec.windows.push_back(window(61, kEditor, Rect::make(120, 120, 300, 300)));
  spec.windows.push_back(window(70, 300, Rect::make(900, 100, 200, 200)));
  ApplicationSpec other;
  other.pid = 300;
  other.name = "Terminal";
  spec.applications.push_back(other);
  // The accessibility tree marks 60 and 61 as the editor's windows, so AXFocusedWindow can be
  // checked at the end.
  for (WindowId id : {60u, 61u}) {
    AxNodeSpec node;
    node.attributes["AXRole"] = "AXWindow";
    node.window_number = id;
    spec.applications[0].ax.children.push_back(node);
  }
  SimFixture f(spec);
  auto& ev = f.events();
  // (130, 700) in AppKit coordinates is y 200 on a 900-tall screen, a point inside both 60 and 61.
  // Only the named window decides where the event goes.
  auto named = [&](EventType type, int64_t window) {
    auto e = *ev.ns_event_mouse_event_with_type(type, {130, 700}, 0, 0, window, 0, 1, 1.0f);
    ev.cg_event_set_integer_value_field(e, EventField::kCGMouseEventWindowUnderMousePointer,
                                        window);
    return e;
  };
  // Each step uses a different keycode, so the steps can be told apart in the log.
  auto key = [&](uint16_t keycode) {
    return *ev.ns_event_key_event_with_type(et::kKeyDown, {0, 0}, 0, 0, 0, "k", "k", false,
                                            keycode);
  };
  // Pairs a post with the window the log should name for it; 0 means no window was reached.
  struct Step {
    std::function<void()> post;
    WindowId reached;
  };
  const Step steps[] = {
      // Before anything: the front-most window of the application is its key window.
      {[&] { ev.cg_event_post_to_pid(kEditor, key(1)); }, 60},
      {[&] { ev.cg_event_post(TapLocation::HID, key(2)); }, 60},
      // Pointer events go to the window they name, when the process owns it.
      {[&] { ev.cg_event_post_to_pid(kEditor, named(et::kLeftMouseDown, 61)); }, 61},
      {[&] { ev.cg_event_post_to_pid(kEditor, named(et::kLeftMouseDown, 70)); }, 0},
      // Told it was activated at window 61, the editor raises it and makes it key.
      {[&] {
         // An AppKit-defined event with subtype 1 at window 61 raises that window and makes it the
         // editor's key window.
         auto activation =
             *ev.ns_event_other_event_with_type(et::kAppKitDefined, {130, 700}, 0, 0, 61, 1, 0, 0);
         ev.cg_event_set_integer_value_field(activation,
                                             EventField::kCGMouseEventWindowUnderMousePointer, 61);
         ev.cg_event_post_to_pid(kEditor, activation);
       },
       61},
      {[&] { ev.cg_event_post_to_pid(kEditor, key(3)); }, 61},
      {[&] { ev.cg_event_post(TapLocation::HID, key(4)); }, 61},
      // Keys posted to another application reach that application's key window.
      {[&] { ev.cg_event_post_to_pid(300, key(5)); }, 70},
  };
  // Steps run in order, because the key window changed by the activation step carries over to the
  // key steps that follow it.
  for (const auto& step : steps)
    step.post();
  auto posted = f.desktop->posted_events();
  ASSERT_EQ(posted.size(), std::size(steps));
  for (size_t i = 0; i < posted.size(); ++i)
    EXPECT_EQ(posted[i].window, steps[i].reached) << i;
  // The activation put 61 at the front of the stacking order.
  EXPECT_EQ(f.desktop->stacking_order().front(), 61u);
  // Accessibility agrees: the focused window is the key window.
  auto focused = f.ax().ax_ui_element_copy_attribute_value(
      f.ax().ax_ui_element_create_application(kEditor), "AXFocusedWindow");
  ASSERT_TRUE(focused.ok());
  auto focused_window = f.ax().ax_ui_element_get_window(*focused->as_element());
  ASSERT_TRUE(focused_window.ok());
  EXPECT_EQ(*focused_window, 61u);
  // The JSON form of the log names the window too.
  EXPECT_NE(posted_event_to_json_text(posted[5]).find("\"window\":61"), std::string::npos);
}

// Sends key down and key up pairs to the editor, whose key window is 60, and reads back the text
// recorded for that window.
TEST(DeliveryTest, AKeyWindowOfTheSceneShowsWhatIsTypedIntoIt) {
  SimFixture f(desk_with_editor());
  auto& ev = f.events();
  // flags defaults to 0, so only the command-v call sends a modifier.
  auto key = [&](const std::string& characters, uint64_t flags = 0) {
    auto e = *ev.ns_event_key_event_with_type(et::kKeyDown, {0, 0}, flags, 0, 0, characters,
                                              characters, false, 0);
    ev.cg_event_post_to_pid(kEditor, e);
    auto up = *ev.ns_event_key_event_with_type(et::kKeyUp, {0, 0}, flags, 0, 0, characters,
                                               characters, false, 0);
    ev.cg_event_post_to_pid(kEditor, up);
  };
  for (const char* c : {"h", "i", "\r", "é", "x", "\x7f"})
    key(c);
  key("v", event_flags::kCommand);  // a paste command, not text
  // The return key is recorded as a newline, the delete character removes the "x" typed before it,
  // and command-v adds nothing.
  EXPECT_EQ(f.desktop->typed_text(60), "hi\né");
  // A flood keeps the most recent text only, cut at a character boundary.
  for (int i = 0; i < 3000; ++i)
    key("é");
  std::string text = f.desktop->typed_text(60);
  // 3000 two-byte characters make 6000 bytes; keeping the last 4096 leaves exactly 2048 whole
  // characters.
  EXPECT_EQ(text.size(), 4096u);
  EXPECT_EQ(text.substr(0, 2), "é");
  // This desktop has no window 61, and its typed text is empty.
  EXPECT_EQ(f.desktop->typed_text(61), "");
}

}  // namespace
}  // namespace platform::sim
