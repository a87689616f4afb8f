#include "filter/row_joins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pty_host::filter {
namespace {

// The chains of a screen that showed `bytes`, each as its pieces' texts.
struct Found {
  Chain::Kind kind;
  std::vector<std::string> pieces;
  bool ends_short;
  bool operator==(const Found&) const = default;
};

void PrintTo(const Found& found, std::ostream* out) {
  *out << (found.kind == Chain::Kind::Wrapped ? "wrapped" : "fixed width")
       << (found.ends_short ? ", ends short" : "") << ": "
       << ::testing::PrintToString(found.pieces);
}

std::vector<Found> chains_after(int rows, int cols, const std::string& bytes) {
  screen::Screen screen(rows, cols);
  screen.process(bytes);
  const auto& texts = screen.row_texts();
  std::vector<Found> out;
  for (const Chain& chain : find_chains(screen.state(), texts)) {
    Found found{chain.kind, {}, chain.ends_short};
    for (const Piece& piece : chain.pieces)
      found.pieces.push_back(texts[piece.row].text.substr(piece.begin, piece.end - piece.begin) +
                             std::string(piece.padding, ' '));
    out.push_back(found);
  }
  return out;
}

constexpr auto kWrapped = Chain::Kind::Wrapped;
constexpr auto kFixed = Chain::Kind::FixedWidth;

TEST(RowJoins, ChainsOfDrawings) {
  // Two panes of 9 columns with a rule between them, as tmux draws a vertical split.
  const std::string rule = "\xE2\x94\x82";
  auto panes = [&](const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string out;
    for (size_t r = 0; r < rows.size(); ++r)
      out += "\x1b[" + std::to_string(r + 1) + ";1H" + rows[r].first + "\x1b[" +
             std::to_string(r + 1) + ";10H" + rule + rows[r].second;
    return out;
  };
  struct Case {
    std::string name;
    int cols;
    std::string bytes;
    std::vector<Found> chains;
  };
  const std::vector<Case> cases = {
      {"wrapped at the margin",
       10,
       "abcdefghijklm\r\nnext",
       {{kWrapped, {"abcdefghij", "klm"}, false}}},
      {"wrapped after a blank at the margin",
       10,
       "abcdefghi jkl",
       {{kWrapped, {"abcdefghi ", "jkl"}, false}}},
      {"short lines", 10, "abc\r\ndef\r\n", {}},
      {"a pane's text wrapped at its edge",
       19,
       panes({{"export T=", "$ ls"}, {"abcdef", "x"}}),
       {{kWrapped, {"export T=", "abcdef"}, false}}},
      {"pane rows ending in blanks do not join", 19, panes({{"$ ls", "a"}, {"$ cd", "b"}}), {}},
      {"in the right pane",
       19,
       panes({{"$", "123456789"}, {"", "abc"}}),
       {{kWrapped, {"123456789", "abc"}, false}}},
      {"a word printed in pieces of one width",
       40,
       "ghp_Ab3dE5gH7jK9mN1p\r\nQ3sT5vW7yZ9bC1dE3fG5\r\n",
       {{kFixed, {"ghp_Ab3dE5gH7jK9mN1p", "Q3sT5vW7yZ9bC1dE3fG5"}, false}}},
      {"and a shorter last piece",
       40,
       "aws_secret_access_ke\r\ny = wJalrXUtnFEMI/K7\r\nMDENG/bPxRfiCYEXAMPL\r\nEKEY\r\n",
       {{kFixed,
         {"aws_secret_access_ke", "y = wJalrXUtnFEMI/K7", "MDENG/bPxRfiCYEXAMPL", "EKEY"},
         true}}},
      {"two widths", 40, "ghp_Ab3dE5gH7jK9mN1pQ3sT5\r\nvW7yZ9bC1dE3fG5\r\n", {}},
      {"a row ending in punctuation", 40, "alpha beta gamma;\r\ndelta epsilon zet\r\n", {}},
      {"rows too narrow to be pieces", 40, "abc\r\ndef\r\n", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chains_after(6, c.cols, c.bytes), c.chains) << c.name;
}

TEST(RowJoins, PieceAroundTheCursor) {
  screen::Screen screen(2, 19);
  screen.process("left text\xE2\x94\x82right");
  const auto& row = screen.row_texts()[0];
  auto text_of = [&](const Piece& p) { return row.text.substr(p.begin, p.end - p.begin); };
  EXPECT_EQ(text_of(piece_around(row, 0, 3, 19)), "left text");
  EXPECT_EQ(text_of(piece_around(row, 0, 9, 19)), "left text");  // on the rule: the pane before
  EXPECT_EQ(text_of(piece_around(row, 0, 12, 19)), "right");
}

}  // namespace
}  // namespace pty_host::filter
