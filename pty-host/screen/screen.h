// A terminal screen model: libvterm parses the bytes and keeps the cells; this module adds the
// input modes that libvterm keeps to itself, the window title, a scrollback store, and writers
// for the state difference between two screens and the formatted state of one screen.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pty_host::screen {

inline constexpr size_t kScrollbackLines = 10240;
// Bounds of a modelled screen. The host may ask for any 16-bit size; a model of that size
// would take gigabytes, so larger sizes are clamped. libvterm 0.1.4 crashes on a wide
// character in a one-column screen, so the model has at least two columns.
inline constexpr uint16_t kMinRows = 1;
inline constexpr uint16_t kMinCols = 2;
inline constexpr uint16_t kMaxRows = 500;
inline constexpr uint16_t kMaxCols = 1000;
struct Size {
  uint16_t rows = 0;
  uint16_t cols = 0;
};
// The size a model takes when asked for `rows` and `cols`, within the bounds above.
Size model_size(uint16_t rows, uint16_t cols);

// libvterm marks the right half of a wide character with this code point.
inline constexpr uint32_t kContinuation = 0xFFFFFFFF;

struct Color {
  enum class Kind : uint8_t { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  uint8_t index = 0;
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Color&) const = default;
};

struct Attrs {
  bool bold = false;
  bool italic = false;
  bool blink = false;
  bool reverse = false;
  bool strike = false;
  uint8_t underline = 0;  // 0 off, 1 single, 2 double, 3 curly
  uint8_t font = 0;       // 0 to 9
  // Kept by the mode tracker: libvterm 0.1.4 ignores these.
  bool dim = false;
  bool conceal = false;  // the terminal hides the text (a PIN, a password prompt's echo)
  bool overline = false;
  bool operator==(const Attrs&) const = default;
};

struct Pen {
  Attrs attrs;
  Color fg, bg;
  bool operator==(const Pen&) const = default;
};

struct Cell {
  // Code points of the cell: a base character and combining marks, 0-terminated. chars[0] is 0
  // for an erased cell and kContinuation for the right half of a wide character.
  std::array<uint32_t, 6> chars{};
  uint8_t width = 1;
  Pen pen;

  bool erased() const { return chars[0] == 0; }
  bool continuation() const { return chars[0] == kContinuation; }
  bool operator==(const Cell&) const = default;
};

enum class MouseMode : uint8_t { None, X10, Normal, Highlight, ButtonEvent, AnyEvent };
enum class MouseEncoding : uint8_t { Default, Utf8, Sgr, Urxvt };

struct Modes {
  bool cursor_visible = true;
  bool application_keypad = false;
  bool application_cursor_keys = false;
  bool bracketed_paste = false;
  MouseMode mouse = MouseMode::None;
  MouseEncoding mouse_encoding = MouseEncoding::Default;
  bool operator==(const Modes&) const = default;
};

struct Position {
  int row = 0;
  int col = 0;
  bool operator==(const Position&) const = default;
};

// What a terminal shows: the visible cells of the active buffer, the cursor, the input modes
// and the title.
struct ScreenState {
  uint16_t rows = 0;
  uint16_t cols = 0;
  std::vector<Cell> cells;  // row-major
  Position cursor;
  Modes modes;
  std::string title;

  const Cell& at(int row, int col) const { return cells[static_cast<size_t>(row) * cols + col]; }
  static ScreenState blank(uint16_t rows, uint16_t cols);
};

// Whether a right half of a wide character next to `left` is left over from an overwritten
// wide character (`left` is blank or a character that is never wide).
bool orphaned_right_half(const Cell& left);

// Which rows to look at, one flag per row.
using RowSet = std::vector<uint8_t>;

// Whether two rows of `count` cells hold the same bytes. Rows that do are equal; equal rows
// whose cells differ in their padding bytes are not found by this.
inline bool same_row_bytes(const Cell* a, const Cell* b, int count) {
  return std::memcmp(a, b, sizeof(Cell) * static_cast<size_t>(count)) == 0;
}

// The byte stream that turns a terminal showing `from` into one showing `target`. With `rows`,
// only those rows are compared; the caller knows the others to be equal.
std::string state_difference(const ScreenState& target, const ScreenState& from,
                             const RowSet* rows = nullptr);
// The same as state_difference(target, blank) for a blank screen of target's size, without
// making one.
std::string difference_from_blank(const ScreenState& target);
// The byte stream that turns a freshly reset terminal into one showing `state`. It sets the
// cursor visibility, resets the attributes and clears the visible display first; it leaves the
// scrollback alone.
std::string formatted_state(const ScreenState& state);
// Row texts as the secret scan reads them: blanks before a written cell become spaces, trailing
// blanks are dropped, a wide character is given once, nothing marks a wrap.
std::vector<std::string> visible_rows(const ScreenState& state);
std::string row_text(const ScreenState& state, int row);

// A row's text with, for every byte of it, the screen column of the cell it is drawn in, so
// that a place in the text maps to a place on the screen even after wide characters.
struct RowText {
  std::string text;
  std::vector<uint16_t> columns;  // same length as text
  // The last column holds a character (a written space counts): the row may wrap on.
  bool reaches_right_margin = false;
  // Blank cells left out at the end of the text, up to the right margin.
  int trailing_blanks = 0;
};
RowText row_text_with_columns(const ScreenState& state, int row);

class Screen {
 public:
  Screen(uint16_t rows, uint16_t cols, size_t scrollback_lines = kScrollbackLines);
  ~Screen();
  Screen(Screen&&) noexcept;
  Screen& operator=(Screen&&) noexcept;

  // Feeds program output. A control string (title, DCS, ...) cut by the end of the chunk is
  // kept back and completed by the next chunk; so are incomplete UTF-8 characters and escapes.
  // A string longer than 1 MiB is dropped whole. `on_query` is given each device query (cursor
  // position, device attributes, a colour, ...) at the point where it comes: the screen then
  // shows everything before it.
  using QueryHandler = std::function<void(std::string_view query)>;
  void process(std::string_view bytes, const QueryHandler& on_query = {});
  // Resizes both the main and the alternate buffer.
  void resize(uint16_t rows, uint16_t cols);
  // A new screen showing the same state, with the same scrollback.
  Screen copy() const;

  // The current state; cheap when little changed since the last call.
  const ScreenState& state() const;
  std::string formatted() const { return formatted_state(state()); }
  // The bytes that bring a terminal showing `previous` to this screen's state.
  std::string difference_from(const Screen& previous) const {
    return state_difference(state(), previous.state());
  }
  std::vector<std::string> rows_text() const { return visible_rows(state()); }
  // Every visible row's text with its columns; rows that did not change are not read again.
  const std::vector<RowText>& row_texts() const;

  // Every change to a visible row is stamped, with stamps that only grow: `row_stamp` is the
  // stamp of the row's last change (a scroll changes every row) and `stamp` the latest stamp
  // given, so a reader that noted `stamp()` knows the rows that changed since.
  uint64_t stamp() const;
  uint64_t row_stamp(int row) const;

  uint16_t rows() const;
  uint16_t cols() const;
  bool alternate_screen() const;
  size_t scrollback_size() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pty_host::screen
