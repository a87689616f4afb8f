/*
 * Packs a row of cells into a compact byte string, unpacks it again, and keeps such strings in a
 * bounded store of rows that left the screen. LineEncoder writes into a buffer the caller sizes
 * with max_size. Each cell gets a header byte, then a pen only when it differs from the pen last
 * written, then its code points as UTF-8. Narrow printable ASCII in an unchanged pen is folded
 * into runs instead. decode_line walks the same headers and carries the last pen forward.
 * Scrollback appends at the back, reuses the oldest row's storage when full, and pops the newest.
 */
#include "screen/scrollback.h"

#include "screen/utf8.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pty_host::screen {

namespace {

// Cell header: bits 0-2 the number of code points, bit 3 a right half of a wide character,
// bit 4 width 2, bit 5 a pen follows.
constexpr uint8_t kCountMask = 0x07;
constexpr uint8_t kContinuationBit = 0x08;
constexpr uint8_t kWideBit = 0x10;
constexpr uint8_t kPenBit = 0x20;
// A run of narrow ASCII characters in the current pen: a length byte and the text follow.
constexpr uint8_t kRunBit = 0x40;

// The static_assert stops the build if Pen's layout changes size, since the comparison is over raw
// bytes.
bool same_pen(const Pen& a, const Pen& b) {
  static_assert(sizeof(Pen) == 20, "Pen is compared as bytes");
  return std::memcmp(&a, &b, sizeof(Pen)) == 0;
}

// The most a cell takes: a header, a pen and six code points of four bytes; a run of narrow
// characters takes less per cell, with two bytes of header per 255 of them.
constexpr size_t kMaxCellBytes = 1 + 12 + 6 * 4;

// Four bytes of UTF-8 structure carry 21 bits; anything larger is not a character.
char* put_code_point(char* out, uint32_t cp) {
  return write_utf8_sequence(out, cp > 0x1FFFFF ? 0xFFFD : cp);
}

// The lead byte sets how many continuation bytes follow and how many of its own bits count: 0xE4
// gives two more bytes and keeps 0xE4 & 0x0F. Reading stops at the end of the string.
uint32_t get_code_point(const std::string& in, size_t& i) {
  const auto b = static_cast<unsigned char>(in[i++]);
  const size_t extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
  for (size_t k = 0; k < extra && i < in.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(in[i++]) & 0x3F);
  return cp;
}

// Five bytes per colour, so a pen takes 2 + 5 + 5 = 12 bytes, the figure used in kMaxCellBytes.
char* put_color(char* out, const Color& color) {
  *out++ = static_cast<char>(color.kind);
  *out++ = static_cast<char>(color.index);
  *out++ = static_cast<char>(color.red);
  *out++ = static_cast<char>(color.green);
  *out++ = static_cast<char>(color.blue);
  return out;
}

Color get_color(const std::string& in, size_t& i) {
  Color color;
  color.kind = static_cast<Color::Kind>(in[i]);
  color.index = static_cast<uint8_t>(in[i + 1]);
  color.red = static_cast<uint8_t>(in[i + 2]);
  color.green = static_cast<uint8_t>(in[i + 3]);
  color.blue = static_cast<uint8_t>(in[i + 4]);
  i += 5;
  return color;
}

// The first byte holds eight flags. The second holds underline in its low two bits and font above
// them, so font 9 becomes 36.
char* put_pen(char* out, const Pen& pen) {
  const Attrs& a = pen.attrs;
  *out++ = static_cast<char>(a.bold | a.italic << 1 | a.blink << 2 | a.reverse << 3 |
                             a.strike << 4 | a.dim << 5 | a.conceal << 6 | a.overline << 7);
  *out++ = static_cast<char>((a.underline & 3) | a.font << 2);
  out = put_color(out, pen.fg);
  return put_color(out, pen.bg);
}

Pen get_pen(const std::string& in, size_t& i) {
  Pen pen;
  const auto flags = static_cast<uint8_t>(in[i]);
  pen.attrs.bold = flags & 1;
  pen.attrs.italic = flags & 2;
  pen.attrs.blink = flags & 4;
  pen.attrs.reverse = flags & 8;
  pen.attrs.strike = flags & 16;
  pen.attrs.dim = flags & 32;
  pen.attrs.conceal = flags & 64;
  pen.attrs.overline = flags & 128;
  const auto more = static_cast<uint8_t>(in[i + 1]);
  pen.attrs.underline = more & 3;
  pen.attrs.font = more >> 2;
  i += 2;
  pen.fg = get_color(in, i);
  pen.bg = get_color(in, i);
  return pen;
}

}  // namespace

// For example, 80 cells need at most 80 * 37 + 2 = 2962 bytes.
size_t LineEncoder::max_size(size_t cells) {
  return cells * kMaxCellBytes + 2;
}

// Must run before the written size is used, because an open run's length byte is only filled in
// here.
size_t LineEncoder::finish() {
  end_run();
  return static_cast<size_t>(at_ - start_);
}

// Fills in the length byte that was left as zero when the run was opened.
void LineEncoder::end_run() {
  if (run_length_ == 0) return;
  run_[1] = static_cast<char>(run_length_);
  run_length_ = 0;
}

