#include "screen.h"

#include <vterm.h>

#include <fmt/format.h>
#include <algorithm>
#include <deque>
#include <optional>

namespace pty_host::screen {

namespace {

// ---- UTF-8 -----------------------------------------------------------------------------------

void append_utf8(std::string& out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Keeps printable text only: a title is echoed inside a control string, so control characters
// in it would end that string early or act on the receiving terminal.
std::string printable_title(std::string_view raw) {
  std::string out;
  size_t i = 0;
  while (i < raw.size()) {
    unsigned char b = static_cast<unsigned char>(raw[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > raw.size()) {
      append_utf8(out, 0xFFFD);
      ++i;
      continue;
    }
    uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    bool valid = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char c = static_cast<unsigned char>(raw[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid) {
      append_utf8(out, 0xFFFD);
      ++i;
      continue;
    }
    if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) append_utf8(out, cp);
    i += len;
  }
  return out;
}

// ---- libvterm cells ---------------------------------------------------------------------------

Color from_vterm(const VTermColor& color, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    return {};
  }
  if (VTERM_COLOR_IS_INDEXED(&color)) {
    return {Color::Kind::Indexed, color.indexed.idx, 0, 0, 0};
  }
  return {Color::Kind::Rgb, 0, color.rgb.red, color.rgb.green, color.rgb.blue};
}

Cell from_vterm(const VTermScreenCell& in) {
  Cell cell;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && in.chars[i] != 0; ++i) {
    cell.chars[i] = in.chars[i];
    if (in.chars[i] == kContinuation) break;
  }
  cell.width = static_cast<uint8_t>(in.width);
  // libvterm leaves the old pen in the right half of a wide character; only the left half's
  // pen is shown.
  if (cell.continuation()) return cell;
  cell.pen.attrs = {static_cast<bool>(in.attrs.bold),   static_cast<bool>(in.attrs.italic),
                    static_cast<bool>(in.attrs.blink),  static_cast<bool>(in.attrs.reverse),
                    static_cast<bool>(in.attrs.strike), static_cast<uint8_t>(in.attrs.underline),
                    static_cast<uint8_t>(in.attrs.font)};
  cell.pen.fg = from_vterm(in.fg, true);
  cell.pen.bg = from_vterm(in.bg, false);
  return cell;
}

VTermColor to_vterm(const Color& color, const VTermColor& default_color) {
  VTermColor out = default_color;
  if (color.kind == Color::Kind::Indexed) vterm_color_indexed(&out, color.index);
  if (color.kind == Color::Kind::Rgb) vterm_color_rgb(&out, color.red, color.green, color.blue);
  return out;
}

// ---- control strings cut by a chunk boundary --------------------------------------------------

// libvterm 0.1.4 drops the part of an OSC/DCS string that arrived in an earlier write, so a
// string still open at the end of a chunk is held back until it is complete.
class StringHoldback {
 public:
  // Returns the bytes to hand to the parser now; the rest is kept.
  std::string_view take(std::string_view chunk) {
    if (!pending_.empty()) {
      pending_.append(chunk);
      chunk = pending_;
    }
    size_t keep_from = scan(chunk);
    std::string_view ready = chunk.substr(0, keep_from);
    std::string rest(chunk.substr(keep_from));
    if (rest.size() > kMaxHeld) rest.clear();  // an endless string: drop it, as a terminal would
    ready_.assign(ready);
    pending_ = std::move(rest);
    return ready_;
  }

 private:
  static constexpr size_t kMaxHeld = 1 << 20;
  enum class State : uint8_t { Ground, Escape, String, StringEscape };

  // Walks the chunk from the state left by the previous one; returns where an unfinished
  // string (or a lone trailing escape) begins, or the chunk's size.
  size_t scan(std::string_view chunk) {
    state_ = State::Ground;  // a held-back tail is rescanned from its start
    size_t start = chunk.size();
    for (size_t i = 0; i < chunk.size(); ++i) {
      unsigned char b = static_cast<unsigned char>(chunk[i]);
      switch (state_) {
        case State::Ground:
          if (b == 0x1B) {
            state_ = State::Escape;
            start = i;
          }
          break;
        case State::Escape:
          if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
            state_ = State::String;
          } else if (b == 0x1B) {
            start = i;
          } else {
            state_ = State::Ground;
          }
          break;
        case State::String:
          if (b == 0x07 || b == 0x18 || b == 0x1A) state_ = State::Ground;
          if (b == 0x1B) state_ = State::StringEscape;
          break;
        case State::StringEscape:
          if (b == 0x1B) {
            start = i;
            state_ = State::Escape;
          } else if (b == '\\') {
            state_ = State::Ground;
          } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
            start = i - 1;
            state_ = State::String;
          } else {
            state_ = State::Ground;
          }
          break;
      }
    }
    if (state_ != State::Ground) return start;
    return chunk.size() - incomplete_utf8_tail(chunk);
  }

