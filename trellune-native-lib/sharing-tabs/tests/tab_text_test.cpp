// Name widths and shortening, with the estimate table and with a measure standing in for fonts.
#include <gtest/gtest.h>

#include <string>

#include "sharing-tabs/tab_text.h"

namespace sharing_tabs {
namespace {

// As a font would: 16 for every character outside ASCII (a CJK ideograph), counting how many
// characters it was asked to measure in all.
struct WideFont {
  size_t measured = 0;
  MeasureText measure() {
    return [this](std::string_view text) {
      size_t chars = 0;
      for (unsigned char c : text)
        chars += (c & 0xC0) != 0x80;
      measured += chars;
      return 16.0f * static_cast<float>(chars);
    };
  }
};

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST(NameWidth, EstimateForAsciiAndAtLeastTheFontsWidthForTheRest) {
  WideFont font;
  EXPECT_EQ(name_width("Ann"), 28u);
  EXPECT_EQ(name_width("Ann", font.measure()), 28u);  // ASCII keeps the table
  EXPECT_EQ(name_width("山田 太郎"), 44u);            // 4 x 10 + a space
  EXPECT_EQ(name_width("山田 太郎", font.measure()), 68u);
  EXPECT_EQ(name_width("é", [](std::string_view) { return 7.5f; }), 10u);  // never below the table
}

TEST(ShortenName, KeepsWhatFitsAndCutsTheRestWithAnEllipsis) {
  WideFont font;
  struct Case {
    std::string name;
    bool measured;
    std::string shown;
  };
  const Case cases[] = {
      {"Ann", false, "Ann"},
      {std::string(40, 'W'), false, std::string(16, 'W') + "..."},  // 16 x 14 + 15 = 239
      // 25 ideographs fit by the table (250) but not as the font draws them: 14 x 16 + 15.
      {repeat("山", 25), false, repeat("山", 25)},
      {repeat("山", 25), true, repeat("山", 14) + "..."},
      // Never between a letter and its accent, nor inside an emoji joined with ZWJ.
      {repeat("W", 15) + "e\u0301\u0301" + repeat("W", 30), false, repeat("W", 15) + "..."},
      {repeat("W", 15) + "\U0001F468\u200D\U0001F469" + repeat("W", 30), false,
       repeat("W", 15) + "..."},
  };
  for (const auto& c : cases) {
    const std::string shown = shorten_name(c.name, c.measured ? font.measure() : MeasureText{});
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_LE(name_width(shown, c.measured ? font.measure() : MeasureText{}), max_name_width);
  }
}

TEST(ShortenName, LooksAtNoMoreOfAHugeNameThanFits) {
  WideFont font;
  const std::string huge = repeat("山", 200000);
  EXPECT_EQ(shorten_name(huge, font.measure()), repeat("山", 14) + "...");
  // Measured a few short starts of the name, never the whole of it.
  EXPECT_LT(font.measured, 1000u);
  EXPECT_EQ(shorten_name(std::string(200000, 'm')), std::string(18, 'm') + "...");
}

}  // namespace
}  // namespace sharing_tabs
