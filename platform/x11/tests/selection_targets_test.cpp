// Pasteboard types as selection targets, and the text conversions between them.
#include <gtest/gtest.h>

#include "platform/pasteboard.h"
#include "platform/x11/selection_targets.h"

namespace platform::x11 {
namespace {

using namespace std::string_literals;
// The pasteboard's plain-text type, which every text target below reads as.
const std::string kString = kNSPasteboardTypeString;

// Legacy and MIME text targets all read as plain text, and known MIME types take their pasteboard
// names. An unknown target passes through as its own type. The protocol targets and the empty name
// carry no type.
TEST(SelectionTargetsTest, TargetsCarryTypes) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"UTF8_STRING", kString},
      {"STRING", kString},
      {"TEXT", kString},
      {"COMPOUND_TEXT", kString},
      {"text/plain;charset=UTF-8", kString},
      {"text/html", "public.html"},
      {"image/png", "public.png"},
      {"application/x-special", "application/x-special"},
      {"TARGETS", std::nullopt},
      {"MULTIPLE", std::nullopt},
      {"SAVE_TARGETS", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [target, type] : cases)
    EXPECT_EQ(type_for_target(target), type) << target;
}

// Each target offered for a type must read back as that same type, and UTF8_STRING must be offered
// first for text.
TEST(SelectionTargetsTest, EveryOfferedTargetOfATypeComesBackAsThatType) {
  for (const std::string& type : {kString, "public.html"s, "com.example.custom"s})
    for (const auto& form : targets_for_type(type))
      EXPECT_EQ(type_for_target(form.target), type) << form.target;
  EXPECT_EQ(targets_for_type(kString).front().target, "UTF8_STRING");
}

// Preference, not offer order, decides. UTF8_STRING beats STRING, and STRING beats TEXT even when
// TEXT is listed first. A lone COMPOUND_TEXT still serves, and with no text target offered nothing
// is chosen.
TEST(SelectionTargetsTest, AReaderPicksTheBestTargetOffered) {
  struct Case {
    std::string type;
    std::vector<std::string> offered;
    std::optional<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {kString, {"TARGETS", "STRING", "UTF8_STRING"}, "UTF8_STRING"},
      {kString, {"TEXT", "STRING"}, "STRING"},
      {kString, {"TARGETS", "COMPOUND_TEXT"}, "COMPOUND_TEXT"},
      {kString, {"text/plain;charset=UTF-8"}, "text/plain;charset=UTF-8"},
      {kString, {"TARGETS", "text/html"}, std::nullopt},
      {"public.html", {"UTF8_STRING", "text/html"}, "text/html"},
      {"application/x-special", {"application/x-special"}, "application/x-special"},
  };
  for (const auto& c : cases) {
    auto form = target_to_read(c.type, c.offered);
    EXPECT_EQ(form ? std::optional(form->target) : std::nullopt, c.chosen) << c.type;
  }
}

// Each character outside Latin-1 becomes a single '?', whatever its UTF-8 length, and an invalid
// byte does too. Decoding every Latin-1 byte to UTF-8 and back returns all 256 unchanged.
TEST(SelectionTargetsTest, Latin1Conversions) {
  EXPECT_EQ(latin1_from_utf8("Zürich ✓ 日本"), "Z\xfcrich ? ??");
  EXPECT_EQ(latin1_from_utf8("a\xff"
                             "b"),
            "a?b");
  EXPECT_EQ(utf8_from_latin1("Z\xfcrich \xa9"), "Zürich ©");
  std::string every;
  for (int b = 0; b < 256; ++b)
    every.push_back(static_cast<char>(b));
  EXPECT_EQ(latin1_from_utf8(utf8_from_latin1(every)), every);
}

}  // namespace
}  // namespace platform::x11
