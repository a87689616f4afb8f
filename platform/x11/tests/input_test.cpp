// The input rules of the X11 backend that need no X server: what a key event types, wheel
// clicks from scroll deltas, the journal that marks this process's injected input, and raw X
// input as the platform's records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/x11/keys.h"
#include "platform/x11/post_journal.h"
#include "platform/x11/raw_input.h"
#include "platform/x11/wheel.h"

namespace platform::x11 {
namespace {

namespace et = event_type;
namespace ef = event_flags;

// ---- keys ----

struct KeyCase {
  // Label streamed after each failed expectation, so a failure names the case it came from.
  const char* what;
  EventType type;
  int64_t keycode;
  uint64_t flags;
  std::string characters;
  std::string unmodified;
  std::vector<Keysym> keysyms;  // empty: nothing is typed
  // The X modifier bits and text mark the plan must carry. Both have defaults, so most cases below
  // list only keysyms.
  uint8_t modifiers = 0;
  bool text = true;
};

class KeyPlanTest : public ::testing::TestWithParam<KeyCase> {};

// Builds an event from the case's type, flags, key code and both character strings, then asks
// key_plan_for for a plan. An empty keysym list means the event must type nothing, so only the
// plan's absence is checked and the rest is skipped.
TEST_P(KeyPlanTest, TypesWhatTheEventSays) {
  const KeyCase& c = GetParam();
  Event e;
  e.type = c.type;
  e.flags = c.flags;
  e.set_integer_field(EventField::kCGKeyboardEventKeycode, c.keycode);
  e.characters = c.characters;
  e.characters_ignoring_modifiers = c.unmodified;
  auto plan = key_plan_for(e);
  if (c.keysyms.empty()) {
    EXPECT_FALSE(plan) << c.what;
    return;
  }
  ASSERT_TRUE(plan) << c.what;
  EXPECT_EQ(plan->keysyms, c.keysyms) << c.what;
  EXPECT_EQ(plan->modifiers, c.modifiers) << c.what;
  EXPECT_EQ(plan->text, c.text) << c.what;
}

// Aliases for the X modifier bits a plan carries, kept apart from the event flags named through
// ef.
constexpr uint8_t kShift = modifier::kShift;
constexpr uint8_t kControl = modifier::kControl;
constexpr uint8_t kAlt = modifier::kAlt;

// Fields follow KeyCase order: label, type, key code, flags, characters, unmodified characters,
// keysyms, modifiers, text. Command becomes Control. Option that changes the characters types them
// with no Alt, while Option that leaves them alone becomes Alt. With no characters, the key code's
// own key is typed with its flags and text false: key code 9 with Command gives 'v' plus Control.
// Releases, flag changes, a lone Command key and a 0xffff key code with no characters give no
// plan.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyPlanTest,
    ::testing::Values(
        KeyCase{"a letter", et::kKeyDown, 0, 0, "a", "a", {'a'}},
        // Shift follows the keymap's level for text, not the flags: "A" and "!" carry it.
        KeyCase{"a capital", et::kKeyDown, 0, ef::kShift, "A", "A", {'A'}},
        KeyCase{"a shifted digit", et::kKeyDown, 18, ef::kShift, "!", "!", {'!'}},
        KeyCase{"control-c reads the unmodified characters",
                et::kKeyDown,
                8,
                ef::kControl,
                "",
                "c",
                {'c'},
                kControl},
        KeyCase{"command is control", et::kKeyDown, 8, ef::kCommand, "c", "c", {'c'}, kControl},
        KeyCase{"command-shift-z",
                et::kKeyDown,
                6,
                ef::kCommand | ef::kShift,
                "",
                "Z",
                {'Z'},
                kControl},
        KeyCase{"command-option-i",
                et::kKeyDown,
                34,
                ef::kCommand | ef::kAlternate,
                "",
                "i",
                {'i'},
                kControl | kAlt},
        KeyCase{"option that changes the text types the text",
                et::kKeyDown,
                3,
                ef::kAlternate,
                "ƒ",
                "f",
                {0x1000192}},
        KeyCase{"option that does not is the alt shortcut",
                et::kKeyDown,
                3,
                ef::kAlternate,
                "f",
                "f",
                {'f'},
                kAlt},
        KeyCase{"composed latin-1 with key code 0", et::kKeyDown, 0, 0, "é", "é", {0xe9}},
        KeyCase{"composed text with no key code",
                et::kKeyDown,
                0xffff,
                0,
                "日本",
                "日本",
                {0x10065e5, 0x100672c}},
        KeyCase{"a function key keeps every flag",
                et::kKeyDown,
                123,
                ef::kShift,
                "",
                "ArrowLeft",
                {0xff51},
                kShift,
                false},
        KeyCase{"enter", et::kKeyDown, 36, 0, "", "Enter", {0xff0d}, 0, false},
        KeyCase{"a key without text types its key with its flags",
                et::kKeyDown,
                9,
                ef::kCommand,
                "",
                "",
                {'v'},
                kControl,
                false},
        KeyCase{"shift with a key without text",
                et::kKeyDown,
                0,
                ef::kShift,
                "",
                "",
                {'a'},
                kShift,
                false},
        KeyCase{"the command key itself", et::kKeyDown, 55, 0, "", "", {}},
        KeyCase{"a release", et::kKeyUp, 0, 0, "a", "a", {}},
        KeyCase{"a flags change", et::kFlagsChanged, 56, ef::kShift, "", "", {}},
        KeyCase{"no text and no key", et::kKeyDown, 0xffff, 0, "", "", {}}));

// Text is typed one keysym per code point. Latin-1 code points keep their value, so ü gives 0xfc,
// and others get 0x1000000 added, so 😀 at U+1F600 gives 0x101f600. A newline becomes 0xff0d, the
// keysym of the enter case above, and a tab becomes 0xff09. Other control characters, DEL
// included, are dropped.
TEST(KeysTest, TextToKeysyms) {
  EXPECT_EQ(keysyms_for_text("a\nb\tc"), (std::vector<Keysym>{'a', 0xff0d, 'b', 0xff09, 'c'}));
  EXPECT_EQ(keysyms_for_text("\x01x\x7f"), std::vector<Keysym>{'x'}) << "control characters";
  EXPECT_EQ(keysyms_for_text("ü😀"), (std::vector<Keysym>{0xfc, 0x101f600}));
  // Invalid sequences (a stray continuation, a cut sequence, overlong and surrogate forms) are
  // skipped; the valid text around them stays.
  EXPECT_EQ(keysyms_for_text("a\x80"
                             "b\xc3"),
            (std::vector<Keysym>{'a', 'b'}));
  // Both malformed runs before the z are dropped whole rather than read as other characters, so
  // only z is typed.
  EXPECT_EQ(keysyms_for_text("\xc0\xaf\xed\xa0\x80z"), std::vector<Keysym>{'z'});
}

// 'a' and 'A' both map back to virtual key 0, since Shift is carried apart from the key. '!' maps
// to 18, the key code of the shifted-digit plan case. 0xe9 has no key and yields nothing.
TEST(KeysTest, KeysymsBackToVirtualKeys) {
  EXPECT_EQ(virtual_key_for_keysym('a'), 0);
  EXPECT_EQ(virtual_key_for_keysym('A'), 0);
  EXPECT_EQ(virtual_key_for_keysym('!'), 18);
  EXPECT_EQ(virtual_key_for_keysym(0xff0d), 36);
  EXPECT_EQ(virtual_key_for_keysym(0xffeb), 55) << "Super is Command";
  EXPECT_FALSE(virtual_key_for_keysym(0xe9));
  // Every virtual key below 128 that has a keysym must map back to itself, so the two tables agree
  // in both directions. Keys without a keysym are skipped.
  for (VirtualKey key = 0; key < 128; ++key) {
    auto keysym = keysym_for_virtual_key(key);
    if (keysym) {
      EXPECT_EQ(virtual_key_for_keysym(*keysym), key) << key;
    }
  }
}

// Command becomes X Control and Option becomes Alt. Caps Lock and the numeric-pad flag produce no
// X modifier bit. The reverse direction maps Lock to alpha shift and Mod4 to Command.
TEST(KeysTest, ModifierTable) {
  EXPECT_EQ(modifiers_for_flags(ef::kShift | ef::kAlternate), kShift | kAlt);
  EXPECT_EQ(modifiers_for_flags(ef::kCommand), kControl);
  EXPECT_EQ(modifiers_for_flags(ef::kAlphaShift | ef::kNumericPad), 0);
  // Shift, Lock, Control, Mod1, Mod4.
  EXPECT_EQ(flags_for_modifier_state(0x1 | 0x2 | 0x4 | 0x8 | 0x40),
            ef::kShift | ef::kAlphaShift | ef::kControl | ef::kAlternate | ef::kCommand);
}

// ---- wheel ----

TEST(WheelTest, WholeClicksAndTheRemainder) {
  // One call to add: the fractional click count passed in and the whole clicks it must return.
  struct Step {
    double clicks;
    int posted;
  };
  // Traced: 0.4 + 0.4 = 0.8 posts nothing, and another 0.4 makes 1.2, posting 1. Then 0.2 + 2.9 =
  // 3.1 posts 3 and keeps 0.1, which the turn to −0.5 drops, so −0.5 − 0.6 = −1.1 posts −1. NaN
  // posts nothing, and huge or infinite deltas clamp to ±kMaxClicksPerEvent.
  const Step steps[] = {
      {0.4, 0},
      {0.4, 0},
      {0.4, 1},   // 1.2: one click, 0.2 kept
      {2.9, 3},   // 0.2 + 2.9
      {-0.5, 0},  // the other way: what was kept goes
      {-0.6, -1},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e12, kMaxClicksPerEvent},  // a runaway delta
      {-std::numeric_limits<double>::infinity(), -kMaxClicksPerEvent},
  };
  WheelAccumulator wheel;
  for (const Step& s : steps)
    EXPECT_EQ(wheel.add(s.clicks), s.posted) << s.clicks;
  // After the last, clamped step, no fraction of a click is kept.
  EXPECT_EQ(wheel.remainder(), 0);
}

