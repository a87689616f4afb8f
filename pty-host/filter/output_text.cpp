#include "filter/output_text.h"

namespace pty_host::filter {

namespace {

bool is_control(unsigned char b) {
  return b < 0x20 || b == 0x7f;
}

}  // namespace

const std::vector<std::string_view>& OutputText::runs(std::string_view bytes) {
  runs_.clear();
  size_t start = 0;  // where the text run in `bytes` began
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (state_) {
      case State::Text:
        if (!is_control(b)) continue;
        ended(bytes.substr(start, i - start));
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
  if (state_ == State::Text) carry(bytes.substr(start));
  return runs_;
}

size_t OutputText::stretches(std::string_view text) {
  size_t at = 0;
  for (; text.size() - at >= kLongestRun; at += kLongestRun - kOverlap)
    runs_.push_back(text.substr(at, kLongestRun));
  return at;
}

void OutputText::ended(std::string_view piece) {
  std::string_view text = piece;
  if (!carried_.empty()) {
    // Only the first run of an output can go on from the last; the views stay valid.
    joined_ = carried_ + std::string(piece);
    carried_.clear();
    text = joined_;
  }
  const std::string_view rest = text.substr(stretches(text));
  if (rest.size() >= kShortestRun) runs_.push_back(rest);
}

void OutputText::carry(std::string_view piece) {
  if (carried_.empty()) {
    carried_.assign(piece.substr(stretches(piece)));
    return;
  }
  // The whole output was one run, so the joined text is free for it.
  joined_ = carried_ + std::string(piece);
  carried_.assign(std::string_view(joined_).substr(stretches(joined_)));
}

}  // namespace pty_host::filter
