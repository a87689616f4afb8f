// The working copies against screens that draw the same redactions from bytes: a terminal model
// brought to the raw screen by a state difference, each redaction drawn as "save cursor, move,
// yellow, text, reset, restore cursor". Both must hold the same cells, and the streams sent
// from them must be the same, after every frame.
#include "filter/working_copy.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "filter/pty_filter.h"
#include "tests/secret_samples.h"
#include "tests/terminal_streams.h"

namespace pty_host::filter {
namespace {

using screen::RowText;
using screen::Screen;
using screen::ScreenState;

// The 1-based screen position of the text at `byte_offset` in row `row_index`, where the drawn
// redactions put the cursor.
screen::Position adjusted_row_and_col(int row_index, const RowText& row, size_t byte_offset) {
  const int column = byte_offset < row.columns.size() ? row.columns[byte_offset] : 0;
  return {row_index + 1, column + 1};
}

struct Redaction {
  int row = 0;
  size_t offset = 0;
  size_t length = 0;
};

// The copies drawn from bytes through libvterm.
struct DrawnCopies {
  Screen host;
  Screen client;

  DrawnCopies(uint16_t rows, uint16_t cols) : host(rows, cols), client(rows, cols) {}

  void bring_to(const Screen& raw) {
    for (Screen* copy : {&host, &client}) {
      if (copy->rows() != raw.rows() || copy->cols() != raw.cols())
        copy->resize(raw.rows(), raw.cols());
      copy->process(screen::state_difference(raw.state(), copy->state()));
    }
  }

