// UTF-8 byte sequences for code points, shared by the screen writers and the scrollback store.
#pragma once

#include <cstdint>
#include <string>

namespace pty_host::screen {

// Writes the one- to four-byte sequence for `cp`, which must be at most 0x1FFFFF, at `out`
// and returns the end. Callers decide what counts as a character: the writers replace
// surrogates and values past U+10FFFF, the scrollback store keeps whatever libvterm held so that
// a line comes back as it went in.
inline char* write_utf8_sequence(char* out, uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

inline void append_utf8_sequence(std::string& out, uint32_t cp) {
  char bytes[4];
  out.append(bytes, static_cast<size_t>(write_utf8_sequence(bytes, cp) - bytes));
}

}  // namespace pty_host::screen
