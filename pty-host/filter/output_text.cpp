#include "filter/output_text.h"

#include <array>
#include <cstdint>

namespace pty_host::filter {

namespace {

bool is_control(unsigned char b) {
  return b < 0x20 || b == 0x7f;
}

// What a byte of output does to the text before it: takes a cell, feeds a line, or may move
// the cursor back onto it (any other control character); a tab and the bytes of non-ASCII
// characters do neither.
enum class ByteKind : uint8_t { Other, Cell, LineFeed, CarriageReturn, Moving };

constexpr std::array<ByteKind, 256> byte_kinds() {
  std::array<ByteKind, 256> kinds{};
  for (int b = 0; b < 0x80; ++b) {
    if (b >= 0x20 && b < 0x7f)
      kinds[b] = ByteKind::Cell;
    else if (b == '\n')
      kinds[b] = ByteKind::LineFeed;
    else if (b == '\r')
      kinds[b] = ByteKind::CarriageReturn;
    else if (b != '\t')
      kinds[b] = ByteKind::Moving;
  }
  return kinds;
}
constexpr std::array<ByteKind, 256> kByteKinds = byte_kinds();

// Where the text that begins at byte `i` of `bytes` ends: its first control character, or
// the end.
size_t end_of_text(std::string_view bytes, size_t i) {
  while (i < bytes.size() && !is_control(static_cast<unsigned char>(bytes[i])))
    ++i;
  return i;
}

}  // namespace

const std::vector<OutputText::Run>& OutputText::runs(std::string_view bytes) {
  runs_.clear();
  ends_.clear();
  size_t start = 0;  // where the text run in `bytes` began
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (state_ == State::Text) {
      // Most output is text: skipped here without the state machine.
      i = end_of_text(bytes, i);
      if (i == bytes.size()) break;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (state_) {
      case State::Text:
        ended(bytes.substr(start, i - start), i);
        if (b == 0x1b) state_ = State::Escape;
        break;
      case State::Escape:
        // CSI; OSC, DCS, SOS, PM and APC strings; anything else is one or two characters.
        if (b == '[') {
          state_ = State::Sequence;
        } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
          state_ = State::String;
        } else if (b >= 0x30 || b < 0x20) {
          state_ = State::Text;
        }
        break;
      case State::Sequence:
        if (b >= 0x40 && b <= 0x7e) state_ = State::Text;
        break;
      case State::String:
        if (b == 0x07) state_ = State::Text;
        if (b == 0x1b) state_ = State::StringEscape;
        break;
      case State::StringEscape:
        state_ = b == '\\' ? State::Text : State::String;
        break;
    }
    start = i + 1;
  }
  if (state_ == State::Text) carry(bytes.substr(start), bytes.size());

  // What follows each run, from the last run back, and the whole output.
  After after;
  size_t at = bytes.size();
  auto take_back_to = [&](size_t end) {
    for (; at > end; --at) {
      const auto b = static_cast<unsigned char>(bytes[at - 1]);
      switch (kByteKinds[b]) {
        case ByteKind::Cell:
          ++after.cells;
          break;
        case ByteKind::LineFeed:
          ++after.line_feeds;
          break;
        case ByteKind::CarriageReturn:
          if (at < bytes.size() && bytes[at] == '\n') break;
          after.plain = false;
          break;
        case ByteKind::Moving:
          after.plain = false;
          break;
        case ByteKind::Other:
          break;
      }
    }
  };
  for (size_t k = runs_.size(); k-- > 0;) {
    take_back_to(ends_[k]);
    runs_[k].after = after;
  }
  take_back_to(0);
  last_output_ = after;
  return runs_;
}

void OutputText::add(std::string_view text, size_t end) {
  runs_.push_back({text, {}});
  ends_.push_back(end);
}

size_t OutputText::stretches(std::string_view text, size_t end) {
  size_t at = 0;
  for (; text.size() - at >= kLongestRun; at += kLongestRun - kOverlap) {
    const size_t after = text.size() - (at + kLongestRun);
    add(text.substr(at, kLongestRun), end > after ? end - after : 0);
  }
  return at;
}

void OutputText::ended(std::string_view piece, size_t end) {
  std::string_view text = piece;
  if (!carried_.empty()) {
    // Only the first run of an output can go on from the last; the views stay valid.
    joined_ = carried_ + std::string(piece);
    carried_.clear();
    text = joined_;
  }
  const std::string_view rest = text.substr(stretches(text, end));
  if (rest.size() >= kShortestRun) add(rest, end);
}

void OutputText::carry(std::string_view piece, size_t end) {
  if (carried_.empty()) {
    carried_.assign(piece.substr(stretches(piece, end)));
    return;
  }
  // The whole output was one run, so the joined text is free for it.
  joined_ = carried_ + std::string(piece);
  carried_.assign(std::string_view(joined_).substr(stretches(joined_, end)));
}

}  // namespace pty_host::filter
