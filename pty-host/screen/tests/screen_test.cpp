#include "screen/screen.h"

#include "screen/char_width.h"
#include "screen/input_guard.h"
#include "screen/mode_tracker.h"
#include "screen/scrollback.h"
#include "screen/utf8.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <vterm.h>
#include <wchar.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tests/terminal_streams.h"
#include "tests/vterm_reader.h"

namespace pty_host::screen {
namespace {

using test::VtermReader;

// Every visible cell of `screen` equals the independent terminal's cell.
::testing::AssertionResult same_cells(const ScreenState& state, const VtermReader& reader) {
  if (state.rows != reader.rows() || state.cols != reader.cols()) {
    return ::testing::AssertionFailure() << "size differs";
  }
  for (int r = 0; r < state.rows; ++r) {
    for (int c = 0; c < state.cols; ++c) {
      if (!(state.at(r, c) == reader.cell(r, c))) {
        return ::testing::AssertionFailure()
               << "cell " << r << "," << c << " differs; model row '" << row_text(state, r)
               << "' reader row '" << reader.row(r) << "'";
      }
    }
  }
  if (state.cursor != reader.cursor()) {
    return ::testing::AssertionFailure()
           << "cursor " << state.cursor.row << "," << state.cursor.col << " vs "
           << reader.cursor().row << "," << reader.cursor().col;
  }
  if (state.modes.cursor_visible != reader.cursor_visible()) {
    return ::testing::AssertionFailure() << "cursor visibility differs";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_state(const ScreenState& a, const ScreenState& b) {
  if (a.rows != b.rows || a.cols != b.cols) return ::testing::AssertionFailure() << "size";
  for (int r = 0; r < a.rows; ++r) {
    for (int c = 0; c < a.cols; ++c) {
      if (!(a.at(r, c) == b.at(r, c))) {
        return ::testing::AssertionFailure() << "cell " << r << "," << c << ": '" << row_text(a, r)
                                             << "' vs '" << row_text(b, r) << "'";
      }
    }
  }
  if (a.cursor != b.cursor) return ::testing::AssertionFailure() << "cursor";
  if (!(a.modes == b.modes)) return ::testing::AssertionFailure() << "modes";
  if (a.title != b.title) return ::testing::AssertionFailure() << "title";
  return ::testing::AssertionSuccess();
}

TEST(Screen, RowTextRules) {
  Screen screen(4, 12);
  // A blank before a written cell becomes a space; trailing blanks go; a wide character is given
  // once; a line that wraps carries no mark.
  screen.process("a\x1b[3Cb   \r\n中x\r\nabcdefghijklmnop");
  auto rows = screen.rows_text();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "a   b");
  EXPECT_EQ(rows[1], "中x");
  EXPECT_EQ(rows[2], "abcdefghijkl");
  EXPECT_EQ(rows[3], "mnop");
}

TEST(Screen, ChunksMayCutSequencesCharactersAndTitles) {
  const std::string stream =
      "\x1b[1;31mred\x1b[0m \xe4\xb8\xad\xe6\x96\x87 \x1b]2;a title\x1b\\"
      "\x1b[?2004h\x1b[3;4Hend\x1b]0;second\x07";
  Screen whole(5, 20);
  whole.process(stream);
  Screen bytewise(5, 20);
  for (char b : stream)
    bytewise.process(std::string_view(&b, 1));
  EXPECT_TRUE(same_state(whole.state(), bytewise.state()));
  EXPECT_EQ(bytewise.state().title, "second");
  EXPECT_TRUE(bytewise.state().modes.bracketed_paste);
  EXPECT_EQ(bytewise.rows_text()[0], "red 中文");
}

TEST(Screen, AnyCutIntoTwoChunksGivesTheSameState) {
  const std::string stream =
      "\x1b[7m====\xf0\x9f\x98\x80xy\x1b]0;t\xc3\xa9tle\x07\xe4\xb8\xad\x1b[1;2H\xc3\xa9\x1bPq#"
      "\x1b\\z";
  Screen whole(3, 20);
  whole.process(stream);
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    Screen split(3, 20);
    split.process(stream.substr(0, cut));
    split.process(stream.substr(cut));
    EXPECT_TRUE(same_state(whole.state(), split.state())) << "cut at " << cut;
  }
}

// libvterm 0.1.4 writes past its argument array beyond 16 CSI arguments; the model cuts the
// extra arguments off (ASan builds catch a regression here).
TEST(Screen, CsiWithManyArgumentsIsCut) {
  Screen screen(3, 10);
  std::string many = "\x1b[1";
  for (int i = 0; i < 40; ++i)
    many += ";1";
  screen.process(many + "mx");
  EXPECT_TRUE(screen.state().at(0, 0).pen.attrs.bold);
  std::string subparameters = "\x1b[38";
  for (int i = 0; i < 40; ++i)
    subparameters += ":2";
  screen.process(subparameters + "my\x1b[?2004");
  for (int i = 0; i < 30; ++i)
    screen.process(";1");
  screen.process("h");
  EXPECT_TRUE(screen.state().modes.bracketed_paste);
  EXPECT_EQ(screen.rows_text()[0], "xy");
}

TEST(Screen, TracksInputModes) {
  struct Case {
    std::string bytes;
    Modes expected;
  };
  Modes all_on{false, true, true, true, MouseMode::AnyEvent, MouseEncoding::Sgr};
  const std::vector<Case> cases = {
      {"", Modes{}},
      {"\x1b[?25l\x1b=\x1b[?1h\x1b[?2004h\x1b[?1003h\x1b[?1006h", all_on},
      {"\x1b[?1;2004h\x1b[?1000h\x1b[?1002h", {true, false, true, true, MouseMode::ButtonEvent}},
      {"\x1b[?1000h\x1b[?1002l", {true, false, false, false, MouseMode::Normal}},
      {"\x1b[?1005h\x1b[?1015h", {true, false, false, false, {}, MouseEncoding::Urxvt}},
      {"\x1b=\x1b[?1h\x1b[!p", Modes{}},  // soft reset
      {"\x1b[?2004h\x1b[?9h\x1b"
       "c",
       Modes{}},  // full reset
  };
  for (const auto& c : cases) {
    Screen screen(3, 10);
    screen.process(c.bytes);
    EXPECT_TRUE(screen.state().modes == c.expected) << testing::PrintToString(c.bytes);
  }
}

TEST(Screen, TitleIsPrintableText) {
  Screen screen(2, 10);
  screen.process("\x1b]2;bad\x01\x7f\xc2\x9b title \xff\x07");
  EXPECT_EQ(screen.state().title, "bad title \xef\xbf\xbd");
}

// The screen hands its mode tracker only the control sequences of the stream. Against a
// tracker that parses every byte, on random streams of text, controls, escapes, CSI and string
// sequences cut into random chunks, the modes and the title come out the same.
TEST(ScreenProperty, ModesFromTheSequencesAloneEqualModesFromTheWholeStream) {
  const std::vector<std::string> pieces = {"text ",
                                           "=",
                                           ">",
                                           "c",
                                           "h",
                                           "l",
                                           "p",
                                           "r",
                                           "?",
                                           "!",
                                           "1",
                                           "2004",
                                           "1000",
                                           "1006",
                                           ";",
                                           ":",
                                           " ",
                                           "\n",
                                           "\r",
                                           "\t",
                                           "\x07",
                                           "\x00",
                                           "\x7f",
                                           "\x18",
                                           "\x1a",
                                           "\x1b",
                                           "\x1b[",
                                           "\x1b[?",
                                           "\x1b]",
                                           "\x1b]2;",
                                           "\x1b]0;",
                                           "\x1bP",
                                           "\x1b_",
                                           "\x1b\\",
                                           "\x1b(",
                                           "\x1b#",
                                           "\x1b=",
                                           "\x1b>",
                                           "\xc3\xa9",
                                           "\xe4\xb8",
                                           "\x9b",
                                           "\xc2\x9b",
                                           "\x9c",
                                           "title",
                                           "\x1b[?1h",
                                           "\x1b[?2004l",
                                           "\x1b[!p",
                                           "\x1b"
                                           "c"};
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string stream;
    const int count = 1 + random() % 30;
    for (int k = 0; k < count; ++k)
      stream += pieces[random() % pieces.size()];
    ModeTracker whole;
    whole.feed(stream);
    Screen screen(4, 12);
    for (size_t at = 0; at < stream.size();) {
      const size_t length = 1 + random() % 8;
      screen.process(std::string_view(stream).substr(at, length));
      at += length;
    }
    // What the screen still holds back (an unfinished string) the whole-stream tracker has not
    // acted on either, except where the stream ends inside a sequence; an end of sequence
    // settles both.
    screen.process("\x18");
    whole.feed("\x18");
    EXPECT_TRUE(screen.state().modes == whole.modes()) << testing::PrintToString(stream);
    EXPECT_EQ(screen.state().title, whole.title()) << testing::PrintToString(stream);
  }
}

// The model agrees with an independent terminal fed the same bytes, and its formatted state
// and differences reproduce it there.
TEST(ScreenProperty, FormattedStateReproducesTheScreen) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    const int rows = 3 + seed % 8, cols = 5 + seed % 23;
    std::string stream = test::random_terminal_stream(seed, 200, rows, cols);
    Screen screen(rows, cols);
    screen.process(stream);
    VtermReader direct(rows, cols);
    direct.feed(stream);
    if (!screen.alternate_screen()) {
      ASSERT_TRUE(same_cells(screen.state(), direct)) << "seed " << seed;
    }

