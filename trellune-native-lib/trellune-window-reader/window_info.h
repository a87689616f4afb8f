// Classified window records and fullscreen groups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display-reader/display_info.h"
#include "geometry/bounds.h"

namespace trellune_window_reader {

// Subrole codes of WindowInfo::subrole.
inline constexpr int8_t kSubroleOther = 0;
inline constexpr int8_t kSubroleStandard = 2;  // standard window, dialog, or forced so
inline constexpr int8_t kSubroleUnknown = 3;   // not determined

struct WindowInfo {
  std::string title;
  std::string owner;  // empty when unknown
  std::optional<uint32_t> parent;
  std::optional<display_reader::DisplayInfo> owning_display;
  double x = 0, y = 0, w = 0, h = 0;  // global top-left-origin points
  int64_t level = 0;
  int64_t order = 0;  // front-to-back position, 0 = frontmost
  int64_t pid = 0;
  int64_t menu_bars = 0;
  uint32_t id = 0;
  int32_t space_id = -1;  // -1: not on exactly one space
  uint32_t fullscreen_group_id = 0;
  uint32_t fullscreen_group_parent_id = 0;
  bool main_window = false;
  bool mission_control = false;
  bool fullscreen = false;
  bool visible = false;
  bool is_trellune = false;
  bool main_share_box = false;
  int8_t subrole = kSubroleUnknown;

  geometry::ScreenBounds bounds() const { return geometry::ScreenBounds::make(x, y, w, h); }
  void set_bounds(const geometry::ScreenBounds& b) {
    x = b.x();
    y = b.y();
    w = b.width();
    h = b.height();
  }

  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

// One fullscreen group: the windows of a native-fullscreen application on one space.
struct TrelluneFullscreenGroupItem {
  std::vector<uint32_t> members;  // the group's main window first
  std::string marker_title;       // empty until built
  std::optional<WindowInfo> reference_window;
  display_reader::DisplayInfo display;
  geometry::ScreenBounds bounds;  // the display's bounds
  uint64_t seen_count = 0;
  int32_t space_id = -1;
  uint32_t main_window_id = 0;  // also the group's id
  uint32_t container_window_id = 0;
  uint32_t menu_bar_window_id = 0;
};

}  // namespace trellune_window_reader