  // libvterm 0.1.4 also garbles a UTF-8 character cut by the end of a write that carried text
  // before it, so an unfinished character waits for the next chunk too.
  static size_t incomplete_utf8_tail(std::string_view chunk) {
    for (size_t back = 1; back <= 3 && back <= chunk.size(); ++back) {
      unsigned char b = static_cast<unsigned char>(chunk[chunk.size() - back]);
      if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      size_t need = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
      return need > back ? back : 0;
    }
    return 0;
  }

  State state_ = State::Ground;
  std::string pending_;
  std::string ready_;
};

// ---- input modes and title --------------------------------------------------------------------

// Follows the modes libvterm does not expose, from the same byte stream, with a parser-only
// libvterm instance.
struct ModeTracker {
  Modes modes;
  std::string title;

  void set_private_mode(long mode, bool on) {
    switch (mode) {
      case 1:
        modes.application_cursor_keys = on;
        break;
      case 2004:
        modes.bracketed_paste = on;
        break;
      case 9:
        set_mouse(MouseMode::X10, on);
        break;
      case 1000:
        set_mouse(MouseMode::Normal, on);
        break;
      case 1001:
        set_mouse(MouseMode::Highlight, on);
        break;
      case 1002:
        set_mouse(MouseMode::ButtonEvent, on);
        break;
      case 1003:
        set_mouse(MouseMode::AnyEvent, on);
        break;
      case 1005:
        set_encoding(MouseEncoding::Utf8, on);
        break;
      case 1006:
        set_encoding(MouseEncoding::Sgr, on);
        break;
      case 1015:
        set_encoding(MouseEncoding::Urxvt, on);
        break;
      default:
        break;
    }
  }
  void set_mouse(MouseMode mode, bool on) {
    if (on)
      modes.mouse = mode;
    else if (modes.mouse == mode)
      modes.mouse = MouseMode::None;
  }
  void set_encoding(MouseEncoding encoding, bool on) {
    if (on)
      modes.mouse_encoding = encoding;
    else if (modes.mouse_encoding == encoding)
      modes.mouse_encoding = MouseEncoding::Default;
  }
  void soft_reset() {
    modes.application_cursor_keys = false;
    modes.application_keypad = false;
  }

  static int on_csi(const char* leader, const long args[], int argcount, const char* intermed,
                    char command, void* user) {
    auto* self = static_cast<ModeTracker*>(user);
    bool private_mode = leader && leader[0] == '?' && leader[1] == 0;
    bool no_intermediate = !intermed || intermed[0] == 0;
    if (private_mode && no_intermediate && (command == 'h' || command == 'l')) {
      for (int i = 0; i < argcount; ++i) {
        if (!CSI_ARG_IS_MISSING(args[i])) self->set_private_mode(CSI_ARG(args[i]), command == 'h');
      }
    } else if ((!leader || !leader[0]) && intermed && intermed[0] == '!' && intermed[1] == 0 &&
               command == 'p') {
      self->soft_reset();
    }
    return 1;
  }
  static int on_escape(const char* bytes, size_t len, void* user) {
    auto* self = static_cast<ModeTracker*>(user);
    if (len == 1 && bytes[0] == '=') self->modes.application_keypad = true;
    if (len == 1 && bytes[0] == '>') self->modes.application_keypad = false;
    if (len == 1 && bytes[0] == 'c') self->modes = Modes{};
    return 1;
  }
  static int on_osc(const char* command, size_t len, void* user) {
    auto* self = static_cast<ModeTracker*>(user);
    std::string_view text(command, len);
    if (text.starts_with("0;") || text.starts_with("2;")) {
      self->title = printable_title(text.substr(2));
    } else if (text == "0" || text == "2") {
      self->title.clear();
    }
    return 1;
  }
};

void discard_output(const char*, size_t, void*) {}

}  // namespace

bool orphaned_right_half(const Cell& left) {
  return left.erased() || left.continuation() || left.chars[0] < 0x1100;
}

