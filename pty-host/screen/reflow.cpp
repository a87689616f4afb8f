#include "screen/reflow.h"

#include <algorithm>

namespace pty_host::screen {

namespace {

bool starts_wide(const LaidRow& row) {
  return !row.cells.empty() && row.cells[0].width == 2 && !row.cells[0].continuation();
}

// Blank cells on the default background at a line's end are not part of it (as in the
// scrollback); coloured ones are, as far as they fit in its last row.
size_t trimmed_length(const std::vector<Cell>& cells) {
  size_t length = cells.size();
  while (length > 0 && cells[length - 1].erased() &&
         cells[length - 1].pen.bg.kind == Color::Kind::Default)
    --length;
  return length;
}

}  // namespace

std::vector<Cell> join_rows(const std::vector<LaidRow>& rows, size_t first, size_t last,
                            std::vector<size_t>* row_starts) {
  std::vector<Cell> line;
  if (row_starts) row_starts->clear();
  for (size_t r = first; r <= last; ++r) {
    const LaidRow& row = rows[r];
    if (row_starts) row_starts->push_back(line.size());
    size_t count;
    if (r < last) {
      count = static_cast<size_t>(std::max(row.width, 0));
      const bool gap = starts_wide(rows[r + 1]) && count > 0 &&
                       (row.cells.size() < count || row.cells[count - 1].erased());
      if (gap) --count;
    } else {
      count = trimmed_length(row.cells);
    }
    const size_t copied = std::min(count, row.cells.size());
    for (size_t c = 0; c < copied; ++c) {
      Cell cell = row.cells[c];
      // A wide character whose right half lies past the row's end becomes narrow.
      if (cell.width == 2 && !cell.continuation() &&
          (c + 1 >= copied || !row.cells[c + 1].continuation()))
        cell.width = 1;
      line.push_back(cell);
    }
    line.resize(line.size() + (count - copied), Cell{});
  }
  return line;
}

std::vector<LaidRow> split_line(const std::vector<Cell>& line, int width, bool first_continues,
                                std::vector<size_t>* row_starts) {
  std::vector<LaidRow> rows;
  if (row_starts) row_starts->clear();
  auto begin_row = [&](size_t at) {
    rows.push_back(LaidRow{{}, width, rows.empty() ? first_continues : true});
    rows.back().cells.reserve(static_cast<size_t>(width));
    if (row_starts) row_starts->push_back(at);
  };
  begin_row(0);
  // Blank cells after the last character fill the row they are in, but start no row of their own.
  size_t text_end = line.size();
  while (text_end > 0 && line[text_end - 1].erased())
    --text_end;
  for (size_t i = 0; i < line.size(); ++i) {
    const Cell& cell = line[i];
    const bool wide = cell.width == 2 && !cell.continuation();
    const int columns = wide ? 2 : 1;
    std::vector<Cell>* cells = &rows.back().cells;
    if (static_cast<int>(cells->size()) + columns > width) {
      if (i >= text_end) break;
      if (wide) cells->resize(static_cast<size_t>(width), Cell{});  // the blank it leaves
      begin_row(i);
      cells = &rows.back().cells;
    }
    cells->push_back(cell);
    if (wide) {
      // Its right half follows in the line; it is taken with it.
      Cell right = i + 1 < line.size() ? line[i + 1] : Cell{};
      right.chars = {kContinuation};
      cells->push_back(right);
      if (i + 1 < line.size() && line[i + 1].continuation()) ++i;
    }
  }
  return rows;
}

Position place_in_split(const std::vector<size_t>& row_starts, size_t line_length, size_t index,
                        int width) {
  if (index < line_length) {
    const auto after = std::upper_bound(row_starts.begin(), row_starts.end(), index);
    const size_t row = static_cast<size_t>(after - row_starts.begin()) - 1;
    return {static_cast<int>(row), static_cast<int>(index - row_starts[row])};
  }
  const size_t last = row_starts.size() - 1;
  const size_t col = index - row_starts[last];
  return {static_cast<int>(last + col / static_cast<size_t>(width)),
          static_cast<int>(col % static_cast<size_t>(width))};
}

}  // namespace pty_host::screen
