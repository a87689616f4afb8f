// Clipboard transfer for remote users on an in-process desktop with a manual clock: the paste's
// shortcut, the saved clipboard and its restore half a second after the application has read the
// text, copy and cut, and the global paste that leaves its text behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clipboard.h"
#include "event_marker.h"
#include "global_events.h"
#include "platform/clock.h"
#include "platform/sim/tests/sim_fixture.h"
#include "windows_tracker.h"

namespace trellune_native {
namespace {

using platform::EventField;
using platform::Rect;
using platform::sim::PostedEvent;
using platform::sim::PostTarget;
using platform::sim::testing::SimFixture;

// Pid and window number of the simulated application that the paste tests target; desk() ties the
// window to it.
constexpr platform::Pid kNotes = 311;
constexpr platform::WindowId kNotesWindow = 1011;

// Builds the default desktop plus Notes, whose accessibility tree has a single AXWindow node
// carrying kNotesWindow as its main window. An application under this process's pid, named "node",
// is added too.
platform::sim::DesktopSpec desk() {
  auto spec = platform::sim::default_desktop_spec();
  platform::sim::ApplicationSpec notes;
  notes.pid = kNotes;
  notes.name = "Notes";
  platform::sim::AxNodeSpec node;
  node.id = 1;
  node.attributes["AXRole"] = "AXWindow";
  node.window_number = kNotesWindow;
  notes.ax.children = {node};
  notes.main_window = 1;
  spec.applications.push_back(notes);
  spec.applications.push_back({});
  spec.applications.back().pid = ::getpid();
  spec.applications.back().name = "node";
  spec.windows.push_back(
      platform::sim::testing::window(kNotesWindow, kNotes, Rect::make(600, 200, 600, 450)));
  return spec;
}

struct ClipboardTest : ::testing::Test {
  ClipboardTest() : fixture(desk(), ::getpid(), "node"), scoped(fixture.platform) {
    // Each test starts from "before", the contents a restore is expected to bring back.
    setClipboard("before");
  }

  platform::Pasteboard& pasteboard() { return fixture.platform->pasteboard(); }
  void setClipboard(const std::string& text) {
    pasteboard().ns_pasteboard_clear_contents();
    pasteboard().ns_pasteboard_set_string(text, platform::kNSPasteboardTypeString);
  }
  // What another application reading the clipboard now would get.
  std::string clipboard() {
    std::optional<platform::Bytes> read;
    bool answered = false;
    fixture.desktop->app_reads_pasteboard(platform::kNSPasteboardTypeString,
                                          [&](std::optional<platform::Bytes> data) {
                                            read = std::move(data);
                                            answered = true;
                                          });
    while (!answered)
      pump();
    pump();  // the "finished" notice and what it schedules
    return read ? std::string(read->begin(), read->end()) : "<empty>";
  }
  // Runs one pass of the default run loop without blocking, so due timers and notices fire.
  void pump() {
    platform::run_loops().cf_run_loop_run_in_mode(platform::kCFRunLoopDefaultMode, 0, false);
  }
  // Moves the manual clock forward and then runs whatever became due.
  void advance(double seconds) {
    platform::Clock::advance(seconds);
    pump();
  }
  // Returns the events posted since the last call and clears them, so each check sees only its own
  // events.
  std::vector<PostedEvent> posted() {
    auto events = fixture.desktop->posted_events();
    fixture.desktop->clear_posted_events();
    return events;
  }
  WindowWrapper& notes() { return *tracker.windowWrapperFor(kNotesWindow); }