namespace {

// An erase or a narrow character that hits only the left half of a wide character leaves
// libvterm with a cell of width 2 and an orphaned right half; a terminal shows a blank there.
void normalize_row(Cell* row, int cols) {
  for (int c = 0; c < cols; ++c) {
    if (!row[c].continuation()) continue;
    if (c == 0 || orphaned_right_half(row[c - 1])) {
      Pen pen = c > 0 ? row[c - 1].pen : Pen{};
      row[c] = Cell{};
      row[c].pen = pen;
      if (c > 0) row[c - 1].width = 1;
    }
  }
}

}  // namespace

ScreenState ScreenState::blank(uint16_t rows, uint16_t cols) {
  ScreenState state;
  state.rows = rows;
  state.cols = cols;
  state.cells.assign(static_cast<size_t>(rows) * cols, Cell{});
  return state;
}

// ---- Screen -----------------------------------------------------------------------------------

struct Screen::Impl {
  VTerm* vt = nullptr;
  VTermScreen* vscreen = nullptr;
  VTerm* tracker_vt = nullptr;
  ModeTracker tracker;
  StringHoldback holdback;
  size_t scrollback_limit = 0;
  std::deque<std::vector<Cell>> scrollback;
  bool alternate = false;
  bool cursor_visible = true;
  uint16_t rows = 0, cols = 0;

  mutable ScreenState cached;
  mutable std::vector<uint8_t> dirty_rows;
  mutable bool any_dirty = true;

  VTermScreenCallbacks screen_callbacks{};
  VTermParserCallbacks tracker_callbacks{};

  Impl(uint16_t r, uint16_t c, size_t limit) : scrollback_limit(limit), rows(r), cols(c) {
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, discard_output, nullptr);
    vscreen = vterm_obtain_screen(vt);
    screen_callbacks.damage = on_damage;
    screen_callbacks.settermprop = on_termprop;
    screen_callbacks.sb_pushline = on_pushline;
    screen_callbacks.sb_popline = on_popline;
    mark_all_dirty();
    vterm_screen_set_callbacks(vscreen, &screen_callbacks, this);
    vterm_screen_enable_altscreen(vscreen, 1);
    vterm_screen_reset(vscreen, 1);

