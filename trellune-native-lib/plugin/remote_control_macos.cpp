#include "plugin/remote_control_macos.h"

#include <fmt/format.h>

#include <cmath>

#include "osx-remote-control/keyboard/keycodes.h"
#include "plugin/convert.h"
#include "plugin/main_queue.h"
#include "trellune-shared/log.h"

namespace trellune_native_plugin::remote_control_macos {
namespace {

constexpr std::string_view log_target = "trellune_native_plugin::remote_control_macos";

namespace rc = osx_remote_control;
using geometry::Point;

// A host number as the host prints it: whole values without a fraction, "NaN", "inf".
std::string host_number(double value) {
  if (std::isnan(value)) return "NaN";
  return fmt::format("{}", value);
}

rc::MacOSInputEvent mouse(Point point, rc::MouseEventKind kind) {
  return rc::MouseEvent{point, kind};
}

rc::MouseEventKind press(bool down, uint32_t clicks, rc::MouseButton button) {
  if (down) return rc::MouseDown{clicks, button};
  return rc::MouseUp{clicks, button};
}

rc::KeyboardEvent keyboard(double flags, std::string key, std::string code, bool down,
                           bool composed) {
  return rc::KeyboardEvent{std::move(key), std::move(code),
                           rc::keyboard::TrelluneEventFlags::from_host(flags).to_event_flags(),
                           down, composed};
}

// sendMouseDownToWid and sendMouseUpToWid: (uid, wid, x, y, clicks, button).
Napi::Value send_press_to_wid(CallContext& cx, bool down) {
  auto plugin = cx.this_ref<RemoteControlPlugin>();
  std::string uid = cx.string(0);
  const uint32_t wid = convert::to_u32(cx.number(1));
  const double x = cx.number(2);
  const double y = cx.number(3);
  const uint32_t clicks = convert::to_u32(cx.number(4));
  const double button = cx.number(5);
  if (down) {
    TLOG_INFO("send_mouse_down_to_wid uid={:?} wid={} x={} y={} btn={}", uid, wid, host_number(x),
              host_number(y), host_number(button));
  } else {
    TLOG_DEBUG("send_mouse_up_to_wid uid={:?} wid={} x={} y={} btn={}", uid, wid, host_number(x),
               host_number(y), host_number(button));
  }
  plugin->emulator().emulate_event_in_window(
      std::move(uid), wid,
      mouse(Point::local(x, y), press(down, clicks, button_from_host(button))));
  return cx.undefined();
}

}  // namespace

rc::MouseButton button_from_host(double which) {
  const int32_t n = convert::to_i32(which);
  if (n == 2) return rc::MouseButton::middle();
  if (n == 3) return rc::MouseButton::right();
  if (n >= 4) return rc::MouseButton::other(static_cast<uint32_t>(n));
  return rc::MouseButton::left();
}

RemoteControlPlugin::~RemoteControlPlugin() {
  TLOG_INFO("RemoteControlPlugin stopped");
}

Napi::Value RemoteControlPlugin::js_new(CallContext& cx) {
  select_platform();  // the emulator thread posts through it
  serve_main_queue(cx.env());
  auto emulator = rc::EventEmulatorHandle::create();
  if (!emulator) panic(emulator.error_message());
  auto boxed = box_object(cx.env(), std::make_unique<RemoteControlPlugin>(std::move(*emulator)));
  TLOG_INFO("RemoteControlPlugin started");
  return boxed;
}

Napi::Value RemoteControlPlugin::js_stop(CallContext& cx) {
  auto plugin = cx.this_mut<RemoteControlPlugin>();
  TLOG_INFO("RemoteControlPlugin stopped");
  return cx.undefined();
}

Napi::Value RemoteControlPlugin::js_track_window(CallContext& cx) {
  TLOG_WARN("not yet implemented");
  return cx.undefined();
}

Napi::Value RemoteControlPlugin::js_untrack_window(CallContext& cx) {
  TLOG_WARN("not yet implemented");
  return cx.undefined();
}

Napi::Value RemoteControlPlugin::js_untrack_all_windows(CallContext& cx) {
  TLOG_WARN("not yet implemented");
  return cx.undefined();
}

Napi::Value RemoteControlPlugin::js_send_mouse_move(CallContext& cx) {
  auto plugin = cx.this_ref<RemoteControlPlugin>();
  std::string uid = cx.string(0);
  const bool flag = cx.boolean(1);
  const double x = cx.number(2);
  const double y = cx.number(3);
  const double z = cx.number(4);
  TLOG_DEBUG("send_mouse_move {:?} {} {} {} {}", uid, flag, host_number(x), host_number(y),
             host_number(z));
  plugin->emulator().emulate_event(std::move(uid),
                                   mouse(Point::screen(x, y), rc::MouseMove{std::nullopt}));
  return cx.undefined();
}

Napi::Value RemoteControlPlugin::js_send_mouse_up_or_down(CallContext& cx) {
  auto plugin = cx.this_ref<RemoteControlPlugin>();
  std::string uid = cx.string(0);
  const bool is_down = cx.boolean(1);
  const double x = cx.number(2);
  const double y = cx.number(3);
  const double button = cx.number(4);
  const double clicks = cx.number(5);
  TLOG_DEBUG("send_mouse_up_or_down {:?} {} {} {} {} {}", uid, is_down, host_number(x),
             host_number(y), host_number(button), host_number(clicks));
  plugin->emulator().emulate_event(
      std::move(uid), mouse(Point::screen(x, y),
                            press(is_down, convert::to_u32(clicks), button_from_host(button))));
  return cx.undefined();
}

Napi::Value RemoteControlPlugin::js_send_mouse_wheel(CallContext& cx) {
  auto plugin = cx.this_ref<RemoteControlPlugin>();
  std::string uid = cx.string(0);
  const double x = cx.number(1);
  const double y = cx.number(2);
  const double delta_x = cx.number(3);
  const double delta_y = cx.number(4);
  TLOG_DEBUG("send_mouse_wheel {:?} {} {} {} {}", uid, host_number(x), host_number(y),
             host_number(delta_x), host_number(delta_y));
  plugin->emulator().emulate_event(
      std::move(uid), mouse(Point::screen(x, y), rc::MouseScroll{delta_y, delta_x, 0, 0}));
  return cx.undefined();
}

Napi::Value RemoteControlPlugin::js_send_mouse_down_to_wid(CallContext& cx) {
  return send_press_to_wid(cx, true);
}

Napi::Value RemoteControlPlugin::js_send_mouse_up_to_wid(CallContext& cx) {
  return send_press_to_wid(cx, false);
}

Napi::Value RemoteControlPlugin::js_send_mouse_move_to_wid(CallContext& cx) {
  auto plugin = cx.this_ref<RemoteControlPlugin>();
  std::string uid = cx.string(0);
  const uint32_t wid = convert::to_u32(cx.number(1));
  const double x = cx.number(2);
  const double y = cx.number(3);
  TLOG_DEBUG("send_mouse_move_to_wid uid={:?} wid={} x={} y={}", uid, wid, host_number(x),
             host_number(y));
  plugin->emulator().emulate_event_in_window(
      std::move(uid), wid, mouse(Point::local(x, y), rc::MouseMove{std::nullopt}));
  return cx.undefined();
}

Napi::Value RemoteControlPlugin::js_send_mouse_wheel_to_wid(CallContext& cx) {
  auto plugin = cx.this_ref<RemoteControlPlugin>();
  std::string uid = cx.string(0);
  const uint32_t wid = convert::to_u32(cx.number(1));
  const double x = cx.number(2);
  const double y = cx.number(3);
  const double delta_x = cx.number(4);
  const double delta_y = cx.number(5);
  TLOG_DEBUG("send_mouse_wheel_to_wid uid={:?} wid={} x={} y={} delta_x={} delta_y={}", uid, wid,
             host_number(x), host_number(y), host_number(delta_x), host_number(delta_y));
  plugin->emulator().emulate_event_in_window(
      std::move(uid), wid, mouse(Point::local(x, y), rc::MouseScroll{delta_y, delta_x, 0, 0}));
  return cx.undefined();
}

Napi::Value RemoteControlPlugin::js_send_keystroke_global(CallContext& cx) {
  auto plugin = cx.this_ref<RemoteControlPlugin>();
  std::string uid = cx.string(0);
  const double flags = cx.number(1);
  std::string key = cx.string(2);
  std::string code = cx.string(3);
  const bool down = cx.boolean(4);
  const bool composed = cx.boolean(5);
  TLOG_DEBUG("send_keystroke_global: uid={:?} flags={} key={:?} code={:?} down={} composed={}", uid,
             host_number(flags), key, code, down, composed);
  plugin->emulator().emulate_event(
      std::move(uid), keyboard(flags, std::move(key), std::move(code), down, composed));
  return cx.undefined();
}

Napi::Value RemoteControlPlugin::js_send_keystroke_to_wid(CallContext& cx) {
  auto plugin = cx.this_ref<RemoteControlPlugin>();
  std::string uid = cx.string(0);
  const uint32_t wid = convert::to_u32(cx.number(1));
  const double flags = cx.number(2);
  std::string key = cx.string(3);
  std::string code = cx.string(4);
  const bool down = cx.boolean(5);
  const bool composed = cx.boolean(6);
  TLOG_DEBUG(
      "send_keystroke_to_wid: uid={:?} wid={} flags={} key={:?} code={:?} down={} composed={}", uid,
      wid, host_number(flags), key, code, down, composed);
  plugin->emulator().emulate_event_in_window(
      std::move(uid), wid, keyboard(flags, std::move(key), std::move(code), down, composed));
  return cx.undefined();
}

Napi::Value RemoteControlPlugin::js_set_preferred_pointer_device(CallContext& cx) {
  TLOG_WARN("set_preferred_pointer_device not implemented on macos");
  return cx.undefined();
}

Napi::Value RemoteControlPlugin::js_fetch_mouse_events(CallContext&) {
  panic("not implemented");
}

Napi::Value sharing_started(CallContext& cx) {
  return cx.undefined();
}

Napi::Value sharing_stopped(CallContext& cx) {
  return cx.undefined();
}

}  // namespace trellune_native_plugin::remote_control_macos