    const std::string formatted = screen.formatted();
    VtermReader fresh(rows, cols);
    fresh.feed(formatted);
    ASSERT_TRUE(same_cells(screen.state(), fresh)) << "seed " << seed;
    Screen replay(rows, cols);
    replay.process(formatted);
    ASSERT_TRUE(same_state(screen.state(), replay.state())) << "seed " << seed;
  }
}

TEST(ScreenProperty, DifferenceTakesOneScreenToAnother) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    const int rows = 3 + seed % 8, cols = 5 + seed % 23;
    std::string stream_a = test::random_terminal_stream(seed, 150, rows, cols);
    std::string stream_b = test::random_terminal_stream(seed + 1000, 150, rows, cols);
    Screen a(rows, cols), b(rows, cols);
    a.process(stream_a);
    b.process(stream_b);
    const std::string diff = a.difference_from(b);

    // A terminal that shows B's state because it received B's formatted state.
    VtermReader viewer(rows, cols);
    viewer.feed(b.formatted());
    viewer.feed(diff);
    ASSERT_TRUE(same_cells(a.state(), viewer)) << "seed " << seed;

    Screen b_model(rows, cols);
    b_model.process(stream_b);
    b_model.process(diff);
    ASSERT_TRUE(same_state(a.state(), b_model.state())) << "seed " << seed;
    EXPECT_EQ(a.difference_from(b_model), "");
  }
}

