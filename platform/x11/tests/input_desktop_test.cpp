// Input on a real X desktop (Xvfb, openbox, xterms): posting through XTest, keys through the
// keymap, input given to one program's window, and listen-only taps on raw input.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/event_factory.h"
#include "platform/run_loop.h"
#include "platform/tests/tap_thread.h"
#include "platform/x11/events.h"
#include "platform/x11/x11_platform.h"
#include "trellune-shared/channel.h"
#include "x11_session.h"

namespace platform::x11 {
namespace {

using test_support::TapThread;
using trellune_testing::X11Session;
using namespace std::chrono_literals;
namespace et = event_type;
namespace ef = event_flags;

constexpr int64_t kMarker = 0x74657374;  // "test"

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits up to `limit` for `check` to hold.
template <class F>
bool eventually(F&& check, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (check()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

class X11InputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // xterm types UTF-8 in a UTF-8 locale.
    setenv("LC_ALL", "C.utf8", 1);
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("x11-input-" + std::to_string(getpid())));
    std::filesystem::create_directories(*dir_);
    x_ = X11Session::start({.width = 1280, .height = 800}).release();
    // The front xterm is given Control-C (a remote Command-C): its program lives on.
    auto terms = x_->xterms({{.title = "front",
                              .geometry = "60x20+40+60",
                              .command = {"sh", "-c", "trap '' INT; exec sleep 600"}},
                             {.title = "notes",
                              .geometry = "60x20+640+300",
                              .command = {"sh", "-c", "cat > " + (*dir_ / "notes.txt").string()}},
                             {.title = "pager",
                              .geometry = "60x20+40+420",
                              // The title says when xterm has shown all of seq's lines.
                              .command = {"sh", "-c",
                                          "seq 1 400; printf '\\033]2;pager ready\\007'; "
                                          "exec sleep 600"}}});
    front_ = terms[0];
    notes_ = terms[1];
    pager_ = terms[2];
    auto connected = X11Platform::connect(x_->display());
    ASSERT_TRUE(connected) << connected.error_message();
    platform_ = new std::shared_ptr<X11Platform>(std::move(*connected));
  }
  static void TearDownTestSuite() {
    delete platform_;
    delete x_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  X11Platform& platform() { return **platform_; }
  Events& events() { return platform().events(); }
  X11Events& x11_events() { return static_cast<X11Events&>(platform().events()); }

  std::string run(std::vector<std::string> argv) { return x_->run(argv).output; }
  void activate(const X11Session::Program& p) {
    run({"xdotool", "windowactivate", "--sync", std::to_string(p.window)});
  }
  uint32_t active_window() {
    return static_cast<uint32_t>(std::stoul(run({"xdotool", "getactivewindow"})));
  }
  Rect area(const X11Session::Program& p) {
    auto a = x_->xwininfo_area(p.window);
    return Rect::make(a[0], a[1], a[2], a[3]);
  }
  Point pointer() {
    auto p = events().ns_event_mouse_location();
    return Point{p.x, platform().session().displays.primary().frame.max_y() - p.y};
  }

  // A key event as the remote-control callers make it: an NSEvent with the window's number.
  Event key(EventType type, uint16_t keycode, std::string text, uint64_t flags, WindowId window) {
    auto e = events().ns_event_key_event_with_type(type, {0, 0}, flags, 0, window, text, text,
                                                   false, keycode);
    events().cg_event_set_integer_value_field(*e, EventField::kCGEventSourceUserData, kMarker);
    return *e;
  }
  // Each character of `text` as a key-down and key-up with its text (capitals with Shift).
  void type_to(Pid pid, WindowId window, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
      size_t length = 1;
      while (i + length < text.size() && (text[i + length] & 0xc0) == 0x80)
        ++length;
      const std::string c(text.substr(i, length));
      const uint64_t flags = (c[0] >= 'A' && c[0] <= 'Z') ? ef::kShift : 0;
      events().cg_event_post_to_pid(pid, key(et::kKeyDown, 0, c, flags, window));
      events().cg_event_post_to_pid(pid, key(et::kKeyUp, 0, c, flags, window));
      i += length;
    }
  }
  // A pointer event for a process's window, as the per-window paths make it: a left press at a
  // point in the window, every other event at a global point.
  Event mouse(EventType type, Point at, WindowId window, int64_t clicks = 1) {
    auto e = events().ns_event_mouse_event_with_type(
        type, event_factory::flipped(platform().session().displays.primary().frame.max_y(), at), 0,
        0, window, 0, clicks, 1);
    events().cg_event_set_integer_value_field(*e, EventField::kCGMouseEventWindowUnderMousePointer,
                                              window);
    return *e;
  }