    tracker_vt = vterm_new(rows, cols);
    vterm_set_utf8(tracker_vt, 1);
    vterm_output_set_callback(tracker_vt, discard_output, nullptr);
    tracker_callbacks.csi = ModeTracker::on_csi;
    tracker_callbacks.escape = ModeTracker::on_escape;
    tracker_callbacks.osc = ModeTracker::on_osc;
    vterm_parser_set_callbacks(tracker_vt, &tracker_callbacks, &tracker);
    mark_all_dirty();
  }
  ~Impl() {
    vterm_free(vt);
    vterm_free(tracker_vt);
  }

  void mark_all_dirty() {
    dirty_rows.assign(rows, 1);
    any_dirty = true;
  }

  static int on_damage(VTermRect rect, void* user) {
    auto* self = static_cast<Impl*>(user);
    const int limit = static_cast<int>(self->dirty_rows.size());
    for (int r = std::max(0, rect.start_row); r < rect.end_row && r < limit; ++r) {
      self->dirty_rows[r] = 1;
    }
    self->any_dirty = true;
    return 1;
  }
  static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) {
      self->alternate = value->boolean != 0;
      self->mark_all_dirty();
    }
    return 1;
  }
  static int on_pushline(int cols, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->scrollback_limit == 0) return 1;
    int used = cols;
    while (used > 0 && cells[used - 1].chars[0] == 0 &&
           VTERM_COLOR_IS_DEFAULT_BG(&cells[used - 1].bg))
      --used;
    std::vector<Cell> line;
    line.reserve(used);
    for (int c = 0; c < used; ++c)
      line.push_back(from_vterm(cells[c]));
    self->scrollback.push_back(std::move(line));
    if (self->scrollback.size() > self->scrollback_limit) self->scrollback.pop_front();
    return 1;
  }
  static int on_popline(int cols, VTermScreenCell* cells, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->scrollback.empty()) return 0;
    std::vector<Cell> line = std::move(self->scrollback.back());
    self->scrollback.pop_back();
    VTermColor default_fg, default_bg;
    vterm_state_get_default_colors(vterm_obtain_state(self->vt), &default_fg, &default_bg);
    for (int c = 0; c < cols; ++c) {
      VTermScreenCell& out = cells[c];
      out = VTermScreenCell{};
      Cell in = c < static_cast<int>(line.size()) ? line[c] : Cell{};
      for (size_t i = 0; i < in.chars.size() && i < VTERM_MAX_CHARS_PER_CELL; ++i)
        out.chars[i] = in.chars[i];
      out.width = static_cast<char>(in.width);
      out.attrs.bold = in.pen.attrs.bold;
      out.attrs.italic = in.pen.attrs.italic;
      out.attrs.blink = in.pen.attrs.blink;
      out.attrs.reverse = in.pen.attrs.reverse;
      out.attrs.strike = in.pen.attrs.strike;
      out.attrs.underline = in.pen.attrs.underline;
      out.attrs.font = in.pen.attrs.font;
      out.fg = to_vterm(in.pen.fg, default_fg);
      out.bg = to_vterm(in.pen.bg, default_bg);
    }
    return 1;
  }

  void process(std::string_view bytes) {
    std::string_view ready = holdback.take(bytes);
    if (ready.empty()) return;
    vterm_input_write(vt, ready.data(), ready.size());
    vterm_input_write(tracker_vt, ready.data(), ready.size());
    any_dirty = true;  // cursor, modes or title may have changed without cell damage
  }

  void resize(uint16_t r, uint16_t c) {
    rows = r;
    cols = c;
    vterm_set_size(vt, rows, cols);
    vterm_set_size(tracker_vt, rows, cols);
    mark_all_dirty();
  }

  const ScreenState& state() const {
    if (!any_dirty) return cached;
    if (cached.rows != rows || cached.cols != cols) {
      cached = ScreenState::blank(rows, cols);
      dirty_rows.assign(rows, 1);
    }
    for (int r = 0; r < rows; ++r) {
      if (!dirty_rows[r]) continue;
      Cell* row = &cached.cells[static_cast<size_t>(r) * cols];
      for (int c = 0; c < cols; ++c) {
        VTermScreenCell cell;
        vterm_screen_get_cell(vscreen, VTermPos{r, c}, &cell);
        row[c] = from_vterm(cell);
      }
      normalize_row(row, cols);
      dirty_rows[r] = 0;
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    cached.cursor = {std::clamp(cursor.row, 0, rows - 1), std::clamp(cursor.col, 0, cols - 1)};
    cached.modes = tracker.modes;
    cached.modes.cursor_visible = cursor_visible;
    cached.title = tracker.title;
    any_dirty = false;
    return cached;
  }
};

namespace {
uint16_t clamp_size(uint16_t value, uint16_t max) {
  return std::clamp<uint16_t>(value, 1, max);
}
}  // namespace

Screen::Screen(uint16_t rows, uint16_t cols, size_t scrollback_lines)
    : impl_(std::make_unique<Impl>(clamp_size(rows, kMaxRows), clamp_size(cols, kMaxCols),
                                   scrollback_lines)) {}
Screen::~Screen() = default;
Screen::Screen(Screen&&) noexcept = default;
Screen& Screen::operator=(Screen&&) noexcept = default;

void Screen::process(std::string_view bytes) {
  impl_->process(bytes);
}

void Screen::resize(uint16_t rows, uint16_t cols) {
  impl_->resize(clamp_size(rows, kMaxRows), clamp_size(cols, kMaxCols));
}

Screen Screen::copy() const {
  Screen other(impl_->rows, impl_->cols, impl_->scrollback_limit);
  other.impl_->scrollback = impl_->scrollback;
  other.process(formatted());
  return other;
}

const ScreenState& Screen::state() const {
  return impl_->state();
}
uint16_t Screen::rows() const {
  return impl_->rows;
}
uint16_t Screen::cols() const {
  return impl_->cols;
}
bool Screen::alternate_screen() const {
  return impl_->alternate;
}
size_t Screen::scrollback_size() const {
  return impl_->scrollback.size();
}

// ---- writers ----------------------------------------------------------------------------------