  // Members are built in declaration order, so the manual clock exists before the fixture, and the
  // tracker is built after the platform is installed.
  platform::ScopedManualClock clock;
  SimFixture fixture;
  platform::ScopedPlatform scoped;
  WindowsTracker tracker;
};

// (keycode, down, command flag) per key event.
std::vector<std::tuple<int64_t, bool, bool>> keys(const std::vector<PostedEvent>& events) {
  std::vector<std::tuple<int64_t, bool, bool>> out;
  for (const auto& e : events)
    out.emplace_back(e.event.integer_field(EventField::kCGKeyboardEventKeycode),
                     e.event.type == platform::event_type::kKeyDown,
                     (e.event.flags & 0x100000) != 0);
  return out;
}

// The expected four events: key 55 down, the letter down and up with the command flag, then key 55
// up.
std::vector<std::tuple<int64_t, bool, bool>> shortcut(int64_t letter) {
  return {{55, true, false}, {letter, true, true}, {letter, false, true}, {55, false, false}};
}

// Per-process posting carries kEventMarker in the source user data, which the global emulator's
// events lack.
TEST_F(ClipboardTest, PasteSendsCommandVToTheProcessAndRestoresHalfASecondAfterTheRead) {
  const double start = platform::Clock::uptime();
  notes().pasteText("hello", "ana");
  // The shortcut's pauses ran on the clock: 0.01 + 0.05 + 0.01 seconds.
  EXPECT_NEAR(platform::Clock::uptime() - start, 0.07, 1e-9);
  auto events = posted();
  EXPECT_EQ(keys(events), shortcut(9));
  for (const auto& e : events) {
    EXPECT_EQ(e.target, PostTarget::Pid);
    EXPECT_EQ(e.pid, kNotes);
    EXPECT_EQ(e.event.integer_field(EventField::kCGEventSourceUserData), kEventMarker);
  }
  // The paste saved the old contents, so a restore is pending.
  EXPECT_TRUE(tracker.pasteboardKeeper().hasPasteboardCopy());

  // Nothing comes back before the application has read the text (within the bound).
  advance(4);
  EXPECT_EQ(clipboard(), "hello");
  advance(0.49);
  EXPECT_EQ(clipboard(), "hello");
  ::testing::internal::CaptureStderr();
  advance(0.01);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Restored pasteboard contents"), std::string::npos) << log;
  EXPECT_EQ(clipboard(), "before");
  EXPECT_FALSE(tracker.pasteboardKeeper().hasPasteboardCopy());
}

// The second paste lands before the first read's half second is over. Only the read of "two"
// restores "before", and afterwards nothing is restored again.
TEST_F(ClipboardTest, TwoPastesRestoreOnceTheContentsFromBeforeTheFirst) {
  notes().pasteText("one", "ana");
  EXPECT_EQ(clipboard(), "one");
  advance(0.2);
  notes().pasteText("two", "ana");
  advance(0.4);  // the first read's restore would have been due by now
  EXPECT_EQ(clipboard(), "two");
  advance(0.5);
  EXPECT_EQ(clipboard(), "before");
  setClipboard("later");
  advance(2);
  EXPECT_EQ(clipboard(), "later");
}

// The pump lets the replaced provider's "finished" notice run before time moves. "two" still waits
// for its own read before "before" returns.
TEST_F(ClipboardTest, ATextReplacedBeforeItWasReadDoesNotBringTheOldContentsBack) {
  notes().pasteText("one", "ana");
  notes().pasteText("two", "ana");  // replaces "one", whose provider hears "finished"
  pump();
  advance(0.6);
  EXPECT_EQ(clipboard(), "two");
  advance(0.5);
  EXPECT_EQ(clipboard(), "before");
}

// With nothing saved, the restore clears the pasteboard, so the reader gets no data.
TEST_F(ClipboardTest, APasteOverAnEmptyClipboardLeavesItEmptyAgain) {
  pasteboard().ns_pasteboard_clear_contents();
  notes().pasteText("hello", "ana");
  EXPECT_EQ(clipboard(), "hello");
  advance(0.5);
  EXPECT_EQ(clipboard(), "<empty>");
}

// A provider that gives its data only once the test lets it.
class HeldProvider final : public platform::PasteboardDataProvider {
 public:
  std::optional<platform::Bytes> provide_data(const std::string&) override {
    std::unique_lock lock(mutex_);
    letGo_.wait(lock, [&] { return released_; });
    return platform::Bytes{'l', 'a', 't', 'e'};
  }
  void finished() override { finished_ = true; }  // on the main thread
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    letGo_.notify_all();
  }
  bool hasFinished() const { return finished_; }

 private:
  std::mutex mutex_;
  std::condition_variable letGo_;
  bool released_ = false;
  bool finished_ = false;
};

// The item has string data at once, plus an HTML type whose provider is held. With a 0.05 s
// budget, the copy keeps only the string type.
TEST_F(ClipboardTest, ATypeGivenAfterTheBudgetIsLeftOutAndItsLateReaderDoesNoHarm) {
  auto held = std::make_shared<HeldProvider>();
  pasteboard().ns_pasteboard_clear_contents();
  platform::PasteboardItem item;
  item.data[platform::kNSPasteboardTypeString] = {'q', 'u', 'i', 'c', 'k'};
  item.provided_types = {"public.html"};
  item.provider = held;
  ASSERT_TRUE(pasteboard().ns_pasteboard_write_objects({item}));

  const PasteboardCopy copy = PasteboardCopy::initWithPasteboard(pasteboard(), 0.05);
  ASSERT_EQ(copy.items.size(), 1u);
  EXPECT_EQ(copy.items[0].types, std::vector<std::string>{platform::kNSPasteboardTypeString});
  // The reader left behind gets its answer now; it must not touch what the copy took.
  held->release();
  // The late answer comes from another thread, so this waits on the real clock, up to 10 seconds,
  // for "finished".
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!held->hasFinished() && std::chrono::steady_clock::now() < limit)
    pump();
  EXPECT_TRUE(held->hasFinished());
}

// The fixture's pasteboard, whose item types come only once the test lets them: on X they
// come from the owner's answer, which a hung owner never gives.
class HeldTypesPasteboard final : public platform::Pasteboard {
 public:
  explicit HeldTypesPasteboard(platform::Pasteboard& inner) : inner_(inner) {}
  std::vector<std::vector<std::string>> ns_pasteboard_item_types() override {
    std::unique_lock lock(mutex_);
    letGo_.wait_for(lock, std::chrono::seconds(10), [&] { return released_; });
    listed_ = true;
    return {{platform::kNSPasteboardTypeString}};
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    letGo_.notify_all();
  }
  bool listed() {
    std::lock_guard lock(mutex_);
    return listed_;
  }