  static X11Session* x_;
  static X11Session::Program front_, notes_, pager_;
  static std::shared_ptr<X11Platform>* platform_;
  static std::filesystem::path* dir_;
};

X11Session* X11InputTest::x_ = nullptr;
X11Session::Program X11InputTest::front_, X11InputTest::notes_, X11InputTest::pager_;
std::shared_ptr<X11Platform>* X11InputTest::platform_ = nullptr;
std::filesystem::path* X11InputTest::dir_ = nullptr;

TEST_F(X11InputTest, KeysForABackgroundWindowReachItAndTheFocusComesBack) {
  activate(front_);
  const std::string keymap = run({"xmodmap", "-pke"});
  type_to(notes_.pid, notes_.window, "Hello, World! é ü 1+2=3 ✓");
  events().cg_event_post_to_pid(notes_.pid, key(et::kKeyDown, 36, "", 0, notes_.window));
  events().cg_event_post_to_pid(notes_.pid, key(et::kKeyUp, 36, "", 0, notes_.window));

  const auto file = *dir_ / "notes.txt";
  EXPECT_TRUE(eventually([&] { return read_file(file).find('\n') != std::string::npos; }));
  EXPECT_EQ(read_file(file), "Hello, World! é ü 1+2=3 ✓\n");
  EXPECT_EQ(active_window(), front_.window);
  // The spare keycodes that typed é, ü and ✓ are empty again soon after.
  EXPECT_TRUE(eventually([&] { return x11_events().keymap().bound_spares() == 0; }));
  EXPECT_EQ(run({"xmodmap", "-pke"}), keymap);
}

TEST_F(X11InputTest, KeysForAProcessWithoutWindowsAreNotTypedElsewhere) {
  activate(front_);
  TapThread tap(events(), TapLocation::HID, event_mask_bit(et::kKeyDown));
  // Not even in the window with the focus, nor in the window the event names.
  events().cg_event_post_to_pid(notes_.pid + 100000, key(et::kKeyDown, 0, "x", 0, 0));
  events().cg_event_post_to_pid(notes_.pid + 100000, key(et::kKeyDown, 0, "x", 0, notes_.window));
  EXPECT_FALSE(tap.next(et::kKeyDown, 300ms));
}

TEST_F(X11InputTest, ShortcutsHoldTheirModifiersAroundTheKey) {
  activate(front_);
  TapThread tap(events(), TapLocation::HID,
                event_mask_bit(et::kKeyDown) | event_mask_bit(et::kKeyUp) |
                    event_mask_bit(et::kFlagsChanged));
  auto copy = events().ns_event_key_event_with_type(et::kKeyDown, {0, 0}, ef::kCommand, 0, 0, "",
                                                    "c", false, 8);
  events().cg_event_set_integer_value_field(*copy, EventField::kCGEventSourceUserData, kMarker);
  events().cg_event_post(TapLocation::HID, *copy);

  std::vector<std::pair<EventType, uint64_t>> seen;
  for (int i = 0; i < 4; ++i) {
    auto e = tap.seen.recv_timeout(3s);
    ASSERT_TRUE(e.value) << i;
    EXPECT_EQ(e.value->integer_field(EventField::kCGEventSourceUserData), kMarker);
    seen.emplace_back(e.value->type, e.value->integer_field(EventField::kCGKeyboardEventKeycode));
  }
  // Command is Control on X: Control_L (the platform's right-hand... left Control, 59) around C.
  EXPECT_EQ(
      seen,
      (std::vector<std::pair<EventType, uint64_t>>{
          {et::kFlagsChanged, 59}, {et::kKeyDown, 8}, {et::kKeyUp, 8}, {et::kFlagsChanged, 59}}));
}

TEST_F(X11InputTest, TapsMarkTheInputThisProcessPostedAndNoOtherInput) {
  TapThread tap(events(), TapLocation::HID,
                event_mask_bit(et::kMouseMoved) | event_mask_bit(et::kLeftMouseDown) |
                    event_mask_bit(et::kLeftMouseUp) | event_mask_bit(et::kScrollWheel));
  // Another program's input through XTest: the user's, as far as this process knows.
  run({"xdotool", "mousemove_relative", "--", "5", "5"});
  auto theirs = tap.next(et::kMouseMoved);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->integer_field(EventField::kCGEventSourceUserData), 0);
  EXPECT_EQ(theirs->location, pointer());

