// The controller's output to the tab window: where the tab goes and what it shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "display-reader/display_info.h"
#include "geometry/bounds.h"
#include "sharing-tabs/tab_window/user_color.h"
#include "sharing-tabs/tab_window/view_mode.h"

namespace sharing_tabs {

struct WindowUpdate {
  struct Target {
    uint32_t wid = 0;
    geometry::ScreenBounds bounds;
    bool operator==(const Target&) const = default;
  };

  uint32_t tab_window_wid = 0;   // the tab window's own window id
  std::optional<Target> target;  // absent: the tab hides
  std::optional<display_reader::DisplayInfo> display;
  ViewMode view_mode = ViewMode::hidden();
  UserColor user_color;

  bool operator==(const WindowUpdate&) const = default;
};

std::string debug_string(const WindowUpdate& update);

}  // namespace sharing_tabs
