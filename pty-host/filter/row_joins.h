// Text that runs on from one row into the next although the rows are not one line to the
// screen model: a line wrapped at the right margin, a line wrapped at the edge of a pane (a
// vertical rule drawn by tmux, screen or a file manager splits the rows into columns), or a
// long word a program printed in pieces of a fixed width. Secrets are searched in the rows as
// they read when joined this way.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "screen/screen.h"

namespace pty_host::filter {

// Bytes [begin, end) of row `row`'s text; `padding` blank cells follow them up to the edge the
// text runs on from (a line wrapped at the margin after blanks).
struct Piece {
  int row = 0;
  size_t begin = 0;
  size_t end = 0;
  int padding = 0;
  bool operator==(const Piece&) const = default;
};

// A stretch of a piece: `length` bytes from `offset` bytes after the piece's first byte.
struct ChainSpan {
  size_t piece = 0;
  size_t offset = 0;
  size_t length = 0;
};

// Pieces of consecutive rows that read as one line.
struct Chain {
  enum class Kind {
    // The text reaches the right margin or a pane's edge and goes on in the next row: the
    // terminal or the program wrapped it.
    Wrapped,
    // Rows of one width whose text ends and begins inside a word: a word printed in fixed-width
    // pieces, or so it seems. Judged more carefully, since it may be a guess.
    FixedWidth,
  };
  Kind kind = Kind::Wrapped;
  std::vector<Piece> pieces;
  // The screen columns the chain runs in: the whole width, or a pane's.
  int first_column = 0;
  int end_column = 0;
  // Fixed width: the last row is shorter. It may end the word, or be a line of its own.
  bool ends_short = false;
  bool operator==(const Chain&) const = default;
};

// The chains of two or more pieces on a screen; `rows` are its row texts.
std::vector<Chain> find_chains(const screen::ScreenState& state,
                               const std::vector<screen::RowText>& rows);

// A character a token goes on with: ASCII letters, digits and the base64 and token
// punctuation.
bool is_token_char(char c);

// The screen columns of the vertical rules in a row (box-drawing vertical lines).
std::vector<int> rule_columns(const screen::RowText& row);

// The piece of `row`'s text between the rules around column `column`.
Piece piece_around(const screen::RowText& row, int row_index, int column, int cols);

// Pieces joined into one text.
struct JoinedText {
  std::string text;
  std::vector<size_t> starts;  // where each piece begins in `text`

  JoinedText(const std::vector<Piece>& pieces, const std::vector<screen::RowText>& rows,
             size_t first = 0, size_t count = static_cast<size_t>(-1));
  // The piece (counted from `first`) that holds the byte at `offset`.
  size_t piece_at(size_t offset) const;
};

}  // namespace pty_host::filter
