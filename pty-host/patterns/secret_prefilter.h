// A quick test in front of the secret expression. The expression tries some sixty alternatives
// at every position of a text, tens of microseconds for a long row, and almost every row of
// ordinary output matches none of them. Each taking-part pattern is given here the short pieces
// that every text it matches must contain (its anchors: a keyword, a prefix, a few characters
// of fixed kinds, or a card-number-like run of digit groups); a text of ASCII characters that
// holds no anchor cannot match, and the search is skipped. Text with any other character always
// goes to the expression, because Unicode digits, spaces and case folding take part there.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "patterns/secret_patterns.h"

namespace pty_host::patterns {

class SecretPrefilter {
 public:
  // The prefilter for the expression built from `table`. When a taking-part pattern has no
  // anchors listed here (an entry added to the table later), it lets every text through.
  static SecretPrefilter for_table(const PatternMap& table, Entries entries = Entries::All);

  // False only when no taking-part pattern can match anywhere in `text`.
  bool may_match(std::string_view text) const;

  // Whether it lets every text through (some pattern has no anchors).
  bool passes_everything() const { return passes_everything_; }
  // The names of taking-part patterns without anchors.
  const std::vector<std::string>& unanchored() const { return unanchored_; }

 private:
  // A sequence of character sets; a text holds the anchor where consecutive characters are in
  // the sets in turn (after a word boundary, when `word_start`).
  struct Anchor {
    std::vector<std::bitset<128>> steps;
    bool word_start = false;
  };

  static Anchor parse_anchor(std::string_view text);
  void add(const Anchor& anchor);
  bool holds_anchor(std::string_view text) const;

  std::vector<Anchor> anchors_;
  // For each first character, the anchors that can start with it.
  std::array<std::vector<uint16_t>, 128> starting_with_;
  bool card_numbers_ = false;
  bool passes_everything_ = false;
  std::vector<std::string> unanchored_;
};

// Whether `text` holds a run of digit groups joined by single separators (a whitespace
// character, ".", "," or "-") with at least `digits` digits in all: the form of every card
// number of the table.
bool holds_digit_groups(std::string_view text, int digits);

}  // namespace pty_host::patterns