std::string read_recording(const std::string& name) {
  std::ifstream in(std::string(PTY_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The same two properties on recorded output of real programs (ls, git log, a build, top).
TEST(ScreenProperty, RecordedStreams) {
  const std::vector<std::string> names = {"ls-la.rec", "git-log.rec", "build.rec", "top.rec"};
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string stream = read_recording(names[i]);
    ASSERT_FALSE(stream.empty()) << names[i];
    Screen screen(30, 100);
    VtermReader fresh(30, 100);
    size_t cut = 0;
    for (size_t step = 997; cut < stream.size(); cut += step) {
      screen.process(std::string_view(stream).substr(cut, step));
    }
    fresh.feed(screen.formatted());
    EXPECT_TRUE(same_cells(screen.state(), fresh)) << names[i];

    Screen other(30, 100);
    other.process(read_recording(names[(i + 1) % names.size()]));
    VtermReader viewer(30, 100);
    viewer.feed(other.formatted());
    viewer.feed(screen.difference_from(other));
    EXPECT_TRUE(same_cells(screen.state(), viewer)) << names[i];
  }
}

// The cell store against libvterm's own screen layer (the model this one replaced) on recorded
// and random output, cut at random places, with changes of height on the way: the same cells
// and rows, the same scrollback, and a formatted state that reproduces them. (A change of width
// lays lines out again, which libvterm 0.1.4 does not: see ReflowedAsIfWrittenAtTheNewWidth.)
TEST(ScreenProperty, StoreMatchesLibvtermScreenAcrossResizes) {
  std::vector<std::string> streams;
  for (const char* name : {"ls-la.rec", "git-log.rec", "build.rec", "top.rec"})
    streams.push_back(read_recording(name));
  for (uint32_t seed = 1; seed <= 40; ++seed)
    streams.push_back(test::random_terminal_stream(seed, 300, 12, 30));
  for (size_t i = 0; i < streams.size(); ++i) {
    std::mt19937 rng(static_cast<uint32_t>(i) + 1);
    int rows = 8 + static_cast<int>(rng() % 20), cols = 10 + static_cast<int>(rng() % 90);
    Screen screen(rows, cols, 50);
    VtermReader reference(rows, cols);
    reference.keep_scrollback(50);
    const std::string& stream = streams[i];
    for (size_t at = 0; at < stream.size();) {
      // Cut after a line feed: libvterm 0.1.4 on its own misreads sequences and characters
      // cut by a write (the model mends that; other tests cut anywhere).
      size_t step = 1 + rng() % 700;
      while (at + step < stream.size() && stream[at + step - 1] != '\n')
        ++step;
      screen.process(std::string_view(stream).substr(at, step));
      reference.feed(std::string_view(stream).substr(at, step));
      at += step;
      if (rng() % 4 == 0) {
        rows = 3 + static_cast<int>(rng() % 30);
        screen.resize(rows, cols);
        reference.resize(rows, cols);
        // The model ends a scroll region on resize (libvterm 0.1.4 corrupts memory with one
        // that no longer fits); so does the reference. libvterm leaves a cursor whose row went
        // to the scrollback above the screen; the model keeps it on the top row.
        const Position cursor = reference.cursor();
        reference.feed(
            fmt::format("\x1b[r\x1b[{};{}H", std::max(cursor.row, 0) + 1, cursor.col + 1));
      }
      ASSERT_TRUE(same_cells(screen.state(), reference)) << "stream " << i << " at " << at;
      ASSERT_EQ(screen.scrollback_size(), reference.scrollback_size()) << "stream " << i;
    }
    VtermReader fresh(rows, cols);
    fresh.feed(screen.formatted());
    EXPECT_TRUE(same_cells(screen.state(), fresh)) << "stream " << i;
  }
}

// Output rich in what decides how plain text is drawn: long runs of ASCII that reach and pass
// the right margin, character sets and shifts, insert mode, protected cells and selective
// erase, left and right margins, double-width lines, autowrap off, REP, and combining marks
// right after a run. (A mark is put only where the run ends inside the row: after a character
// waiting at the margin, libvterm joins it or not depending on where its own text call began,
// which the byte stream does not decide.)
std::string text_state_stream(uint32_t seed, int ops, int rows, int cols) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  static const std::vector<std::string> states = {
      "\033(0",    "\033(B",    "\033)0",   "\033)B",   "\x0e",       "\x0f",        "\033*0",
      "\033n",     "\033N",     "\033+A",   "\033o",    "\033(B\x0f", "\033[4h",     "\033[4l",
      "\033[1\"q", "\033[0\"q", "\033[?1K", "\033[?2J", "\033[?69h",  "\033[2;9s",   "\033[?69l",
      "\033#6",    "\033#3",    "\033#5",   "\033[?7l", "\033[?7h",   "\033[?6h",    "\033[?6l",
      "x\033[3b",  "\0337",     "\0338",    "\033[!p",  "\033c",      "\xe4\xb8\xad"};
  auto ascii = [&](int length) {
    std::string text;
    for (int k = 0; k < length; ++k)
      text += static_cast<char>('!' + pick(94));
    return text;
  };
  std::string out;
  for (int i = 0; i < ops; ++i) {
    switch (pick(7)) {
      case 0:
      case 1:
        out += ascii(1 + pick(2 * cols + 10));
        break;
      case 2:
        out += states[pick(states.size())];
        break;
      case 3:
        out += fmt::format("\033[{};{}H", pick(rows) + 1, pick(cols + 2) + 1);
        break;
      case 4:
        out += pick(2) ? "\r\n" : "\033[1;32m";
        break;
      case 5:
        out += pick(2) ? "\033[0m " : "\t";
        break;
      case 6:
        if (cols > 12) {
          const int length = 8 + pick(std::min(12, cols - 11));
          out += fmt::format("\033[{};1H{}\xcc\x81", pick(rows) + 1, ascii(length));
        }
        break;
    }
  }
  return out;
}

TEST(ScreenProperty, PlainTextDrawnLikeLibvtermInEveryTextState) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    const int rows = 3 + static_cast<int>(rng() % 20), cols = 4 + static_cast<int>(rng() % 100);
    const std::string stream = text_state_stream(seed, 400, rows, cols);
    Screen screen(rows, cols);
    VtermReader reference(rows, cols);
    for (size_t at = 0; at < stream.size();) {
      // Cut after a line feed or before an escape: the bare reference misreads cut sequences.
      size_t step = 1 + rng() % 300;
      while (at + step < stream.size() && stream[at + step - 1] != '\n' &&
             stream[at + step] != '\x1b')
        ++step;
      screen.process(std::string_view(stream).substr(at, step));
      reference.feed(std::string_view(stream).substr(at, step));
      at += step;
      ASSERT_TRUE(same_cells(screen.state(), reference)) << "seed " << seed << " at " << at;
    }
  }
}