namespace {

void append_color(std::string& out, const Color& color, bool foreground) {
  switch (color.kind) {
    case Color::Kind::Default:
      break;
    case Color::Kind::Indexed:
      if (color.index < 8) {
        fmt::format_to(std::back_inserter(out), ";{}", (foreground ? 30 : 40) + color.index);
      } else if (color.index < 16) {
        fmt::format_to(std::back_inserter(out), ";{}", (foreground ? 90 : 100) + color.index - 8);
      } else {
        fmt::format_to(std::back_inserter(out), ";{};5;{}", foreground ? 38 : 48, color.index);
      }
      break;
    case Color::Kind::Rgb:
      fmt::format_to(std::back_inserter(out), ";{};2;{};{};{}", foreground ? 38 : 48, color.red,
                     color.green, color.blue);
      break;
  }
}

// Writes terminal bytes while keeping track of where the receiving terminal's cursor is and
// which pen it draws with, so that moves and attribute changes are sent only when needed.
class Writer {
 public:
  Writer(uint16_t cols, std::optional<Position> cursor) : cols_(cols), cursor_(cursor) {}

  std::string& out() { return out_; }

  void move_to(int row, int col) {
    if (cursor_ && cursor_->row == row && cursor_->col == col) return;
    fmt::format_to(std::back_inserter(out_), "\x1b[{};{}H", row + 1, col + 1);
    cursor_ = Position{row, col};
  }

  void set_pen(const Pen& pen) {
    if (pen_ && *pen_ == pen) return;
    out_ += "\x1b[0";
    const Attrs& a = pen.attrs;
    if (a.bold) out_ += ";1";
    if (a.italic) out_ += ";3";
    if (a.underline == 1) out_ += ";4";
    if (a.underline == 2) out_ += ";21";
    if (a.underline == 3) out_ += ";4:3";
    if (a.blink) out_ += ";5";
    if (a.reverse) out_ += ";7";
    if (a.strike) out_ += ";9";
    if (a.font > 0) fmt::format_to(std::back_inserter(out_), ";{}", 10 + a.font);
    append_color(out_, pen.fg, true);
    append_color(out_, pen.bg, false);
    out_ += 'm';
    pen_ = pen;
  }

  void put(const Cell& cell) {
    set_pen(cell.pen);
    for (uint32_t cp : cell.chars) {
      if (cp == 0) break;
      append_utf8(out_, cp);
    }
    int next = cursor_->col + std::max<int>(cell.width, 1);
    // At the right margin the terminal waits to wrap; the next write must position explicitly.
    // So must a write after a wide character whose right half was overwritten (the cell says
    // width 1, the terminal advances 2).
    bool maybe_cut_wide = cell.width == 1 && cell.chars[0] >= 0x1100;
    if (next >= cols_ || maybe_cut_wide)
      cursor_.reset();
    else
      cursor_->col = next;
  }

  // Erases `count` cells from the cursor with the pen of `cell` (to the end of the line when
  // `to_end`); the cursor stays.
  void erase(const Cell& cell, int count, bool to_end) {
    set_pen(cell.pen);
    if (to_end)
      out_ += "\x1b[K";
    else if (count == 1)
      out_ += "\x1b[X";
    else
      fmt::format_to(std::back_inserter(out_), "\x1b[{}X", count);
  }

  void reset_pen() {
    if (!pen_ || *pen_ == Pen{}) return;
    out_ += "\x1b[0m";
    pen_ = Pen{};
  }