  int64_t ns_pasteboard_change_count() override { return inner_.ns_pasteboard_change_count(); }
  int64_t ns_pasteboard_clear_contents() override { return inner_.ns_pasteboard_clear_contents(); }
  int64_t ns_pasteboard_prepare_for_new_contents_with_options(uint64_t options) override {
    return inner_.ns_pasteboard_prepare_for_new_contents_with_options(options);
  }
  bool ns_pasteboard_write_objects(std::vector<platform::PasteboardItem> items) override {
    return inner_.ns_pasteboard_write_objects(std::move(items));
  }
  std::vector<platform::PasteboardItemCopy> ns_pasteboard_pasteboard_items() override {
    return inner_.ns_pasteboard_pasteboard_items();
  }
  std::optional<platform::Bytes> ns_pasteboard_data_for_type(const std::string& type) override {
    return inner_.ns_pasteboard_data_for_type(type);
  }
  std::optional<std::string> ns_pasteboard_string_for_type(const std::string& type) override {
    return inner_.ns_pasteboard_string_for_type(type);
  }
  bool ns_pasteboard_set_string(const std::string& text, const std::string& type) override {
    return inner_.ns_pasteboard_set_string(text, type);
  }

 private:
  platform::Pasteboard& inner_;
  std::mutex mutex_;
  std::condition_variable letGo_;
  bool released_ = false;
  bool listed_ = false;
};

// The copy returns empty once the budget runs out. listed() still false proves it returned before
// the types did.
TEST_F(ClipboardTest, AnOwnerThatDoesNotListItsTypesCostsTheCallerOnlyTheBudget) {
  HeldTypesPasteboard held(pasteboard());
  const PasteboardCopy copy = PasteboardCopy::initWithPasteboard(held, 0.05);
  EXPECT_TRUE(copy.items.empty());
  EXPECT_FALSE(held.listed()) << "the copy waited for the types";
  // The reader left behind stops once they come, reading nothing more.
  held.release();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!held.listed() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Copy uses letter key 8 and cut uses letter key 7. Neither saves the clipboard, so after a second
// "before" is still there.
TEST_F(ClipboardTest, CopyAndCutPressTheirShortcutAndLeaveTheClipboardAlone) {
  for (bool cut : {false, true}) {
    notes().copyToClipboardAndCut(cut, "ana");
    auto events = posted();
    EXPECT_EQ(keys(events), shortcut(cut ? 7 : 8));
    EXPECT_EQ(events.front().pid, kNotes);
  }
  EXPECT_FALSE(tracker.pasteboardKeeper().hasPasteboardCopy());
  advance(1);
  EXPECT_EQ(clipboard(), "before");
}

// Global events go to the HID tap with user data 0. No copy is kept, so "global" is still there
// two seconds later.
TEST_F(ClipboardTest, TheGlobalPasteAndCopyGoThroughTheStreamAndTheTextStays) {
  GlobalKeyEventEmulator emulator;
  emulator.pasteText("global");
  auto events = posted();
  EXPECT_EQ(keys(events), shortcut(9));
  for (const auto& e : events) {
    EXPECT_EQ(e.target, PostTarget::HidTap);
    EXPECT_EQ(e.event.integer_field(EventField::kCGEventSourceUserData), 0);
  }
  EXPECT_EQ(clipboard(), "global");
  advance(2);
  EXPECT_EQ(clipboard(), "global");
  emulator.copyTextOfActiveWindowToClipboardAndCut(true);
  EXPECT_EQ(keys(posted()), shortcut(7));
}

// The global keys share the clipboard tests' desktop: their modifiers last five seconds.
TEST_F(ClipboardTest, GlobalKeysCarryTheirModifiersUntilFiveSecondsAfterTheLastChange) {
  GlobalKeyEventEmulator emulator;
  emulator.sendKeystroke("a", "KeyA", /*Meta*/ 1, true, false);
  advance(4.9);
  emulator.sendKeystroke("a", "KeyA", 1, false, false);
  EXPECT_EQ(emulator.modifierFlags(), 0x100000u);
  advance(0.2);
  EXPECT_EQ(emulator.modifierFlags(), 0u);
  emulator.sendKeystroke("b", "KeyB", 0, true, false);
  emulator.sendKeystroke("x", "NoSuchKey", 0, true, false);  // an unknown code posts nothing
  auto events = posted();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event.flags & 0x100000, 0x100000u);
  EXPECT_EQ(events[1].event.type, platform::event_type::kKeyUp);
  EXPECT_EQ(events[2].event.flags & 0x100000, 0u);
  EXPECT_EQ(events[2].event.characters, "b");
  for (const auto& e : events)
    EXPECT_EQ(e.target, PostTarget::HidTap);
}

}  // namespace
}  // namespace trellune_native
