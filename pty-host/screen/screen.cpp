#include "screen.h"

#include "screen/char_width.h"
#include "screen/input_guard.h"
#include "screen/mode_tracker.h"
#include "screen/reflow.h"
#include "screen/scrollback.h"
#include "screen/utf8.h"

#include <vterm.h>

#include <fmt/format.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

#include <sys/mman.h>

namespace pty_host::screen {

namespace {

// Storage for a screen's cells that comes zeroed from the system and is not written when it is
// made: a large screen's cells (12 MB at 1000x500) are touched page by page as they are first
// written, by the thread that writes them, not all at once by the thread that makes the screen.
// Elements made without a value are left as the zeroed storage has them; only types whose
// zero bytes are a valid value may be kept in it.
template <class T>
struct ZeroedStorage {
  using value_type = T;
  static constexpr size_t kMapped = 1 << 20;  // smaller blocks come from calloc

  ZeroedStorage() = default;
  template <class U>
  ZeroedStorage(const ZeroedStorage<U>&) {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    void* p = nullptr;
    if (bytes >= kMapped) {
      p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) p = nullptr;
    } else {
      p = std::calloc(n, sizeof(T));
    }
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) >= kMapped)
      ::munmap(p, n * sizeof(T));
    else
      std::free(p);
  }
  template <class U>
  void construct(U*) {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ZeroedStorage<U>&) const {
    return true;
  }
};

// ---- UTF-8 -----------------------------------------------------------------------------------

