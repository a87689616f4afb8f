// A small password-strength analyser: it removes weak material from a word (common passwords,
// keyboard runs, alphabet and digit runs, repeated characters) and reports what is left along
// with the character classes the word uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pty_host::filter {

struct PasswordInfo {
  uint16_t length = 0;  // bytes left after the reduction
  bool has_space = false;
  bool has_upper = false;   // ASCII capital letter
  bool has_lower = false;   // ASCII small letter
  bool has_digit = false;   // one of "0123456789"
  bool has_symbol = false;  // neither an ASCII letter nor an ASCII digit
};

PasswordInfo password_info(std::string_view word);

// The word with its weak material reduced, as `password_info` measures it.
std::string reduce_weak_material(std::string_view word);

// Number of entries of the shipped common-password list in use (those of 4 or more bytes).
size_t common_password_count();

}  // namespace pty_host::filter
