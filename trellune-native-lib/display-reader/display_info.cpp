/*
 * Builds DisplayInfo records from platform screens, whose frames use a bottom-left origin, and
 * converts them to top-left coordinates. The first screen counts as primary, and every other frame
 * is flipped against the primary's top edge. Screens without a readable NSScreenNumber are
 * skipped, and dpi is always 1.0.
 */
#include "display-reader/display_info.h"

namespace display_reader {

std::optional<uint32_t> screen_id(const platform::NsScreen& screen) {
  const platform::Value* value = platform::find(screen.device_description, "NSScreenNumber");
  if (!value) return std::nullopt;
  std::optional<platform::Number> number = value->as_number();
  if (!number) return std::nullopt;
  // unsignedIntValue: the number as a 64-bit integer, keeping its low 32 bits.
  return static_cast<uint32_t>(number->to_i64_lossy());
}

std::vector<DisplayInfo> displays_from_screens(const std::vector<platform::NsScreen>& screens) {
  std::vector<DisplayInfo> displays;
  displays.reserve(4);
  // An empty list, or a primary screen without an id, gives no displays at all.
  if (screens.empty()) return displays;
  const platform::Rect primary_frame = screens.front().frame;
  // The primary's top edge in bottom-left coordinates. With a primary at y 0 and 900 tall, a
  // screen at y 900 and 1080 tall gets top-left y 900 - 900 - 1080 = -1080.
  const double primary_height = primary_frame.origin.y + primary_frame.size.height;
  const std::optional<uint32_t> primary_id = screen_id(screens.front());
  if (!primary_id) return displays;

  for (const auto& screen : screens) {
    const std::optional<uint32_t> id = screen_id(screen);
    if (!id) continue;
    const platform::Rect& frame = screen.frame;
    const platform::Rect& visible = screen.visible_frame;
    DisplayInfo info;
    info.id = *id;
    // Primary status is decided by id, so any later screen sharing the first screen's id is marked
    // primary too.
    info.is_primary = *id == *primary_id;
    if (info.is_primary) {
      info.bounds = geometry::ScreenBounds{frame};
      // The primary's work area is flipped against its own frame height: with a 900-tall frame and
      // a visible area at y 0 that is 875 tall, the work area starts at y 25.
      info.work_bounds =
          geometry::ScreenBounds::make(visible.x(), frame.height() - visible.y() - visible.height(),
                                       visible.width(), visible.height());
    } else {
      info.bounds = geometry::ScreenBounds::make(
          frame.x(), primary_height - frame.y() - frame.height(), frame.width(), frame.height());
      info.work_bounds =
          geometry::ScreenBounds::make(visible.x(), primary_height - visible.y() - visible.height(),
                                       visible.width(), visible.height());
    }
    info.dpi = 1.0;
    displays.push_back(info);
  }
  return displays;
}

}  // namespace display_reader