// ---- journal ----

TEST(PostJournalTest, MatchesRawEventsToRecordsInOrder) {
  // A tap's position comes from end(), taken before anything is recorded. match reads on from that
  // position and, on a hit, moves the position past the matched record, which is why the earlier
  // ButtonRelease can no longer be found once the key press has matched.
  PostJournal journal;
  const auto t0 = PostJournal::Clock::now();
  uint64_t tap = journal.end();
  uint64_t late_tap = 0;
  journal.record(RawKind::Motion, 0, 7, std::nullopt, t0);
  journal.record(RawKind::ButtonPress, 1, 7, Point{3, 4}, t0);
  journal.record(RawKind::ButtonRelease, 1, 8, std::nullopt, t0);
  // Taken after three records, so this tap can see only the key press.
  late_tap = journal.end();
  journal.record(RawKind::KeyPress, 38, 9, std::nullopt, t0);

  // A match on kind and detail hands back the record's stored user data, 7 for the motion.
  EXPECT_EQ(journal.match(tap, RawKind::Motion, 0, t0)->user_data, 7);
  // Another program's click of another button finds nothing and moves nothing.
  EXPECT_FALSE(journal.match(tap, RawKind::ButtonPress, 3, t0));
  auto press = journal.match(tap, RawKind::ButtonPress, 1, t0);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->user_data, 7);
  EXPECT_EQ(press->at, (Point{3, 4}));
  // A lost release is passed over by the key press after it.
  EXPECT_EQ(journal.match(tap, RawKind::KeyPress, 38, t0)->user_data, 9);
  EXPECT_FALSE(journal.match(tap, RawKind::ButtonRelease, 1, t0));
  // Every tap reads on its own; one that started later sees only what came after.
  EXPECT_FALSE(journal.match(late_tap, RawKind::Motion, 0, t0));
  EXPECT_EQ(journal.match(late_tap, RawKind::KeyPress, 38, t0)->user_data, 9);
}

