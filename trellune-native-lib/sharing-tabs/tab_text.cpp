#include "sharing-tabs/tab_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace sharing_tabs {
namespace {

constexpr uint32_t unlisted_char_width = 10;
constexpr std::string_view ellipsis = "...";

constexpr std::array<uint8_t, 128> char_widths() {
  std::array<uint8_t, 128> widths{};
  widths.fill(unlisted_char_width);
  auto set = [&widths](std::string_view chars, uint8_t width) {
    for (char c : chars)
      widths[static_cast<unsigned char>(c)] = width;
  };
  set(" 'ij", 4);
  set("().:[]fl", 5);
  set("-Irt{}", 6);
  set("\\s", 7);
  set("JL_acegkovxy", 8);
  set("=EFSTVYZ^`bdhnpqu", 9);
  set("HN", 11);
  set("Mw", 12);
  set("m", 13);
  set("%W", 14);
  return widths;
}
constexpr auto ascii_widths = char_widths();

bool is_ascii(char c) {
  return (static_cast<unsigned char>(c) & 0x80) == 0;
}

struct CodePoint {
  char32_t value;
  size_t length;
};

// The code point at `at`; an ill-formed byte stands alone as U+FFFD.
CodePoint decode(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return {0xFFFD, 1};
  char32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  return {value, length};
}

// Characters that belong to the one before them: combining marks of the common scripts,
// joiners, variation selectors, emoji skin tones and tag characters. A name is never cut just
// before one of them, nor just after a zero-width joiner.
bool extends_previous(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) ||
         (c >= 0x0591 && c <= 0x05C7) || (c >= 0x0610 && c <= 0x061A) ||
         (c >= 0x064B && c <= 0x065F) || c == 0x0670 || (c >= 0x06D6 && c <= 0x06ED) ||
         (c >= 0x0900 && c <= 0x0903) || (c >= 0x093A && c <= 0x094F) ||
         (c >= 0x0E31 && c <= 0x0E3A && c != 0x0E32 && c != 0x0E33) ||
         (c >= 0x0E47 && c <= 0x0E4E) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || c == 0x200C || c == 0x200D ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0x3099 && c <= 0x309A) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
         (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

uint64_t stretch_width(std::string_view stretch, size_t chars, const MeasureText& measure) {
  const uint64_t estimate = uint64_t{unlisted_char_width} * chars;
  if (!measure) return estimate;
  const float measured = measure(stretch);
  if (!(measured > 0)) return estimate;  // also NaN
  return std::max<uint64_t>(estimate, static_cast<uint64_t>(std::ceil(std::min(measured, 1e9f))));
}

uint32_t saturated(uint64_t width) {
  return static_cast<uint32_t>(std::min<uint64_t>(width, UINT32_MAX));
}

// Whether the estimate of the whole text stays within `limit`, looking no further than that.
bool estimate_within(std::string_view text, uint64_t limit) {
  uint64_t width = 0;
  for (size_t at = 0; at < text.size();) {
    if (is_ascii(text[at])) {
      width += ascii_widths[static_cast<unsigned char>(text[at])];
      ++at;
    } else {
      width += unlisted_char_width;
      at += decode(text, at).length;
    }
    if (width > limit) return false;
  }
  return true;
}

}  // namespace

uint32_t text_width(std::string_view text) {
  uint64_t width = 0;
  for (unsigned char c : text) {
    if (c < 0x80) {
      width += ascii_widths[c];
    } else if ((c & 0xC0) != 0x80) {
      width += unlisted_char_width;  // lead byte of a multi-byte character
    }
  }
  return saturated(width);
}

uint32_t name_width(std::string_view name, const MeasureText& measure) {
  uint64_t width = 0;
  for (size_t at = 0; at < name.size();) {
    if (is_ascii(name[at])) {
      width += ascii_widths[static_cast<unsigned char>(name[at])];
      ++at;
      continue;
    }
    const size_t start = at;
    size_t chars = 0;
    for (; at < name.size() && !is_ascii(name[at]); ++chars)
      at += decode(name, at).length;
    width += stretch_width(name.substr(start, at - start), chars, measure);
  }
  return saturated(width);
}

std::string shorten_name(std::string_view name, const MeasureText& measure) {
  if (estimate_within(name, max_name_width) && name_width(name, measure) <= max_name_width)
    return std::string(name);
  const uint64_t room = max_name_width - text_width(ellipsis);
  // Walks the name once. `closed` is the width of everything before the stretch of non-ASCII
  // characters being read; the estimate never shrinks, so the walk ends as soon as it no
  // longer fits, having looked at no more than fits.
  uint64_t closed = 0;
  uint64_t estimate = 0;
  size_t stretch_start = 0;
  size_t stretch_chars = 0;
  size_t best = 0;
  for (size_t at = 0; at < name.size();) {
    const CodePoint c = decode(name, at);
    const bool ascii = c.value < 0x80 && c.length == 1;
    if (ascii) {
      if (stretch_chars > 0) {
        closed +=
            stretch_width(name.substr(stretch_start, at - stretch_start), stretch_chars, measure);
        stretch_chars = 0;
      }
      closed += ascii_widths[c.value];
      estimate += ascii_widths[c.value];
    } else {
      if (stretch_chars++ == 0) stretch_start = at;
      estimate += unlisted_char_width;
    }
    at += c.length;
    if (estimate > room) break;
    const bool boundary =
        c.value != 0x200D && (at == name.size() || !extends_previous(decode(name, at).value));
    if (!boundary) continue;
    const uint64_t width =
        closed + (stretch_chars > 0 ? stretch_width(name.substr(stretch_start, at - stretch_start),
                                                    stretch_chars, measure)
                                    : 0);
    if (width <= room) best = at;
  }
  return std::string(name.substr(0, best)) + std::string(ellipsis);
}

}  // namespace sharing_tabs
