// Window names as programs store them, made into UTF-8.
#include <gtest/gtest.h>

#include "platform/x11/text.h"

namespace platform::x11 {
namespace {

struct Case {
  const char* what;
  TextEncoding encoding;
  std::string bytes;
  std::string utf8;
};

// Test names show what a case is, not its bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.what;
}

class TextTest : public ::testing::TestWithParam<Case> {};

TEST_P(TextTest, Decodes) {
  const Case& c = GetParam();
  EXPECT_EQ(utf8_from_text(c.encoding, c.bytes), c.utf8) << c.what;
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Names, TextTest,
    ::testing::Values(
        Case{"utf-8 as is", TextEncoding::Utf8, "Zürich ✓ 日本", "Zürich ✓ 日本"},
        Case{"invalid utf-8 bytes replaced one by one", TextEncoding::Utf8, "a\xff\xc3(b",
             "a\uFFFD\uFFFD(b"},
        Case{"overlong and surrogate forms are not utf-8", TextEncoding::Utf8,
             "\xc0\xaf\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        Case{"a name ends at its first NUL", TextEncoding::Utf8, "one\0two"s, "one"},
        Case{"latin-1", TextEncoding::Latin1, "Z\xfcrich \xa9", "Zürich ©"},
        // What Xlib writes for xterm -T 'Zürich ✓ 日本' in a UTF-8 locale: Latin-1 in GR,
        // a UTF-8 segment for the check mark, JIS X 0208 designated to G0 for the kanji.
        Case{"xterm's compound text", TextEncoding::CompoundText,
             "Z\xfcrich \x1b%G\xe2\x9c\x93\x1b%@ \x1b$(BF|K\\", "Zürich ✓ 日本"},
        Case{"latin-2 right half", TextEncoding::CompoundText, "\x1b-B\xb1", "ą"},
        Case{"korean in GR", TextEncoding::CompoundText, "\x1b$)C\xc7\xd1", "한"},
        Case{"katakana of JIS X 0201", TextEncoding::CompoundText, "\x1b)I\xb1", "ｱ"},
        Case{"back to ASCII after a designation", TextEncoding::CompoundText, "\x1b$(BF|\x1b(Bok",
             "日ok"},
        Case{"an extended segment names its encoding", TextEncoding::CompoundText,
             "\x1b%/1\x80\x8dISO-8859-15\x02\xa4", "€"},
        Case{"an unknown set shows replacement characters", TextEncoding::CompoundText,
             "\x1b$(Z!!x", "\uFFFD\uFFFD"},
        Case{"a truncated escape", TextEncoding::CompoundText, "ab\x1b$", "ab\uFFFD"},
        Case{"an unterminated utf-8 segment runs to the end", TextEncoding::CompoundText,
             "\x1b%G\xe2\x9c\x93", "✓"},
        Case{"direction marks and other controls carry no text", TextEncoding::CompoundText,
             "\x9b"
             "1]a\x01\tb",
             "a\tb"}));

TEST(TextListTest, SplitsAtNuls) {
  using V = std::vector<std::string>;
  EXPECT_EQ(text_list(TextEncoding::Latin1, "xterm\0XTerm\0"s), (V{"xterm", "XTerm"}));
  EXPECT_EQ(text_list(TextEncoding::Latin1, "only"), (V{"only"}));
  EXPECT_EQ(text_list(TextEncoding::Latin1, ""), V{});
}

}  // namespace
}  // namespace platform::x11
