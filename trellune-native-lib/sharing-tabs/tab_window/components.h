// What the tab looks like and which message each control produces.
#pragma once

#include <cstdint>
#include <string_view>

#include "gui/element.h"
#include "sharing-tabs/assets/assets.h"
#include "sharing-tabs/tab_position.h"
#include "sharing-tabs/tab_window/user_color.h"
#include "sharing-tabs/tab_window/view.h"
#include "sharing-tabs/tab_window/view_mode.h"

namespace sharing_tabs::components {

// The rounded outer corners: the bottom ones when the tab hangs below its window, the top
// ones otherwise.
gui::Corners corner_radius(Placement placement);

// The whole tab for a visible view mode (LocalWindow or RemoteWindow); nothing for the others.
gui::Element render_tab(const ViewMode& mode, const UserColor& colors, Placement placement,
                        bool moved);

gui::Element local_window_tab(const LocalWindowTab& tab, const UserColor& colors,
                              gui::Corners radius, bool inside, bool moved);
gui::Element remote_window_tab(const RemoteWindowTab& tab, const UserColor& colors,
                               gui::Corners radius, bool inside, bool moved);

// One control of the tab: an icon and a label on a button.
struct TabControl {
  enum class Kind : uint8_t { Draw = 0, Control = 1, Share = 2, OpenUrl = 3 };

  static std::string_view label(Kind kind, bool active);
  static assets::Icon icon(Kind kind, bool active, int32_t color_id);
  static tab_window::Message message(Kind kind);
  static gui::Element widget(Kind kind, bool active, const UserColor& colors);
};

// Moves an inside tab between the ends of the window's bottom edge.
gui::Element move_button(bool moved);

}  // namespace sharing_tabs::components
