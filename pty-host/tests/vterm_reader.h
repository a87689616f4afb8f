// An independent terminal for tests: a bare libvterm instance that reads bytes the way a
// viewer's terminal would, and answers what its cells show.
#pragma once

#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.h"

namespace pty_host::test {

class VtermReader {
 public:
  VtermReader(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(
        vt_, [](const char*, size_t, void*) {}, nullptr);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      auto* self = static_cast<VtermReader*>(user);
      if (prop == VTERM_PROP_TITLE) self->title_ = value->string;
      if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermReader() { vterm_free(vt_); }

  // Keeps lines that scroll off the top and gives them back when the screen grows, as libvterm's
  // own screen layer does with a scrollback store behind it. Blank cells on the default
  // background at the end of a line are not kept.
  void keep_scrollback(size_t limit) {
    scrollback_limit_ = limit;
    callbacks_.sb_pushline = [](int cols, const VTermScreenCell* cells, void* user) {
      auto* self = static_cast<VtermReader*>(user);
      int used = cols;
      while (used > 0 && cells[used - 1].chars[0] == 0 &&
             VTERM_COLOR_IS_DEFAULT_BG(&cells[used - 1].bg))
        --used;
      self->scrollback_.emplace_back(cells, cells + used);
      if (self->scrollback_.size() > self->scrollback_limit_) self->scrollback_.pop_front();
      return 1;
    };
    callbacks_.sb_popline = [](int cols, VTermScreenCell* cells, void* user) {
      auto* self = static_cast<VtermReader*>(user);
      if (self->scrollback_.empty()) return 0;
      std::vector<VTermScreenCell> line = std::move(self->scrollback_.back());
      self->scrollback_.pop_back();
      VTermColor fg, bg;
      vterm_state_get_default_colors(vterm_obtain_state(self->vt_), &fg, &bg);
      for (int c = 0; c < cols; ++c) {
        if (c < static_cast<int>(line.size())) {
          cells[c] = line[c];
          // A wide character cut by a narrower screen is not restored as wide.
          if (c + 1 == cols) cells[c].width = 1;
          continue;
        }
        cells[c] = VTermScreenCell{};
        cells[c].width = 1;
        cells[c].fg = fg;
        cells[c].bg = bg;
      }
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
  }
  size_t scrollback_size() const { return scrollback_.size(); }
  VtermReader(const VtermReader&) = delete;
  VtermReader& operator=(const VtermReader&) = delete;

  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
  }

  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // As shown: an orphaned right half of a wide character (its left half erased) is a blank.
  screen::Cell cell(int row, int col) const {
    screen::Cell cl = raw_cell(row, col);
    if (cl.continuation() && (col == 0 || screen::orphaned_right_half(raw_cell(row, col - 1)))) {
      screen::Cell blank;
      if (col > 0) blank.pen = raw_cell(row, col - 1).pen;
      return blank;
    }
    if (col + 1 < cols_ && cl.width == 2 && screen::orphaned_right_half(cl)) cl.width = 1;
    return cl;
  }

  // The combining marks the tests write (libvterm's own table is not exported).
  static bool is_combining_mark(uint32_t cp) {
    return (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
           (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
           (cp >= 0xFE20 && cp <= 0xFE2F);
  }

  screen::Cell raw_cell(int row, int col) const {
    VTermScreenCell in;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &in);
    screen::Cell cell;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && in.chars[i] != 0; ++i) {
      cell.chars[i] = in.chars[i];
      if (in.chars[i] == screen::kContinuation) break;
    }
    cell.width = static_cast<uint8_t>(in.width);
    if (cell.continuation()) return cell;  // its pen is stale in libvterm; not shown
    if (is_combining_mark(in.chars[0])) {
      // A combining mark drawn on its own shows on a blank; the model keeps it on a space.
      std::copy_backward(cell.chars.begin(), cell.chars.end() - 1, cell.chars.end());
      cell.chars[0] = ' ';
      cell.width = 1;
    }
    cell.pen.attrs = {bool(in.attrs.bold),    bool(in.attrs.italic), bool(in.attrs.blink),
                      bool(in.attrs.reverse), bool(in.attrs.strike), uint8_t(in.attrs.underline),
                      uint8_t(in.attrs.font)};
    cell.pen.fg = color(in.fg, true);
    cell.pen.bg = color(in.bg, false);
    return cell;
  }

  // The row as plain text, every cell one character (erased cells as spaces, the right half of
  // a wide character left out), trailing spaces kept.
  std::string row(int row) const {
    std::string out;
    for (int c = 0; c < cols_; ++c) {
      screen::Cell cl = cell(row, c);
      if (cl.continuation()) continue;
      if (cl.erased()) {
        out += ' ';
        continue;
      }
      for (uint32_t cp : cl.chars) {
        if (cp == 0) break;
        append_utf8(out, cp);
      }
    }
    return out;
  }
  std::string all_rows() const {
    std::string out;
    for (int r = 0; r < rows_; ++r)
      out += row(r) + "\n";
    return out;
  }
  bool yellow_background(int row, int col) const {
    screen::Cell cl = cell(row, col);
    return cl.pen.bg.kind == screen::Color::Kind::Indexed && cl.pen.bg.index == 3;
  }
  screen::Position cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row, pos.col};
  }
  const std::string& title() const { return title_; }
  bool cursor_visible() const { return cursor_visible_; }

  static void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }

 private:
  static screen::Color color(const VTermColor& c, bool fg) {
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return {screen::Color::Kind::Indexed, c.indexed.idx, 0, 0, 0};
    return {screen::Color::Kind::Rgb, 0, c.rgb.red, c.rgb.green, c.rgb.blue};
  }

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  int rows_, cols_;
  std::string title_;
  bool cursor_visible_ = true;
  size_t scrollback_limit_ = 0;
  std::deque<std::vector<VTermScreenCell>> scrollback_;
};

}  // namespace pty_host::test
