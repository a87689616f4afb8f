/*
 * Parses six-digit hexadecimal colour texts into Rgba values, builds a participant's UserColor
 * from such a text, and formats colours for logs. color_from_text drops one optional '#', checks
 * for exactly six characters, then has component turn each two-character pair into a fraction from
 * 0 to 1 through hex_digit; participant falls back to the default colours when parsing fails.
 */
#include "sharing-tabs/tab_window/user_color.h"

#include <fmt/format.h>

namespace sharing_tabs {
namespace {

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Each pair becomes high*16+low over 255: "80" gives 8*16+0 = 128, and 128/255 ≈ 0.502. The caller
// must pass at least two characters; color_from_text always passes exactly two.
std::optional<float> component(std::string_view two) {
  auto high = hex_digit(two[0]);
  auto low = hex_digit(two[1]);
  if (!high || !low) return std::nullopt;
  return static_cast<float>(*high * 16 + *low) / 255.0f;
}

}  // namespace

std::optional<Rgba> color_from_text(std::string_view text) {
  // Only one '#' is removed, so "##FFD445" keeps seven characters and fails the size check below.
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  auto r = component(text.substr(0, 2));
  auto g = component(text.substr(2, 2));
  auto b = component(text.substr(4, 2));
  if (!r || !g || !b) return std::nullopt;
  return Rgba{*r, *g, *b, 1.0f};
}

UserColor UserColor::participant(std::string_view text, int32_t color_id) {
  auto background = color_from_text(text);
  // On an unreadable text the whole default UserColor is returned, so the given color_id is
  // dropped and stays 0.
  if (!background) return UserColor{};
  return UserColor{white, *background, color_id};
}

std::string debug_string(const Rgba& color) {
  return fmt::format("Rgba({}, {}, {}, {})", color.r, color.g, color.b, color.a);
}

std::string debug_string(const UserColor& color) {
  return fmt::format("UserColor {{ text_color: {}, bg_color: {}, color_id: {} }}",
                     debug_string(color.text_color), debug_string(color.bg_color), color.color_id);
}

}  // namespace sharing_tabs