// libvterm loops forever on a REP with nothing of width to repeat; the model drops such a REP
// and keeps every other.
TEST(Screen, RepeatWithNothingToRepeatIsDropped) {
  const struct {
    std::vector<std::string> chunks;
    std::string row;
  } cases[] = {
      {{"\x1b[b"}, ""},
      {{"\x1b[3bab\x1b[2b"}, "abbb"},
      {{"\x1b#8\x1b[1;1H\x1b[2b"}, "EEEEE"},             // the alignment test repeats nothing
      {{"ab\x1b#8\x1b[1;1H\x1b[2b"}, "bbEEE"},           // nor does it change what REP repeats
      {{"ab\x1b[1;4H\xcc\x81\x1b[4b"}, "ab  \xcc\x81"},  // a mark drawn on its own
      {{"a\x1b[", "2b"}, "aaa"},                         // a REP cut by the chunk end
      {{"\x1b[", "2b"}, ""},
  };
  for (const auto& c : cases) {
    Screen screen(3, 5);
    for (const std::string& chunk : c.chunks)
      screen.process(chunk);
    EXPECT_EQ(row_text(screen.state(), 0), c.row) << ::testing::PrintToString(c.chunks);
  }
}

// Cells refer to a table of pens; a program that goes through many colours makes the table drop
// the pens no cell uses, and every cell keeps its own.
TEST(Screen, CellsKeepTheirPensWhileUnusedPensAreDropped) {
  Screen screen(2, 3, 0);
  auto colour = [](int i) { return Color{Color::Kind::Rgb, 0, uint8_t(i), uint8_t(i >> 8), 7}; };
  std::string out;
  for (int i = 0; i < 30000; ++i)
    out += fmt::format("\x1b[{};{}H\x1b[38;2;{};{};7mx", i % 2 + 1, i % 3 + 1, i & 255, i >> 8);
  screen.process(out);
  for (int i = 29994; i < 30000; ++i)
    EXPECT_EQ(screen.state().at(i % 2, i % 3).pen.fg, colour(i)) << i;
}

