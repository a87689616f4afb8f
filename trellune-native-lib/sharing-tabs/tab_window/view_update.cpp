/*
 * Formats a WindowUpdate for logs: a missing target or display prints None, a present one prints
 * Some(...) with its fields, and the view mode and user colour use their own debug_string.
 */
#include "sharing-tabs/tab_window/view_update.h"

#include <fmt/format.h>

namespace sharing_tabs {

std::string debug_string(const WindowUpdate& update) {
  std::string target = "None";
  if (update.target) {
    target = fmt::format("Some(({}, {}))", update.target->wid, update.target->bounds);
  }
  std::string display = "None";
  if (update.display) {
    display = fmt::format("Some(DisplayInfo {{ id: {}, bounds: {}, work_bounds: {}, dpi: {} }})",
                          update.display->id, update.display->bounds, update.display->work_bounds,
                          update.display->dpi);
  }
  return fmt::format(
      "WindowUpdate {{ tab_window_wid: {}, target: {}, display: {}, view_mode: {}, user_color: "
      "{} }}",
      update.tab_window_wid, target, display, debug_string(update.view_mode),
      debug_string(update.user_color));
}

}  // namespace sharing_tabs