 private:
  uint16_t cols_;
  std::optional<Position> cursor_;
  // Unknown until set: a terminal showing some state may draw with any pen.
  std::optional<Pen> pen_;
  std::string out_;
};

void write_row(Writer& writer, const ScreenState& target, const ScreenState& from, int row) {
  const int cols = target.cols;
  const Cell* t = &target.cells[static_cast<size_t>(row) * cols];
  const Cell* f = &from.cells[static_cast<size_t>(row) * cols];
  int c = 0;
  while (c < cols) {
    if (t[c] == f[c]) {
      ++c;
      continue;
    }
    if (t[c].continuation()) {
      // The right half changed although the wide character did not: draw the character again.
      if (c > 0 && !t[c - 1].continuation() && !t[c - 1].erased()) {
        writer.move_to(row, c - 1);
        writer.put(t[c - 1]);
      }
      ++c;
      continue;
    }
    writer.move_to(row, c);
    if (t[c].erased()) {
      int end = c + 1;
      while (end < cols && t[end].erased() && t[end].pen == t[c].pen)
        ++end;
      writer.erase(t[c], end - c, end == cols);
      c = end;
      continue;
    }
    writer.put(t[c]);
    c += std::max<int>(t[c].width, 1);
  }
}

void write_modes(std::string& out, const Modes& target, const Modes& from) {
  auto flag = [&out](bool want, bool have, std::string_view on, std::string_view off) {
    if (want != have) out += want ? on : off;
  };
  flag(target.application_keypad, from.application_keypad, "\x1b=", "\x1b>");
  flag(target.application_cursor_keys, from.application_cursor_keys, "\x1b[?1h", "\x1b[?1l");
  flag(target.bracketed_paste, from.bracketed_paste, "\x1b[?2004h", "\x1b[?2004l");
  static constexpr std::array<int, 6> mouse_codes = {0, 9, 1000, 1001, 1002, 1003};
  if (target.mouse != from.mouse) {
    if (from.mouse != MouseMode::None) {
      fmt::format_to(std::back_inserter(out), "\x1b[?{}l",
                     mouse_codes[static_cast<int>(from.mouse)]);
    }
    if (target.mouse != MouseMode::None) {
      fmt::format_to(std::back_inserter(out), "\x1b[?{}h",
                     mouse_codes[static_cast<int>(target.mouse)]);
    }
  }
  static constexpr std::array<int, 4> encoding_codes = {0, 1005, 1006, 1015};
  if (target.mouse_encoding != from.mouse_encoding) {
    if (from.mouse_encoding != MouseEncoding::Default) {
      fmt::format_to(std::back_inserter(out), "\x1b[?{}l",
                     encoding_codes[static_cast<int>(from.mouse_encoding)]);
    }
    if (target.mouse_encoding != MouseEncoding::Default) {
      fmt::format_to(std::back_inserter(out), "\x1b[?{}h",
                     encoding_codes[static_cast<int>(target.mouse_encoding)]);
    }
  }
}

std::string difference(const ScreenState& target, const ScreenState& from,
                       std::optional<Position> known_cursor) {
  Writer writer(target.cols, known_cursor);
  for (int row = 0; row < target.rows; ++row)
    write_row(writer, target, from, row);
  std::string& out = writer.out();
  write_modes(out, target.modes, from.modes);
  if (target.title != from.title) out += "\x1b]2;" + target.title + "\x07";
  writer.reset_pen();
  if (!out.empty() || target.cursor != from.cursor) {
    writer.move_to(target.cursor.row, target.cursor.col);
  }
  if (target.modes.cursor_visible != from.modes.cursor_visible) {
    out += target.modes.cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
  }
  return std::move(out);
}

}  // namespace

std::string state_difference(const ScreenState& target, const ScreenState& from) {
  if (target.rows != from.rows || target.cols != from.cols) return formatted_state(target);
  // A cursor in the last column may be waiting to wrap; then only an explicit move is safe.
  std::optional<Position> cursor;
  if (from.cursor.col < from.cols - 1) cursor = from.cursor;
  return difference(target, from, cursor);
}

std::string formatted_state(const ScreenState& state) {
  std::string out = state.modes.cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
  out += "\x1b[0m\x1b[H\x1b[2J";
  ScreenState blank = ScreenState::blank(state.rows, state.cols);
  blank.modes.cursor_visible = state.modes.cursor_visible;
  blank.cursor = {-1, -1};  // always position the cursor at the end
  out += difference(state, blank, Position{0, 0});
  return out;
}

RowText row_text_with_columns(const ScreenState& state, int row) {
  RowText out;
  int pending_blanks = 0;
  int blanks_from = 0;
  for (int c = 0; c < state.cols; ++c) {
    const Cell& cell = state.at(row, c);
    if (cell.continuation()) continue;
    if (cell.erased() || (cell.chars[0] == ' ' && cell.chars[1] == 0)) {
      if (pending_blanks++ == 0) blanks_from = c;
      continue;
    }
    for (int k = 0; k < pending_blanks; ++k) {
      out.text += ' ';
      out.columns.push_back(static_cast<uint16_t>(blanks_from + k));
    }
    pending_blanks = 0;
    for (uint32_t cp : cell.chars) {
      if (cp == 0) break;
      append_utf8(out.text, cp);
      out.columns.resize(out.text.size(), static_cast<uint16_t>(c));
    }
  }
  out.trailing_blanks = pending_blanks;
  const Cell& last = state.at(row, state.cols - 1);
  out.reaches_right_margin = !last.erased();
  return out;
}

std::string row_text(const ScreenState& state, int row) {
  return row_text_with_columns(state, row).text;
}

std::vector<std::string> visible_rows(const ScreenState& state) {
  std::vector<std::string> rows;
  rows.reserve(state.rows);
  for (int r = 0; r < state.rows; ++r)
    rows.push_back(row_text(state, r));
  return rows;
}

}  // namespace pty_host::screen