// A combining mark libvterm draws on its own (the cursor left its character, or the character
// waits at the margin) is kept on a space, so that what a viewer is sent draws the same cells.
TEST(Screen, CombiningMarkOnItsOwnReachesViewersAsItIs) {
  const std::vector<std::vector<std::string>> cases = {
      {"abc\x1b[3G", "\xcc\x81"},
      {"\xcc\x81x"},
      {"abcde", "\xcc\x81\xcc\x88"},  // the mark after a character waiting at the margin
      {"ab\x1b[2;1H", "\xcc\x81"},
  };
  for (const auto& chunks : cases) {
    Screen screen(3, 5);
    for (const std::string& chunk : chunks)
      screen.process(chunk);
    Screen replay(3, 5);
    replay.process(screen.formatted());
    EXPECT_EQ(replay.state().cells, screen.state().cells) << ::testing::PrintToString(chunks);
    Screen other(3, 5);
    other.process("zzzzz\r\nyyyy");
    other.process(screen.difference_from(other));
    EXPECT_EQ(other.state().cells, screen.state().cells) << ::testing::PrintToString(chunks);
  }
}

TEST(Scrollback, LinesComeBackAsTheyWent) {
  Screen screen(4, 30);
  screen.process(test::random_terminal_stream(11, 200, 4, 30));
  const ScreenState& state = screen.state();
  for (int r = 0; r < state.rows; ++r) {
    const Cell* row = &state.cells[static_cast<size_t>(r) * state.cols];
    std::vector<Cell> back = decode_line(encode_line(row, state.cols));
    ASSERT_EQ(back.size(), static_cast<size_t>(state.cols));
    for (int c = 0; c < state.cols; ++c)
      EXPECT_TRUE(back[c] == row[c]) << r << "," << c;
  }
  Cell odd;
  odd.chars = {0x10FFFF, 0x301, 0x302, 0x303, 0x304, 0x305};
  odd.pen.fg = {Color::Kind::Rgb, 0, 1, 2, 3};
  odd.pen.attrs.underline = 3;
  odd.pen.attrs.font = 9;
  odd.pen.attrs.dim = odd.pen.attrs.conceal = odd.pen.attrs.overline = true;
  EXPECT_TRUE(decode_line(encode_line(&odd, 1)).at(0) == odd);
}

// Dim, conceal and overline are followed beside libvterm, through its resets, saves and
// restores, and reach the streams.
TEST(Screen, AttributesThatLibvtermDropsAreKept) {
  struct Case {
    std::string bytes;  // draws "X"
    bool dim, conceal, overline;
  };
  const std::vector<Case> cases = {
      {"\x1b[2mX", true, false, false},
      {"\x1b[1;2;8;53mX", true, true, true},
      {"\x1b[2;8;53m\x1b[22;28;55mX", false, false, false},
      {"\x1b[2;8;53m\x1b[mX", false, false, false},
      {"\x1b[38;5;8;48;5;2mX", false, false, false},  // colour arguments, not attributes
      {"\x1b[38;2;8;53;2mX", false, false, false},
      {"\x1b[8m\x1b"
       "7\x1b[0m\x1b"
       "8X",
       false, true, false},  // restored with the cursor
      {"\x1b[53m\x1b[?1049h\x1b[0m\x1b[?1049lX", false, false, true},
      {"\x1b[2m\x1b[!pX", false, false, false},  // soft reset
      {"\x1b[8m\x1b"
       "cX",
       false, false, false},  // full reset
  };
  for (const auto& c : cases) {
    Screen screen(3, 10);
    screen.process(c.bytes);
    const Attrs& attrs = screen.state().at(0, 0).pen.attrs;
    EXPECT_EQ(attrs.dim, c.dim) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(attrs.conceal, c.conceal) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(attrs.overline, c.overline) << ::testing::PrintToString(c.bytes);
    // A viewer of the formatted state and of the difference draws the same.
    Screen viewer(3, 10), other(3, 10);
    viewer.process(screen.formatted());
    other.process(screen.difference_from(other));
    EXPECT_TRUE(viewer.state().at(0, 0) == screen.state().at(0, 0));
    EXPECT_TRUE(other.state().at(0, 0) == screen.state().at(0, 0));
  }
  Screen screen(3, 10);
  screen.process("\x1b[2;8;53mX");
  EXPECT_NE(screen.formatted().find("\x1b[0;2;8;53m"), std::string::npos);
}

