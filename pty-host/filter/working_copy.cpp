#include "filter/working_copy.h"

#include <algorithm>
#include <cstring>

namespace pty_host::filter {

using screen::Cell;

namespace {

bool same_cells(const Cell* a, const Cell* b, int count) {
  // One comparison of the bytes settles most rows; padding can make equal cells look different.
  return std::memcmp(a, b, sizeof(Cell) * count) == 0 || std::equal(a, a + count, b);
}

}  // namespace

void WorkingCopy::bring_to(const screen::ScreenState& now, const screen::RowSet& raw_changed) {
  if (now.rows != state_.rows || now.cols != state_.cols) {
    state_ = now;
    row_stamps_.assign(now.rows, ++stamp_);
    redacted_.assign(now.rows, 0);
    return;
  }
  const size_t cols = now.cols;
  for (int r = 0; r < now.rows; ++r) {
    if (!raw_changed[r] && !redacted_[r]) continue;
    const Cell* from = &now.cells[r * cols];
    Cell* to = &state_.cells[r * cols];
    if (same_cells(from, to, static_cast<int>(cols))) continue;
    std::copy_n(from, cols, to);
    stamp_row(r);
  }
  std::fill(redacted_.begin(), redacted_.end(), 0);
  state_.cursor = now.cursor;
  state_.modes = now.modes;
  state_.title = now.title;
}

void WorkingCopy::highlight(int row, int first, int last, const screen::Pen& pen) {
  Cell* cells = &state_.cells[static_cast<size_t>(row) * state_.cols];
  for (int c = first; c <= last; ++c) {
    Cell& cell = cells[c];
    if (cell.continuation()) continue;
    if (cell.erased()) cell.chars = {' '};
    cell.pen = pen;
  }
  redacted(row);
}

void WorkingCopy::cover(int row, int col, size_t count, const screen::Pen& pen) {
  Cell star;
  star.chars = {'*'};
  star.pen = pen;
  const int cols = state_.cols;
  for (; count > 0 && row < state_.rows; ++row, col = 0) {
    Cell* cells = &state_.cells[static_cast<size_t>(row) * cols];
    const int end = static_cast<int>(std::min<size_t>(cols, col + count));
    for (int c = col; c < end; ++c) {
      // Writing over the right half of a wide character leaves its left half standing alone.
      if (cells[c].continuation() && c > 0) cells[c - 1].width = 1;
      cells[c] = star;
    }
    // Writing over the left half leaves the right half a blank, in the pen that wrote there.
    if (end < cols && cells[end].continuation()) {
      cells[end] = Cell{};
      cells[end].pen = pen;
    }
    redacted(row);
    count -= end - col;
  }
}

}  // namespace pty_host::filter
