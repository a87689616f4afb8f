/*
 * Chooses the window the tab should attach to and the display that window counts as on. While the
 * pointer is on the tab window, or while keep_current is set, the current target is kept.
 * Otherwise the filter's candidates at the pointer are walked in order, skipping windows that may
 * sit under an app-icon window. current_target_ carries the choice from one call to the next.
 * find_display_for_window supplies the display and applies the show_on_displays_ limit.
 */
#include "sharing-tabs/target_window_seeker.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "trellune-shared/log.h"

namespace sharing_tabs {
namespace {

constexpr std::string_view log_target = "sharing_tabs::target_window_seeker";

// A window flush with its display's left edge and this much narrower may be covered by the
// window manager's app-icon strip.
constexpr double app_icon_margin = 100;

std::string point_debug(const std::optional<platform::Point>& p) {
  return p ? fmt::format("Some(({}, {}))", p->x, p->y) : "None";
}

std::string display_debug(const std::optional<display_reader::DisplayInfo>& d) {
  return d ? fmt::format("Some({})", d->id) : "None";
}

// Positive overlap on both axes.
bool overlaps(const geometry::ScreenBounds& a, const geometry::ScreenBounds& b) {
  // Strict comparisons: a at x 0 width 10 and b at x 10 give max 10 < min 10, which is false, so
  // windows that only touch do not overlap.
  return std::max(a.x(), b.x()) < std::min(a.x() + a.width(), b.x() + b.width()) &&
         std::max(a.y(), b.y()) < std::min(a.y() + a.height(), b.y() + b.height());
}

// Touching edges do not overlap.
bool clear_of(const geometry::ScreenBounds& a, const geometry::ScreenBounds& b) {
  // A separating edge on any side, touching included, means no overlap; this is exactly the
  // negation of overlaps.
  return a.x() + a.width() <= b.x() || a.y() + a.height() <= b.y() || b.x() + b.width() <= a.x() ||
         b.y() + b.height() <= a.y();
}

bool shows_on(const ShowOnDisplays& allowed, uint32_t display_id) {
  // Any alternative other than All or a list of ids allows no display.
  if (std::holds_alternative<ShowOnDisplays::All>(allowed.value)) return true;
  if (const auto* ids = std::get_if<ShowOnDisplays::DisplayIds>(&allowed.value)) {
    return std::find(ids->ids.begin(), ids->ids.end(), display_id) != ids->ids.end();
  }
  return false;
}

}  // namespace

std::optional<display_reader::DisplayInfo> TargetWindowSeeker::find_display_for_window(
    const CachedWindowDescriptor& window, const SeekInput& input) const {
  std::optional<display_reader::DisplayInfo> result;
  // With no displays or no known pointer, the window gets no display.
  if (!input.displays.empty() && input.pointer) {
    auto bounds = window.bounds();
    for (const auto& display : input.displays) {
      // Only the first display that holds the pointer and overlaps the window is considered; if
      // show_on_displays_ excludes it, the loop still stops and no other display is tried.
      if (display.bounds.contains_point(input.pointer->x, input.pointer->y) &&
          overlaps(display.bounds, bounds)) {
        if (shows_on(show_on_displays_, display.id)) result = display;
        break;
      }
    }
  }
  TLOG_DEBUG("find_display_for_window")
      .field("w", window.listed_id)
      .field("mouse_pos", point_debug(input.pointer))
      .field("return", display_debug(result));
  return result;
}

std::optional<SeekResult> TargetWindowSeeker::with_display(const CachedWindowDescriptor& window,
                                                           const SeekInput& input) const {
  return SeekResult{window, find_display_for_window(window, input)};
}

bool TargetWindowSeeker::rejected_by_app_icons(
    const CachedWindowDescriptor& window, const std::optional<display_reader::DisplayInfo>& display,
    const WindowFilter& filter) const {
  const auto& icons = filter.app_icon_windows();
  if (!icons || icons->empty()) return false;
  auto bounds = window.bounds();
  // Without a display the window is treated as flush left. Example on a 1440-wide display: a
  // window 1300 wide at x 50 leaves 140 ≥ 100 with an offset of 50 ≤ 100, so it is flush left; a
  // window 1400 wide leaves 40, so it is not.
  bool flush_left = !display || (display->bounds.width() - bounds.width() >= app_icon_margin &&
                                 std::abs(bounds.x() - display->bounds.x()) <= app_icon_margin);
  if (!flush_left) return false;
  // Rejected if any app-icon window overlaps or even touches the window.
  return std::any_of(icons->begin(), icons->end(),
                     [&](const auto& icon) { return !clear_of(icon.bounds(), bounds); });
}

std::optional<SeekResult> TargetWindowSeeker::find_target_window_and_its_display(
    const SeekInput& input, bool keep_current) {
  TLOG_DEBUG("find_target_window_and_its_display").field("mouse_pos", point_debug(input.pointer));
  if (!input.pointer) return std::nullopt;
  const auto& pointer = *input.pointer;
  const auto& filter = input.filter;

  // On the tab itself: the tab stays on its window.
  if (filter.tab_window().bounds().contains_point(pointer.x, pointer.y)) {
    // The current target is looked up again in this pass's filter; if it has left the filter, the
    // tab gets no target.
    const auto* current = current_target_ ? filter.find(*current_target_) : nullptr;
    if (!current) return std::nullopt;
    return with_display(*current, input);
  }

  // Dragging: the target stays while a button is held.
  if (keep_current && current_target_) {
    if (const auto* current = filter.find(*current_target_)) {
      // A held target with the remote window's title gives no result, yet it stays the current
      // target.
      if (current->data.title == remote_window_title) return std::nullopt;
      return with_display(*current, input);
    }
  }

  for (const CachedWindowDescriptor* window : filter.candidates_at(pointer.x, pointer.y)) {
    // The first candidate with the remote window's title becomes the current target but yields no
    // result, and later candidates are not tried.
    if (window->data.title == remote_window_title) {
      current_target_ = window->listed_id;
      return std::nullopt;
    }
    auto display = find_display_for_window(*window, input);
    // A rejected window leaves current_target_ unchanged, and the next candidate is tried.
    if (rejected_by_app_icons(*window, display, filter)) continue;
    current_target_ = window->listed_id;
    return SeekResult{*window, std::move(display)};
  }
  return std::nullopt;
}

}  // namespace sharing_tabs
