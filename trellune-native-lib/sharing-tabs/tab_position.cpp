/*
 * Places the sharing tab against its target window and sizes it. get_tab_next_position first puts
 * the tab inside the window's bottom edge, then moves it above or below when the target is not
 * full screen and the work area has room. Only then does it ask tab_width_unit for the width,
 * because that width depends on the placement chosen. Widths and heights are points times the
 * display's whole-number scale, capped at UINT32_MAX.
 */
#include "sharing-tabs/tab_position.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "osx-ffi/window_utilities.h"
#include "platform/platform.h"
#include "trellune-shared/log.h"

namespace sharing_tabs {
namespace {

constexpr std::string_view log_target = "sharing_tabs::controller";

constexpr uint32_t hidden_width = 155;
constexpr uint32_t follow_mode_width = 180;
// Inside its window a shared tab with follow mode shows Move, Unshare and Spotlight, which do not
// fit in the usual width.
constexpr uint32_t inside_follow_mode_width = 215;
constexpr uint32_t remote_base_width = 274;
constexpr uint32_t url_button_width = 130;

// Whole-number scale of the display, at least 0.
uint32_t whole_scale(double dpi) {
  // The negated test also catches NaN and negative values; the 1e6 cap keeps the cast in range.
  if (!(dpi > 0)) return 0;
  return static_cast<uint32_t>(std::floor(std::min(dpi, 1e6)));
}

// A width or height in pixels; a name long enough to overflow saturates instead of wrapping.
uint32_t scaled(uint32_t points, uint32_t scale) {
  // Example: 215 points at scale 2 gives 430 pixels; the 64-bit product cannot overflow before the
  // clamp.
  uint64_t pixels = uint64_t{points} * scale;
  return static_cast<uint32_t>(std::min<uint64_t>(pixels, UINT32_MAX));
}

}  // namespace

uint32_t tab_width_unit(const ViewMode& mode, Placement placement, const MeasureText& measure) {
  if (const auto* local = mode.local_window()) {
    if (!local->enable_follow_mode) return hidden_width;
    // Only a sharing local window placed inside gets the wider 215; outside or not sharing it
    // stays 180.
    const bool spotlight_beside_move = local->sharing && placement == Placement::Inside;
    return spotlight_beside_move ? inside_follow_mode_width : follow_mode_width;
  }
  if (const auto* remote = mode.remote_window()) {
    // Example: a name measured at 60 with a browser URL gives 274 + 60 + 130 = 464 points.
    uint64_t width = uint64_t{remote_base_width} + name_width(remote->user_name, measure) +
                     (remote->browser_url ? url_button_width : 0);
    return static_cast<uint32_t>(std::min<uint64_t>(width, UINT32_MAX));
  }
  return hidden_width;
}

bool is_full_screen_target(const WindowUpdate::Target& target,
                           const display_reader::DisplayInfo& display) {
  int32_t space =
      osx_ffi::window_utilities::space_id_for_window_id(static_cast<int32_t>(target.wid));
  // -1 means no space was found for the window id, which counts as not full screen.
  if (space == -1) return false;
  auto& ws = platform::window_server();
  if (ws.cgs_space_get_type(ws.cgs_main_connection_id(), static_cast<platform::SpaceId>(space)) !=
      platform::space_type::kFullscreen) {
    return false;
  }
  // Whole-point truncation lets a target a fraction narrower than the display still count as
  // filling it.
  return std::trunc(target.bounds.width()) >= std::trunc(display.bounds.width());
}

TabPosition get_tab_next_position(const WindowUpdate::Target& target,
                                  const display_reader::DisplayInfo& display, const ViewMode& mode,
                                  const TabLayoutOptions& options) {
  uint32_t scale = whole_scale(display.dpi);
  // h uses the raw dpi, while the stored height uses the whole scale; at dpi 2, h is 80.
  double h = tab_height_points * display.dpi;
  const auto& t = target.bounds;
  const auto& area = display.work_bounds;

  // The default is inside: bottom edge minus h, and left edge clamped to the work area plus the
  // inset.
  TabPosition position{std::max(t.x(), area.x()) + tab_inset, t.y() + t.height() - h, 0,
                       scaled(static_cast<uint32_t>(tab_height_points), scale), Placement::Inside};
  if (!is_full_screen_target(target, display)) {
    // Example: work area top 25, window top 100, h 80 gives 20, which is not above 25, so the
    // bottom is tried next.
    if (t.y() - h > area.y()) {
      position.y = t.y() - h;
      position.placement = Placement::OutsideTop;
    } else if (area.y() + area.height() > t.y() + t.height() + h) {
      position.y = t.y() + t.height();
      position.placement = Placement::OutsideBottom;
    }
  }
  // Width is computed after placement because an inside, sharing tab is wider.
  const uint32_t unit = tab_width_unit(mode, position.placement, options.measure);
  position.width = scaled(unit, scale);
  if (position.placement == Placement::Inside && options.moved) {
    // The right end of the window's bottom edge.
    position.x =
        std::min(area.x() + area.width(), t.x() + t.width()) - display.dpi * unit - tab_inset;
  }
  TLOG_DEBUG("get_tab_next_position")
      .field("view_mode", debug_string(mode))
      .field("return", debug_string(position));
  return position;
}

std::string_view placement_name(Placement placement) {
  switch (placement) {
    case Placement::OutsideTop:
      return "OutsideTop";
    case Placement::OutsideBottom:
      return "OutsideBottom";
    case Placement::Inside:
      return "Inside";
  }
  // Reached only by a value outside the enum's three names.
  return "Inside";
}

std::string debug_string(const TabPosition& position) {
  return fmt::format("(({}, {}), ({}, {}), {})", position.x, position.y, position.width,
                     position.height, placement_name(position.placement));
}

}  // namespace sharing_tabs