void append_utf8(std::string& out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  append_utf8_sequence(out, cp);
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
  // A cell as stored, in twelve bytes: its first code point, its pen as an index into `pens`,
  // and flags. The combining marks of the few cells that have any are kept beside the cells.
  // Rows live in slots; `slot_of_row` maps a visible row to its slot, so a scroll rotates that
  // small map instead of moving every cell of the screen.
  static constexpr uint8_t kProtected = 1;
  static constexpr uint8_t kMarked = 2;  // the cell has combining marks in `marks`
  struct StoredCell {
    uint32_t ch = 0;
    uint32_t pen = 0;
    uint8_t flags = 0;
  };
  using Marks = std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL - 1>;
  struct Buffer {
    int rows = 0, cols = 0;
    // Zero bytes are a blank cell in the default pen (pen 0).
    std::vector<StoredCell, ZeroedStorage<StoredCell>> cells;
    std::vector<int> slot_of_row;
    std::unordered_map<size_t, Marks> marks;  // by index into `cells`
    // By slot: the row continues the row above, which ran on past the right margin.
    std::vector<uint8_t> continues;

    // Storage is reused when the new size fits in it.
    void assign(int r, int c, uint32_t pen) {
      rows = r;
      cols = c;
      const size_t count = static_cast<size_t>(r) * c;
      if (pen == 0 && count > cells.capacity()) {
        // New storage is blank already: it is not written now.
        std::vector<StoredCell, ZeroedStorage<StoredCell>> fresh;
        fresh.resize(count);
        cells.swap(fresh);
      } else {
        cells.assign(count, StoredCell{0, pen, 0});
      }
      marks.clear();
      slot_of_row.resize(r);
      for (int i = 0; i < r; ++i)
        slot_of_row[i] = i;
      continues.assign(r, 0);
    }
    uint8_t& continues_at(int r) { return continues[slot_of_row[r]]; }
    uint8_t continues_at(int r) const { return continues[slot_of_row[r]]; }
    size_t index(int r, int c) const { return static_cast<size_t>(slot_of_row[r]) * cols + c; }
    StoredCell* row(int r) { return &cells[index(r, 0)]; }
    const StoredCell* row(int r) const { return &cells[index(r, 0)]; }
    // The cell's code points: the base character and its marks.
    std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL> chars(int r, int c) const {
      const StoredCell& cell = cells[index(r, c)];
      std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL> out{cell.ch};
      if (cell.flags & kMarked) {
        const Marks& extra = marks.at(index(r, c));
        std::copy(extra.begin(), extra.end(), out.begin() + 1);
      }
      return out;
    }
    void set_marks(int r, int c, const uint32_t* chars) {
      StoredCell& cell = cells[index(r, c)];
      if (chars[0] == 0 || chars[1] == 0) {
        cell.flags &= ~kMarked;
        return;
      }
      Marks extra{};
      for (size_t i = 0; i < extra.size() && chars[i + 1]; ++i)
        extra[i] = chars[i + 1];
      marks[index(r, c)] = extra;
      cell.flags |= kMarked;
    }
  };

  // Pens in use, each stored once; cells refer to them by index. Pens no cell uses any more are
  // dropped when the table has grown to twice what the cells could use.
  struct PenHash {
    size_t operator()(const Pen& pen) const {
      std::array<unsigned char, sizeof(Pen)> bytes;
      std::memcpy(bytes.data(), &pen, sizeof(Pen));
      return std::hash<std::string_view>()(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
  };
  std::vector<Pen> pens{Pen{}};
  std::unordered_map<Pen, uint32_t, PenHash> pen_ids{{Pen{}, 0}};
  uint32_t pen_id = 0;  // of `pen`, when not `pen_changed`
  bool pen_changed = false;

  uint32_t current_pen() {
    if (pen_changed) {
      pen_id = intern(pen);
      pen_changed = false;
    }
    return pen_id;
  }

  uint32_t intern(const Pen& wanted) {
    if (auto found = pen_ids.find(wanted); found != pen_ids.end()) return found->second;
    const size_t limit = 2 * (buffers[0].cells.size() + buffers[1].cells.size()) + 4096;
    if (pens.size() >= limit) drop_unused_pens();
    const auto id = static_cast<uint32_t>(pens.size());
    pens.push_back(wanted);
    pen_ids.emplace(wanted, id);
    return id;
  }

  void drop_unused_pens() {
    constexpr uint32_t kUnused = UINT32_MAX;
    std::vector<uint32_t> renumbered(pens.size(), kUnused);
    std::vector<Pen> kept{Pen{}};
    renumbered[0] = 0;
    auto keep = [&](uint32_t& id) {
      if (renumbered[id] == kUnused) {
        renumbered[id] = static_cast<uint32_t>(kept.size());
        kept.push_back(pens[id]);
      }
      id = renumbered[id];
    };
    for (Buffer& buffer : buffers) {
      for (StoredCell& cell : buffer.cells)
        keep(cell.pen);
    }
    if (!pen_changed) keep(pen_id);
    pens = std::move(kept);
    pen_ids.clear();
    for (size_t i = 0; i < pens.size(); ++i)
      pen_ids.emplace(pens[i], static_cast<uint32_t>(i));
  }

  VTerm* vt = nullptr;
  VTermState* vstate = nullptr;
  ModeTracker tracker;
  InputGuard guard;
  size_t scrollback_limit = 0;
  Scrollback scrollback;
  std::array<Buffer, 2> buffers;
  bool alternate = false;
  bool global_reverse = false;
  bool cursor_visible = true;
  Pen pen;
  uint16_t rows = 0, cols = 0;
  bool buffers_blank = false;  // every cell blank in pen 0: erasing changes nothing

  std::vector<char> line_buffer;  // a line on its way to the scrollback
  int repeat_width = 0;           // the width of the glyph libvterm's REP would repeat
  // Where libvterm put its last glyph. A cursor still there may be waiting to wrap: libvterm
  // keeps that to itself, and it outlasts changes of the line's width.
  VTermPos last_glyph{-1, -1};
  int last_glyph_width = 0;
  // The row of the last glyph when that glyph left at most one column of room before the right
  // margin (`wrap_room`) and the cursor has not moved since: a glyph drawn next at the start of
  // the row below that did not fit wrapped there.
  int wrap_row = -1;
  int wrap_room = 0;
  // Where a resize that laid the main buffer out again wants libvterm's cursor, and whether it
  // is to wait to wrap after the character there.
  struct ResizeCursor {
    VTermPos pos;
    bool pending_wrap = false;
  };
  std::optional<ResizeCursor> resize_cursor;
  Buffer spare;  // storage for the next reshape
  // The character libvterm is being given a stand-in for (see needs_stand_in), and the code
  // points of the glyph it drew last, as they are in the cell.
  uint32_t standing_in = 0;
  std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL> last_chars{};

  mutable ScreenState cached;
  mutable std::vector<uint8_t> dirty_rows;
  mutable std::vector<RowText> texts;  // of the cached rows
  mutable std::vector<uint8_t> stale_texts;
  mutable bool any_dirty = true;
  // Each refresh of the cached state stamps the rows it read again (see Screen::row_stamp).
  mutable std::vector<uint64_t> row_stamps;
  mutable uint64_t last_stamp = 0;

  VTermStateCallbacks state_callbacks{};

  Impl(uint16_t r, uint16_t c, size_t limit)
      : scrollback_limit(limit), scrollback(limit), rows(r), cols(c) {
    buffers[0].assign(rows, cols, 0);
    buffers[1].assign(rows, cols, 0);
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, discard_output, nullptr);
    vstate = vterm_obtain_state(vt);
    state_callbacks.putglyph = on_putglyph;
    state_callbacks.movecursor = on_movecursor;
    state_callbacks.scrollrect = on_scrollrect;
    state_callbacks.moverect = on_moverect;
    state_callbacks.erase = on_erase;
    state_callbacks.setpenattr = on_setpenattr;
    state_callbacks.settermprop = on_termprop;
    state_callbacks.resize = on_resize;
    state_callbacks.setlineinfo = on_setlineinfo;
    vterm_state_set_callbacks(vstate, &state_callbacks, this);
    // The reset erases the new, blank buffers, which would touch every page of them.
    buffers_blank = true;
    vterm_state_reset(vstate, 1);
    buffers_blank = false;

    mark_all_dirty();
  }
  ~Impl() { vterm_free(vt); }

  Buffer& active() { return buffers[alternate ? 1 : 0]; }
  const Buffer& active() const { return buffers[alternate ? 1 : 0]; }

  void mark_all_dirty() {
    dirty_rows.assign(rows, 1);
    any_dirty = true;
  }
  void mark_dirty(int from, int to) {
    from = std::max(from, 0);
    to = std::min<int>(to, static_cast<int>(dirty_rows.size()));
    for (int r = from; r < to; ++r)
      dirty_rows[r] = 1;
    any_dirty = true;
  }

  // ---- the store under libvterm's state layer ----

  static int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL> chars = self->glyph_chars(info->chars);
    self->repeat_width = info->width;
    self->last_glyph = pos;
    self->last_glyph_width = info->width;
    Buffer& buffer = self->active();
    if (pos.row < 0 || pos.row >= buffer.rows || pos.col < 0 || pos.col >= buffer.cols) return 0;
    // At the start of the row below a glyph that left no room for this one: a wrap.
    if (pos.col == 0 && self->wrap_row >= 0 && pos.row == self->wrap_row + 1 &&
        info->width > self->wrap_room)
      buffer.continues_at(pos.row) = 1;
    self->wrap_room = buffer.cols - (pos.col + info->width);
    self->wrap_row = self->wrap_room <= 1 ? pos.row : -1;
    StoredCell* row = buffer.row(pos.row);
    StoredCell& cell = row[pos.col];
    if (chars[0] != 0) cell.pen = self->current_pen();
    cell.flags = info->protected_cell ? kProtected : 0;
    if (info->width == 0 && chars[0] != 0) {
      // A combining mark drawn on its own (its character was elsewhere by then). Sent as it
      // is, it would join the cell before it on a viewer's terminal; on a space it shows the
      // same and reaches every viewer as it is here.
      std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL> on_space{' '};
      for (int i = 0; i + 1 < VTERM_MAX_CHARS_PER_CELL && chars[i]; ++i)
        on_space[i + 1] = chars[i];
      cell.ch = ' ';
      buffer.set_marks(pos.row, pos.col, on_space.data());
    } else {
      cell.ch = chars[0];
      buffer.set_marks(pos.row, pos.col, chars.data());
    }
    for (int col = 1; col < info->width && pos.col + col < buffer.cols; ++col) {
      row[pos.col + col].ch = kContinuation;
      row[pos.col + col].flags &= ~kMarked;
    }
    if (pos.row < static_cast<int>(self->dirty_rows.size())) self->dirty_rows[pos.row] = 1;
    self->any_dirty = true;
    return 1;
  }

  // A glyph's code points with each stand-in replaced by what it stands for: the character
  // being written now (the newest code point), or one of the glyph libvterm drew last, which it
  // draws again to add a combining mark or to repeat it (REP).
  std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL> glyph_chars(const uint32_t* drawn) {
    std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL> chars{};
    for (size_t i = 0; i < chars.size() && drawn[i]; ++i)
      chars[i] = drawn[i];
    for (size_t i = chars.size(); i-- > 0;) {
      if (!is_stand_in(chars[i])) continue;
      if (standing_in != 0) {
        chars[i] = std::exchange(standing_in, 0);
      } else {
        chars[i] = last_chars[i] != 0 ? last_chars[i] : 0xFFFD;
      }
    }
    last_chars = chars;
    return chars;
  }

  static int on_movecursor(VTermPos pos, VTermPos, int, void* user) {
    auto* self = static_cast<Impl*>(user);
    // Text goes on where the cursor was moved to; only a cursor left on the glyph that reached
    // the margin, or right after it, wraps.
    const VTermPos glyph = self->last_glyph;
    const bool on_glyph = pos.row == glyph.row && pos.col == glyph.col;
    const bool after_glyph = pos.row == glyph.row && pos.col == glyph.col + self->last_glyph_width;
    if (!on_glyph && !after_glyph) self->wrap_row = -1;
    return 1;
  }

  // Rows [start, end) moved by `downward` (up when positive): a row waiting to be continued moves
  // with them, or is gone.
  void scrolled(int start, int end, int downward) {
    if (wrap_row < start || wrap_row >= end) return;
    wrap_row -= downward;
    if (wrap_row < start || wrap_row >= end) wrap_row = -1;
  }

  void erase_cells(VTermRect rect, bool selective) {
    Buffer& buffer = active();
    const int end_row = std::min(rect.end_row, buffer.rows);
    const int start_col = std::max(rect.start_col, 0);
    const int end_col = std::min(rect.end_col, buffer.cols);
    const uint32_t blank_pen = current_pen();
    const bool whole_rows = start_col == 0 && end_col == buffer.cols && !selective;
    const bool cells_blank = buffers_blank && blank_pen == 0;
    for (int r = std::max(rect.start_row, 0); r < end_row; ++r) {
      if (whole_rows) buffer.continues_at(r) = 0;
      if (cells_blank) continue;
      StoredCell* row = buffer.row(r);
      if (blank_pen == 0 && !selective) {
        // Zero bytes are a blank cell in pen 0: one call for the run instead of a store per field.
        std::memset(static_cast<void*>(row + start_col), 0,
                    sizeof(StoredCell) * static_cast<size_t>(std::max(end_col - start_col, 0)));
        continue;
      }
      for (int c = start_col; c < end_col; ++c) {
        // Field by field: a whole-struct copy from the stack compiles to a store-forwarding
        // stall per cell.
        if (selective && (row[c].flags & kProtected)) continue;
        row[c].ch = 0;
        row[c].pen = blank_pen;
        row[c].flags = 0;
      }
    }
    mark_dirty(rect.start_row, end_row);
  }

  static int on_erase(VTermRect rect, int selective, void* user) {
    static_cast<Impl*>(user)->erase_cells(rect, selective != 0);
    return 1;
  }

  // Visible row `row` as the screen shows it (reverse video applied, widths known).
  void read_row(const Buffer& buffer, int r, Cell* out, int count = -1) const {
    const StoredCell* row = buffer.row(r);
    const int n = buffer.cols;
    const int end = count < 0 ? n : count;
    for (int c = 0; c < end; ++c) {
      Cell& cell = out[c];
      const StoredCell& in = row[c];
      cell = Cell{};
      cell.width = c + 1 < n && row[c + 1].ch == kContinuation ? 2 : 1;
      if (in.ch == kContinuation) {
        cell.chars[0] = kContinuation;
        continue;
      }
      cell.chars = in.flags & kMarked ? buffer.chars(r, c) : std::array<uint32_t, 6>{in.ch};
      cell.pen = pens[in.pen];
      if (global_reverse) cell.pen.attrs.reverse = !cell.pen.attrs.reverse;
    }
  }

  void push_to_scrollback(int count) {
    if (scrollback_limit == 0) return;
    const Buffer& buffer = buffers[0];
    const int n = buffer.cols;
    for (int r = 0; r < count; ++r) {
      // Blank cells on the default background at the end of the line are not kept.
      const StoredCell* row = buffer.row(r);
      int used = n;
      while (used > 0 && row[used - 1].ch == 0 &&
             (row[used - 1].pen == 0 || pens[row[used - 1].pen].bg.kind == Color::Kind::Default))
        --used;
      const size_t most = LineEncoder::max_size(static_cast<size_t>(used));
      if (line_buffer.size() < most) line_buffer.resize(most);
      LineEncoder encoder(line_buffer.data());
      for (int c = 0; c < used;) {
        const uint32_t id = row[c].pen;
        Pen pen = pens[id];
        if (global_reverse) pen.attrs.reverse = !pen.attrs.reverse;
        // Most of a line is narrow ASCII in one pen: taken as a stretch. Only its last cell can
        // be the left half of a wide character (the cell after it continues it): the cells
        // after the others are ASCII.
        char text[256];
        const int limit = std::min(used, c + static_cast<int>(sizeof text));
        int end = c;
        for (; end < limit; ++end) {
          const StoredCell& cell = row[end];
          if (cell.pen != id || cell.ch - 0x20 >= 0x5F || (cell.flags & kMarked)) break;
          text[end - c] = static_cast<char>(cell.ch);
        }
        if (end > c && end < n && row[end].ch == kContinuation) --end;
        if (end > c) {
          encoder.add_ascii(std::string_view(text, static_cast<size_t>(end - c)), pen);
          c = end;
          continue;
        }
        const bool wide = c + 1 < n && row[c + 1].ch == kContinuation;
        encoder.add(buffer.chars(r, c), wide, pen);
        ++c;
      }
      scrollback.push(std::string_view(line_buffer.data(), encoder.finish()),
                      static_cast<uint16_t>(n), buffer.continues_at(r) != 0);
    }
  }

  static int on_moverect(VTermRect dest, VTermRect src, void* user) {
    auto* self = static_cast<Impl*>(user);
    Buffer& buffer = self->active();
    if (dest.start_row == 0 && dest.start_col == 0 && dest.end_col == buffer.cols &&
        !self->alternate) {
      self->push_to_scrollback(src.start_row);
    }
    const int width = src.end_col - src.start_col;
    const int downward = src.start_row - dest.start_row;
    // Marks go with their cells: read them all before any cell moves.
    std::vector<std::pair<size_t, Marks>> moved_marks;
    for (int r = dest.start_row; r < dest.end_row; ++r) {
      for (int c = 0; c < width; ++c) {
        const int from_row = r + downward, from_col = src.start_col + c;
        if (!(buffer.row(from_row)[from_col].flags & kMarked)) continue;
        moved_marks.emplace_back(buffer.index(r, dest.start_col + c),
                                 buffer.marks.at(buffer.index(from_row, from_col)));
      }
    }
    const bool whole_rows = dest.start_col == 0 && width == buffer.cols;
    auto move_row = [&](int r) {
      std::memmove(buffer.row(r) + dest.start_col, buffer.row(r + downward) + src.start_col,
                   sizeof(StoredCell) * width);
      if (whole_rows) buffer.continues_at(r) = buffer.continues_at(r + downward);
    };
    if (downward < 0) {
      for (int r = dest.end_row - 1; r >= dest.start_row; --r)
        move_row(r);
    } else {
      for (int r = dest.start_row; r < dest.end_row; ++r)
        move_row(r);
    }
    for (auto& [index, marks] : moved_marks)
      buffer.marks[index] = marks;
    if (whole_rows)
      self->scrolled(std::min(src.start_row, dest.start_row), std::max(src.end_row, dest.end_row),
                     downward);
    else
      self->wrap_row = -1;
    self->mark_dirty(dest.start_row, dest.end_row);
    return 1;
  }

  static int on_scrollrect(VTermRect rect, int downward, int rightward, void* user) {
    auto* self = static_cast<Impl*>(user);
    Buffer& buffer = self->active();
    const int height = rect.end_row - rect.start_row;
    const bool whole_rows = rightward == 0 && rect.start_col == 0 && rect.end_col == buffer.cols;
    if (!whole_rows || downward == 0 || std::abs(downward) >= height || rect.start_row < 0 ||
        rect.end_row > buffer.rows) {
      vterm_scroll_rect(rect, downward, rightward, on_moverect, on_erase, user);
      return 1;
    }
    // Whole rows move: rotate the rows' slots and blank the rows that came into view.
    auto first = buffer.slot_of_row.begin() + rect.start_row;
    auto last = buffer.slot_of_row.begin() + rect.end_row;
    VTermRect exposed = rect;
    if (downward > 0) {
      if (rect.start_row == 0 && !self->alternate) self->push_to_scrollback(downward);
      std::rotate(first, first + downward, last);
      exposed.start_row = rect.end_row - downward;
    } else {
      std::rotate(first, last + downward, last);
      exposed.end_row = rect.start_row - downward;
    }
    self->scrolled(rect.start_row, rect.end_row, downward);
    self->erase_cells(exposed, false);
    self->mark_dirty(rect.start_row, rect.end_row);
    return 1;
  }

  static int on_setpenattr(VTermAttr attr, VTermValue* value, void* user) {
    static_cast<Impl*>(user)->pen_changed = true;
    Pen& pen = static_cast<Impl*>(user)->pen;
    switch (attr) {
      case VTERM_ATTR_BOLD:
        pen.attrs.bold = value->boolean;
        return 1;
      case VTERM_ATTR_UNDERLINE:
        pen.attrs.underline = static_cast<uint8_t>(value->number);
        return 1;
      case VTERM_ATTR_ITALIC:
        pen.attrs.italic = value->boolean;
        return 1;
      case VTERM_ATTR_BLINK:
        pen.attrs.blink = value->boolean;
        return 1;
      case VTERM_ATTR_REVERSE:
        pen.attrs.reverse = value->boolean;
        return 1;
      case VTERM_ATTR_STRIKE:
        pen.attrs.strike = value->boolean;
        return 1;
      case VTERM_ATTR_FONT:
        pen.attrs.font = static_cast<uint8_t>(value->number);
        return 1;
      case VTERM_ATTR_FOREGROUND:
        pen.fg = from_vterm(value->color, true);
        return 1;
      case VTERM_ATTR_BACKGROUND:
        pen.bg = from_vterm(value->color, false);
        return 1;
      default:
        return 0;
    }
  }

  static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) {
      self->alternate = value->boolean != 0;
      self->mark_all_dirty();
    }
    if (prop == VTERM_PROP_REVERSE) {
      self->global_reverse = value->boolean != 0;
      self->mark_all_dirty();
    }
    return 1;
  }

  static int on_setlineinfo(int row, const VTermLineInfo* now, const VTermLineInfo* before,
                            void* user) {
    auto* self = static_cast<Impl*>(user);
    if (now->doublewidth == before->doublewidth && now->doubleheight == before->doubleheight) {
      return 1;
    }
    // A double-width line shows only its left half.
    if (now->doublewidth) {
      self->erase_cells(VTermRect{row, row + 1, self->cols / 2, self->cols}, false);
    }
    self->mark_dirty(row, row + 1);
    return 1;
  }

  static bool row_is_blank(const Buffer& buffer, int r) {
    const StoredCell* row = buffer.row(r);
    for (int c = 0; c < buffer.cols; ++c) {
      if (row[c].ch != 0) return false;
    }
    return true;
  }

  // Keeps the top-left part of the buffer; new cells are blank in the current pen.
  void reshape(Buffer& buffer, int new_rows, int new_cols) {
    Buffer& resized = spare;
    resized.assign(new_rows, new_cols, current_pen());
    const int keep_rows = std::min(new_rows, buffer.rows);
    const int keep_cols = std::min(new_cols, buffer.cols);
    for (int r = 0; r < keep_rows; ++r) {
      std::copy_n(buffer.row(r), keep_cols, resized.row(r));
      resized.continues_at(r) = buffer.continues_at(r) && keep_cols == buffer.cols;
      for (int c = 0; c < keep_cols; ++c) {
        if (buffer.row(r)[c].flags & kMarked)
          resized.marks[resized.index(r, c)] = buffer.marks.at(buffer.index(r, c));
      }
    }
    std::swap(buffer, resized);
  }

  // Row `r` of `buffer` set to `row`'s cells (as shown, reverse video applied), blank after them.
  void store_row(Buffer& buffer, int r, const LaidRow& row) {
    StoredCell* out = buffer.row(r);
    std::optional<std::pair<Pen, uint32_t>> last_pen;  // most cells share the pen before them
    for (int c = 0; c < buffer.cols; ++c) {
      const Cell cell = c < static_cast<int>(row.cells.size()) ? row.cells[c] : Cell{};
      if (!last_pen || !(last_pen->first == cell.pen)) {
        Pen stored = cell.pen;
        if (global_reverse) stored.attrs.reverse = !stored.attrs.reverse;
        last_pen.emplace(cell.pen, intern(stored));
      }
      out[c] = StoredCell{cell.chars[0], last_pen->second, 0};
      buffer.set_marks(r, c, cell.chars.data());
    }
    buffer.continues_at(r) = row.continues ? 1 : 0;
  }

  LaidRow shown_row(const Buffer& buffer, int r, bool continues) const {
    LaidRow row{std::vector<Cell>(static_cast<size_t>(buffer.cols)), buffer.cols, continues};
    read_row(buffer, r, row.cells.data());
    return row;
  }

  void push_laid_row(const LaidRow& row) {
    scrollback.push(row.cells.data(), row.cells.size(), static_cast<uint16_t>(row.width),
                    row.continues);
  }

  // The newest rows of a line whose later rows are elsewhere (on the screen), oldest first.
  std::vector<LaidRow> take_line_start() {
    std::vector<LaidRow> rows;
    Scrollback::Row row;
    while (scrollback.pop(row)) {
      rows.insert(rows.begin(), LaidRow{std::move(row.cells), row.width, row.continues});
      if (!rows.front().continues) break;
    }
    if (!rows.empty()) rows.front().continues = false;  // what is left of the line begins here
    return rows;
  }

  // Up to `count` of the newest rows of the scrollback, laid out at `width`, oldest first. A
  // line laid out at another width comes back whole and is cut again; its rows that are not
  // wanted return to the scrollback.
  std::vector<LaidRow> take_rows(int count, int width) {
    std::vector<LaidRow> taken;
    while (count > 0 && scrollback.size() > 0) {
      Scrollback::Row newest;
      scrollback.pop(newest);
      std::vector<LaidRow> rows;
      if (newest.continues) rows = take_line_start();
      rows.push_back(LaidRow{std::move(newest.cells), newest.width, !rows.empty()});
      std::vector<LaidRow> laid = split_line(join_rows(rows, 0, rows.size() - 1), width, false);
      const size_t keep = std::min(laid.size(), static_cast<size_t>(count));
      for (size_t i = 0; i + keep < laid.size(); ++i)
        push_laid_row(laid[i]);
      taken.insert(taken.begin(), std::make_move_iterator(laid.end() - keep),
                   std::make_move_iterator(laid.end()));
      count -= static_cast<int>(keep);
    }
    return taken;
  }

  static int on_resize(int new_rows, int new_cols, VTermPos* delta, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (new_cols != self->buffers[0].cols)
      self->reflow_main(new_rows, new_cols, delta);
    else
      self->resize_main_rows(new_rows, new_cols, delta);
    self->reshape(self->buffers[1], new_rows, new_cols);
    self->rows = static_cast<uint16_t>(new_rows);
    self->cols = static_cast<uint16_t>(new_cols);
    self->wrap_row = -1;
    self->mark_all_dirty();
    return 1;
  }

  // The same width, more or fewer rows: as libvterm's own screen does it. Rows that no longer
  // fit above the cursor's row go to the scrollback (blank rows below it go first); new rows
  // come back from the scrollback at the top.
  void resize_main_rows(int new_rows, int new_cols, VTermPos* delta) {
    const int old_rows = buffers[0].rows;
    const int old_cols = buffers[0].cols;
    if (!alternate && new_rows < old_rows) {
      VTermPos cursor;
      vterm_state_get_cursorpos(vstate, &cursor);
      int row = old_rows - 1;
      for (; row >= new_rows; --row) {
        if (!row_is_blank(buffers[0], row) || cursor.row == row) break;
      }
      const int first_blank_row = row + 1;
      if (first_blank_row > new_rows) {
        on_scrollrect(VTermRect{0, old_rows, 0, old_cols}, first_blank_row - new_rows, 0, this);
        // A cursor whose row went to the scrollback stays on the top row.
        delta->row -= std::min(first_blank_row - new_rows, cursor.row);
      }
    }
    reshape(buffers[0], new_rows, new_cols);
    if (!alternate && new_rows > old_rows) {
      const std::vector<LaidRow> back = take_rows(new_rows - old_rows, new_cols);
      for (auto row = back.rbegin(); row != back.rend(); ++row) {
        on_scrollrect(VTermRect{0, new_rows, 0, new_cols}, -1, 0, this);
        store_row(buffers[0], 0, *row);
        delta->row++;
      }
    }
  }

  // A new width: the main buffer is laid out again. The rows of each line that ran on past the
  // right margin are joined and cut at the new width, as terminal emulators do, so that text
  // cut by a narrower screen comes back when it widens. The cursor stays with its character and
  // on its screen row while the scrollback has rows to give or take; without a scrollback the
  // text stays at the top. Rows that no longer fit go to the scrollback. While the alternate
  // screen shows, the main buffer's rows are laid out again from the top.
  void reflow_main(int new_rows, int new_cols, VTermPos* delta) {
    Buffer& main = buffers[0];
    const int old_rows = main.rows;
    const bool with_cursor = !alternate;
    VTermPos vcursor{0, 0};
    vterm_state_get_cursorpos(vstate, &vcursor);
    const Position cursor{std::clamp(vcursor.row, 0, old_rows - 1),
                          std::clamp(vcursor.col, 0, main.cols - 1)};
    const bool pending_wrap = with_cursor && wrap_row == cursor.row && wrap_room <= 0 &&
                              last_glyph.row == cursor.row && last_glyph.col == cursor.col &&
                              last_glyph_width > 0;

    // The rows: those of a line that the top row continues, back from the scrollback, then the
    // screen's, down to the last one with text or the cursor.
    std::vector<LaidRow> rows;
    if (main.continues_at(0)) rows = take_line_start();
    const int pulled = static_cast<int>(rows.size());
    int last = with_cursor ? cursor.row : -1;
    for (int r = old_rows - 1; r > last; --r) {
      if (!row_is_blank(main, r)) {
        last = r;
        break;
      }
    }
    for (int r = 0; r <= last; ++r)
      rows.push_back(shown_row(main, r, r == 0 ? pulled > 0 : main.continues_at(r) != 0));

    std::vector<LaidRow> laid;
    int cursor_row = -1;  // in `laid`
    Position cursor_at;
    bool wrap_at_new_margin = false;
    std::vector<size_t> old_starts, new_starts;
    for (size_t first = 0; first < rows.size();) {
      size_t end = first + 1;
      while (end < rows.size() && rows[end].continues)
        ++end;
      const std::vector<Cell> line = join_rows(rows, first, end - 1, &old_starts);
      std::vector<LaidRow> split = split_line(line, new_cols, false, &new_starts);
      const size_t row_of_cursor = static_cast<size_t>(pulled + cursor.row);
      if (with_cursor && row_of_cursor >= first && row_of_cursor < end) {
        const size_t k = row_of_cursor - first;
        size_t index = old_starts[k] + static_cast<size_t>(cursor.col);
        if (k + 1 < old_starts.size()) index = std::min(index, old_starts[k + 1]);
        if (pending_wrap) index += static_cast<size_t>(last_glyph_width);
        Position at = place_in_split(new_starts, line.size(), index, new_cols);
        if (index == line.size() && index > 0 && at.col == 0 && at.row > 0) {
          // Right after the line's last character, which ends at the new margin: the cursor
          // waits on that character to wrap, as after writing the line at this width.
          size_t glyph = index - 1;
          if (glyph > 0 && line[glyph].continuation()) --glyph;
          at = place_in_split(new_starts, line.size(), glyph, new_cols);
          wrap_at_new_margin = true;
        }
        while (static_cast<int>(split.size()) <= at.row)
          split.push_back(LaidRow{{}, new_cols, true});
        cursor_row = static_cast<int>(laid.size()) + at.row;
        cursor_at = at;
      }
      laid.insert(laid.end(), std::make_move_iterator(split.begin()),
                  std::make_move_iterator(split.end()));
      first = end;
    }

    // Which of the laid rows the screen shows from.
    const int count = static_cast<int>(laid.size());
    int top = std::max(0, count - new_rows);
    if (with_cursor && (pulled > 0 || scrollback.size() > 0)) {
      const int screen_row = cursor.row + std::max(0, new_rows - old_rows);
      top = std::max(cursor_row - screen_row, count - new_rows);
    }
    for (int i = 0; i < top; ++i)
      push_laid_row(laid[i]);
    const std::vector<LaidRow> above = top < 0 ? take_rows(-top, new_cols) : std::vector<LaidRow>{};
    const int first_shown = std::max(top, 0);

    main.assign(new_rows, new_cols, current_pen());
    int r = 0;
    for (const LaidRow& row : above)
      store_row(main, r++, row);
    for (int i = first_shown; i < count && r < new_rows; ++i)
      store_row(main, r++, laid[i]);
    if (!with_cursor) return;
    ResizeCursor wanted;
    wanted.pos.row =
        std::clamp(cursor_row - first_shown + static_cast<int>(above.size()), 0, new_rows - 1);
    wanted.pos.col = std::clamp(cursor_at.col, 0, new_cols - 1);
    wanted.pending_wrap = wrap_at_new_margin;
    delta->row = wanted.pos.row - vcursor.row;
    delta->col = wanted.pos.col - vcursor.col;
    resize_cursor = wanted;
  }

  // After a resize that laid the main buffer out again: libvterm's cursor goes where the
  // layout put it. A cursor that waited to wrap after a character waits again: libvterm draws
  // the character once more at its place, and the cells are put back as they were.
  void settle_cursor(const ResizeCursor& wanted) {
    VTermPos now;
    vterm_state_get_cursorpos(vstate, &now);
    if (!wanted.pending_wrap) {
      if (now.row == wanted.pos.row && now.col == wanted.pos.col) return;
      const std::string move = fmt::format("\x1b[{};{}H", wanted.pos.row + 1, wanted.pos.col + 1);
      vterm_input_write(vt, move.data(), move.size());
      return;
    }
    Buffer& buffer = active();
    const int row = wanted.pos.row, col = wanted.pos.col;
    const int cells = std::min(2, buffer.cols - col);
    std::array<StoredCell, 2> saved{};
    std::array<std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL>, 2> saved_chars{};
    for (int c = 0; c < cells; ++c) {
      saved[c] = buffer.row(row)[col + c];
      saved_chars[c] = buffer.chars(row, col + c);
    }
    std::string redraw = fmt::format("\x1b[{};{}H", row + 1, col + 1);
    for (uint32_t cp : saved_chars[0]) {
      if (cp == 0) break;
      append_utf8(redraw, cp);
    }
    if (saved_chars[0][0] == 0) redraw += ' ';
    vterm_input_write(vt, redraw.data(), redraw.size());
    for (int c = 0; c < cells; ++c) {
      buffer.row(row)[col + c] = saved[c];
      buffer.set_marks(row, col + c, saved_chars[c].data());
    }
  }

  // ---- input and the cached state ----

  void process(std::string_view bytes, const QueryHandler& on_query) {
    std::string_view ready = guard.take(bytes);
    if (ready.empty()) return;
    // Sequences go to libvterm and the tracker in stream order, so that the tracker knows how
    // each stretch of text between them is drawn. A REP and a device query cut their stretch:
    // a REP with nothing to repeat ends as a sequence libvterm ignores, and a query is handed on
    // with the screen as it stands right after it.
    size_t at = 0;
    auto repeat = guard.repeats().begin();
    auto query = guard.queries().begin();
    for (const InputGuard::Span& span : guard.sequences()) {
      write_text(ready.substr(at, span.begin - at));
      size_t from = span.begin;
      for (;;) {
        const size_t repeat_at = repeat != guard.repeats().end() ? *repeat : ready.size();
        const size_t query_end = query != guard.queries().end() ? query->end : ready.size() + 1;
        if (repeat_at < span.end && repeat_at < query_end) {
          write_sequences(ready.substr(from, repeat_at - from));
          // Nothing to repeat: the REP ends as a sequence libvterm ignores.
          vterm_input_write(vt, repeat_width > 0 ? "b" : "y", 1);
          tracker.feed(ready.substr(from, repeat_at + 1 - from));
          from = repeat_at + 1;
          ++repeat;
        } else if (query_end <= span.end) {
          write_sequences(ready.substr(from, query_end - from));
          tracker.feed(ready.substr(from, query_end - from));
          from = query_end;
          any_dirty = true;
          if (on_query) on_query(query->bytes);
          ++query;
        } else {
          break;
        }
      }
      write_sequences(ready.substr(from, span.end - from));
      tracker.feed(ready.substr(from, span.end - from));
      take_extra_attrs();
      at = span.end;
    }
    write_text(ready.substr(at));
    any_dirty = true;  // cursor, modes or title may have changed without cell damage
  }

  // Text after a sequence is drawn with the attributes libvterm drops as the tracker has them.
  void take_extra_attrs() {
    const ExtraAttrs& extra = tracker.extra_attrs();
    Attrs& attrs = pen.attrs;
    if (attrs.dim == extra.dim && attrs.conceal == extra.conceal &&
        attrs.overline == extra.overline)
      return;
    attrs.dim = extra.dim;
    attrs.conceal = extra.conceal;
    attrs.overline = extra.overline;
    pen_changed = true;
  }

  void write_sequences(std::string_view sequences) {
    if (sequences.empty()) return;
    // A screen alignment test (DECALN) fills the screen with glyphs but leaves the glyph REP
    // repeats as it was.
    const bool alignment = sequences.find("\x1b#8") != std::string_view::npos;
    const int width = repeat_width;
    vterm_input_write(vt, sequences.data(), sequences.size());
    if (alignment) repeat_width = width;
  }

  // ---- plain text without libvterm ----

  // libvterm spends most of its time on text, a callback per character. A run of printable
  // ASCII that stays left of the right margin is written into the cells here instead; libvterm
  // is then moved past it and given the run's last character itself, so that its cursor, its
  // pending wrap, its character to repeat (REP) and the glyph a combining mark joins are as if
  // it had drawn the whole run.
  static constexpr size_t kShortestDirectRun = 8;

  static bool printable_ascii(char c) { return c >= 0x20 && c < 0x7F; }

  void write_text(std::string_view text) {
    TextState& state = tracker.text();
    size_t passed = 0;  // text before this goes to libvterm in one piece
    size_t i = 0;
    while (i < text.size()) {
      if (!printable_ascii(text[i])) {
        // SO and SI; bytes from 0x80 are parts of UTF-8 characters here, never C1 controls.
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20) state.control(b);
        uint32_t cp = 0;
        const size_t length = b >= 0xC0 ? utf8_character(text.substr(i), cp) : 0;
        if (length > 0 && needs_stand_in(cp) && state.single_shift < 0) {
          pass_to_libvterm(text.substr(passed, i - passed));
          write_with_stand_in(cp);
          i += length;
          passed = i;
          continue;
        }
        ++i;
        continue;
      }
      size_t end = i;
      while (end < text.size() && printable_ascii(text[end]))
        ++end;
      // Only plain text is cut out of the stretch: libvterm picks the decoder of a stretch by its
      // first byte, so cutting ASCII away from UTF-8 before it would change what a non-ASCII
      // character set draws.
      if (end - i >= kShortestDirectRun && state.plain()) {
        pass_to_libvterm(text.substr(passed, i - passed));
        passed = i + write_run(text.substr(i, end - i));
      }
      state.single_shift = -1;  // applies to the next character only
      i = end;
    }
    pass_to_libvterm(text.substr(passed));
  }

  void pass_to_libvterm(std::string_view text) {
    if (!text.empty()) vterm_input_write(vt, text.data(), text.size());
  }

  // A character libvterm counts differently from viewers: libvterm draws a stand-in of the
  // right width, and the cell gets the character (see glyph_chars).
  void write_with_stand_in(uint32_t cp) {
    char bytes[4];
    const size_t length = static_cast<size_t>(write_utf8_sequence(bytes, stand_in_for(cp)) - bytes);
    standing_in = cp;
    vterm_input_write(vt, bytes, length);
    standing_in = 0;
  }

  // The code point of a well-formed UTF-8 sequence at the start of `text`, and its length; 0
  // when there is none.
  static size_t utf8_character(std::string_view text, uint32_t& cp) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || text.size() < length) return 0;
    cp = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[k]);
      if ((b & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kShortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
  }

  // Writes what it can of `run` directly; returns where the part left to libvterm begins. That
  // part, at least the run's last character, goes to libvterm together with the text after the
  // run, so that a combining mark there joins the character before it as in one write.
  size_t write_run(std::string_view run) {
    size_t done = 0;
    while (run.size() - done >= 2) {
      VTermPos cursor;
      vterm_state_get_cursorpos(vstate, &cursor);
      const Buffer& buffer = active();
      if (cursor.row < 0 || cursor.row >= buffer.rows || cursor.col < 0) break;
      const VTermLineInfo* line = vterm_state_get_lineinfo(vstate, cursor.row);
      if (line && (line->doublewidth || line->doubleheight)) break;
      // Columns left of the last one; the character that reaches it (and may wrap) is
      // libvterm's.
      const bool may_wrap = cursor.row == last_glyph.row && cursor.col == last_glyph.col;
      const int room = may_wrap ? 0 : buffer.cols - 1 - cursor.col;
      const size_t direct = std::min<size_t>(run.size() - done - 1, std::max(room, 0));
      if (direct < 2) {
        // At the margin or waiting to wrap: libvterm wraps (and then the rest goes on directly)
        // or, with autowrap off, stays there, and then it draws the rest itself.
        pass_to_libvterm(run.substr(done, 1));
        ++done;
        VTermPos after;
        vterm_state_get_cursorpos(vstate, &after);
        if (after.row == cursor.row && after.col == cursor.col) break;
        continue;
      }
      put_ascii(cursor.row, cursor.col, run.substr(done, direct));
      done += direct;
      move_to_column(cursor.col + static_cast<int>(direct));
      if (run.size() - done < 2) break;
      pass_to_libvterm(run.substr(done, 1));
      ++done;
    }
    return done;
  }

  // CHA to `col` (from 0), formatted by hand: snprintf cost more than the move itself.
  void move_to_column(int col) {
    char move[16] = "\x1b[";
    char digits[12];
    int count = 0;
    for (unsigned value = static_cast<unsigned>(col) + 1; value > 0; value /= 10)
      digits[count++] = static_cast<char>('0' + value % 10);
    size_t length = 2;
    while (count > 0)
      move[length++] = digits[--count];
    move[length++] = 'G';
    vterm_input_write(vt, move, length);
  }

  void put_ascii(int row, int col, std::string_view text) {
    StoredCell* cell = active().row(row) + col;
    const uint32_t id = current_pen();
    for (char c : text)
      *cell++ = StoredCell{static_cast<uint32_t>(static_cast<unsigned char>(c)), id, 0};
    if (row < static_cast<int>(dirty_rows.size())) dirty_rows[row] = 1;
    any_dirty = true;
  }

  void resize(uint16_t r, uint16_t c) {
    resize_cursor.reset();
    vterm_set_size(vt, r, c);
    rows = r;
    cols = c;
    if (tracker.scroll_region_set()) reset_scroll_region();
    if (resize_cursor) settle_cursor(*resize_cursor);
    resize_cursor.reset();
    mark_all_dirty();
  }

  // libvterm 0.1.4 keeps a scroll region's top when the screen shrinks below it, and its next
  // scroll then moves a negative number of bytes, corrupting memory. A resize ends the region,
  // as it does in xterm; the cursor stays where it was.
  void reset_scroll_region() {
    VTermPos cursor;
    vterm_state_get_cursorpos(vstate, &cursor);
    const std::string reset = fmt::format("\x1b[r\x1b[{};{}H", cursor.row + 1, cursor.col + 1);
    vterm_input_write(vt, reset.data(), reset.size());
    tracker.forget_scroll_region();
  }

  const std::vector<RowText>& row_texts() const {
    const ScreenState& now = state();
    if (texts.size() != now.rows || stale_texts.size() != now.rows) {
      texts.assign(now.rows, RowText{});
      stale_texts.assign(now.rows, 1);
    }
    for (int r = 0; r < now.rows; ++r) {
      if (!stale_texts[r]) continue;
      texts[r] = row_text_with_columns(now, r);
      stale_texts[r] = 0;
    }
    return texts;
  }

  const ScreenState& state() const {
    if (!any_dirty) return cached;
    if (cached.rows != rows || cached.cols != cols) {
      // The storage is kept for the new size.
      cached.rows = rows;
      cached.cols = cols;
      cached.cells.assign(static_cast<size_t>(rows) * cols, Cell{});
      dirty_rows.assign(rows, 1);
      stale_texts.assign(rows, 1);
      row_stamps.assign(rows, 0);
    }
    const uint64_t stamp = ++last_stamp;
    const Buffer& buffer = active();
    for (int r = 0; r < rows; ++r) {
      if (!dirty_rows[r]) continue;
      Cell* row = &cached.cells[static_cast<size_t>(r) * cols];
      read_row(buffer, r, row);
      normalize_row(row, cols);
      dirty_rows[r] = 0;
      row_stamps[r] = stamp;
      if (r < static_cast<int>(stale_texts.size())) stale_texts[r] = 1;
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vstate, &cursor);
    cached.cursor = {std::clamp(cursor.row, 0, rows - 1), std::clamp(cursor.col, 0, cols - 1)};
    cached.modes = tracker.modes();
    cached.modes.cursor_visible = cursor_visible;
    cached.title = tracker.title();
    any_dirty = false;
    return cached;
  }
};

