/*
 * Turns the bytes of an X text property into valid UTF-8. utf8_from_text cuts the bytes at their
 * first NUL, then checks UTF-8 with valid_utf8, widens each Latin-1 byte to its own code point, or
 * runs CompoundTextDecoder; text_list splits a NUL-separated list and decodes each piece the same
 * way. The decoder walks its input once, tracking the sets designated to GL and GR, and uses iconv
 * for the ISO 8859 halves, the double-byte sets and extended segments. Whatever cannot be decoded
 * becomes kReplacement.
 */
#include "platform/x11/text.h"

#include <iconv.h>

#include <cstdint>
#include <optional>

namespace platform::x11 {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Encodes one code point as one to four UTF-8 bytes: for 0xE9, 0xC0 | (0xE9 >> 6) gives 0xC3 and
// 0x80 | (0xE9 & 0x3F) gives 0xA9.
void append_code_point(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The length of the valid UTF-8 sequence at `s[i]`, or 0.
size_t utf8_sequence(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  // i must be below s.size(), because the lead byte is read without a bounds check.
  const uint8_t b0 = byte(i);
  if (b0 < 0x80) return 1;
  size_t n;
  uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  uint32_t cp = b0 & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, which is below 0x80), values past U+10FFFF, which
  // also catches F5 to F7 leads, and UTF-16 surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string_view up_to_nul(std::string_view bytes) {
  size_t nul = bytes.find('\0');
  return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

// Converts `bytes` of `charset` with iconv; nothing when the charset is unknown or the bytes
// do not decode.
std::optional<std::string> iconv_utf8(const char* charset, std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Room for four output bytes per input byte plus some slack; if the buffer still runs short,
  // iconv fails and nothing is answered.
  std::string out(bytes.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* o = out.data();
  size_t out_left = out.size();
  size_t done = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1) || in_left != 0) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

// COMPOUND_TEXT (X Consortium standard): ISO 2022 with G0 in GL and G1 in GR, ASCII and the
// ISO 8859-1 right half by default, designations of the ISO 8859 right halves and of the
// 94x94 sets of Chinese, Japanese and Korean, UTF-8 segments (ESC % G ... ESC % @) and
// extended segments named by their encoding.
class CompoundTextDecoder {
 public:
  explicit CompoundTextDecoder(std::string_view s) : s_(s) {}

  // Each branch advances i_, so the loop ends. Tab, newline and space pass through under any
  // designation; 0x21-0x7E are read in GL's set and 0xA0-0xFF in GR's, while DEL and the other C0
  // and C1 bytes are dropped.
  std::string run() {
    while (i_ < s_.size()) {
      const uint8_t b = static_cast<uint8_t>(s_[i_]);
      if (b == 0x1B) {
        escape();
      } else if (b == 0x9B) {
        direction();
      } else if (b == '\t' || b == '\n' || b == ' ') {
        out_ += static_cast<char>(b);
        ++i_;
      } else if ((b >= 0x20 && b < 0x7F) || b >= 0xA0) {
        graphic(b >= 0xA0 ? gr_ : gl_);
      } else {
        ++i_;  // other controls carry no text
      }
    }
    return out_;
  }

 private:
  enum class Set { Ascii, Latin1, Iso8859, Kana, Double };
  // iconv_name is set only for the ISO 8859 halves and the double-byte sets; a Double set without
  // one turns each of its characters into kReplacement.
  struct Charset {
    Set set = Set::Ascii;
    const char* iconv_name = nullptr;  // the 8859 part or the EUC form of a double-byte set
  };

  static std::optional<Charset> set_94(uint8_t final) {
    switch (final) {
      case 'B':
      case 'J':  // JIS X 0201 Roman differs from ASCII in two glyphs only
        return Charset{Set::Ascii};
      case 'I':
        return Charset{Set::Kana};
      default:
        return std::nullopt;
    }
  }
  static std::optional<Charset> set_96(uint8_t final) {
    switch (final) {
      case 'A':
        return Charset{Set::Latin1};
      case 'B':
        return Charset{Set::Iso8859, "ISO-8859-2"};
      case 'C':
        return Charset{Set::Iso8859, "ISO-8859-3"};
      case 'D':
        return Charset{Set::Iso8859, "ISO-8859-4"};
      case 'F':
        return Charset{Set::Iso8859, "ISO-8859-7"};
      case 'G':
        return Charset{Set::Iso8859, "ISO-8859-6"};
      case 'H':
        return Charset{Set::Iso8859, "ISO-8859-8"};
      case 'L':
        return Charset{Set::Iso8859, "ISO-8859-5"};
      case 'M':
        return Charset{Set::Iso8859, "ISO-8859-9"};
      case 'b':
        return Charset{Set::Iso8859, "ISO-8859-15"};
      default:
        return std::nullopt;
    }
  }
  static std::optional<Charset> set_94x94(uint8_t final) {
    switch (final) {
      case 'A':
        return Charset{Set::Double, "EUC-CN"};
      case 'B':
        return Charset{Set::Double, "EUC-JP"};
      case 'C':
        return Charset{Set::Double, "EUC-KR"};
      default:
        return std::nullopt;
    }
  }

  uint8_t at(size_t k) const { return k < s_.size() ? static_cast<uint8_t>(s_[k]) : 0; }

  // ESC, intermediate bytes (0x20-0x2F), a final byte (0x30-0x7E).
  void escape() {
    size_t k = i_ + 1;
    while (k < s_.size() && at(k) >= 0x20 && at(k) <= 0x2F)
      ++k;
    // Without a final byte, one replacement character stands for the whole sequence, and decoding
    // resumes at the byte that stopped the scan, which is then read again as text or control.
    if (k >= s_.size() || at(k) < 0x30 || at(k) > 0x7E) {
      out_ += kReplacement;  // a truncated or malformed sequence
      i_ = k;
      return;
    }
    const std::string_view inter = s_.substr(i_ + 1, k - i_ - 1);
    const uint8_t final = at(k);
    i_ = k + 1;
    std::optional<Charset> designated;
    bool to_gr = false;
    // (, $( and $ designate into G0 (GL); ), - and $) designate into G1 (GR).
    if (inter == "(") {
      designated = set_94(final);
    } else if (inter == ")") {
      designated = set_94(final), to_gr = true;
    } else if (inter == "-") {
      designated = set_96(final), to_gr = true;
    } else if (inter == "$(" || inter == "$") {
      designated = set_94x94(final);
    } else if (inter == "$)") {
      designated = set_94x94(final), to_gr = true;
    } else if (inter == "%" && final == 'G') {
      utf8_segment();
      return;
    } else if (inter == "%/") {
      extended_segment();
      return;
    }
    // Intermediates not listed above, ESC % with a final other than G among them, also reach here
    // with to_gr false, so they replace GL.
    if (!designated) {
      // An unknown set: its text cannot be read, so it shows as replacement characters.
      designated = Charset{Set::Double, nullptr};
    }
    (to_gr ? gr_ : gl_) = *designated;
  }

  void direction() {
    // CSI 1 ], CSI 2 ], CSI ]: direction changes, nothing to show.
    ++i_;
    while (i_ < s_.size() && at(i_) != ']')
      ++i_;
    ++i_;
  }

  void utf8_segment() {
    size_t end = s_.find("\x1B%@", i_);
    std::string_view segment = s_.substr(i_, end == std::string_view::npos ? end : end - i_);
    out_ += valid_utf8(segment);
    i_ = end == std::string_view::npos ? s_.size() : end + 3;
  }

  // ESC % / F M L name STX text: M and L give the length of name, STX and text.
  void extended_segment() {
    // Both M and L need the high bit. Otherwise the segment's end cannot be found, so one
    // replacement character is written and the rest of the input is skipped.
    const size_t m = at(i_), l = at(i_ + 1);
    if (m < 0x80 || l < 0x80) {
      out_ += kReplacement;
      i_ = s_.size();
      return;
    }
    // The length is base 128 over the low seven bits: M 0x81 and L 0x05 give 133 bytes. A length
    // past the end of the input is clipped to what remains.
    const size_t length = (m - 0x80) * 128 + (l - 0x80);
    std::string_view body = s_.substr(i_ + 2, length);
    i_ = std::min(s_.size(), i_ + 2 + length);
    size_t stx = body.find('\x02');
    if (stx == std::string_view::npos) {
      out_ += kReplacement;
      return;
    }
    std::string name(body.substr(0, stx));
    // The name is used as an iconv charset name and the output is checked again; an unknown name
    // or undecodable text gives one replacement character for the whole segment.
    if (auto text = iconv_utf8(name.c_str(), body.substr(stx + 1))) {
      out_ += valid_utf8(*text);
    } else {
      out_ += kReplacement;
    }
  }

  void graphic(const Charset& set) {
    const uint8_t b = at(i_);
    switch (set.set) {
      case Set::Ascii:
        // A GR byte in an ASCII set reads as its GL twin: 0xC1 gives A.
        out_ += static_cast<char>(b & 0x7F);
        ++i_;
        return;
      case Set::Latin1:
        // Always gives U+00A0-U+00FF: a GL byte 0x41 in the Latin-1 set gives U+00C1.
        append_code_point(out_, (b & 0x7F) | 0x80);
        ++i_;
        return;
      case Set::Kana: {
        const uint8_t low = b & 0x7F;
        if (low >= 0x21 && low <= 0x5F) {
          // 0x21-0x5F map onto U+FF61-U+FF9F: 0x5F gives U+FF61 + 0x3E.
          append_code_point(out_, 0xFF61 + (low - 0x21));
        } else {
          out_ += kReplacement;
        }
        ++i_;
        return;
      }
      case Set::Iso8859: {
        const char high = static_cast<char>(b | 0x80);
        auto text = iconv_utf8(set.iconv_name, std::string_view(&high, 1));
        out_ += text ? *text : std::string(kReplacement);
        ++i_;
        return;
      }
      case Set::Double: {
        const uint8_t b2 = at(i_ + 1);
        const bool same_half = i_ + 1 < s_.size() && ((b2 & 0x80) == (b & 0x80)) &&
                               (b2 & 0x7F) >= 0x21 && (b2 & 0x7F) <= 0x7E;
        if (!set.iconv_name || !same_half) {
          out_ += kReplacement;
          // A malformed pair consumes only its first byte, so the second byte is read again on its
          // own; a well-formed pair in an unknown set consumes both bytes.
          i_ += same_half ? 2 : 1;
          return;
        }
        // Both bytes are forced high, which is the form EUC stores a 94x94 character in, whichever
        // half they arrived in.
        const char pair[2] = {static_cast<char>(b | 0x80), static_cast<char>(b2 | 0x80)};
        auto text = iconv_utf8(set.iconv_name, std::string_view(pair, 2));
        out_ += text ? *text : std::string(kReplacement);
        i_ += 2;
        return;
      }
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string out_;
  // Designations persist until an escape changes them.
  Charset gl_{Set::Ascii};
  Charset gr_{Set::Latin1};
};

}  // namespace

// Each valid sequence is copied whole and every other byte becomes its own replacement character:
// a truncated E2 82 gives two, since 82 is then tried as a lead byte.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t n = utf8_sequence(bytes, i);
    if (n == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string utf8_from_text(TextEncoding encoding, std::string_view bytes) {
  bytes = up_to_nul(bytes);
  switch (encoding) {
    case TextEncoding::Utf8:
      return valid_utf8(bytes);
    case TextEncoding::Latin1: {
      std::string out;
      out.reserve(bytes.size());
      for (char c : bytes)
        append_code_point(out, static_cast<uint8_t>(c));
      return out;
    }
    case TextEncoding::CompoundText:
      return CompoundTextDecoder(bytes).run();
  }
  return {};
}

std::vector<std::string> text_list(TextEncoding encoding, std::string_view bytes) {
  std::vector<std::string> out;
  // A trailing NUL adds no empty last entry, but two NULs in a row do: a, NUL, NUL, b gives a, an
  // empty string and b. Empty input gives an empty list.
  while (!bytes.empty()) {
    size_t nul = bytes.find('\0');
    out.push_back(utf8_from_text(encoding, bytes.substr(0, nul)));
    if (nul == std::string_view::npos) break;
    bytes.remove_prefix(nul + 1);
  }
  return out;
}

}  // namespace platform::x11
