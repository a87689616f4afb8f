#include "patterns/secret_patterns.h"
#include "patterns/secret_expression.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tests/secret_samples.h"

namespace pty_host::patterns {
namespace {

using test::pattern_samples;

// One entry compiled alone with the combined expression's options (UTF, UCP).
class SingleExpression {
 public:
  explicit SingleExpression(const std::string& text) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                          PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    data_ = pcre2_match_data_create(1, nullptr);
  }
  ~SingleExpression() {
    pcre2_code_free(code_);
    pcre2_match_data_free(data_);
  }
  bool ok() const { return code_ != nullptr; }
  bool matches(const std::string& text) const {
    return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data_,
                       nullptr) >= 0;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

const PatternMap& table() {
  auto result = SECRET_PATTERNS();
  EXPECT_TRUE(result.ok()) << (result ? "" : result.error_message());
  return **result;
}

const SecretExpression& combined() {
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
  const std::regex base64url("[A-Za-z0-9_-]{22}");
  size_t number = 0;
  size_t taking_part = 0;
  for (const Pattern& definition : pattern_definitions()) {
    ++number;
    const Pattern& entry = patterns.at(definition.name);
    EXPECT_EQ(entry.name, definition.name);
    EXPECT_TRUE(std::regex_match(entry.identifier, base64url)) << entry.name;
    identifiers.insert(entry.identifier);
    EXPECT_EQ(entry.tag.name, number <= 26 ? "sensitive_data" : "sensitive_data_category")
        << entry.name;
    EXPECT_FALSE(entry.tag.value.empty());
    EXPECT_FALSE(entry.description.empty());
    if (takes_part_in_secret_expression(entry.name)) ++taking_part;
  }
  EXPECT_EQ(identifiers.size(), 70u);
  EXPECT_EQ(taking_part, 64u);
}

TEST(SecretPatterns, ExpressionThatDoesNotCompileFailsTheTable) {
  std::vector<Pattern> definitions(pattern_definitions().begin(), pattern_definitions().end());
  definitions[4].expression = "(unclosed[";
  auto result = build_pattern_table(definitions);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error_message().find(definitions[4].name), std::string::npos)
      << result.error_message();
}

TEST(SecretPatterns, SamplesCoverEveryEntry) {
  std::set<std::string> covered;
  for (const auto& samples : pattern_samples()) {
    EXPECT_TRUE(table().contains(samples.name)) << samples.name;
    covered.insert(samples.name);
  }
  EXPECT_EQ(covered.size(), 70u);
}

// Every entry alone: its samples match and its near misses do not.
TEST(SecretPatterns, EachEntryMatchesItsSamplesAndNotItsNearMisses) {
  for (const auto& samples : pattern_samples()) {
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
      EXPECT_EQ(combined().matches(text), taking_part) << samples.name << ": " << text;
    }
  }
}

TEST(SecretExpression, EdgeCasesOfTheCombinedExpression) {
  struct Case {
    std::string text;
    bool matches;
  };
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

TEST(SecretExpression, UnicodeWordBoundaries) {
  // With Unicode classes a letter such as "é" is a word character, so there is no boundary
  // between it and the card number.
  EXPECT_FALSE(combined().matches("é4111111111111111"));
  EXPECT_TRUE(combined().matches("€4111111111111111"));
}

TEST(SecretExpression, InlineFlagStaysInsideItsGroup) {
  auto expression = SecretExpression::compile("((?i)ab)c|(x)");
  ASSERT_TRUE(expression.ok());
  EXPECT_TRUE(expression->matches("ABc"));
  EXPECT_FALSE(expression->matches("ABC"));
  EXPECT_FALSE(expression->matches("X"));
}

TEST(SecretExpression, CompileErrorIsReported) {
  auto expression = SecretExpression::compile("(a");
  ASSERT_FALSE(expression.ok());
  EXPECT_NE(expression.error_message().find("does not compile"), std::string::npos);
}

TEST(SecretExpression, HyphenAfterRangeAndBarInClassAreLiterals) {
  auto expression = SecretExpression::compile("^[0-9A-Za-z-_]+$|^[h|H]$");
  ASSERT_TRUE(expression.ok());
  EXPECT_TRUE(expression->matches("a-_9"));
  EXPECT_TRUE(expression->matches("|"));
  EXPECT_FALSE(expression->matches("a.b"));
}

}  // namespace
}  // namespace pty_host::patterns
