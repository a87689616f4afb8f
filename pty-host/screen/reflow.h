// Lines that ran on past the right margin, laid out again at another width, as terminal
// emulators do when their window is resized: the rows of a line are joined and cut again.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/screen.h"

namespace pty_host::screen {

// One row of a buffer or of the scrollback: its cells (possibly fewer than `width`, trailing
// blanks left out), the width it was laid out at, and whether it continues the row before it.
struct LaidRow {
  std::vector<Cell> cells;
  int width = 0;
  bool continues = false;
};

// A line's cells from its rows, in order: each row but the last counts to its width (its blank
// cells are part of the line), except for the blank that a wide character left at the margin
// when it did not fit; the last row's trailing blanks are left out. `row_starts` receives, for
// each row, the index of its first cell in the line.
std::vector<Cell> join_rows(const std::vector<LaidRow>& rows, size_t first, size_t last,
                            std::vector<size_t>* row_starts = nullptr);

// A line cut into rows of `width` columns. A wide character that would straddle the margin goes
// to the next row, with a blank left before it. There is at least one row; rows after the first
// continue their line (the first takes `first_continues`). `row_starts` receives each row's first
// cell index in the line.
std::vector<LaidRow> split_line(const std::vector<Cell>& line, int width, bool first_continues,
                                std::vector<size_t>* row_starts = nullptr);

// Where a place in a line (an index into its cells, possibly past its end) lies once the line is
// split at `width` (with the `row_starts` that split gave): row within the line and column. A
// place past the end may lie in rows beyond the split's.
Position place_in_split(const std::vector<size_t>& row_starts, size_t line_length, size_t index,
                        int width);

}  // namespace pty_host::screen
