// One side's screen as the filter prepares it each frame: the program's own cells with the
// redactions drawn over them. The cells are set directly; feeding a terminal model the bytes
// that would draw them costs a parse of every changed row, which is every row while output
// scrolls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/screen.h"

namespace pty_host::filter {

class WorkingCopy {
 public:
  // Empty until first brought to the raw screen. A copy that hides concealed text keeps the
  // cells' attributes but not their characters: what a terminal would hide is not sent at all.
  explicit WorkingCopy(bool hides_concealed_text = false)
      : hides_concealed_text_(hides_concealed_text) {}

  const screen::ScreenState& state() const { return state_; }
  // As Screen::stamp and Screen::row_stamp: every change to a row is stamped with a stamp that
  // only grows, so a reader that noted `stamp()` knows the rows changed since.
  uint64_t stamp() const { return stamp_; }
  uint64_t row_stamp(int row) const { return row_stamps_[row]; }

  // Takes the raw screen's cells, cursor, modes and title again. Only the rows flagged in
  // `raw_changed` (changed since the last call) and rows redacted since then can differ; of
  // those, only rows whose cells differ are copied and stamped.
  void bring_to(const screen::ScreenState& raw, const screen::RowSet& raw_changed);

  // Draws columns [first, last] of `row` (0-based) on `pen`, keeping their characters; blank
  // cells become written spaces. The right half of a wide character keeps its own cell.
  void highlight(int row, int first, int last, const screen::Pen& pen);
  // Writes `count` asterisks on `pen` from (row, col), running on into the next rows as a
  // terminal's autowrap would. The caller keeps the run within the screen.
  void cover(int row, int col, size_t count, const screen::Pen& pen);
  void set_title(std::string title) { state_.title = std::move(title); }

 private:
  void stamp_row(int row) { row_stamps_[row] = ++stamp_; }
  void redacted(int row) {
    stamp_row(row);
    redacted_[row] = 1;
  }
  // The row as this copy shows it: `raw_row` itself, or a copy in `scratch_` without the
  // concealed characters.
  const screen::Cell* shown_row(const screen::Cell* raw_row);

  bool hides_concealed_text_ = false;
  std::vector<screen::Cell> scratch_;
  screen::ScreenState state_;
  std::vector<uint64_t> row_stamps_;
  uint64_t stamp_ = 0;
  screen::RowSet redacted_;  // rows a redaction changed since the last bring_to
};

}  // namespace pty_host::filter
