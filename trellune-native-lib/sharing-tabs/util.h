// Small text helpers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sharing_tabs {

// Index of the first byte that does not start a well-formed UTF-8 sequence (no overlong forms,
// no surrogates, nothing above U+10FFFF), or nullopt when the whole text is valid.
std::optional<size_t> invalid_utf8_index(std::string_view text);
// The text with every ill-formed byte replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);
// The text without leading and trailing ASCII whitespace.
std::string_view trim_whitespace(std::string_view text);

}  // namespace sharing_tabs
