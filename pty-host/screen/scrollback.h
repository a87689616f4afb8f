// Lines that scrolled off the top of the screen, kept compactly: a line is its characters as
// UTF-8 with a small header per cell, and a pen only where it changes, so a typical line of
// output takes a little more than its text instead of a full array of cells.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.h"

namespace pty_host::screen {

// Writes one line cell by cell into a buffer of at least `max_size(cells)` bytes, with plain
// stores rather than an append per byte. A right half of a wide character carries no pen of its
// own.
class LineEncoder {
 public:
  explicit LineEncoder(char* out) : start_(out), at_(out) {}
  static size_t max_size(size_t cells);

  void add(const std::array<uint32_t, 6>& chars, bool wide, const Pen& pen);
  // Narrow cells of printable ASCII, one per byte of `text`, all in `pen`.
  void add_ascii(std::string_view text, const Pen& pen);
  // The number of bytes written.
  size_t finish();

 private:
  void end_run();
  char* start_;
  char* at_;
  Pen pen_;
  // Narrow ASCII characters in the current pen are written as runs: a header, a length, text.
  char* run_ = nullptr;
  uint8_t run_length_ = 0;
};

// One line as bytes. Decoding gives back exactly the cells that were encoded.
std::string encode_line(const Cell* cells, size_t count);
std::vector<Cell> decode_line(const std::string& bytes);

// Rows that left the top of the screen, newest last. Each keeps the width of the screen it left
// and whether it continues the row before it (the line ran on past the right margin), so that
// a line can be joined again and laid out at another width when it comes back.
class Scrollback {
 public:
  struct Row {
    std::vector<Cell> cells;  // trailing blanks left out
    uint16_t width = 0;
    bool continues = false;
  };

  explicit Scrollback(size_t limit) : limit_(limit) {}

  // Keeps the row, dropping the oldest one beyond the limit.
  void push(const Cell* cells, size_t count, uint16_t width = 0, bool continues = false) {
    push(encode_line(cells, count), width, continues);
  }
  void push(std::string_view encoded, uint16_t width = 0, bool continues = false);
  // The newest row, removed; false when there is none.
  bool pop(std::vector<Cell>& line);
  bool pop(Row& row);
  // Whether the newest row continues the one before it.
  bool newest_continues() const { return !lines_.empty() && lines_.back().continues; }

  size_t size() const { return lines_.size(); }
  size_t limit() const { return limit_; }

 private:
  struct Line {
    std::string bytes;
    uint16_t width = 0;
    bool continues = false;
  };
  size_t limit_;
  std::deque<Line> lines_;
};

}  // namespace pty_host::screen
