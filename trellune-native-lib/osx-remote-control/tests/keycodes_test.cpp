#include "osx-remote-control/keyboard/keycodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace osx_remote_control::keyboard {
namespace {

TEST(KeyTablesTest, LookUpIsExactAndCharacterKeysComeFirst) {
  EXPECT_EQ(keycode_for("KeyA"), 0);
  EXPECT_EQ(keycode_for("Space"), 49);
  EXPECT_EQ(keycode_for("NumpadSubtract"), 78);
  EXPECT_EQ(keycode_for("ShiftLeft"), 56);
  EXPECT_EQ(keycode_for("CapsLock"), 57);
  EXPECT_EQ(keycode_for("F17"), 64);
  for (auto unknown : {"keya", "KeyA ", "", "Shift", "Fn", "IntlBackslash"})
    EXPECT_EQ(keycode_for(unknown), std::nullopt) << unknown;

  EXPECT_TRUE(is_flags_key("Shift"));
  EXPECT_FALSE(is_flags_key("ShiftLeft"));
  EXPECT_FALSE(is_flags_key("CapsLock"));
  EXPECT_EQ(FLAGS_KEYS_MAP.find("Control"), 59);
  EXPECT_TRUE(is_special_code("ArrowLeft"));
  EXPECT_FALSE(is_special_code("KeyA"));
  EXPECT_EQ(unmod_char_for_code("Backslash"), "\\");
  EXPECT_EQ(unmod_char_for_code("Digit7"), "7");
  EXPECT_EQ(unmod_char_for_code("Space"), std::nullopt);
}

TEST(KeyTablesTest, EveryCharacterKeyHasItsOwnCodeAndNoNameIsInBothTables) {
  std::set<KeyCode> codes;
  for (const auto& entry : KEYS_MAP) {
    EXPECT_TRUE(codes.insert(entry.value).second) << entry.name;
    EXPECT_FALSE(SPECIAL_KEYS_MAP.contains(entry.name)) << entry.name;
  }
  for (const auto& entry : SPECIAL_KEYS_MAP)
    EXPECT_TRUE(codes.insert(entry.value).second) << entry.name;
  // Every unmodified character belongs to a character key.
  for (const auto& entry : UNMOD_CHAR_MAP)
    EXPECT_TRUE(KEYS_MAP.contains(entry.name)) << entry.name;
}

TEST(TrelluneEventFlagsTest, HostNumbersBecomePlatformMasks) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double host;
    uint64_t mask;
  } cases[] = {
      {0, 0},
      {1, 0x100000},
      {2, 0x20000},
      {4, 0x80000},
      {8, 0x40000},
      {9, 0x140000},
      {15, 0x1E0000},
      {2.9, 0x20000},     // truncated
      {18, 0x20000},      // only the low 4 bits
      {-2, 0},            // negative
      {std::nan(""), 0},  // not a number
      {inf, 0x1E0000},    // beyond the range: all ones
      {-inf, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TrelluneEventFlags::from_host(c.host).to_event_flags(), c.mask) << c.host;
}

TEST(KeyTextPiecesTest, LongTextIsCutIntoPiecesOfWholeCharacters) {
  struct Case {
    const char* name;
    std::string text;
    size_t max;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"fits", "abc", 3, {"abc"}},
      {"empty", "", 3, {""}},
      {"ascii", "abcdefg", 3, {"abc", "def", "g"}},
      // "é" is two bytes: a cut at 3 would split it.
      {"two-byte character at the cut", "abé", 3, {"ab", "é"}},
      // A four-byte character (U+1F642) never leaves a piece of its bytes behind.
      {"four-byte characters",
       "\xF0\x9F\x99\x82\xF0\x9F\x99\x82",
       5,
       {"\xF0\x9F\x99\x82", "\xF0\x9F\x99\x82"}},
      // No character starts within reach: bytes that are not UTF-8 are cut where they must.
      {"not UTF-8", "\x80\x80\x80\x80", 3, {"\x80\x80\x80", "\x80"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> pieces;
    for (auto piece : key_text_pieces(c.text, c.max))
      pieces.emplace_back(piece);
    EXPECT_EQ(pieces, c.pieces) << c.name;
  }
}

}  // namespace
}  // namespace osx_remote_control::keyboard
