// How wide the tab's texts are: the estimate table the tab's width is made of, the width of a
// participant's name as it is drawn, and a long name cut to fit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sharing_tabs {

// A name wider than this is shortened with "...".
inline constexpr uint32_t max_name_width = 250;

// Measures a text in points as the tab draws a name (its label font and the fonts that stand in
// for characters it lacks). Empty: the estimate table alone.
using MeasureText = std::function<float(std::string_view text)>;

// Estimated rendering width of a text in the tab's font: a width per character from a fixed
// table, 10 for any character not in it (every non-ASCII character counts once).
uint32_t text_width(std::string_view text);

// The width of a name as the tab draws it: ASCII characters by the estimate table; each stretch
// of other characters at least 10 a character, or what `measure` finds when that is more (a
// Japanese or an emoji name is wider than the table guesses).
uint32_t name_width(std::string_view name, const MeasureText& measure = {});

// The name unchanged when it fits in max_name_width, else its longest start that fits followed
// by "...". Looks at no more of the name than can fit, never between a character and the marks
// or joiners that belong to it.
std::string shorten_name(std::string_view name, const MeasureText& measure = {});

}  // namespace sharing_tabs