TEST(Screen, DifferenceOfEqualScreensIsEmptyAndTypingIsSmall) {
  Screen a(24, 80), b(24, 80);
  const std::string prompt = "\x1b[32muser@host\x1b[0m:~$ ";
  a.process(prompt);
  b.process(prompt);
  EXPECT_EQ(a.difference_from(b), "");
  a.process("l");
  EXPECT_EQ(a.difference_from(b), "\x1b[0ml");
}

TEST(Screen, FormattedStateKeepsScrollbackAndBeginsWithReset) {
  Screen screen(3, 10);
  screen.process("\x1b[?25l1\r\n2\r\n3\r\n4\r\n5");
  std::string formatted = screen.formatted();
  EXPECT_TRUE(formatted.starts_with("\x1b[?25l\x1b[0m\x1b[H\x1b[2J")) << formatted;
  EXPECT_EQ(formatted.find("\x1b[3J"), std::string::npos);
  EXPECT_EQ(screen.scrollback_size(), 2u);
}

TEST(Screen, ScrollbackIsBoundedAndRefillsWhenTheScreenGrows) {
  Screen screen(3, 10, 5);
  for (int i = 0; i < 20; ++i)
    screen.process(fmt::format("line{}\r\n", i));
  EXPECT_EQ(screen.scrollback_size(), 5u);
  screen.resize(6, 10);
  auto rows = screen.rows_text();
  EXPECT_EQ(rows[0], "line15");
  EXPECT_EQ(rows[4], "line19");
}

TEST(Screen, ResizeAppliesToBothBuffers) {
  Screen screen(4, 20);
  screen.process("main text");
  screen.process("\x1b[?1049h\x1b[Halt text");
  EXPECT_TRUE(screen.alternate_screen());
  screen.resize(6, 30);
  EXPECT_EQ(screen.rows_text()[0], "alt text");
  screen.process("\x1b[?1049l");
  EXPECT_FALSE(screen.alternate_screen());
  EXPECT_EQ(screen.rows(), 6);
  EXPECT_EQ(screen.cols(), 30);
  EXPECT_EQ(screen.rows_text()[0], "main text");
  EXPECT_EQ(screen.state().cols, 30);
}

TEST(Screen, SizesAreClampedToTheModelLimits) {
  Screen screen(0, 0);
  EXPECT_EQ(screen.rows(), 1);
  EXPECT_EQ(screen.cols(), 2);
  screen.process("abc\r\n中\r\n");
  screen.resize(1, 1);
  screen.process("中文");
  EXPECT_EQ(screen.cols(), 2);
  screen.resize(65535, 65535);
  EXPECT_EQ(screen.rows(), kMaxRows);
  EXPECT_EQ(screen.cols(), kMaxCols);
}

TEST(Screen, CopyShowsTheSameState) {
  Screen screen(5, 15);
  screen.process(test::random_terminal_stream(7, 100, 5, 15));
  Screen copy = screen.copy();
  EXPECT_TRUE(same_state(screen.state(), copy.state()));
  EXPECT_EQ(copy.scrollback_size(), screen.scrollback_size());
  copy.process("\x1b[Hchanged");
  EXPECT_NE(copy.rows_text()[0], screen.rows_text()[0]);
}

// The width table is the C library's (regenerate it with tools/make_char_widths.sh when this
// fails after the C library moved to a newer Unicode version).
TEST(CharWidth, MatchesTheCLibrary) {
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale";
  const locale_t before = uselocale(utf8);
  int differing = 0;
  uint32_t first = 0;
  for (uint32_t cp = 0xA0; cp <= 0x10FFFF; ++cp) {
    const int libc = wcwidth(static_cast<wchar_t>(cp));
    const int expected = libc == 0 ? 0 : libc == 2 ? 2 : 1;
    if (char_width(cp) != expected && differing++ == 0) first = cp;
  }
  uselocale(before);
  freelocale(utf8);
  EXPECT_EQ(differing, 0) << "first at U+" << std::hex << first;
}

// libvterm is given stand-ins exactly for the characters it counts differently: the table
// matches the libvterm the model runs on, and each stand-in is of the width it stands for.
TEST(CharWidth, StandInsCoverWhatLibvtermCountsDifferently) {
  VTerm* vt = vterm_new(2, 10);
  vterm_set_utf8(vt, 1);
  VTermState* state = vterm_obtain_state(vt);
  struct Drawn {
    int width = 0;
    uint32_t first = 0, second = 0;
  } drawn;
  VTermStateCallbacks callbacks{};
  callbacks.putglyph = [](VTermGlyphInfo* info, VTermPos, void* user) {
    auto* d = static_cast<Drawn*>(user);
    d->width = info->width;
    d->first = info->chars[0];
    d->second = info->chars[0] ? info->chars[1] : 0;
    return 1;
  };
  vterm_state_set_callbacks(state, &callbacks, &drawn);
  vterm_state_reset(state, 1);
  // 0: joins the character before it, else the columns.
  auto libvterm_width = [&](uint32_t cp) {
    std::string bytes = "\r a";
    char encoded[4];
    bytes.append(encoded, static_cast<size_t>(write_utf8_sequence(encoded, cp) - encoded));
    vterm_input_write(vt, bytes.data(), bytes.size());
    return drawn.first == 'a' && drawn.second == cp ? 0 : drawn.width == 2 ? 2 : 1;
  };
  int wrong = 0;
  uint32_t first_wrong = 0;
  for (uint32_t cp = 0xA0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const bool differs = libvterm_width(cp) != char_width(cp);
    if (!is_stand_in(cp) && differs != needs_stand_in(cp) && wrong++ == 0) first_wrong = cp;
    if (needs_stand_in(cp) && libvterm_width(stand_in_for(cp)) != char_width(cp) && wrong++ == 0)
      first_wrong = cp;
  }
  vterm_free(vt);
  EXPECT_EQ(wrong, 0) << "first at U+" << std::hex << first_wrong;
}

