/*
 * Tests the secret pattern table, the combined expression built from it, the prefilter that clears
 * text before that expression runs, and the recogniser of tokens still being written. Each table
 * entry is compiled alone through PCRE2 with the combined expression's options and run over its
 * own samples and near misses. Those single-entry results are the reference that the combined
 * expression and the prefilter are checked against. The combined expression is compiled once, on
 * first use, and every later test reuses it. Random texts come from seeded generators.
 */
#include "patterns/secret_patterns.h"
#include "patterns/secret_expression.h"
#include "patterns/secret_prefilter.h"
#include "patterns/unfinished_token.h"

// This must be defined before pcre2.h so that the unsuffixed pcre2_* names resolve to the 8-bit
// library, which works on the UTF-8 bytes of std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <set>

#include "tests/secret_samples.h"

namespace pty_host::patterns {
namespace {

using test::pattern_samples;

// One entry compiled alone with the combined expression's options (UTF, UCP).
class SingleExpression {
 public:
  // A compile failure leaves code_ null, which ok() reports. Callers check ok() before calling
  // matches(), because matches() hands code_ straight to pcre2_match.
  explicit SingleExpression(const std::string& text) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                          PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    // One ovector pair is enough, because matches() only asks whether there is a match, not where
    // it is.
    data_ = pcre2_match_data_create(1, nullptr);
  }
  // Both frees run whether or not compiling succeeded; the PCRE2 free functions do nothing when
  // given null.
  ~SingleExpression() {
    pcre2_code_free(code_);
    pcre2_match_data_free(data_);
  }
  bool ok() const { return code_ != nullptr; }
  // Any non-negative return counts as a match. No-match and error codes are negative, so both read
  // as false. The search is unanchored from offset 0, so a match anywhere in the text counts.
  bool matches(const std::string& text) const {
    return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data_,
                       nullptr) >= 0;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

// A failed build is reported with EXPECT rather than ASSERT, because ASSERT can only be used in
// functions that return void.
const PatternMap& table() {
  auto result = SECRET_PATTERNS();
  EXPECT_TRUE(result.ok()) << (result ? "" : result.error_message());
  return **result;
}

const SecretExpression& combined() {
  // The lambda runs only on the first call, so every test shares one compiled expression.
  static SecretExpression expression = [] {
    auto result = SecretExpression::from_secret_patterns();
    EXPECT_TRUE(result.ok()) << (result ? "" : result.error_message());
    return std::move(result).value();
  }();
  return expression;
}

TEST(SecretPatterns, TableHasSeventyWellFormedEntries) {
  const PatternMap& patterns = table();
  ASSERT_EQ(patterns.size(), 70u);
  ASSERT_EQ(pattern_definitions().size(), 70u);
  std::set<std::string> identifiers;
  // regex_match requires the whole identifier to fit, so 21 or 23 characters fail.
  const std::regex base64url("[A-Za-z0-9_-]{22}");
  size_t number = 0;
  size_t taking_part = 0;
  for (const Pattern& definition : pattern_definitions()) {
    ++number;
    const Pattern& entry = patterns.at(definition.name);
    EXPECT_EQ(entry.name, definition.name);
    EXPECT_TRUE(std::regex_match(entry.identifier, base64url)) << entry.name;
    identifiers.insert(entry.identifier);
    // Counting starts at 1, so definitions 1 to 26, in definition order, carry one tag name and
    // all later ones carry the other.
    EXPECT_EQ(entry.tag.name, number <= 26 ? "sensitive_data" : "sensitive_data_category")
        << entry.name;
    EXPECT_FALSE(entry.tag.value.empty());
    EXPECT_FALSE(entry.description.empty());
    if (takes_part_in_secret_expression(entry.name)) ++taking_part;
  }
  // Seventy distinct identifiers among seventy entries means no two entries share one.
  EXPECT_EQ(identifiers.size(), 70u);
  // Six of the seventy entries stay out of the combined expression.
  EXPECT_EQ(taking_part, 64u);
}

TEST(SecretPatterns, ExpressionThatDoesNotCompileFailsTheTable) {
  // The definitions are copied so the shared table is untouched; only the fifth copy gets an
  // unbalanced expression.
  std::vector<Pattern> definitions(pattern_definitions().begin(), pattern_definitions().end());
  definitions[4].expression = "(unclosed[";
  auto result = build_pattern_table(definitions);
  ASSERT_FALSE(result.ok());
  // The error text must name the entry whose expression failed.
  EXPECT_NE(result.error_message().find(definitions[4].name), std::string::npos)
      << result.error_message();
}

TEST(SecretPatterns, SamplesCoverEveryEntry) {
  std::set<std::string> covered;
  for (const auto& samples : pattern_samples()) {
    // Every sample set must name a table entry. Seventy distinct names then means each of the
    // table's seventy entries has samples.
    EXPECT_TRUE(table().contains(samples.name)) << samples.name;
    covered.insert(samples.name);
  }
  EXPECT_EQ(covered.size(), 70u);
}

// Every entry alone: its samples match and its near misses do not.
TEST(SecretPatterns, EachEntryMatchesItsSamplesAndNotItsNearMisses) {
  for (const auto& samples : pattern_samples()) {
    // Each entry is compiled on its own, so a failing sample points at that one entry and not at
    // the combined expression.
    SingleExpression expression(table().at(samples.name).expression);
    ASSERT_TRUE(expression.ok()) << samples.name;
    for (const auto& text : samples.matches) {
      EXPECT_TRUE(expression.matches(text)) << samples.name << ": " << text;
    }
    for (const auto& text : samples.misses) {
      EXPECT_FALSE(expression.matches(text)) << samples.name << ": " << text;
    }
  }
}

TEST(SecretExpression, MatchesEveryTakingPartSampleAndNoExcludedOne) {
  for (const auto& samples : pattern_samples()) {
    bool taking_part = takes_part_in_secret_expression(samples.name);
    for (const auto& text : samples.matches) {
      // A sample of an excluded entry must not match the combined expression at all, not even
      // through some other entry.
      EXPECT_EQ(combined().matches(text), taking_part) << samples.name << ": " << text;
    }
  }
}

// ASCII text is searched without Unicode; it must find what the Unicode search finds, where
// it finds it.
TEST(SecretExpression, AsciiTextFindsTheSameAsWithUnicode) {
  for (const auto& samples : pattern_samples()) {
    for (const auto* list : {&samples.matches, &samples.misses}) {
      for (const auto& text : *list) {
        // The spaces give a word boundary on each side. The trailing é makes the second text
        // non-ASCII, which sends it to the Unicode search. Because é comes after the sample, the
        // offsets of both searches stay comparable.
        auto ascii = combined().find(" " + text + " ", 0);
        auto unicode = combined().find(" " + text + " \u00e9", 0);
        // ASSERT stops on a mismatch, and the continue skips texts with no match, so the spans are
        // read only when both are present.
        ASSERT_EQ(ascii.has_value(), unicode.has_value()) << samples.name << ": " << text;
        if (!ascii) continue;
        EXPECT_EQ(ascii->begin, unicode->begin) << samples.name << ": " << text;
        EXPECT_EQ(ascii->end, unicode->end) << samples.name << ": " << text;
      }
    }
  }
}

TEST(SecretExpression, EdgeCasesOfTheCombinedExpression) {
  struct Case {
    std::string text;
    bool matches;
  };
  // These cases cover digit counts around the card entries' limits, case rules per name, ordinary
  // text with an address and an IP, the empty string, and a token followed by non-Latin text.
  const std::vector<Case> cases = {
      {"4111 1111-1111-1111", false},      // mixed separators: no card entry
      {"4111111111111111", true},          // 16 digits
      {"4111111111111111111", true},       // 19 digits
      {"41111111111111111", false},        // 17 digits
      {"ref 12330569309025904777", true},  // entry 17 inside a longer run
      {"HEROKU=01234567-89ab-cdef-0123-456789abcdef", true},
      {"AZURE " + test::lowernum(52), true},
      {"azure " + test::uppernum(52), false},  // only "azure" ignores case
      {"plain text with nothing secret", false},
      {"contact jane.doe@example.com via https://example.com at 10.0.0.1", false},
      {"", false},
      {"export GITHUB_TOKEN=ghp_" + test::alnum(36, 9) + " # ключ", true},
      {"ключ: значение 日本語", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(combined().matches(c.text), c.matches) << c.text;
}

// Random keys, "/" and "+" anywhere in them, as credential and environment files hold them.
TEST(SecretExpression, AwsSecretKeysInTheFormsFilesHoldThem) {
  // Appending "/+/+" makes slash and plus more frequent in the generated keys than one entry each
  // would.
  const std::string alphabet = std::string(test::kAlnum) + "/+/+";
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    const std::string key = test::chars(40, alphabet, seed);
    for (const std::string& line :
         {"aws_secret_access_key = " + key, "AWS_SECRET_ACCESS_KEY=" + key, "SECRET=" + key,
          "    \"SecretAccessKey\": \"" + key + "\","}) {
      // The match must contain the whole key, and it may also take in the name or quotes before
      // it.
      auto span = combined().find(line, 0);
      ASSERT_TRUE(span.has_value()) << line;
      const std::string matched = line.substr(span->begin, span->end - span->begin);
      EXPECT_NE(matched.find(key), std::string::npos) << line;
    }
  }
}

TEST(SecretExpression, UnicodeWordBoundaries) {
  // With Unicode classes a letter such as "é" is a word character, so there is no boundary
  // between it and the card number.
  EXPECT_FALSE(combined().matches("é4111111111111111"));
  // The euro sign is not a word character, so a boundary stands before the digits.
  EXPECT_TRUE(combined().matches("€4111111111111111"));
}

TEST(SecretExpression, InlineFlagStaysInsideItsGroup) {
  // An inline (?i) applies only up to the end of its group, so "AB" may change case while "c" may
  // not. The second alternative "x" stays case-sensitive.
  auto expression = SecretExpression::compile("((?i)ab)c|(x)");
  ASSERT_TRUE(expression.ok());
  EXPECT_TRUE(expression->matches("ABc"));
  EXPECT_FALSE(expression->matches("ABC"));
  EXPECT_FALSE(expression->matches("X"));
}

TEST(SecretExpression, CompileErrorIsReported) {
  auto expression = SecretExpression::compile("(a");
  ASSERT_FALSE(expression.ok());
  // The failure is recognised by the phrase "does not compile" in the error text.
  EXPECT_NE(expression.error_message().find("does not compile"), std::string::npos);
}

TEST(SecretExpression, HyphenAfterRangeAndBarInClassAreLiterals) {
  // Inside a class, a hyphen after a range and a bar are literals. The first alternative therefore
  // accepts - and _, and the second accepts |.
  auto expression = SecretExpression::compile("^[0-9A-Za-z-_]+$|^[h|H]$");
  ASSERT_TRUE(expression.ok());
  EXPECT_TRUE(expression->matches("a-_9"));
  EXPECT_TRUE(expression->matches("|"));
  EXPECT_FALSE(expression->matches("a.b"));
}

TEST(SecretPrefilter, EveryTakingPartEntryHasAnchors) {
  // In gtest the failure message is built only when the check fails, so unanchored()[0] is read
  // only when the list is non-empty.
  const SecretPrefilter prefilter = SecretPrefilter::for_table(table());
  EXPECT_TRUE(prefilter.unanchored().empty())
      << prefilter.unanchored().size() << " entries, first: " << prefilter.unanchored()[0];
  EXPECT_FALSE(prefilter.passes_everything());

  // An entry it does not know switches it off rather than going unchecked.
  PatternMap extended = table();
  // The entry is added to a copy of the table; the table itself is unchanged.
  extended["New Token Scanner"] = Pattern{"New Token Scanner", "", "new_[a-z]{8}", {}, ""};
  const SecretPrefilter off = SecretPrefilter::for_table(extended);
  EXPECT_TRUE(off.passes_everything());
  EXPECT_TRUE(off.may_match("nothing here"));
}

// Variants of a text that keep many of its matches and break others: inside other text, one
// character changed, inserted or removed, cut at either end.
std::vector<std::string> variants(const std::string& text, std::mt19937& random) {
  // Spaces and punctuation sit beside letters and digits, so edits can both break and create word
  // boundaries.
  static const std::string alphabet =
      "0123456789 .,-:_/=|$abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto any_char = [&] { return alphabet[random() % alphabet.size()]; };
  auto noise = [&](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
      out += any_char();
    return out;
  };
  // The variants are the text alone, the text padded with noise across spaces, and the text glued
  // to noise, which removes its outer word boundaries.
  std::vector<std::string> out = {text, noise(5) + " " + text + " " + noise(7),
                                  noise(3) + text + noise(3)};
  // Each of the twelve edits starts again from the original text. Kinds 0 and 1 each occur three
  // times and kinds 2 to 4 twice each. An empty text gets no edits and yields only the three
  // variants above.
  for (int k = 0; k < 12 && !text.empty(); ++k) {
    std::string changed = text;
    const size_t at = random() % changed.size();
    switch (k % 5) {
      case 0:
        changed[at] = any_char();
        break;
      case 1:
        changed.insert(changed.begin() + at, any_char());
        break;
      case 2:
        changed.erase(at, 1);
        break;
      case 3:
        // Keeps the tail starting at `at`; when `at` is 0 the text is unchanged.
        changed = changed.substr(at);
        break;
      default:
        // Keeps the head before `at`; when `at` is 0 this gives an empty string.
        changed = changed.substr(0, at);
        break;
    }
    out.push_back(changed);
  }
  return out;
}

// The prefilter may let a text through needlessly, but must never clear one that an entry of
// the expression matches: every entry, compiled alone, is the judge over its samples, its near
// misses and many variants of them, and over random text.
TEST(SecretPrefilter, NeverClearsATextThatAnEntryMatches) {
  const SecretPrefilter prefilter = SecretPrefilter::for_table(table());
  // unique_ptr keeps each SingleExpression, which holds raw PCRE2 pointers, at one place while the
  // vector grows.
  std::vector<std::pair<std::string, std::unique_ptr<SingleExpression>>> entries;
  for (const auto& [name, pattern] : table()) {
    if (takes_part_in_secret_expression(name))
      entries.emplace_back(name, std::make_unique<SingleExpression>(pattern.expression));
  }
  // A fixed seed gives the same variants and random texts on every run.
  std::mt19937 random(19);
  std::vector<std::string> texts;
  for (const auto& samples : pattern_samples()) {
    for (const auto* list : {&samples.matches, &samples.misses}) {
      for (const auto& text : *list) {
        // Four rounds draw four different sets of edits from the one generator.
        for (int round = 0; round < 4; ++round) {
          for (auto& variant : variants(text, random))
            texts.push_back(std::move(variant));
        }
      }
    }
  }
  // Digit groups in every spacing, where the card entries are most easily missed.
  static const std::string digits_and_separators = "0123456789012345678901234567 .,-\t";
  // Each random text is 10 to 49 characters drawn from 33 choices, 28 of them digits, so most
  // characters are digits.
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const size_t length = 10 + random() % 40;
    for (size_t k = 0; k < length; ++k)
      text += digits_and_separators[random() % digits_and_separators.size()];
    texts.push_back(std::move(text));
  }
  size_t matched = 0;
  for (const auto& text : texts) {
    for (const auto& [name, entry] : entries) {
      // Only the first matching entry is checked. The prefilter must pass the text for it, and
      // then the loop moves on to the next text.
      if (!entry->matches(text)) continue;
      ++matched;
      EXPECT_TRUE(prefilter.may_match(text)) << name << " matches \"" << text << "\"";
      break;
    }
  }
  // This keeps the test from passing on nothing: more than a tenth of the texts must be matched by
  // some entry.
  EXPECT_GT(matched, texts.size() / 10);  // the variants keep many matches to judge
}

TEST(SecretPrefilter, ClearsOrdinaryOutputAndPassesOtherCharacters) {
  const SecretPrefilter prefilter = SecretPrefilter::for_table(table());
  // The prefilter must clear each of these texts: directory listings, build output, a shell
  // prompt, an empty line and base64.
  const std::vector<std::string> ordinary = {
      "  1835009      4 drwxr-xr-x   2 root     root         4096 Nov  2 10:48 /usr/lib/x86_64",
      "  1836642    176 -rw-r--r--   1 root     root       179752 Jan 31  2024 /usr/lib/libz.so.1",
      "[ 45%] Building CXX object pty-host/CMakeFiles/pty_filter.dir/filter/caches.cpp.o",
      "user@host:~/project$ git status",
      "",
      // base64, where anchors that need a word boundary before them occur inside words
      "bG9yZW0gaXBzdW0GB82ZG9sb3IeyJzaXQgYW1ldHQ3RkZ5Ny/Bd",
  };
  for (const auto& text : ordinary)
    EXPECT_FALSE(prefilter.may_match(text)) << text;
  // Unicode digits, spaces and case folding are the expression's to judge.
  EXPECT_TRUE(prefilter.may_match("ключ 4111"));
  EXPECT_TRUE(prefilter.may_match("\u0664111111111111111"));  // Arabic-Indic four
}

TEST(SecretPrefilter, DigitGroups) {
  struct Case {
    std::string text;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"4111 1111 1111 1111", true},
      {"4111-1111-1111-11", true},
      {"12345678901234", true},
      {"1234567890123", false},
      {"4111  1111 1111 1111", false},
      {"4111 1111:1111 1111", false},
      {"a1234567 1234567b", true},
      {"1234567 .1234567", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(holds_digit_groups(c.text, 14), c.holds) << c.text;
}

TEST(UnfinishedToken, APrefixedTokenAtTheEnd) {
  // Each case checks where start_at_end says the unfinished token begins.
  auto unfinished = UnfinishedToken::compile();
  ASSERT_TRUE(unfinished.ok());
  struct Case {
    std::string text;
    std::optional<size_t> start;
  };
  const std::vector<Case> cases = {
      {"$ export GITHUB_TOKEN=ghp_Ab3d", 22},
      {"ghp_", 0},
      {"$ echo AKIAIOSF", 7},
      {"Authorization: Bearer eyJhb", 15},
      {"github_pat_11ABCDEFG0_x", 0},
      {"sighp_abc", std::nullopt},                 // not where a word begins
      {"ghp_abc done", std::nullopt},              // the token has ended
      {"monkey-", std::nullopt},                   // prefixes that words begin with are left out
      {"aws_secret_access_key = wJalrXUtnF", 24},  // a named key: the key, not the name
      {"export AWS_SECRET_ACCESS_KEY=wJ", 29},
      {"SECRET=wJalr/K7", 7},
      {"aws_secret_access_key = ", std::nullopt},
      {"MY_SECRET=abc", std::nullopt},
      {"", std::nullopt},
  };
  // For a named key the offset is where the key starts, not the name. When nothing token-like runs
  // to the end of the text the result is nullopt.
  for (const auto& c : cases)
    EXPECT_EQ(unfinished->start_at_end(c.text), c.start) << c.text;
}

}  // namespace
}  // namespace pty_host::patterns
