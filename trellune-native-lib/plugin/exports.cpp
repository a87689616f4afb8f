/*
 * Lists every function the plugin hands to the host in one constant table of 45 rows, each pairing
 * the name the host sees with the function it calls and that function's fully qualified name. The
 * rows are grouped by module, and the groups follow a fixed order: logging, window operations,
 * window data, remote control, display scale, metrics, sharing tab and capturer booster.
 * export_table exposes the table as a span over static storage, so its order and count are exactly
 * those of the rows. init_module writes a line to standard error, then passes the table it is
 * given to register_exports and hands the exports object back to the host only when registration
 * succeeds. Because init_module takes the table as an argument, any span of rows goes through the
 * same path.
 */
#include "plugin/exports.h"

#include <array>
#include <cstdio>

#include "plugin/capturer_boost.h"
#include "plugin/logging.h"
#include "plugin/metrics.h"
#include "plugin/remote_control_macos.h"
#include "plugin/sharing_tab.h"
#include "plugin/window_data.h"
#include "plugin/windows/macos.h"

namespace trellune_native_plugin {
namespace {

namespace win = windows::macos;
namespace rcm = remote_control_macos;
using rcm::RemoteControlPlugin;

// Each group of rows belongs to one module; a module's rows go in at its place in the order.
constexpr auto table = std::to_array<ExportSpec>({
    // 1: logging bridge (logging.cpp)
    export_fn<&logging::init_logger>("initLogger", "trellune_native_plugin::logging::init_logger"),
    // 2-5: window operations (windows/macos.cpp)
    export_fn<&win::bring_window_to_top>(
        "bringWindowToTop", "trellune_native_plugin::windows::macos::bring_window_to_top"),
    export_fn<&win::minimize_window_with_wid>(
        "minimizeWindowWithWid",
        "trellune_native_plugin::windows::macos::minimize_window_with_wid"),
    export_fn<&win::move_window_with_wid>(
        "moveWindowWithWid", "trellune_native_plugin::windows::macos::move_window_with_wid"),
    export_fn<&win::is_targeting_trellune_window>(
        "isTargetingTrelluneWindow",
        "trellune_native_plugin::windows::macos::is_targeting_trellune_window"),
    // 6-9: window data reader (window_data.cpp)
    export_fn<&window_data::js_new>(
        "startWindowDataReader", "trellune_native_plugin::window_data::JsWindowDataReader::js_new"),
    export_fn<&window_data::js_stop>(
        "stopWindowDataReader", "trellune_native_plugin::window_data::JsWindowDataReader::js_stop"),
    export_fn<&window_data::js_get_window_visible_data>(
        "getWindowVisibleData",
        "trellune_native_plugin::window_data::JsWindowDataReader::js_get_window_visible_data"),
    export_fn<&window_data::js_set_window_ids_for_url_look_up>(
        "setWindowIdsForUrlLookUp",
        "trellune_native_plugin::window_data::JsWindowDataReader::js_set_window_ids_for_url_look_"
        "up"),
    // 10-27: remote control (remote_control_macos.cpp)
    export_fn<&RemoteControlPlugin::js_new>(
        "startRemoteControl",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_new"),
    export_fn<&RemoteControlPlugin::js_stop>(
        "stopRemoteControl",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_stop"),
    export_fn<&rcm::sharing_started>(
        "sharingStarted", "trellune_native_plugin::remote_control_macos::sharing_started"),
    export_fn<&rcm::sharing_stopped>(
        "sharingStopped", "trellune_native_plugin::remote_control_macos::sharing_stopped"),
    export_fn<&RemoteControlPlugin::js_track_window>(
        "trackWindow",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_track_window"),
    export_fn<&RemoteControlPlugin::js_untrack_window>(
        "untrackWindow",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_untrack_window"),
    export_fn<&RemoteControlPlugin::js_untrack_all_windows>(
        "untrackAllWindows",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_untrack_all_"
        "windows"),
    export_fn<&RemoteControlPlugin::js_send_mouse_move>(
        "sendMouseMove",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_send_mouse_move"),
    export_fn<&RemoteControlPlugin::js_send_mouse_up_or_down>(
        "sendMouseUpOrDown",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_send_mouse_up_or_"
        "down"),
    export_fn<&RemoteControlPlugin::js_send_mouse_wheel>(
        "sendMouseWheel",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_send_mouse_wheel"),
    export_fn<&RemoteControlPlugin::js_send_mouse_down_to_wid>(
        "sendMouseDownToWid",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_send_mouse_down_to_"
        "wid"),
    export_fn<&RemoteControlPlugin::js_send_mouse_move_to_wid>(
        "sendMouseMoveToWid",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_send_mouse_move_to_"
        "wid"),
    export_fn<&RemoteControlPlugin::js_send_mouse_up_to_wid>(
        "sendMouseUpToWid",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_send_mouse_up_to_"
        "wid"),
    export_fn<&RemoteControlPlugin::js_send_mouse_wheel_to_wid>(
        "sendMouseWheelToWid",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_send_mouse_wheel_to_"
        "wid"),
    export_fn<&RemoteControlPlugin::js_send_keystroke_global>(
        "sendKeystrokeGlobal",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_send_keystroke_"
        "global"),
    export_fn<&RemoteControlPlugin::js_send_keystroke_to_wid>(
        "sendKeystrokeToWid",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_send_keystroke_to_"
        "wid"),
    export_fn<&RemoteControlPlugin::js_set_preferred_pointer_device>(
        "setPreferredPointerDevice",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_set_preferred_"
        "pointer_device"),
    export_fn<&RemoteControlPlugin::js_fetch_mouse_events>(
        "fetchMouseEvents",
        "trellune_native_plugin::remote_control_macos::RemoteControlPlugin::js_fetch_mouse_events"),
    // 28-29: display scale (windows/macos.cpp)
    export_fn<&win::get_display_scale_factor_for_display_id>(
        "getDisplayScaleFactorForDisplayId",
        "trellune_native_plugin::windows::macos::get_display_scale_factor_for_display_id"),
    export_fn<&win::get_display_scale_factor_for_window>(
        "getDisplayScaleFactorForWindow",
        "trellune_native_plugin::windows::macos::get_display_scale_factor_for_window"),
    // 30: metrics (metrics.cpp)
    export_fn<&metrics::get_cpu_throttling_stats>(
        "getCpuThrottlingStats", "trellune_native_plugin::metrics::get_cpu_throttling_stats"),
    // 31-43: sharing tab (sharing_tab.cpp)
    export_fn<&sharing_tab::js_new>(
        "sharingTabStart", "trellune_native_plugin::sharing_tab::SharingTabPlugin::js_new"),
    export_fn<&sharing_tab::js_stop>(
        "sharingTabStop", "trellune_native_plugin::sharing_tab::SharingTabPlugin::js_stop"),
    export_fn<&sharing_tab::js_show>(
        "sharingTabShow", "trellune_native_plugin::sharing_tab::SharingTabPlugin::js_show"),
    export_fn<&sharing_tab::js_hide>(
        "sharingTabHide", "trellune_native_plugin::sharing_tab::SharingTabPlugin::js_hide"),
    export_fn<&sharing_tab::js_set_color>(
        "sharingTabSetColor",
        "trellune_native_plugin::sharing_tab::SharingTabPlugin::js_set_color"),
    export_fn<&sharing_tab::js_set_shared_wids>(
        "sharingTabSetSharedWids",
        "trellune_native_plugin::sharing_tab::SharingTabPlugin::js_set_shared_wids"),
    export_fn<&sharing_tab::js_set_shareable_wids>(
        "sharingTabSetShareableWids",
        "trellune_native_plugin::sharing_tab::SharingTabPlugin::js_set_shareable_wids"),
    export_fn<&sharing_tab::js_set_shareable_windows_json>(
        "sharingTabSetShareableWindowsJson",
        "trellune_native_plugin::sharing_tab::SharingTabPlugin::js_set_shareable_windows_json"),
    export_fn<&sharing_tab::js_set_remote_windows>(
        "sharingTabSetRemoteWindows",
        "trellune_native_plugin::sharing_tab::SharingTabPlugin::js_set_remote_windows"),
    export_fn<&sharing_tab::js_set_remote_windows_in_draw_mode>(
        "sharingTabSetRemoteWindowsInDrawMode",
        "trellune_native_plugin::sharing_tab::SharingTabPlugin::js_set_remote_windows_in_draw_"
        "mode"),
    export_fn<&sharing_tab::js_set_remote_windows_in_remote_control_mode>(
        "sharingTabSetRemoteWindowsInRemoteControlMode",
        "trellune_native_plugin::sharing_tab::SharingTabPlugin::js_set_remote_windows_in_remote_"
        "control_mode"),
    export_fn<&sharing_tab::js_show_only_on_displays>(
        "sharingTabShowOnlyOnDisplays",
        "trellune_native_plugin::sharing_tab::SharingTabPlugin::js_show_only_on_displays"),
    export_fn<&sharing_tab::js_set_current_mouse_position>(
        "setCurrentMousePosition",
        "trellune_native_plugin::sharing_tab::SharingTabPlugin::js_set_current_mouse_position"),
    // 44-45: capturer booster (capturer_boost.cpp)
    export_fn<&capturer_boost::capturer_booster_ts>(
        "capturerBooster", "trellune_native_plugin::capturer_boost::capturer_booster_ts"),
    export_fn<&capturer_boost::cleanup_capturer_booster_map_ts>(
        "cleanupCapturerBoosterMap",
        "trellune_native_plugin::capturer_boost::cleanup_capturer_booster_map_ts"),
});

}  // namespace

// The span views a namespace-scope constexpr array that lives for the whole program, so callers
// may keep it; adding, removing or moving a row changes both the count and the order the host
// sees.
std::span<const ExportSpec> export_table() {
  return table;
}

// Returns nullptr when register_exports reports failure, and otherwise the same exports object it
// was given; the rows come from the caller's span, not from the table in this file.
napi_value init_module(napi_env env, napi_value exports, std::span<const ExportSpec> table) {
  // Written before any export is registered, so the line appears even when registration fails.
  std::fputs("initializing trellune-native-lib plugin\n", stderr);
  // The explicit flush pushes the line out at once instead of leaving it to the stream's
  // buffering.
  std::fflush(stderr);
  // Registration succeeds or fails as a whole here; on failure the caller gets nullptr and no
  // exports object.
  if (!register_exports(env, exports, table)) return nullptr;
  // The object handed back is the one the host passed in, now holding the registered functions.
  return exports;
}

}  // namespace trellune_native_plugin
