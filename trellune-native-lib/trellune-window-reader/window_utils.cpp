/*
 * Converts points using the main display's height or a window's origin, each call fetching the
 * window's description anew.
 */
#include "trellune-window-reader/window_utils.h"

#include "platform/platform.h"
#include "trellune-window-reader/window_descriptor.h"

namespace trellune_window_reader::window_utils {

platform::Point flip_point(double x, double y) {
  auto& ws = platform::window_server();
  // y counts from the opposite edge of the main display: on a 900-point display, 0 becomes 900.
  return {x, ws.cg_display_bounds(ws.cg_main_display_id()).height() - y};
}

std::optional<platform::Point> local_point_from(uint32_t window_id, geometry::Point point) {
  auto window = WindowDescriptor::for_window_id(window_id);
  if (!window) return std::nullopt;
  // A window whose bounds are absent or malformed yields origin (0, 0).
  return point.to_local_point(window->bounds().rect.origin);
}

std::optional<platform::Point> screen_point_from(uint32_t window_id, geometry::Point point) {
  auto window = WindowDescriptor::for_window_id(window_id);
  if (!window) return std::nullopt;
  return point.to_screen_point(window->bounds().rect.origin);
}

}  // namespace trellune_window_reader::window_utils