// Characters libvterm counts differently keep their widths and themselves, also when libvterm
// draws them again: repeated (REP), or joined by a combining mark from a later chunk.
TEST(Screen, CharactersLibvtermCountsDifferentlyKeepTheirWidthsAndThemselves) {
  Screen screen(3, 12);
  // U+1F971 (Unicode 12), repeated over four more columns (libvterm repeats by columns)
  screen.process("\xf0\x9f\xa5\xb1\x1b[4b|");
  screen.process("\r\nx\xe1\xaa\xb0\xf0\xbf\xbf\xbd|");  // U+1AB0 joins x; U+3FFFD is narrow
  screen.process("\r\n\xf0\x9f\xa5\xb1");
  screen.process("\xcc\x81|");
  const ScreenState& state = screen.state();
  for (int col : {0, 2, 4}) {
    EXPECT_EQ(state.at(0, col).chars[0], 0x1F971u) << col;
    EXPECT_EQ(state.at(0, col).width, 2) << col;
  }
  EXPECT_EQ(state.at(0, 6).chars[0], U'|');
  EXPECT_EQ(state.at(1, 0).chars[1], 0x1AB0u);
  EXPECT_EQ(state.at(1, 1).chars[0], 0x3FFFDu);
  EXPECT_EQ(state.at(1, 2).chars[0], U'|');
  EXPECT_EQ((std::array{state.at(2, 0).chars[0], state.at(2, 0).chars[1]}),
            (std::array<uint32_t, 2>{0x1F971, 0x301}));
  EXPECT_EQ(state.at(2, 2).chars[0], U'|');
}

// An emoji of Unicode 12 takes two columns, as viewers draw it; a writer sets the column again
// after a wide character, so that a viewer whose tables say one column still draws the rest of
// the row where it belongs.
TEST(Screen, WideCharactersTakeTheColumnsViewersGiveThem) {
  Screen screen(2, 10);
  screen.process(
      "\xf0\x9f\xa5\xb1"
      "ab\xcc\x81");  // U+1F971, then a combining accent
  const ScreenState& state = screen.state();
  EXPECT_EQ(state.at(0, 0).width, 2);
  EXPECT_EQ(state.at(0, 2).chars[0], U'a');
  EXPECT_EQ(state.at(0, 3).chars[1], 0x301u);
  EXPECT_EQ(state.cursor.col, 4);
  const std::string formatted = screen.formatted();
  EXPECT_NE(formatted.find("\xf0\x9f\xa5\xb1\x1b[3Gab\xcc\x81"), std::string::npos)
      << ::testing::PrintToString(formatted);
  Screen other(2, 10);
  other.process(
      "\xf0\x9f\xa5\xb1"
      "xy");
  EXPECT_EQ(screen.difference_from(other), "\x1b[1;3H\x1b[0mab\xcc\x81");
}

TEST(DeviceQueries, AreToldFromOtherSequences) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"[6n", true},        {"[5n", true},        {"[?6n", true},          {"[c", true},
      {"[0c", true},        {">c", false},        {"[>c", true},           {"[=c", true},
      {"[>q", true},        {"[?2004$p", true},   {"[4$p", true},          {"[?u", true},
      {"[18t", true},       {"[14t", true},       {"]11;?", true},         {"]10;?", true},
      {"]4;1;?", true},     {"]4;1;?;2;?", true}, {"P$qm", true},          {"P+q544e", true},
      {"[2J", false},       {"[1c", false},       {"[3n", false},          {"[8;24;80t", false},
      {"[?1u", false},      {"[>4;1m", false},    {"[?1h", false},         {"]11;rgb:0/0/0", false},
      {"]2;title?", false}, {"]52;c;?", false},   {"Pq#0;2;0;0;0", false}, {"[6", false},
  };
  for (const auto& [sequence, query] : cases)
    EXPECT_EQ(is_device_query(sequence), query) << sequence;
}