  void redact(const RowText& text, const Redaction& r) {
    const screen::Position at = adjusted_row_and_col(r.row, text, r.offset);
    const std::string_view secret = std::string_view(text.text).substr(r.offset, r.length);
    const std::string before = fmt::format(
        "\x1b"
        "7\x1b[{};{}H\x1b[43m",
        at.row, at.col);
    const std::string after =
        "\x1b[0m\x1b"
        "8";
    const long cells_left =
        static_cast<long>(client.rows() - at.row) * client.cols() + (client.cols() - at.col + 1);
    const size_t asterisks = std::min<size_t>(secret.size(), std::max(0L, cells_left));
    client.process(before + std::string(asterisks, '*') + after);
    host.process(before + std::string(secret) + after);
  }
};

std::string describe(const screen::Cell& cell) {
  std::string out;
  for (uint32_t cp : cell.chars) {
    if (cp == 0) break;
    out += fmt::format("{:x} ", cp);
  }
  const screen::Pen& p = cell.pen;
  return fmt::format("[{}w{} fg{}:{} bg{}:{} b{}u{}r{}]", out, cell.width, int(p.fg.kind),
                     p.fg.index, int(p.bg.kind), p.bg.index, p.attrs.bold, p.attrs.underline,
                     p.attrs.reverse);
}

bool is_cut_wide_character(const screen::Cell& cell) {
  return cell.width == 1 && !cell.continuation() && cell.chars[0] >= 0x1100;
}

// Where two states' cells first differ, with a few cells either side; empty when they agree.
// Rows of `raw` that hold a wide character cut in half are left out: the state difference that
// brings a screen drawn from bytes to the raw screen draws such a character whole.
std::string cell_difference(const ScreenState& a, const ScreenState& b,
                            const ScreenState* raw = nullptr) {
  if (a.rows != b.rows || a.cols != b.cols) return "sizes differ";
  for (int r = 0; r < a.rows; ++r) {
    const screen::Cell* ra = &a.cells[static_cast<size_t>(r) * a.cols];
    const screen::Cell* rb = &b.cells[static_cast<size_t>(r) * a.cols];
    if (std::equal(ra, ra + a.cols, rb)) continue;
    if (raw && std::any_of(&raw->at(r, 0), &raw->at(r, 0) + a.cols, is_cut_wide_character))
      continue;
    const int c = static_cast<int>(std::mismatch(ra, ra + a.cols, rb).first - ra);
    std::string out = fmt::format("row {} col {}:\n", r, c);
    for (const screen::Cell* row : {ra, rb}) {
      for (int k = std::max(0, c - 3); k < std::min<int>(a.cols, c + 4); ++k)
        out += describe(row[k]);
      out += "\n";
    }
    return out;
  }
  return "";
}

// Redactions as the scan makes them: whole rows, words, and the pieces of a word that a row
// boundary cuts.
std::vector<Redaction> some_redactions(const std::vector<RowText>& rows, std::mt19937& rng) {
  std::vector<Redaction> out;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const std::string& text = rows[r].text;
    if (text.empty()) continue;
    switch (rng() % 4) {
      case 0:
        out.push_back({r, 0, text.size()});
        break;
      case 1:
        for (const Word& word : split_words(text)) {
          if (!word.text.empty() && rng() % 3 == 0)
            out.push_back({r, word.offset, word.text.size()});
        }
        break;
      case 2:
        if (rows[r].reaches_right_margin && r + 1 < static_cast<int>(rows.size())) {
          const std::vector<Word> words = split_words(text);
          const Word& last = words.back();
          if (!last.text.empty()) out.push_back({r, last.offset, last.text.size()});
          const std::vector<Word> next = split_words(rows[r + 1].text);
          if (!next.front().text.empty()) out.push_back({r + 1, 0, next.front().text.size()});
        }
        break;
      default:
        break;
    }
  }
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

// Whether the span holds what looks like a wide character whose right half was overwritten.
// Drawn from bytes it would be whole again and push the rest of the span one cell right, over a
// cell outside the secret; the working copy keeps the cells where they are (tested on its own).
bool holds_cut_wide_character(const ScreenState& state, const RowText& text, const Redaction& r) {
  for (int c = text.columns[r.offset]; c <= text.columns[r.offset + r.length - 1]; ++c) {
    if (is_cut_wide_character(state.at(r.row, c))) return true;
  }
  return false;
}

std::string covered_title(const std::string& title, std::mt19937& rng) {
  std::string covered = title;
  for (char& c : covered) {
    if (rng() % 3 == 0) c = '*';
  }
  return covered;
}

// Runs `stream` cut into frames through the raw screen and both kinds of copies, with random
// redactions and now and then a resize, and checks the copies and their streams after every
// frame.
void expect_same_frames(const std::string& stream, uint16_t rows, uint16_t cols, uint32_t seed,
                        bool resizes = true) {
  std::mt19937 rng(seed);
  Screen raw(rows, cols);
  DrawnCopies drawn(rows, cols);
  WorkingCopy host, client;
  Mirror host_mirror(rows, cols), client_mirror(rows, cols);
  ScreenState host_sent = ScreenState::blank(rows, cols);
  ScreenState client_sent = host_sent;
  uint64_t raw_rendered = 0;
  for (size_t fed = 0; fed < stream.size();) {
    const size_t at = std::min(stream.size(), fed + 1 + rng() % 200);
    raw.process(std::string_view(stream).substr(fed, at - fed));
    fed = at;
    if (resizes && rng() % 25 == 0) {
      const auto r = static_cast<uint16_t>(2 + rng() % 30);
      const auto c = static_cast<uint16_t>(2 + rng() % 90);
      raw.resize(r, c);
      host_mirror.resize(r, c);
      client_mirror.resize(r, c);
      host_sent = host_mirror.screen().state();
      client_sent = client_mirror.screen().state();
    }
    drawn.bring_to(raw);
    screen::RowSet changed(raw.rows());
    for (int r = 0; r < raw.rows(); ++r)
      changed[r] = raw.row_stamp(r) > raw_rendered;
    raw_rendered = raw.stamp();
    host.bring_to(raw.state(), changed);
    client.bring_to(raw.state(), changed);
    const std::vector<RowText>& texts = raw.row_texts();
    for (const Redaction& r : some_redactions(texts, rng)) {
      if (holds_cut_wide_character(raw.state(), texts[r.row], r)) continue;
      drawn.redact(texts[r.row], r);
      redact_secret(host, client, r.row, texts[r.row], r.offset, r.length);
    }
    if (!raw.state().title.empty() && rng() % 2) {
      const std::string title = covered_title(raw.state().title, rng);
      drawn.client.process("\x1b]2;" + title + "\x07");
      client.set_title(title);
    }
    const std::string where = fmt::format("seed {} at {}", seed, at);
    ASSERT_EQ(cell_difference(host.state(), drawn.host.state(), &raw.state()), "") << where;
    ASSERT_EQ(cell_difference(client.state(), drawn.client.state(), &raw.state()), "") << where;
    ASSERT_EQ(client.state().cursor, drawn.client.state().cursor) << where;
    ASSERT_EQ(client.state().modes, drawn.client.state().modes) << where;
    ASSERT_EQ(client.state().title, drawn.client.state().title) << where;
    ASSERT_EQ(host.state().title, drawn.host.state().title) << where;
    // The streams hold every change, although only rows stamped since the last send are
    // compared.
    ASSERT_EQ(host_mirror.send(host), screen::state_difference(host.state(), host_sent)) << where;
    ASSERT_EQ(client_mirror.send(client), screen::state_difference(client.state(), client_sent))
        << where;
    host_sent = host.state();
    client_sent = client.state();
  }
}

std::string recording(const std::string& name) {
  std::ifstream in(std::string(PTY_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Secrets whose asterisks outnumber their cells and run on into the next row, wide characters
// before and inside them, a secret at the end of the last row, and lines that wrap.
std::string secret_lines(uint32_t seed, int cols) {
  const std::string token = "ghp_" + test::alnum(36, seed);
  std::string out = "\x1b[1;31m$ echo ключ=" + token + "\x1b[0m\r\n";
  out += "中文 " + test::alnum(40, seed + 1) + " 中文中文 ñandú\r\n";
  out +=
      "wrapped: " + std::string(std::max(0, cols - 12), '=') + test::alnum(40, seed + 2) + "\r\n";
  out += "e\xcc\x81 combined \xf0\x9f\x98\x80 " + token + "\r\n";
  out += "\x1b[999;1H\x1b[2Kend ключ " + token.substr(0, std::max(1, cols - 14));
  out += "\x1b[4m";  // the program's pen at the end of the frame differs from the default
  return out;
}

TEST(WorkingCopy, RedactionIsYellowOnTheDefaultPenWhateverThePenOfTheProgram) {
  Screen raw(3, 20);
  raw.process("\x1b[1;31mkey Kq8zP tail\x1b[4;42m");
  DrawnCopies drawn(3, 20);
  drawn.bring_to(raw);
  WorkingCopy host, client;
  host.bring_to(raw.state(), screen::RowSet(raw.rows(), 1));
  client.bring_to(raw.state(), screen::RowSet(raw.rows(), 1));
  const RowText& text = raw.row_texts()[0];
  drawn.redact(text, {0, 4, 5});
  redact_secret(host, client, 0, text, 4, 5);
  screen::Pen yellow;
  yellow.bg = {screen::Color::Kind::Indexed, 3};
  for (const Screen* copy : {&drawn.host, &drawn.client})
    EXPECT_EQ(copy->state().at(0, 4).pen, yellow);
  EXPECT_EQ(host.state().at(0, 4).pen, yellow);
  EXPECT_EQ(client.state().at(0, 4).pen, yellow);
  EXPECT_EQ(host.state().cells, drawn.host.state().cells);
  EXPECT_EQ(client.state().cells, drawn.client.state().cells);
}

TEST(WorkingCopy, AWideCharacterCutBeforeASecretStaysCut) {
  Screen raw(2, 10);
  raw.process("中文\x1b[1;2Hx\x1b[2;1Hnext");  // 中 lost its right half to x
  WorkingCopy host, client;
  host.bring_to(raw.state(), screen::RowSet(raw.rows(), 1));
  client.bring_to(raw.state(), screen::RowSet(raw.rows(), 1));
  const RowText& text = raw.row_texts()[0];
  ASSERT_EQ(text.text, "中x文");
  redact_secret(host, client, 0, text, 0, text.text.size());
  screen::Pen yellow;
  yellow.bg = {screen::Color::Kind::Indexed, 3};
  ScreenState expected = raw.state();
  for (int c : {0, 1, 2})
    expected.cells[c].pen = yellow;
  EXPECT_EQ(cell_difference(host.state(), expected), "");
  // Seven asterisks, one per byte, then the rest of the screen as it was.
  for (int c = 0; c < 7; ++c) {
    EXPECT_EQ(client.state().at(0, c).chars[0], uint32_t{'*'}) << c;
    EXPECT_EQ(client.state().at(0, c).width, 1) << c;
  }
  EXPECT_TRUE(client.state().at(0, 7).erased());
  EXPECT_EQ(row_text(client.state(), 1), "next");
}

TEST(WorkingCopyProperty, RandomStreamsWithSecrets) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const auto rows = static_cast<uint16_t>(3 + seed % 9);
    const auto cols = static_cast<uint16_t>(12 + seed * 7 % 60);
    std::string stream = test::random_terminal_stream(seed, 400, rows, cols);
    stream += secret_lines(seed, cols);
    stream += test::random_terminal_stream(seed + 1000, 200, rows, cols);
    stream += secret_lines(seed + 1, cols);
    expect_same_frames(stream, rows, cols, seed);
  }
}

TEST(WorkingCopyProperty, RecordedStreamsWithSecrets) {
  uint32_t seed = 100;
  for (const char* name : {"ls-la.rec", "git-log.rec", "build.rec", "top.rec"}) {
    const std::string stream = recording(name);
    ASSERT_FALSE(stream.empty()) << name;
    for (auto [rows, cols] : {std::pair<uint16_t, uint16_t>{24, 80}, {10, 33}, {60, 200}}) {
      ++seed;
      expect_same_frames(stream + secret_lines(seed, cols) + stream, rows, cols, seed,
                         /*resizes=*/false);
    }
  }
}

}  // namespace
}  // namespace pty_host::filter
