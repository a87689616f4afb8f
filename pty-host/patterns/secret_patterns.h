// The table of named expressions that recognise secrets in terminal text, and the combined
// secret expression that the output filter asks about every row.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "trellune-shared/result.h"

namespace pty_host::patterns {

using trellune_shared::Result;

struct Tag {
  std::string name;   // "sensitive_data" or "sensitive_data_category"
  std::string value;  // e.g. "visa_credit_card", "credentials"
};

struct Pattern {
  std::string name;
  std::string identifier;  // 22 characters of URL-safe base64; informational only
  std::string expression;
  Tag tag;
  std::string description;
};

using PatternMap = std::map<std::string, Pattern, std::less<>>;

// The table's entries in their order of definition (70 of them).
std::span<const Pattern> pattern_definitions();

// Builds a map from `definitions`, compiling every expression on its own (byte-oriented); the
// first expression that does not compile fails the whole build with its name and the reason.
Result<PatternMap> build_pattern_table(std::span<const Pattern> definitions);

// SECRET_PATTERNS: the process-wide table, built on first use and never changed afterwards.
Result<const PatternMap*> SECRET_PATTERNS();

// Whether an entry of this name takes part in the secret expression (all but six do).
bool takes_part_in_secret_expression(std::string_view name);

// Whether an entry recognises a credential (a token, key or password), not a card, bank
// account or hardware address.
bool is_credential(const Pattern& pattern);

// Which taking-part entries an expression is built from: all of them, or the credentials
// alone (for text joined on a guess, where digit groups of separate numbers would pass for a
// card number).
enum class Entries { All, Credentials };

// The text of the secret expression: every taking-part expression wrapped in its own group,
// joined with "|", in the table's iteration order.
std::string secret_expression_text(const PatternMap& table, Entries entries = Entries::All);

}  // namespace pty_host::patterns