// Each query is handed on once, where it comes in the stream, with the screen as it stood
// right after it, however the stream is cut into chunks.
TEST(Screen, DeviceQueriesAreHandedOnWhereTheyCome) {
  const std::string stream =
      "ab\x1b[6ncd\x1b]11;?\x07"
      "e\x1b[c\x1b[2J\x1b[3;3Hf\x1bP$qm\x1b\\";
  const std::vector<std::pair<std::string, Position>> expected = {{"\x1b[6n", {0, 2}},
                                                                  {"\x1b]11;?\x07", {0, 4}},
                                                                  {"\x1b[c", {0, 5}},
                                                                  {"\x1bP$qm\x1b\\", {2, 3}}};
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    Screen screen(3, 20);
    std::vector<std::pair<std::string, Position>> seen;
    auto note = [&](std::string_view query) {
      seen.emplace_back(std::string(query), screen.state().cursor);
    };
    screen.process(std::string_view(stream).substr(0, cut), note);
    screen.process(std::string_view(stream).substr(cut), note);
    EXPECT_EQ(seen, expected) << "cut at " << cut;
  }
}

// A control string longer than 1 MiB is dropped to its end, however it arrives; one of exactly
// 1 MiB is kept.
TEST(Screen, ControlStringsOverAMebibyteAreDroppedWhole) {
  const size_t limit = InputGuard::kMaxString;
  const struct {
    std::string open;
    size_t payload;
    std::string close;
    bool kept;
  } cases[] = {
      {"\x1b]52;c;", limit + 200000, "\x07", false},
      {"\x1bPq", limit + 1, "\x1b\\", false},
      {"\x1b]2;", limit + 1, "\x1b\\", false},
      {"\x1b]2;", limit, "\x07", true},
  };
  for (const auto& c : cases) {
    const std::string stream =
        c.open + std::string(c.payload - (c.open.size() - 2), 'Q') + c.close + "after";
    for (size_t chunk : {size_t{4096}, size_t{65536}, stream.size()}) {
      Screen screen(3, 20);
      for (size_t at = 0; at < stream.size(); at += chunk)
        screen.process(std::string_view(stream).substr(at, chunk));
      EXPECT_EQ(screen.rows_text()[0], "after") << c.open << " in chunks of " << chunk;
      EXPECT_EQ(screen.state().title.size(), c.kept ? c.payload - 2 : 0u) << c.open;
    }
  }
}

// Lines of random text (narrow, wide and combining characters, some several rows long, some
// ending right at a margin) with the cursor after the last one.
std::string random_lines(std::mt19937& rng, int count, int longest) {
  static const std::vector<std::string> pieces = {
      "a", "b", "Z", "0", " ", "-", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\xa5\xb1", "e\xcc\x81"};
  std::string out;
  for (int line = 0; line < count; ++line) {
    if (line > 0) out += "\r\n";
    const int length = static_cast<int>(rng() % static_cast<uint32_t>(longest + 1));
    for (int k = 0; k < length; ++k)
      out += pieces[rng() % pieces.size()];
  }
  return out;
}

// A screen laid out again at a new width shows what a screen of that width shows after the same
// output: the same rows, the cursor in the same place, waiting to wrap where it would; and
// after going back to the first width, what that width showed. Typing goes on alike.
TEST(ScreenProperty, ReflowedAsIfWrittenAtTheNewWidth) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    const int rows = 3 + static_cast<int>(rng() % 12);
    const int first = 6 + static_cast<int>(rng() % 50), second = 6 + static_cast<int>(rng() % 50);
    const std::string text = random_lines(rng, 1 + static_cast<int>(rng() % 12), 2 * first);
    Screen screen(rows, first);
    screen.process(text);
    for (int width : {second, first}) {
      screen.resize(rows, width);
      Screen written(rows, width);
      written.process(text);
      ASSERT_EQ(screen.rows_text(), written.rows_text()) << "seed " << seed << " width " << width;
      ASSERT_EQ(screen.state().cursor, written.state().cursor)
          << "seed " << seed << " width " << width;
    }
    Screen written(rows, first);
    written.process(text);
    screen.process("xyz\r\nw");
    written.process("xyz\r\nw");
    ASSERT_EQ(screen.rows_text(), written.rows_text()) << "seed " << seed;
  }
}

// Narrowing pushes the rows that no longer fit to the scrollback; widening brings back the
// lines as they were, rejoined, also from rows that had reached the scrollback.
TEST(Screen, NarrowingThenWideningKeepsTheText) {
  Screen screen(4, 20);
  screen.process("first line of text\r\nsecond line, longer than the screen is wide\r\n$ ");
  const std::vector<std::string> before = screen.rows_text();
  screen.resize(4, 7);
  EXPECT_EQ(screen.rows_text(), (std::vector<std::string>{" screen", " is wid", "e", "$"}));
  EXPECT_GT(screen.scrollback_size(), 0u);
  screen.resize(4, 20);
  EXPECT_EQ(screen.rows_text(), before);
  EXPECT_EQ(screen.state().cursor, (Position{3, 2}));
}

}  // namespace
}  // namespace pty_host::screen
