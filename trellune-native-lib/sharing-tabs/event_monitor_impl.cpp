/*
 * Runs a listen-only event tap on the calling thread and turns its callbacks into channel
 * messages. run_event_monitor starts a WindowMonitorInternal, which owns the senders through a
 * shared_ptr while the tap callback keeps only a weak_ptr, then runs the thread's run loop until
 * something stops it. handle_tap_event does the per-event work: pointer events send a
 * PointerSignal, buttons and keys send a MonitoredEvent, and a disabled tap stops the loop. Sends
 * never block: a full queue drops the event, a disconnected one stops the loop.
 */
#include "sharing-tabs/event_monitor_impl.h"

#include <unistd.h>

#include "platform/platform.h"
#include "trellune-shared/fatal.h"
#include "trellune-shared/log.h"

namespace sharing_tabs {
namespace {

constexpr std::string_view log_target = "sharing_tabs::event_monitor_impl";

// Stops the loop of the thread this runs on. The tap's source is attached to that loop, so from a
// callback this ends cf_run_loop_run in run_loop().
void stop_current_run_loop() {
  auto& loops = platform::run_loops();
  loops.cf_run_loop_stop(loops.cf_run_loop_get_current());
}

// Never blocks: the window server disables a tap whose callback is slow.
void send_event(const ParamsForEventTap& senders, MonitoredEvent event) {
  switch (senders.events.try_send(event)) {
    case trellune_shared::TrySend::Sent:
      break;
    // The event is dropped, not retried; the input itself is unaffected because the tap is
    // listen-only.
    case trellune_shared::TrySend::Full:
      TLOG_WARN("event monitor channel is full, passing through event");
      break;
    case trellune_shared::TrySend::Disconnected:
      TLOG_WARN("event monitor is stopping because the channel was disconnected");
      // Nobody is left to receive, so ending the loop lets run_event_monitor return.
      stop_current_run_loop();
      break;
  }
}

void signal_pointer(const ParamsForEventTap& senders) {
  // A full queue is normal under fast movement: the pending signals already wake the controller.
  if (senders.pointer_signals.try_send(PointerSignal{}) == trellune_shared::TrySend::Disconnected) {
    TLOG_WARN("mouse signal channel was disconnected");
  }
}

// Both press and release carry the pointer position the event reports.
MonitoredEvent button_event(const platform::Event& event, bool released) {
  auto location = platform::events().cg_event_get_location(event);
  return MonitoredEvent::mouse_button(location.x, location.y, released);
}

}  // namespace

void handle_tap_event(ParamsForEventTap* senders, platform::EventType type,
                      const platform::Event& event) {
  namespace et = platform::event_type;
  if (senders == nullptr) trellune_shared::fatal("event tap callback without its channels");
  // Every type code from kLeftMouseDown through kRightMouseDragged wakes the controller, including
  // moves and drags that send nothing else, and it does so before any MonitoredEvent for the same
  // event.
  if (type >= et::kLeftMouseDown && type <= et::kRightMouseDragged) signal_pointer(*senders);
  switch (type) {
    case et::kLeftMouseDown:
    case et::kRightMouseDown:
      send_event(*senders, button_event(event, false));
      break;
    case et::kLeftMouseUp:
    case et::kRightMouseUp:
      send_event(*senders, button_event(event, true));
      break;
    case et::kKeyDown:
    case et::kKeyUp:
      send_event(*senders, MonitoredEvent::keyboard());
      break;
    case et::kTapDisabledByTimeout:
      TLOG_WARN("event monitor is stopping because the tap was disabled");
      // The stop takes effect once this callback returns, so the TapStopped message below is still
      // sent; the controller can then start a new monitor with the senders it kept.
      stop_current_run_loop();
      send_event(*senders, MonitoredEvent::tap_stopped());
      break;
    case et::kTapDisabledByUserInput:
      TLOG_ERROR("event tap was cancelled by user event, this shouldn't happen!");
      break;
    default:  // moved, dragged, flags changed
      break;
  }
}

trellune_shared::Result<std::unique_ptr<WindowMonitorInternal>> WindowMonitorInternal::start(
    ParamsForEventTap senders) {
  // This shared_ptr, held by the monitor, is the only owner of the senders.
  auto user_data = std::make_shared<ParamsForEventTap>(std::move(senders));
  // The callback holds only a weak reference so that releasing the monitor releases the senders.
  std::weak_ptr<ParamsForEventTap> weak = user_data;
  auto tap = platform::events().cg_event_tap_create(
      platform::TapLocation::HID, platform::TapPlacement::HeadInsert,
      platform::TapOptions::ListenOnly, monitored_event_mask,
      [weak](platform::EventType type, const platform::Event& event) {
        // Locked per event; it fails once the destructor has reset senders_, and then the event is
        // ignored.
        auto senders = weak.lock();
        if (!senders) return;  // the monitor is being released
        handle_tap_event(senders.get(), type, event);
      });
  // A failed create leaves no monitor, and the senders are released with user_data.
  if (!tap) return trellune_shared::make_error("Failed to create event tap");
  return std::unique_ptr<WindowMonitorInternal>(
      new WindowMonitorInternal(std::move(user_data), std::move(*tap)));
}

void WindowMonitorInternal::enable() {
  constexpr std::string_view log_target = "sharing_tabs::event_monitor_impl::enable";
  auto& events = platform::events();
  TLOG_INFO("Enabling event tap.");
  // The second log line reports whether the tap really is enabled after the request.
  events.cg_event_tap_enable(tap_, true);
  TLOG_INFO("Event tap enabled: {}", events.cg_event_tap_is_enabled(tap_));
}

void WindowMonitorInternal::run_loop() {
  auto& loops = platform::run_loops();
  // The tap's source joins the calling thread's loop in the common modes, so callbacks run on this
  // thread; cf_run_loop_run blocks until stop_current_run_loop is called.
  auto source = platform::events().cf_mach_port_create_run_loop_source(tap_);
  loops.cf_run_loop_add_source(loops.cf_run_loop_get_current(), source,
                               platform::kCFRunLoopCommonModes);
  enable();
  loops.cf_run_loop_run();
}

WindowMonitorInternal::~WindowMonitorInternal() {
  // Senders go first, so any later callback's weak lock fails before the tap is invalidated.
  senders_.reset();
  if (tap_) platform::events().cf_mach_port_invalidate(tap_);
}

void run_event_monitor(ParamsForEventTap senders) {
  TLOG_DEBUG("event tap thread launched, kicking off run loop");
  {
    // The inner scope destroys the monitor, releasing the senders and invalidating the tap, before
    // the exit is logged.
    auto monitor = WindowMonitorInternal::start(std::move(senders));
    if (!monitor) {
      trellune_shared::fatal("unable to start event monitor: " + monitor.error_message());
    }
    (*monitor)->run_loop();
  }
  TLOG_DEBUG("event tap exiting").field("pid", static_cast<int64_t>(getpid()));
}

}  // namespace sharing_tabs