// A record older than kMaxAge at match time is ignored, yet a newer record after it is still found
// from the same tap.
TEST(PostJournalTest, OldRecordsAreNotMatched) {
  PostJournal journal;
  const auto t0 = PostJournal::Clock::now();
  uint64_t tap = journal.end();
  journal.record(RawKind::Motion, 0, 7, std::nullopt, t0);
  EXPECT_FALSE(journal.match(tap, RawKind::Motion, 0, t0 + PostJournal::kMaxAge * 2));
  journal.record(RawKind::Motion, 0, 8, std::nullopt, t0 + PostJournal::kMaxAge * 2);
  EXPECT_EQ(journal.match(tap, RawKind::Motion, 0, t0 + PostJournal::kMaxAge * 2)->user_data, 8);
}

TEST(PostJournalTest, KeepsAtMostItsCapacity) {
  PostJournal journal;
  const auto t0 = PostJournal::Clock::now();
  uint64_t tap = journal.end();
  // The user data is the loop index, so records 0 to 9 are the ones pushed out past kCapacity.
  for (size_t i = 0; i < PostJournal::kCapacity + 10; ++i)
    journal.record(RawKind::Motion, 0, static_cast<int64_t>(i), std::nullopt, t0);
  // The first records are gone: the oldest left is the eleventh.
  EXPECT_EQ(journal.match(tap, RawKind::Motion, 0, t0)->user_data, 10);
}

// ---- raw input ----

