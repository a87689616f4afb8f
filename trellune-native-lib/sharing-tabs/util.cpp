/*
 * UTF-8 checking and repair, plus whitespace trimming, over string_views; utf8_lossy calls
 * invalid_utf8_index again on the text after each bad byte.
 */
#include "sharing-tabs/util.h"

#include <cstdint>

namespace sharing_tabs {

std::optional<size_t> invalid_utf8_index(std::string_view text) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  auto continuation = [&](size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  size_t i = 0;
  while (i < text.size()) {
    uint8_t lead = byte(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    // Narrower second-byte ranges reject overlong forms (E0, F0), surrogates (ED) and code points
    // past U+10FFFF (F4); C0, C1 and F5 upward never lead.
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    // Also catches a sequence cut off at the end: "a C0 80" gives 1 and "E2 82" gives 0.
    if (i + 1 >= text.size() || byte(i + 1) < low || byte(i + 1) > high) return i;
    for (size_t k = 2; k < length; ++k) {
      if (!continuation(i + k)) return i;
    }
    i += length;
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto bad = invalid_utf8_index(text);
    if (!bad) {
      out += text;
      break;
    }
    out += text.substr(0, *bad);
    out += "\xEF\xBF\xBD";
    // Only one byte is replaced per pass, so "E2 82" becomes two U+FFFD.
    text.remove_prefix(*bad + 1);
  }
  return out;
}

std::string_view trim_whitespace(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

}  // namespace sharing_tabs