  auto source = *events().cg_event_source_create(event_source_state::kPrivate);
  events().cg_event_source_set_user_data(source, kMarker);
  events().cg_event_post(TapLocation::HID, *events().cg_event_create_mouse_event(
                                               &source, et::kMouseMoved, {300, 200}, 0));
  auto ours = tap.next(et::kMouseMoved);
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->integer_field(EventField::kCGEventSourceUserData), kMarker);
  EXPECT_EQ(ours->location, (Point{300, 200}));

  // Three lines down: three wheel clicks, each a scroll event of one line.
  auto wheel =
      *events().cg_event_create_scroll_wheel_event2(&source, ScrollUnit::Line, 1, -3, 0, 0);
  events().cg_event_post(TapLocation::HID, wheel);
  for (int i = 0; i < 3; ++i) {
    auto click = tap.next(et::kScrollWheel);
    ASSERT_TRUE(click) << i;
    EXPECT_EQ(click->integer_field(EventField::kCGScrollWheelEventDeltaAxis1), -1);
    EXPECT_EQ(click->integer_field(EventField::kCGEventSourceUserData), kMarker);
  }
  EXPECT_FALSE(tap.next(et::kScrollWheel, 200ms));
}

TEST_F(X11InputTest, ButtonStateIsKeptPerSource) {
  auto& ev = events();
  auto source = *ev.cg_event_source_create(event_source_state::kPrivate);
  auto other = *ev.cg_event_source_create(event_source_state::kPrivate);
  ASSERT_NE(source.state_id, other.state_id);
  // A side button (X button 8), which neither openbox (a menu on the desktop for the right
  // button) nor the xterms act on.
  auto press = [&](EventType type) {
    ev.cg_event_post(TapLocation::HID,
                     *ev.cg_event_create_mouse_event(&source, type, {900, 700}, 3));
  };
  press(et::kOtherMouseDown);
  EXPECT_TRUE(ev.cg_event_source_button_state(source.state_id, 3));
  EXPECT_FALSE(ev.cg_event_source_button_state(other.state_id, 3));
  EXPECT_TRUE(ev.cg_event_source_button_state(event_source_state::kCombinedSession, 3));
  EXPECT_FALSE(ev.cg_event_source_button_state(event_source_state::kHIDSystem, 3))
      << "a posted press is not the hardware's";
  press(et::kOtherMouseUp);
  EXPECT_FALSE(ev.cg_event_source_button_state(source.state_id, 3));
  EXPECT_FALSE(ev.cg_event_source_button_state(event_source_state::kCombinedSession, 3));
}

