// trellune-native.node: the window-tracking addon's entry and its export table. Each row names
// the export, how many arguments it needs and their kinds in order; the checks run from the row
// (arguments.h) and the body below sees only checked values.
#include <napi.h>

#include <cmath>
#include <cstdio>
#include <iterator>

#include "arguments.h"
#include "async_ops.h"
#include "global_events.h"
#include "global_injection.h"
#include "mouse_path.h"
#include "permissions.h"
#include "platform/platform.h"
#include "run_loop_tick.h"
#include "segfault_handler.h"
#include "share_box.h"
#include "spaces.h"
#include "system_status.h"
#include "window_monitor.h"
#include "window_ops.h"
#include "windows_tracker.h"

namespace trellune_native {

namespace {

// Argument specs shared by several rows; each pairs the kind the checks enforce with the name they
// give that argument. Rows that need a one-off argument, such as deltaX or spaceId, spell it
// inline.
constexpr ArgSpec kUid{ArgKind::String, "uid"};
constexpr ArgSpec kWid{ArgKind::Wid, "wid"};
constexpr ArgSpec kX{ArgKind::Int32, "x"};
constexpr ArgSpec kY{ArgKind::Int32, "y"};
// Global pointer coordinates are checked as Double, while window-relative x and y (kX, kY) are
// Int32, so the two sets stay separate even though the names match.
constexpr ArgSpec kGlobalX{ArgKind::Double, "x"};
constexpr ArgSpec kGlobalY{ArgKind::Double, "y"};
constexpr ArgSpec kClicks{ArgKind::Int32, "clicks"};
constexpr ArgSpec kButton{ArgKind::Int32, "button"};
constexpr ArgSpec kIsButtonPressed{ArgKind::Boolean, "isButtonPressed"};
constexpr ArgSpec kDisplay{ArgKind::Display, "display"};
constexpr ArgSpec kFlags{ArgKind::Int32, "flags"};
constexpr ArgSpec kKey{ArgKind::String, "key"};
constexpr ArgSpec kCode{ArgKind::String, "code"};
constexpr ArgSpec kKeyDown{ArgKind::Boolean, "keyDown"};
constexpr ArgSpec kIsComposed{ArgKind::Boolean, "isComposed"};
constexpr ArgSpec kText{ArgKind::String, "text"};
constexpr ArgSpec kCut{ArgKind::Boolean, "cut"};
constexpr ArgSpec kDisplayId{ArgKind::Uint32, "displayId"};
constexpr ArgSpec kWindowNumber{ArgKind::Uint32, "wid"};  // a plain number: 0 is looked up too
constexpr ArgSpec kBoxX{ArgKind::ToDouble, "x"};
constexpr ArgSpec kBoxY{ArgKind::ToDouble, "y"};
constexpr ArgSpec kBoxWidth{ArgKind::ToDouble, "width"};
constexpr ArgSpec kBoxHeight{ArgKind::ToDouble, "height"};

// Indexes follow the row's spec order: uid, wid, x, y. The wid is read through u32.
Napi::Value bring_window_to_top(Napi::Env env, const Args& args) {
  BringWindowToFront(args.str(0), args.u32(1), args.i32(2), args.i32(3));
  return env.Undefined();
}

Napi::Value set_debug_tracing(Napi::Env env, const Args& args) {
  setDebugTracing(args.str(0), args.boolean(1));
  return env.Undefined();
}

Napi::Value minimize_window_with_wid(Napi::Env env, const Args& args) {
  minimizeWindow(args.u32(0));
  return env.Undefined();
}

// The row declares index 5 as Unread, so arguments 0 to 4 and then 6 (spaceId) are passed on.
// Seven arguments are still required by the row.
Napi::Value move_window_with_wid(Napi::Env env, const Args& args) {
  moveWindowAccessibilityAPI(args.u32(0), args.i32(1), args.i32(2), args.i32(3), args.i32(4),
                             args.i32(6));
  return env.Undefined();
}

Napi::Value remote_control_allowed(Napi::Env env, const Args&) {
  // Both permission queries take no arguments and hand the platform check's result to JS as a
  // boolean.
  return Napi::Boolean::New(env, remoteControlAllowed());
}

Napi::Value recording_allowed(Napi::Env env, const Args&) {
  return Napi::Boolean::New(env, screenRecordingAllowed());
}

// Adapter for exports that take no arguments and return nothing. The function is a template
// argument, so each such row gets its own instantiation without a hand-written wrapper, and its
// empty spec list means Args is never read.
template <void (*action)()>
Napi::Value run(Napi::Env env, const Args&) {
  action();
  return env.Undefined();
}

Napi::Value monitor_mouse_events(Napi::Env env, const Args&) {
  std::fputs("monitorMouseEvents: Calling startEventsMonitoring\n", stderr);
  // Starts monitoring with eventsCallback and a null context. The gathered points are read back by
  // fetchMouseEvents, and stopMonitoringMouseEvents ends the monitoring.
  startEventsMonitoring(eventsCallback, nullptr);
  return env.Undefined();
}

Napi::Value fetch_mouse_events(Napi::Env env, const Args&) {
  auto path = takeMousePath();
  // Each point becomes a new {x, y} object; with no points the result is an empty array.
  auto array = Napi::Array::New(env, path.size());
  for (uint32_t i = 0; i < path.size(); ++i) {
    auto point = Napi::Object::New(env);
    point.Set("x", Napi::Number::New(env, path[i].x));
    point.Set("y", Napi::Number::New(env, path[i].y));
    array.Set(i, point);
  }
  return array;
}

Napi::Value stop_monitoring_mouse_events(Napi::Env env, const Args&) {
  stopEventsMonitoring();
  std::fputs("stopMonitoringMouseEvents\n", stderr);
  return env.Undefined();
}

Napi::Value get_space_id_for_display(Napi::Env env, const Args& args) {
  auto space = getSpaceForDisplay(args.u32(0));
  // An empty optional surfaces in JS as a thrown Error rather than a sentinel value.
  if (!space) throw Napi::Error::New(env, "Unable to obtain space id");
  return Napi::Number::New(env, static_cast<double>(*space));
}

Napi::Value get_space_id_for_window(Napi::Env env, const Args& args) {
  // There is no failure check here: whatever spaceIdForWindowId returns, including the -1 that
  // window_monitor.cpp treats as no space, goes to JS as a number.
  return Napi::Number::New(env, static_cast<double>(spaceIdForWindowId(args.u32(0))));
}

Napi::Value is_on_visible_space(Napi::Env env, const Args& args) {
  return Napi::Boolean::New(env, winIsOnVisibleSpace(args.u32(0)));
}

// Whole points, truncated (never -0).
Napi::Number whole(Napi::Env env, double value) {
  // Non-finite input becomes 0. Example: 12.9 gives 12 and -3.7 gives -3, while -0.4 truncates to
  // -0, which compares equal to 0 and is returned as +0.
  double truncated = std::isfinite(value) ? std::trunc(value) : 0;
  return Napi::Number::New(env, truncated == 0 ? 0 : truncated);
}

// Every field passes through whole(), so JS always sees integer coordinates and sizes.
Napi::Object rect_object(Napi::Env env, const platform::Rect& rect) {
  auto object = Napi::Object::New(env);
  object.Set("x", whole(env, rect.x()));
  object.Set("y", whole(env, rect.y()));
  object.Set("width", whole(env, rect.width()));
  object.Set("height", whole(env, rect.height()));
  return object;
}

Napi::Value get_screen_bounds_for_display_id(Napi::Env env, const Args& args) {
  auto frames = getScreenFrameForDisplay(args.u32(0));
  // A display id with no frames throws. Otherwise both the full screen rect and the visible rect
  // are returned.
  if (!frames) throw Napi::Error::New(env, "Unable to locate matching display ID.");
  auto object = Napi::Object::New(env);
  object.Set("screenRect", rect_object(env, frames->screen));
  object.Set("visibleRect", rect_object(env, frames->visible));
  return object;
}

Napi::Value get_cpu_throttling_stats(Napi::Env env, const Args&) {
  auto status = loadCpuStatus(platform::current().system());
  // A failed load throws. The two percentages are set only when non-negative, and
  // thermalWarningLevel only when the status flags it, so callers must treat those keys as
  // optional. The three levels under osSpecificDetails are always set.
  if (!status) throw Napi::Error::New(env, "Unable to load CPU Throttling Stats.");
  auto result = Napi::Object::New(env);
  if (status->schedulerLimit >= 0)
    result.Set("maxPercent", Napi::Number::New(env, status->schedulerLimit));
  if (status->speedLimit >= 0) result.Set("curPercent", Napi::Number::New(env, status->speedLimit));
  auto details = Napi::Object::New(env);
  details.Set("batteryLevel", Napi::Number::New(env, status->batteryLevel));
  details.Set("userLevel", Napi::Number::New(env, status->userLevel));
  details.Set("thermalLevel", Napi::Number::New(env, status->thermalLevel));
  if (status->hasThermalWarningLevel)
    details.Set("thermalWarningLevel", Napi::Number::New(env, status->thermalWarningLevel));
  result.Set("osSpecificDetails", details);
  return result;
}

Napi::Value reset_window_data(Napi::Env env, const Args&) {
  // Only raises the monitor's reset request; the stored data is cleared by the next poll, under
  // the monitor's lock.
  WindowMonitor::shared().reset();
  return env.Undefined();
}

Napi::Value get_window_visible_data(Napi::Env env, const Args& args) {
  // The first argument passes through as an unchecked Value, and the row accepts zero arguments.
  // queueWindowDataPoll gets it together with the shared monitor, and this export returns
  // undefined at once.
  queueWindowDataPoll(env, args.value(0), WindowMonitor::shared());
  return env.Undefined();
}

Napi::Value update_full_display_blacklisted_apps(Napi::Env env, const Args& args) {
  updateFullDisplayBlacklistedApps(args.strings(0));
  return env.Undefined();
}

Napi::Value send_mouse_up_or_down(Napi::Env env, const Args& args) {
  // Global mouse events take double coordinates at indexes 2 and 3, then button and click count,
  // with the display spec last at index 6.
  sendMouseUpOrDown(args.str(0), args.boolean(1), args.f64(2), args.f64(3), args.i32(4),
                    args.i32(5), args.display(6));
  return env.Undefined();
}

Napi::Value send_mouse_move(Napi::Env env, const Args& args) {
  sendMouseMove(args.str(0), args.boolean(1), args.f64(2), args.f64(3), args.i32(4),
                args.display(5));
  return env.Undefined();
}

Napi::Value send_mouse_wheel(Napi::Env env, const Args& args) {
  sendMouseWheel(args.str(0), args.f64(1), args.f64(2), args.f64(3), args.f64(4), args.display(5));
  return env.Undefined();
}

Napi::Value send_keystroke_global(Napi::Env env, const Args& args) {
  // Arguments follow the row's order: uid, flags, key, code, keyDown, isComposed. This row
  // requires exactly six.
  sendKeystrokeGlobal(args.str(0), args.i32(1), args.str(2), args.str(3), args.boolean(4),
                      args.boolean(5));
  return env.Undefined();
}

Napi::Value send_mouse_down_to_wid(Napi::Env env, const Args& args) {
  // The ToWid handlers target a window by its u32 wid with Int32 window coordinates. Down and up
  // pass clicks and button after x and y, and wheel passes its two deltas there.
  sendMouseDownToWid(args.str(0), args.u32(1), args.i32(2), args.i32(3), args.i32(4), args.i32(5));
  return env.Undefined();
}

Napi::Value send_mouse_move_to_wid(Napi::Env env, const Args& args) {
  sendMouseMoveToWid(args.str(0), args.u32(1), args.i32(2), args.i32(3));
  return env.Undefined();
}

Napi::Value send_mouse_up_to_wid(Napi::Env env, const Args& args) {
  sendMouseUpToWid(args.str(0), args.u32(1), args.i32(2), args.i32(3), args.i32(4), args.i32(5));
  return env.Undefined();
}

Napi::Value send_mouse_wheel_to_wid(Napi::Env env, const Args& args) {
  sendMouseWheelToWid(args.str(0), args.u32(1), args.i32(2), args.i32(3), args.i32(4), args.i32(5));
  return env.Undefined();
}

Napi::Value send_keystroke_to_wid(Napi::Env env, const Args& args) {
  sendKeystrokeToWid(args.str(0), args.u32(1), args.i32(2), args.str(3), args.str(4),
                     args.boolean(5), args.boolean(6));
  return env.Undefined();
}

Napi::Value paste_text_to_wid(Napi::Env env, const Args& args) {
  pasteTextToWidExport(args.str(0), args.u32(1), args.str(2));
  return env.Undefined();
}

Napi::Value paste_text_into_active_window(Napi::Env env, const Args& args) {
  // Only the text at index 1 is read, and the uid checked at index 0 is not passed on. The text
  // goes to the shared global key emulator rather than a chosen wid.
  GlobalKeyEventEmulator::shared().pasteText(args.str(1));
  return env.Undefined();
}

Napi::Value copy_to_clipboard(Napi::Env env, const Args& args) {
  copyToClipboardExport(args.str(0), args.u32(1), args.boolean(2));
  return env.Undefined();
}

Napi::Value copy_to_clipboard_from_active_window(Napi::Env env, const Args& args) {
  // As with pasting into the active window, the uid is checked but not passed on, and cut is read
  // from index 1.
  GlobalKeyEventEmulator::shared().copyTextOfActiveWindowToClipboardAndCut(args.boolean(1));
  return env.Undefined();
}

Napi::Value leave_trellune(Napi::Env env, const Args&) {
  return env.Undefined();
}

Napi::Value create_share_box(Napi::Env env, const Args& args) {
  auto index = createShareBox(args.f64(0), args.f64(1), args.f64(2), args.f64(3));
  // createShareBox returns either an index or an error. The error's message becomes a thrown JS
  // Error, and the index reaches JS as a number.
  if (!index) throw Napi::Error::New(env, index.error_message());
  return Napi::Number::New(env, *index);
}

Napi::Value close_share_box(Napi::Env env, const Args&) {
  closeShareBox();
  // Both share-box mutators return null, unlike the other void exports, which return undefined.
  return env.Null();
}

Napi::Value update_share_box_bounds(Napi::Env env, const Args& args) {
  // Index 0 comes from the ToInt32 spec and is read as int32, followed by the four box values as
  // doubles.
  updateShareBoxBounds(args.i32(0), args.f64(1), args.f64(2), args.f64(3), args.f64(4));
  return env.Null();
}

// One row per export: the JS name, the argument-count rule (at_least, exactly or
// counted_by_export), the specs in argument order, and the handler. Handlers read arguments by
// position, so their indexes must match the spec order in their row.
const ExportDef kExports[] = {
    {"bringWindowToTop", at_least(4), {kUid, kWid, kX, kY}, bring_window_to_top},
    {"minimizeWindowWithWid", at_least(1), {kWid}, minimize_window_with_wid},
    {"moveWindowWithWid",
     at_least(7),
     {kWid,
      kX,
      kY,
      {ArgKind::Int32, "w"},
      {ArgKind::Int32, "h"},
      {ArgKind::Unread, ""},
      {ArgKind::Int32, "spaceId"}},
     move_window_with_wid},
    {"remoteControlAllowed", at_least(0), {}, remote_control_allowed},
    {"recordingAllowed", at_least(0), {}, recording_allowed},
    {"openAccessibilityPrivacySettings", at_least(0), {}, run<openAccessibilityPrivacySettings>},
    {"openAudioPrivacySettings", at_least(0), {}, run<openAudioPrivacySettings>},
    {"requestRemoteControlAccess", at_least(0), {}, run<requestRemoteControlAccess>},
    {"requestAudioRecordingAccess", at_least(0), {}, run<requestAudioRecordingAccess>},
    {"requestScreenRecordingAccess", at_least(0), {}, run<openScreenRecordingPrivacySettings>},
    {"updateFullDisplayBlacklistedApps",
     at_least(1),
     {{ArgKind::StringList, "blacklist"}},
     update_full_display_blacklisted_apps},
    {"sendMouseUpOrDown",
     at_least(6),
     {kUid, kIsButtonPressed, kGlobalX, kGlobalY, kButton, kClicks, kDisplay},
     send_mouse_up_or_down},
    {"sendMouseMove",
     at_least(5),
     {kUid, kIsButtonPressed, kGlobalX, kGlobalY, kButton, kDisplay},
     send_mouse_move},
    {"sendMouseWheel",
     at_least(5),
     {kUid, kGlobalX, kGlobalY, {ArgKind::Double, "deltaX"}, {ArgKind::Double, "deltaY"}, kDisplay},
     send_mouse_wheel},
    {"sendKeystrokeGlobal",
     exactly(6),
     {kUid, kFlags, kKey, kCode, kKeyDown, kIsComposed},
     send_keystroke_global},
    {"sendMouseDownToWid",
     at_least(6),
     {kUid, kWid, kX, kY, kClicks, kButton},
     send_mouse_down_to_wid},
    {"sendMouseMoveToWid", at_least(4), {kUid, kWid, kX, kY}, send_mouse_move_to_wid},
    {"sendMouseUpToWid", at_least(6), {kUid, kWid, kX, kY, kClicks, kButton}, send_mouse_up_to_wid},
    {"sendMouseWheelToWid",
     at_least(6),
     {kUid, kWid, kX, kY, {ArgKind::Int32, "deltaX"}, {ArgKind::Int32, "deltaY"}},
     send_mouse_wheel_to_wid},
    {"sendKeystrokeToWid",
     at_least(6),
     {kUid, kWid, kFlags, kKey, kCode, kKeyDown, kIsComposed},
     send_keystroke_to_wid},
    {"resetWindowData", at_least(0), {}, reset_window_data},
    {"getWindowVisibleData", at_least(0), {{ArgKind::Value, "callback"}}, get_window_visible_data},
    {"setDebugTracing",
     at_least(2),
     {{ArgKind::String, "name"}, {ArgKind::Boolean, "enable"}},
     set_debug_tracing},
    {"monitorMouseEvents", at_least(0), {}, monitor_mouse_events},
    {"fetchMouseEvents", at_least(0), {}, fetch_mouse_events},
    {"stopMonitoringMouseEvents", at_least(0), {}, stop_monitoring_mouse_events},
    {"runLoopTick", at_least(0), {}, run<runLoopTick>},
    {"pasteTextToWid", at_least(3), {kUid, kWid, kText}, paste_text_to_wid},
    {"pasteTextIntoActiveWindow", at_least(2), {kUid, kText}, paste_text_into_active_window},
    {"copyToClipboard", at_least(3), {kUid, kWid, kCut}, copy_to_clipboard},
    {"copyToClipboardFromActiveWindow",
     at_least(1),
     {kUid, kCut},
     copy_to_clipboard_from_active_window},
    {"getSpaceIdForDisplay", exactly(1), {kDisplayId}, get_space_id_for_display},
    {"getSpaceIdForWindow", exactly(1), {kWindowNumber}, get_space_id_for_window},
    {"isOnVisibleSpace", exactly(1), {kWindowNumber}, is_on_visible_space},
    {"getScreenBoundsForDisplayId", at_least(1), {kDisplayId}, get_screen_bounds_for_display_id},
    {"getCpuThrottlingStats", at_least(0), {}, get_cpu_throttling_stats},
    {"leaveTrellune", at_least(0), {}, leave_trellune},
    {"createShareBox",
     counted_by_export(4),
     {kBoxX, kBoxY, kBoxWidth, kBoxHeight},
     create_share_box},
    {"closeShareBox", at_least(0), {}, close_share_box},
    {"updateShareBoxBounds",
     counted_by_export(5),
     {{ArgKind::ToInt32, "index"}, kBoxX, kBoxY, kBoxWidth, kBoxHeight},
     update_share_box_bounds},
    {"registerSegfaultHandler", at_least(0), {}, run<registerSegfaultHandler>},
};
// Guards the row count: adding or removing an export without updating this number fails the build.
static_assert(std::size(kExports) == 41);

}  // namespace

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  // The shared monitor is built at module load, before any export is registered, so its first
  // construction never happens inside a poll.
  WindowMonitor::shared();
  register_exports(env, exports, kExports);
  return exports;
}

}  // namespace trellune_native

namespace {

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  // Forwards to the namespaced Init, so NODE_API_MODULE is given a function local to this file.
  return trellune_native::Init(env, exports);
}

}  // namespace

NODE_API_MODULE(trellune_native, Init)
