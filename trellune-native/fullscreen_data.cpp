#include "fullscreen_data.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "window_titles.h"

namespace trellune_native {

namespace {

constexpr size_t kDisplayFields = 4;
// Beyond this a display coordinate is not a display's.
constexpr double kMaxCoordinate = 1e9;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A reader over the numbers after the prefix: each is an optional '-' and digits, separated by
// ':'; whatever follows the last complete number is ignored.
class NumberReader {
 public:
  explicit NumberReader(std::string_view text) : text_(text) {}

  // The next whole number, or nothing at the end of the numbers. Sets `overflow_` when the digits
  // do not fit 64 bits.
  std::optional<int64_t> whole() {
    auto digits = numberSpan();
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
      overflow_ = true;
      return std::nullopt;
    }
    consume(digits.size());
    return value;
  }

  // A display coordinate: a whole number, optionally followed by '.' and digits.
  std::optional<double> coordinate() {
    auto digits = numberSpan();
    if (digits.empty()) return std::nullopt;
    const size_t start = pos_ + separator_;
    size_t end = start + digits.size();
    if (end + 1 < text_.size() && text_[end] == '.' && isDigit(text_[end + 1])) {
      end += 2;
      while (end < text_.size() && isDigit(text_[end]))
        ++end;
    }
    double value = 0;
    auto [last, error] = std::from_chars(text_.data() + start, text_.data() + end, value);
    if (error != std::errc() || last != text_.data() + end || !std::isfinite(value) ||
        std::fabs(value) > kMaxCoordinate) {
      overflow_ = true;
      return std::nullopt;
    }
    consume(end - start);
    return value;
  }

  bool overflow() const { return overflow_; }

 private:
  // The sign and digits of the next number (after its ':' unless it is the first).
  std::string_view numberSpan() {
    size_t start = pos_;
    if (!first_) {
      if (start >= text_.size() || text_[start] != ':') return {};
      ++start;
    }
    size_t end = start;
    if (end < text_.size() && text_[end] == '-') ++end;
    const size_t digitsStart = end;
    while (end < text_.size() && isDigit(text_[end]))
      ++end;
    if (end == digitsStart) return {};
    separator_ = start - pos_;
    return text_.substr(start, end - start);
  }
  void consume(size_t length) {
    pos_ += separator_ + length;
    first_ = false;
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t separator_ = 0;
  bool first_ = true;
  bool overflow_ = false;
};

}  // namespace

std::optional<FullscreenComponentData> parseFullscreenComponentTitle(std::string_view title) {
  if (!title.starts_with(kFullscreenContainerTitlePrefix)) return std::nullopt;
  NumberReader reader(title.substr(kFullscreenContainerTitlePrefix.size()));
  double display[kDisplayFields] = {0, 0, 0, 0};
  size_t count = 0;
  for (; count < kDisplayFields; ++count) {
    auto value = reader.coordinate();
    if (!value) break;
    display[count] = *value;
  }
  if (reader.overflow() || count == 0) return std::nullopt;
  FullscreenComponentData data;
  data.display = platform::Rect::make(display[0], display[1], display[2], display[3]);
  if (count < kDisplayFields) return data;
  while (auto id = reader.whole()) {
    if (*id < 0 || *id > UINT32_MAX) return std::nullopt;
    data.members.push_back(static_cast<platform::WindowId>(*id));
  }
  if (reader.overflow()) return std::nullopt;
  return data;
}

FullscreenComponentData getFullscreenComponentData(platform::WindowId wid) {
  auto title = getWindowTitle(wid);
  if (!title) return {};
  return parseFullscreenComponentTitle(*title).value_or(FullscreenComponentData{});
}

}  // namespace trellune_native