TEST(RawInputTest, PointerEvents) {
  // The pointer's last position. Motion deltas are the snapshot's point minus this one.
  const Point previous{10, 10};
  auto snapshot = [](double x, double y, uint16_t state) {
    return PointerSnapshot{Point{x, y}, state};
  };
  // Moving from (10, 10) to (13, 6) gives deltas 3 and −4.
  auto move = tap_event_for(RawKind::Motion, 0, snapshot(13, 6, 0), previous, std::nullopt);
  ASSERT_TRUE(move);
  EXPECT_EQ(move->type, et::kMouseMoved);
  EXPECT_EQ(move->location, (Point{13, 6}));
  EXPECT_EQ(move->integer_field(EventField::kCGMouseEventDeltaX), 3);
  EXPECT_EQ(move->integer_field(EventField::kCGMouseEventDeltaY), -4);

  struct Case {
    RawKind kind;
    uint32_t detail;
    uint16_t state;
    EventType type;
    int64_t button;
  };
  // Held-button bits in the state choose the drag type: bit 8 left, bit 10 right, bit 9 other. X
  // button 1 is CG button 0, 3 is 1 and 2 is 2. X button 9 is CG button 4 because X buttons 4 to 7
  // belong to the wheel.
  const Case cases[] = {
      {RawKind::Motion, 0, 1 << 8, et::kLeftMouseDragged, 0},
      {RawKind::Motion, 0, 1 << 10, et::kRightMouseDragged, 1},
      {RawKind::Motion, 0, 1 << 9, et::kOtherMouseDragged, 2},
      {RawKind::ButtonPress, 1, 0, et::kLeftMouseDown, 0},
      {RawKind::ButtonRelease, 3, 0, et::kRightMouseUp, 1},
      {RawKind::ButtonPress, 2, 0, et::kOtherMouseDown, 2},
      {RawKind::ButtonPress, 9, 0, et::kOtherMouseDown, 4},
  };
  for (const Case& c : cases) {
    auto e = tap_event_for(c.kind, c.detail, snapshot(5, 5, c.state), previous, std::nullopt);
    ASSERT_TRUE(e) << c.detail;
    EXPECT_EQ(e->type, c.type) << c.detail;
    EXPECT_EQ(e->integer_field(EventField::kCGMouseEventButtonNumber), c.button) << c.detail;
  }

  // X buttons 5 and 6 become one-step scroll events: 5 as −1 on the first axis and 6 as +1 on the
  // second. Wheel releases, such as button 4's, produce no event.
  auto down = tap_event_for(RawKind::ButtonPress, 5, snapshot(5, 5, 0), previous, std::nullopt);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->type, et::kScrollWheel);
  EXPECT_EQ(down->integer_field(EventField::kCGScrollWheelEventDeltaAxis1), -1);
  auto left = tap_event_for(RawKind::ButtonPress, 6, snapshot(5, 5, 0), previous, std::nullopt);
  EXPECT_EQ(left->integer_field(EventField::kCGScrollWheelEventDeltaAxis2), 1);
  EXPECT_FALSE(tap_event_for(RawKind::ButtonRelease, 4, snapshot(5, 5, 0), previous, std::nullopt))
      << "the wheel's releases";
}

TEST(RawInputTest, Keys) {
  // State bit 0x1 is Shift, so the press carries the shift flag. The keysym, not X key code 38,
  // picks virtual key 0.
  const PointerSnapshot shifted{Point{1, 2}, 0x1};
  auto a = tap_event_for(RawKind::KeyPress, 38, shifted, {}, Keysym{'a'});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->type, et::kKeyDown);
  EXPECT_EQ(a->integer_field(EventField::kCGKeyboardEventKeycode), 0);
  EXPECT_EQ(a->flags, ef::kShift);
  // Releasing a modifier keysym such as 0xffe1 reports a flags change with virtual key 56, not a
  // key up.
  auto shift = tap_event_for(RawKind::KeyRelease, 50, PointerSnapshot{}, {}, Keysym{0xffe1});
  EXPECT_EQ(shift->type, et::kFlagsChanged);
  EXPECT_EQ(shift->integer_field(EventField::kCGKeyboardEventKeycode), 56);
  // With no keysym the key still reports, as a key up with key code 0xffff.
  auto unknown = tap_event_for(RawKind::KeyRelease, 200, PointerSnapshot{}, {}, std::nullopt);
  EXPECT_EQ(unknown->type, et::kKeyUp);
  EXPECT_EQ(unknown->integer_field(EventField::kCGKeyboardEventKeycode), 0xffff);
}

// 0 to 250 is 251 buttons, exactly the 255 nonzero X buttons less the four wheel buttons 4 to 7,
// so the mapping must use each of them once. −1 and 251 fall outside and map to 0, which the loop
// shows is never a real button.
TEST(RawInputTest, ButtonNumbers) {
  for (int64_t cg = 0; cg <= 250; ++cg) {
    const uint8_t x = x_button_for(cg);
    ASSERT_NE(x, 0) << cg;
    EXPECT_FALSE(x >= 4 && x <= 7) << "never a wheel button: " << cg;
    EXPECT_EQ(cg_button_for(x), cg);
  }
  EXPECT_EQ(x_button_for(-1), 0);
  EXPECT_EQ(x_button_for(251), 0);
}

}  // namespace
}  // namespace platform::x11