void LineEncoder::add_ascii(std::string_view text, const Pen& pen) {
  if (text.empty()) return;
  // The first character goes through add, which writes the pen and makes it pen_, so the remaining
  // characters qualify for a run.
  if (!same_pen(pen, pen_)) {
    // The first cell carries the new pen; the run goes on in it.
    add(std::array<uint32_t, 6>{static_cast<unsigned char>(text[0])}, false, pen);
    text.remove_prefix(1);
  }
  while (!text.empty()) {
    // Opens a run when none is open or the open one holds 255. For example, 300 characters take 2
    // + 255 + 2 + 45 = 304 bytes.
    if (run_length_ == 0 || run_length_ == 255) {
      end_run();
      run_ = at_;
      *at_++ = static_cast<char>(kRunBit);
      *at_++ = '\0';
    }
    const size_t take = std::min<size_t>(text.size(), 255 - run_length_);
    std::memcpy(at_, text.data(), take);
    at_ += take;
    run_length_ = static_cast<uint8_t>(run_length_ + take);
    text.remove_prefix(take);
  }
}

void LineEncoder::add(const std::array<uint32_t, 6>& chars, bool wide, const Pen& pen) {
  const uint32_t first = chars[0];
  // Only a lone narrow printable ASCII character in the current pen joins a run; a combining mark
  // in chars[1] forces a full cell.
  if (!wide && first >= 0x20 && first < 0x7F && chars[1] == 0 && same_pen(pen, pen_)) {
    const char c = static_cast<char>(first);
    add_ascii(std::string_view(&c, 1), pen);
    return;
  }
  // Any other cell closes the open run, so that its header follows the run's text.
  end_run();
  uint8_t header = wide ? kWideBit : 0;
  size_t code_points = 0;
  // The right half of a wide character is a bare header with no pen and no text, and pen_ stays as
  // it was.
  if (chars[0] == kContinuation) {
    *at_++ = static_cast<char>(header | kContinuationBit);
    return;
  }
  // Counts up to the first zero, at most six, which fits the three count bits.
  while (code_points < chars.size() && chars[code_points] != 0)
    ++code_points;
  header |= static_cast<uint8_t>(code_points);
  const bool new_pen = !same_pen(pen, pen_);
  if (new_pen) header |= kPenBit;
  *at_++ = static_cast<char>(header);
  if (new_pen) {
    at_ = put_pen(at_, pen);
    pen_ = pen;
  }
  for (size_t k = 0; k < code_points; ++k)
    at_ = put_code_point(at_, chars[k]);
}

// The buffer is sized for the worst case, then cut to what was written.
std::string encode_line(const Cell* cells, size_t count) {
  std::string out(LineEncoder::max_size(count), '\0');
  LineEncoder encoder(out.data());
  for (size_t c = 0; c < count; ++c)
    encoder.add(cells[c].chars, cells[c].width == 2, cells[c].pen);
  out.resize(encoder.finish());
  return out;
}

std::vector<Cell> decode_line(const std::string& bytes) {
  std::vector<Cell> cells;
  // Starts from a default Pen, as the encoder's pen_ does, so a leading cell in that pen needs no
  // pen bytes.
  Pen pen;
  size_t i = 0;
  while (i < bytes.size()) {
    const auto header = static_cast<uint8_t>(bytes[i++]);
    if (header & kRunBit) {
      // A length byte missing at the end reads as zero, and the loop stops at the end of the
      // input.
      const size_t length = i < bytes.size() ? static_cast<uint8_t>(bytes[i++]) : 0;
      for (size_t k = 0; k < length && i < bytes.size(); ++k) {
        Cell cell;
        cell.chars[0] = static_cast<unsigned char>(bytes[i++]);
        cell.pen = pen;
        cells.push_back(cell);
      }
      continue;
    }
    Cell cell;
    if (header & kPenBit) pen = get_pen(bytes, i);
    cell.width = (header & kWideBit) ? 2 : 1;
    if (header & kContinuationBit) {
      cell.chars[0] = kContinuation;
      cells.push_back(cell);
      continue;
    }
    cell.pen = pen;
    const size_t code_points = header & kCountMask;
    for (size_t k = 0; k < code_points && i < bytes.size(); ++k)
      cell.chars[k] = get_code_point(bytes, i);
    cells.push_back(cell);
  }
  return cells;
}

void Scrollback::push(std::string_view encoded, uint16_t width, bool continues) {
  // A limit of zero keeps no rows.
  if (limit_ == 0) return;
  // A full store gives its oldest line's storage to the new line.
  Line line;
  if (lines_.size() == limit_) {
    line = std::move(lines_.front());
    lines_.pop_front();
    // With a 100-byte line the limit is 264, so a reused buffer of capacity 500 is released rather
    // than kept.
    if (line.bytes.capacity() > 2 * encoded.size() + 64)
      line.bytes = std::string();  // keep lines small
    // The row that continued the dropped one begins what is left of its line.
    if (!lines_.empty()) lines_.front().continues = false;
  }
  line.bytes.assign(encoded);
  line.width = width;
  line.continues = continues;
  lines_.push_back(std::move(line));
}

// Returns the newest row decoded; this overload drops its width and continuation flag.
bool Scrollback::pop(std::vector<Cell>& line) {
  if (lines_.empty()) return false;
  line = decode_line(lines_.back().bytes);
  lines_.pop_back();
  return true;
}

bool Scrollback::pop(Row& row) {
  if (lines_.empty()) return false;
  row.cells = decode_line(lines_.back().bytes);
  row.width = lines_.back().width;
  row.continues = lines_.back().continues;
  lines_.pop_back();
  return true;
}

}  // namespace pty_host::screen
