// The colours of a tab: text and background, and the participant's colour number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sharing_tabs {

// Components from 0 to 1.
struct Rgba {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;
  bool operator==(const Rgba&) const = default;
};

struct UserColor {
  static constexpr Rgba default_text{0, 0, 0, 1};
  // #FFD445
  static constexpr Rgba default_background{1.0f, 212.0f / 255.0f, 69.0f / 255.0f, 1.0f};
  static constexpr Rgba white{1, 1, 1, 1};

  Rgba text_color = default_text;
  Rgba bg_color = default_background;
  int32_t color_id = 0;

  // White text on the colour of `text`; the default colours (without the colour number) when the
  // text is not a colour text.
  static UserColor participant(std::string_view text, int32_t color_id);

  bool operator==(const UserColor&) const = default;
};

// "#RRGGBB" or "RRGGBB" (hexadecimal digits, either case) with alpha 1; nothing for any other
// form.
std::optional<Rgba> color_from_text(std::string_view text);

std::string debug_string(const Rgba& color);
std::string debug_string(const UserColor& color);

}  // namespace sharing_tabs
