// The tab's look: sizes, spacings and button tints shared by the components.
#pragma once

#include "gui/element.h"
#include "gui/geometry.h"
#include "sharing-tabs/tab_window/user_color.h"

namespace sharing_tabs::theme {

inline constexpr float tab_height = 40;
inline constexpr float outer_corner_radius = 11;
inline constexpr float row_spacing = 2;
inline constexpr gui::Padding tab_padding{0, 4, 0, 4};
inline constexpr float control_label_size = 16;
inline constexpr float control_icon_box = 18;
inline constexpr float control_icon_gap = 5;
inline constexpr float line_height = 1.3f;
inline constexpr float move_label_size = 10;
inline constexpr float spotlight_label_size = 9;

inline gui::Color color(const Rgba& c) {
  return {c.r, c.g, c.b, c.a};
}

// Buttons darken a little under the pointer and more while held; an active control carries a
// light wash so its state reads at a glance.
inline gui::ButtonStyle button_style(bool active) {
  gui::ButtonStyle style;
  style.normal = active ? gui::Color{1, 1, 1, 0.24f} : gui::Color{0, 0, 0, 0};
  style.hovered = active ? gui::Color{1, 1, 1, 0.34f} : gui::Color{0, 0, 0, 0.10f};
  style.pressed = gui::Color{0, 0, 0, 0.20f};
  style.radius = gui::Corners::all(6);
  return style;
}

}  // namespace sharing_tabs::theme