TEST_F(X11InputTest, DragsAndScrollsGivenToAWindowReachItAndThePointerGoesBack) {
  ASSERT_TRUE(eventually([&] {
    return run({"xdotool", "getwindowname", std::to_string(pager_.window)}) == "pager ready\n";
  }));
  activate(front_);
  events().cg_warp_mouse_cursor_position({20, 20});
  const Rect pager = area(pager_);
  // 60 x 20 cells inside xterm's 2-pixel border.
  const double column = (pager.width() - 4) / 60;
  const double row = (pager.height() - 4) / 20;
  auto& ev = events();
  // A drag along the first row from its first cell into its third selects the first two
  // characters: xterm puts the selection in PRIMARY. (Dragged past the last character, xterm
  // would select the rest of the line with its newline, as it does for xdotool's drag.)
  std::string line;
  auto top_line = [&] {
    const Point from{1, 2 + row / 2};
    const Point to{pager.x() + 2 + column * 2.5, pager.y() + 2 + row / 2};
    ev.cg_event_post_to_pid(pager_.pid, mouse(et::kLeftMouseDown, from, pager_.window));
    ev.cg_event_post_to_pid(pager_.pid, mouse(et::kLeftMouseDragged, to, pager_.window));
    ev.cg_event_post_to_pid(pager_.pid, mouse(et::kLeftMouseUp, to, pager_.window));
    // Read once the visit is over (xterm has handled the release by the time the pointer is
    // home) and the pointer is back where it was.
    EXPECT_TRUE(eventually([&] { return pointer() == Point{20, 20}; }));
    const std::string before = line;
    eventually([&] {
      line = run({"xclip", "-o", "-selection", "primary"});
      return !line.empty() && line != before;
    });
    return line;
  };
  // seq 1 400 in 20 rows: 382 to 400, then the line the cursor is on.
  EXPECT_EQ(top_line(), "38");

  // Two clicks of the wheel up (120 points at 160/3 points a click, the rest kept): xterm goes
  // back five lines a click.
  auto wheel = mouse(et::kLeftMouseUp, {pager.x() + 50, pager.y() + 50}, pager_.window, 0);
  ev.cg_event_set_type(wheel, et::kScrollWheel);
  ev.cg_event_set_integer_value_field(wheel, EventField::kCGScrollWheelEventPointDeltaAxis1, 120);
  ev.cg_event_post_to_pid(pager_.pid, wheel);
  // A press within xterm's multi-click time (250 ms) of the last release would be a double
  // click, which selects whole words from the first click's cell on.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(top_line(), "37");
  EXPECT_TRUE(eventually([&] { return active_window() == front_.window; }))
      << "the focus back with it";
}

TEST_F(X11InputTest, PointerInputForACoveredPointOfAWindowIsDropped) {
  TapThread tap(events(), TapLocation::HID, event_mask_bit(et::kLeftMouseDown));
  const Rect notes = area(notes_);
  // The front xterm moved over the notes' top left corner.
  run({"xdotool", "windowmove", std::to_string(front_.window), std::to_string(notes.x() - 100),
       std::to_string(notes.y() - 100)});
  activate(front_);
  auto& ev = events();
  ev.cg_event_post_to_pid(notes_.pid, mouse(et::kLeftMouseDown, {10, 10}, notes_.window));
  ev.cg_event_post_to_pid(notes_.pid,
                          mouse(et::kLeftMouseUp, {notes.x() + 10, notes.y() + 10}, notes_.window));
  EXPECT_FALSE(tap.next(et::kLeftMouseDown, 300ms));
  // Outside the window, too.
  ev.cg_event_post_to_pid(notes_.pid, mouse(et::kLeftMouseDown, {-5, 10}, notes_.window));
  EXPECT_FALSE(tap.next(et::kLeftMouseDown, 300ms));
  // An uncovered point of it takes the click.
  const Point open{notes.width() - 10, notes.height() - 10};
  ev.cg_event_post_to_pid(notes_.pid, mouse(et::kLeftMouseDown, open, notes_.window));
  ev.cg_event_post_to_pid(
      notes_.pid, mouse(et::kLeftMouseUp, {notes.x() + open.x, notes.y() + open.y}, notes_.window));
  auto press = tap.next(et::kLeftMouseDown);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->location, (Point{notes.x() + open.x, notes.y() + open.y}));
  run({"xdotool", "windowmove", std::to_string(front_.window), "40", "60"});
}

}  // namespace
}  // namespace platform::x11
