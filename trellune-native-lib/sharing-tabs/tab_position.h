// Where the tab goes relative to its target window, and how wide it is. The controller and the
// tab window compute it the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "display-reader/display_info.h"
#include "geometry/bounds.h"
#include "sharing-tabs/tab_text.h"
#include "sharing-tabs/tab_window/view_mode.h"
#include "sharing-tabs/tab_window/view_update.h"

namespace sharing_tabs {

inline constexpr double tab_height_points = 40;
// The tab's distance from the window's left edge (or, moved, its right edge).
inline constexpr double tab_inset = 25;

enum class Placement { OutsideTop, OutsideBottom, Inside };

struct TabPosition {
  double x = 0;
  double y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  Placement placement = Placement::OutsideTop;
  bool operator==(const TabPosition&) const = default;
};

// The tab's width in points before display scaling; names are measured with `measure`.
uint32_t tab_width_unit(const ViewMode& mode, Placement placement = Placement::OutsideTop,
                        const MeasureText& measure = {});

// The target fills its display on a full-screen space (asks the window server).
bool is_full_screen_target(const WindowUpdate::Target& target,
                           const display_reader::DisplayInfo& display);

// What else decides where the tab goes and how wide it is.
struct TabLayoutOptions {
  bool moved = false;   // the user moved an inside tab to the right end (Move)
  MeasureText measure;  // how names are measured; the estimate table when empty
};

// Above the window when the work area has room, else below it, else inside on its bottom edge
// (always inside for a full-screen target), at its left end or, moved, its right end.
TabPosition get_tab_next_position(const WindowUpdate::Target& target,
                                  const display_reader::DisplayInfo& display, const ViewMode& mode,
                                  const TabLayoutOptions& options = {});

std::string_view placement_name(Placement placement);
std::string debug_string(const TabPosition& position);

}  // namespace sharing_tabs
