#include "screen/char_width.h"

#include <algorithm>
#include <iterator>

namespace pty_host::screen {

namespace {

struct CodePointRange {
  uint32_t first;
  uint32_t last;
};

#include "screen/char_widths.inc"

// Code points no program prints in earnest, in each of libvterm's width classes: the last of
// plane 3 (two columns in libvterm), a noncharacter (one column) and the last variation selector
// (joins the character before it).
constexpr uint32_t kStandInWide = 0x3FFFD;
constexpr uint32_t kStandInNarrow = 0xFDD0;
constexpr uint32_t kStandInJoining = 0xE01EF;

template <size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], uint32_t cp) {
  if (cp < ranges[0].first || cp > ranges[N - 1].last) return false;
  const auto* after = std::upper_bound(
      std::begin(ranges), std::end(ranges), cp,
      [](uint32_t value, const CodePointRange& range) { return value < range.first; });
  return after != std::begin(ranges) && cp <= std::prev(after)->last;
}

}  // namespace

int char_width(uint32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return 1;
  if (cp == 0) return 0;
  if (cp < 0xA0) return -1;
  if (in_ranges(kDoubleWidth, cp)) return 2;
  if (in_ranges(kZeroWidth, cp)) return 0;
  return 1;
}

bool is_stand_in(uint32_t cp) {
  return cp == kStandInWide || cp == kStandInNarrow || cp == kStandInJoining;
}

bool needs_stand_in(uint32_t cp) {
  return cp >= 0xA0 && (in_ranges(kLibvtermDiffers, cp) || is_stand_in(cp));
}

uint32_t stand_in_for(uint32_t cp) {
  switch (char_width(cp)) {
    case 2:
      return kStandInWide;
    case 0:
      return kStandInJoining;
    default:
      return kStandInNarrow;
  }
}

}  // namespace pty_host::screen
