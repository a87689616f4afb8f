// Text as X properties hold it, made into UTF-8: window names come as UTF8_STRING (EWMH),
// STRING (ISO 8859-1) or COMPOUND_TEXT (what Xlib writes for a locale's text, xterm's titles
// among them). Whatever a program stored, the answer is valid UTF-8: bytes that do not decode
// become U+FFFD, and a name ends at its first NUL as X text does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::x11 {

enum class TextEncoding { Utf8, Latin1, CompoundText };

std::string utf8_from_text(TextEncoding encoding, std::string_view bytes);

// Valid UTF-8 with every invalid sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// The NUL-separated strings of a text list (WM_CLASS), each decoded as `encoding`.
std::vector<std::string> text_list(TextEncoding encoding, std::string_view bytes);

}  // namespace platform::x11
