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

bool concealed_text(const Cell& cell) {
  return cell.pen.attrs.conceal && !cell.erased();
}

}  // namespace

const Cell* WorkingCopy::shown_row(const Cell* raw_row) {
  const int cols = state_.cols;
  if (!hides_concealed_text_ || std::none_of(raw_row, raw_row + cols, concealed_text))
    return raw_row;
  scratch_.assign(raw_row, raw_row + cols);
  for (int c = 0; c < cols; ++c) {
    Cell& cell = scratch_[c];
    if (!concealed_text(cell) || cell.continuation()) continue;
    // A space of one column each: the right half of a wide character becomes a space too.
    if (cell.width == 2 && c + 1 < cols && scratch_[c + 1].continuation()) {
      scratch_[c + 1] = cell;
      scratch_[c + 1].chars = {' '};
      scratch_[c + 1].width = 1;
    }
    cell.chars = {' '};
    cell.width = 1;
  }
  return scratch_.data();
}

void WorkingCopy::bring_to(const screen::ScreenState& now, const screen::RowSet& raw_changed) {
  const bool resized = now.rows != state_.rows || now.cols != state_.cols;
  if (resized) {
    state_ = now;
    row_stamps_.assign(now.rows, ++stamp_);
    redacted_.assign(now.rows, 0);
    if (!hides_concealed_text_) return;
  }
  const size_t cols = now.cols;
  for (int r = 0; r < now.rows; ++r) {
    if (!resized && !raw_changed[r] && !redacted_[r]) continue;
    const Cell* from = shown_row(&now.cells[r * cols]);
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
