#include "osx-remote-control/event_emulator.h"

#include <cmath>
#include <system_error>
#include <thread>

#include "osx-remote-control/keyboard/emulation.h"
#include "osx-remote-control/keyboard/keycodes.h"
#include "osx-remote-control/mouse/targeted_emulation.h"
#include "osx-remote-control/posting.h"
#include "platform/event.h"
#include "platform/run_loop.h"
#include "trellune-shared/log.h"
#include "trellune-window-reader/window_list.h"

namespace osx_remote_control {
namespace {

constexpr std::string_view log_target = "osx_remote_control::event_emulator";

namespace et = platform::event_type;

platform::EventType key_event_type(const KeyboardEvent& key) {
  if (keyboard::is_flags_key(key.key)) return et::kFlagsChanged;
  return key.down ? et::kKeyDown : et::kKeyUp;
}

void post_keystroke(const TargetInfo& target, const KeyboardEvent& key) {
  keyboard::keystroke(target, key_event_type(key), key.key, key.code,
                      key.flags & keyboard::platform_flags::kModifierMask, key.composed);
}

// The owner of the window, when it is in the current list.
std::optional<int64_t> window_owner(uint32_t wid) {
  auto windows = trellune_window_reader::window_list::list_app_windows();
  if (!windows) {
    TLOG_WARN("Failed to get window list: {}", windows.error_message());
    return std::nullopt;
  }
  for (const auto& window : *windows)
    if (window.id == wid) return window.pid;
  return std::nullopt;
}

}  // namespace

void EventEmulator::run() {
  while (auto message = receiver_.recv()) {
    // Room again: a main-thread sender waiting in the main run loop gets a block to wake it.
    if (notice_ && notice_->main_thread_waiting.load())
      platform::RunLoop::main()->perform(platform::kCFRunLoopDefaultMode, [] {});
    handle_message(*message);
  }
  TLOG_DEBUG("EventEmulator exiting");
}

void EventEmulator::handle_message(const Message& message) {
  if (const auto* global = std::get_if<EmulateEvent>(&message)) {
    handle_global(global->event);
  } else {
    const auto& in_window = std::get<EmulateEventInWindow>(message);
    handle_in_window(in_window.wid, in_window.event);
  }
}

void EventEmulator::handle_global(const MacOSInputEvent& event) {
  if (const auto* key = std::get_if<KeyboardEvent>(&event)) {
    post_keystroke(GlobalTarget{}, *key);
    return;
  }
  const auto& mouse = std::get<MouseEvent>(event);
  // Presses and releases are numbered; moves and scrolls carry the number of the last one, so a
  // drag belongs to its press.
  if (std::holds_alternative<MouseDown>(mouse.kind) || std::holds_alternative<MouseUp>(mouse.kind))
    ++event_number_;
  mouse.emulate_global(event_number_);
}

void EventEmulator::handle_in_window(uint32_t wid, const MacOSInputEvent& event) {
  auto pid = window_owner(wid);
  if (!pid) {
    TLOG_INFO("found no window for wid {}", wid);
    return;
  }
  if (const auto* key = std::get_if<KeyboardEvent>(&event)) {
    post_keystroke(WindowTarget{false, 0, 0, *pid, event_number_, wid}, *key);
    return;
  }
  post_mouse_in_window(wid, *pid, std::get<MouseEvent>(event));
}

void EventEmulator::post_mouse_in_window(uint32_t wid, int64_t pid, const MouseEvent& mouse) {
  WindowTarget target{true, 0, 0, pid, 0, wid};
  // Deltas only make sense against the last point in the same window, in the coordinates both
  // were sent in.
  if (last_pointer_ && last_pointer_->wid == wid) {
    target.delta_x = saturating_i64(last_pointer_->point.x - mouse.point.x);
    target.delta_y = saturating_i64(last_pointer_->point.y - mouse.point.y);
  }
  last_pointer_ = LastPointer{mouse.point, wid};
  if (const auto* down = std::get_if<MouseDown>(&mouse.kind)) {
    // A first click brings the window forward before the press reaches it.
    if (down->clicks == 1) {
      mouse::targeted_emulation::activate(pid, wid, mouse.point);
      ++event_number_;
    }
    ++event_number_;
  }
  target.event_number = event_number_;
  mouse.emulate_targeted(target);
}

trellune_shared::Result<EventEmulatorHandle> EventEmulatorHandle::create() {
  auto [sender, receiver] = trellune_shared::bounded<Message>(kEmulatorQueueCapacity);
  auto notice = std::make_shared<QueueRoomNotice>();
  try {
    std::thread([emulator = EventEmulator(std::move(receiver), notice)]() mutable {
      emulator.run();
    }).detach();
  } catch (const std::system_error&) {
    return trellune_shared::make_error("failed to spawn thread");
  }
  return EventEmulatorHandle(std::move(sender), std::move(notice));
}

void EventEmulatorHandle::emulate_event(std::string uid, MacOSInputEvent event) const {
  send(EmulateEvent{std::move(uid), std::move(event)});
}

void EventEmulatorHandle::emulate_event_in_window(std::string uid, uint32_t wid,
                                                  MacOSInputEvent event) const {
  send(EmulateEventInWindow{std::move(uid), wid, std::move(event)});
}

void EventEmulatorHandle::send(Message message) const {
  if (!platform::is_main_thread()) {
    (void)sender_.send(std::move(message));
    return;
  }
  for (;;) {
    if (sender_.try_send(message) != trellune_shared::TrySend::Full) return;
    // Announce the wait before looking again, so a message taken after the second look is
    // sure to leave a block on the main loop.
    notice_->main_thread_waiting.store(true);
    if (sender_.try_send(message) != trellune_shared::TrySend::Full) {
      notice_->main_thread_waiting.store(false);
      return;
    }
    platform::RunLoop::main()->run_in_mode(platform::kCFRunLoopDefaultMode, 1.0, true);
    notice_->main_thread_waiting.store(false);
  }
}

}  // namespace osx_remote_control
