#include "osx-ffi/appkit.h"

#include <optional>

#include "platform/platform.h"

namespace osx_ffi::appkit {

namespace {

trellune_shared::Result<void> require_main_thread() {
  if (!platform::run_loops().pthread_main_np()) {
    return trellune_shared::make_error("must be on the main thread");
  }
  return trellune_shared::ok();
}

// A number outside the window server's id range names no window at all.
std::optional<platform::WindowId> own_window_id(int64_t number) {
  if (number <= 0 || number > UINT32_MAX) return std::nullopt;
  return static_cast<platform::WindowId>(number);
}

}  // namespace

trellune_shared::Result<void> setup_background_app() {
  if (auto check = require_main_thread(); !check) return check;
  platform::appkit().ns_application_set_activation_policy(platform::activation_policy::kAccessory);
  return trellune_shared::ok();
}

trellune_shared::Result<void> prepare_window_to_be_sharing_tab(int64_t window_number) {
  if (auto check = require_main_thread(); !check) return check;
  auto window = own_window_id(window_number);
  if (!window) return trellune_shared::ok();
  auto& appkit = platform::appkit();
  auto behavior = appkit.ns_window_collection_behavior(*window);
  if (!behavior) return trellune_shared::ok();
  appkit.ns_window_set_excluded_from_windows_menu(*window, true);
  appkit.ns_window_set_has_shadow(*window, false);
  appkit.ns_window_set_collection_behavior(
      *window, *behavior | platform::collection_behavior::kCanJoinAllSpaces |
                   platform::collection_behavior::kTransient);
  return trellune_shared::ok();
}

trellune_shared::Result<void> set_position(int64_t window_number, double x, double y) {
  if (auto check = require_main_thread(); !check) return check;
  auto window = own_window_id(window_number);
  if (!window) return trellune_shared::ok();
  auto& ws = platform::window_server();
  const double main_height = ws.cg_display_bounds(ws.cg_main_display_id()).height();
  platform::appkit().ns_window_set_frame_top_left_point(*window, {x, main_height - y});
  return trellune_shared::ok();
}

trellune_shared::Result<void> set_window_above(int64_t window_number, int64_t other_number) {
  if (auto check = require_main_thread(); !check) return check;
  // The other window is usually another application's; only ours is moved.
  auto window = own_window_id(window_number);
  auto other = own_window_id(other_number);
  if (!window || !other) return trellune_shared::ok();
  platform::appkit().ns_window_order_window(*window, platform::WindowOrdering::Above, *other);
  return trellune_shared::ok();
}

}  // namespace osx_ffi::appkit