Size model_size(uint16_t rows, uint16_t cols) {
  return {std::clamp(rows, kMinRows, kMaxRows), std::clamp(cols, kMinCols, kMaxCols)};
}

Screen::Screen(uint16_t rows, uint16_t cols, size_t scrollback_lines)
    : impl_(std::make_unique<Impl>(model_size(rows, cols).rows, model_size(rows, cols).cols,
                                   scrollback_lines)) {}
Screen::~Screen() = default;
Screen::Screen(Screen&&) noexcept = default;
Screen& Screen::operator=(Screen&&) noexcept = default;

void Screen::process(std::string_view bytes, const QueryHandler& on_query) {
  impl_->process(bytes, on_query);
}

void Screen::resize(uint16_t rows, uint16_t cols) {
  const Size size = model_size(rows, cols);
  impl_->resize(size.rows, size.cols);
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
const std::vector<RowText>& Screen::row_texts() const {
  return impl_->row_texts();
}
uint64_t Screen::stamp() const {
  impl_->state();
  return impl_->last_stamp;
}
uint64_t Screen::row_stamp(int row) const {
  impl_->state();
  return impl_->row_stamps[row];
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
    if (cursor_ && cursor_->row == row && cursor_->col == col) {
      if (!column_unsure_) return;
      // After a wide character the row is certain, the column only as far as the receiving
      // terminal agrees on the character's width: it is set again.
      fmt::format_to(std::back_inserter(out_), "\x1b[{}G", col + 1);
    } else {
      fmt::format_to(std::back_inserter(out_), "\x1b[{};{}H", row + 1, col + 1);
    }
    cursor_ = Position{row, col};
    column_unsure_ = false;
  }

  void set_pen(const Pen& pen) {
    if (pen_ && *pen_ == pen) return;
    out_ += "\x1b[0";
    const Attrs& a = pen.attrs;
    if (a.bold) out_ += ";1";
    if (a.dim) out_ += ";2";
    if (a.italic) out_ += ";3";
    if (a.underline == 1) out_ += ";4";
    if (a.underline == 2) out_ += ";21";
    if (a.underline == 3) out_ += ";4:3";
    if (a.blink) out_ += ";5";
    if (a.reverse) out_ += ";7";
    if (a.conceal) out_ += ";8";
    if (a.strike) out_ += ";9";
    if (a.font > 0) fmt::format_to(std::back_inserter(out_), ";{}", 10 + a.font);
    if (a.overline) out_ += ";53";
    append_color(out_, pen.fg, true);
    append_color(out_, pen.bg, false);
    out_ += 'm';
    pen_ = pen;
  }

  void put(const Cell& cell) {
    // Most cells are a narrow ASCII character in the pen of the cell before.
    const uint32_t first = cell.chars[0];
    if (first >= 0x20 && first < 0x7F && cell.chars[1] == 0 && cell.width == 1 && pen_ &&
        *pen_ == cell.pen) {
      out_ += static_cast<char>(first);
      if (++cursor_->col >= cols_) cursor_.reset();
      return;
    }
    set_pen(cell.pen);
    for (uint32_t cp : cell.chars) {
      if (cp == 0) break;
      append_utf8(out_, cp);
    }
    int next = cursor_->col + std::max<int>(cell.width, 1);
    // At the right margin the terminal waits to wrap; the next write must position explicitly.
    // So must a write after a wide character whose right half was overwritten (the cell says
    // width 1, the terminal advances 2).
    bool cut_wide = cell.width == 1 && char_width(cell.chars[0]) == 2;
    if (next >= cols_ || cut_wide) {
      cursor_.reset();
    } else {
      cursor_->col = next;
      // A terminal whose tables give a wide character one column would draw the rest of the
      // row one column to the left.
      if (cell.width == 2) column_unsure_ = true;
    }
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
  bool column_unsure_ = false;
  // Unknown until set: a terminal showing some state may draw with any pen.
  std::optional<Pen> pen_;
  std::string out_;
};

// Row `row` of `target` drawn over `f`, the cells the receiving terminal shows there.
void write_row(Writer& writer, const ScreenState& target, const Cell* f, int row) {
  const int cols = target.cols;
  const Cell* t = &target.cells[static_cast<size_t>(row) * cols];
  // Most rows are the same on both sides; one comparison of their bytes says so. (Padding may
  // make equal rows look different; then the cells are compared one by one.)
  if (std::memcmp(t, f, sizeof(Cell) * cols) == 0) return;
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

// With `blank_row`, `from` is a blank screen whose every row is `blank_row` (its cells are not
// read).
std::string difference(const ScreenState& target, const ScreenState& from,
                       std::optional<Position> known_cursor, const RowSet* rows = nullptr,
                       const Cell* blank_row = nullptr) {
  Writer writer(target.cols, known_cursor);
  for (int row = 0; row < target.rows; ++row) {
    if (rows && !(*rows)[row]) continue;
    const Cell* f = blank_row ? blank_row : &from.cells[static_cast<size_t>(row) * from.cols];
    write_row(writer, target, f, row);
  }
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

std::string state_difference(const ScreenState& target, const ScreenState& from,
                             const RowSet* rows) {
  if (target.rows != from.rows || target.cols != from.cols) return formatted_state(target);
  // A cursor in the last column may be waiting to wrap; then only an explicit move is safe.
  std::optional<Position> cursor;
  if (from.cursor.col < from.cols - 1) cursor = from.cursor;
  return difference(target, from, cursor, rows);
}

std::string difference_from_blank(const ScreenState& target) {
  ScreenState blank;
  blank.rows = target.rows;
  blank.cols = target.cols;
  const std::vector<Cell> blank_row(target.cols);
  return difference(target, blank, Position{0, 0}, nullptr, blank_row.data());
}

std::string formatted_state(const ScreenState& state) {
  std::string out = state.modes.cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
  out += "\x1b[0m\x1b[H\x1b[2J";
  ScreenState blank;
  blank.rows = state.rows;
  blank.cols = state.cols;
  blank.modes.cursor_visible = state.modes.cursor_visible;
  blank.cursor = {-1, -1};  // always position the cursor at the end
  const std::vector<Cell> blank_row(state.cols);
  out += difference(state, blank, Position{0, 0}, nullptr, blank_row.data());
  return out;
}

RowText row_text_with_columns(const ScreenState& state, int row) {
  RowText out;
  out.text.reserve(state.cols);
  out.columns.reserve(state.cols);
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
    if (cell.chars[0] < 0x80 && cell.chars[1] == 0) {
      out.text += static_cast<char>(cell.chars[0]);
      out.columns.push_back(static_cast<uint16_t>(c));
      continue;
    }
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
