#include "password_strength.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

// The shipped common-password list, embedded at build time (see CMakeLists.txt).
extern const char kCommonPasswordsText[];
extern const size_t kCommonPasswordsSize;

namespace pty_host::filter {

// Reduction rules, applied in this order; each replaces a weak span by its first character so
// that the span still counts as one guess:
//  1. Common passwords: any entry of at least 4 bytes from the shipped list (John the Ripper's
//     password.lst), matched without regard to ASCII case, longest entry first at each place.
//  2. Keyboard runs: 4 or more keys in a row of a US keyboard, along a row or down a column,
//     in either direction, without regard to case (qwer, lkjh, 1qaz, !@#$, zxcvb, ...).
//  3. Alphabet and digit runs: 3 or more letters or digits in steps of one up or down (abc, XYZ
//     backwards "zyx", 1234, 9876).
//  4. Repeated characters: 3 or more of the same byte (aaa, 0000).
// The length reported is the byte length of what is left.

namespace {

constexpr size_t kMinListedLength = 4;
constexpr size_t kMinKeyboardRun = 4;
constexpr size_t kMinSequenceRun = 3;
constexpr size_t kMinRepeatRun = 3;

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_lower_ascii(char c) {
  return c >= 'a' && c <= 'z';
}

struct CommonPasswords {
  std::unordered_set<std::string> entries;
  size_t longest = 0;
  // The first four bytes of every entry: most places in a word start none, and need no lookup
  // of each length.
  std::unordered_set<uint32_t> prefixes;
};

uint32_t prefix_key(std::string_view text) {
  return static_cast<uint8_t>(text[0]) | static_cast<uint8_t>(text[1]) << 8 |
         static_cast<uint8_t>(text[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

// Never destroyed: terminal readers on detached threads may still be weighing words while exit
// runs the static destructors.
const CommonPasswords& common_passwords() {
  static const auto* list = new CommonPasswords([] {
    CommonPasswords out;
    std::string_view text(kCommonPasswordsText, kCommonPasswordsSize);
    while (!text.empty()) {
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.starts_with("#!comment") || line.size() < kMinListedLength) continue;
      std::string entry(line);
      std::transform(entry.begin(), entry.end(), entry.begin(), lower);
      out.longest = std::max(out.longest, entry.size());
      out.prefixes.insert(prefix_key(entry));
      out.entries.insert(std::move(entry));
    }
    return out;
  }());
  return *list;
}

// Keeps the first byte of every span that `span_at` finds (its length at a position, 0 for
// none) and copies the rest.
template <class SpanAt>
std::string reduce_spans(std::string_view word, SpanAt span_at) {
  std::string out;
  out.reserve(word.size());
  size_t i = 0;
  while (i < word.size()) {
    size_t span = span_at(word, i);
    out += word[i];
    i += std::max<size_t>(span, 1);
  }
  return out;
}

std::string remove_common_passwords(std::string_view word) {
  const CommonPasswords& list = common_passwords();
  std::string folded(word);
  std::transform(folded.begin(), folded.end(), folded.begin(), lower);
  return reduce_spans(word, [&](std::string_view w, size_t i) -> size_t {
    size_t longest = std::min(list.longest, w.size() - i);
    if (longest < kMinListedLength) return 0;
    if (!list.prefixes.contains(prefix_key(std::string_view(folded).substr(i)))) return 0;
    std::string candidate;
    for (size_t len = longest; len >= kMinListedLength; --len) {
      candidate.assign(folded, i, len);
      if (list.entries.contains(candidate)) return len;
    }
    return 0;
  });
}

constexpr std::array<std::string_view, 10> kKeyboardLines = {
    "`1234567890-=",
    "qwertyuiop[]\\",
    "asdfghjkl;'",
    "zxcvbnm,./",
    "~!@#$%^&*()_+",
    "qwertyuiop{}|",
    "asdfghjkl:\"",
    "zxcvbnm<>?",
    "1qaz2wsx3edc4rfv5tgb6yhn7ujm8ik,9ol.0p;/-['=]",
    "!qaz@wsx#edc$rfv%tgb^yhn&ujm*ik<(ol>)p:?_{\"+}"};

// Where each key sits: (line, place) pairs for every byte, so that a run is followed only from
// the places that start it.
struct KeyPlaces {
  std::array<std::vector<std::pair<uint8_t, uint8_t>>, 256> of;
  KeyPlaces() {
    for (size_t l = 0; l < kKeyboardLines.size(); ++l) {
      for (size_t p = 0; p < kKeyboardLines[l].size(); ++p) {
        of[static_cast<uint8_t>(kKeyboardLines[l][p])].emplace_back(l, p);
      }
    }
  }
};

size_t run_from(std::string_view w, size_t i, std::string_view line, size_t p, bool backwards) {
  size_t k = 1;
  while (i + k < w.size()) {
    size_t q = backwards ? p - k : p + k;
    if (backwards ? k > p : q >= line.size()) break;
    if (line[q] != lower(w[i + k])) break;
    ++k;
  }
  return k;
}

std::string remove_keyboard_runs(std::string_view word) {
  static const auto* places = new KeyPlaces();  // never destroyed, as the list above
  return reduce_spans(word, [](std::string_view w, size_t i) -> size_t {
    size_t best = 0;
    for (auto [l, p] : places->of[static_cast<uint8_t>(lower(w[i]))]) {
      const std::string_view line = kKeyboardLines[l];
      best = std::max({best, run_from(w, i, line, p, false), run_from(w, i, line, p, true)});
    }
    return best >= kMinKeyboardRun ? best : 0;
  });
}

std::string remove_sequences(std::string_view word) {
  return reduce_spans(word, [](std::string_view w, size_t i) -> size_t {
    char first = lower(w[i]);
    bool digit = is_digit(first);
    if (!digit && !is_lower_ascii(first)) return 0;
    if (i + 1 >= w.size()) return 0;
    int step = lower(w[i + 1]) - first;
    if (step != 1 && step != -1) return 0;
    size_t k = 1;
    while (i + k < w.size()) {
      char c = lower(w[i + k]);
      if (is_digit(c) != digit || (!digit && !is_lower_ascii(c))) break;
      if (c - lower(w[i + k - 1]) != step) break;
      ++k;
    }
    return k >= kMinSequenceRun ? k : 0;
  });
}

std::string remove_repeats(std::string_view word) {
  return reduce_spans(word, [](std::string_view w, size_t i) -> size_t {
    size_t k = 1;
    while (i + k < w.size() && w[i + k] == w[i])
      ++k;
    return k >= kMinRepeatRun ? k : 0;
  });
}

}  // namespace

std::string reduce_weak_material(std::string_view word) {
  std::string out = remove_common_passwords(word);
  out = remove_keyboard_runs(out);
  out = remove_sequences(out);
  return remove_repeats(out);
}

PasswordInfo password_info(std::string_view word) {
  PasswordInfo info;
  for (char c : word) {
    if (c == ' ' || c == '\t') info.has_space = true;
    if (c >= 'A' && c <= 'Z')
      info.has_upper = true;
    else if (c >= 'a' && c <= 'z')
      info.has_lower = true;
    else if (is_digit(c))
      info.has_digit = true;
    else
      info.has_symbol = true;
  }
  size_t length = reduce_weak_material(word).size();
  info.length = static_cast<uint16_t>(std::min<size_t>(length, UINT16_MAX));
  return info;
}

size_t common_password_count() {
  return common_passwords().entries.size();
}

}  // namespace pty_host::filter
