/*
 * Watches pointer moves and drags through a listen-only session tap appended at the tail, and
 * hands each hardware location to the callback. State lives in a shared_ptr that the tap callback
 * holds only weakly, so events arriving after the observer is gone do nothing. The state holds the
 * tap weakly too, since the observer owns it. Injected events only set a flag; the next hardware
 * event warps the cursor back and is itself not reported.
 */
#include "mouse_events_observer.h"

#include "event_marker.h"
#include "platform/platform.h"
#include "system_log.h"

namespace trellune_native {

namespace {

// Mouse moved and left-, right- and other-mouse dragged.
constexpr uint64_t kPointerEvents = 0x80000E0;

}  // namespace

struct MouseEventsObserver::State {
  CallbackBlock callbackBlock;
  std::weak_ptr<platform::EventTapObject> tap;  // the observer owns the tap
  bool lastEventWasHardware = true;
  platform::Point lastHardwareMouseLocation;
};

// If tap creation fails, construction ends with tap_ empty: isTapping reports false and the
// destructor does nothing.
MouseEventsObserver::MouseEventsObserver(CallbackBlock callbackBlock)
    : state_(std::make_shared<State>()) {
  state_->callbackBlock = std::move(callbackBlock);
  auto& platform = platform::current();
  std::weak_ptr<State> weak = state_;
  auto tap = platform.events().cg_event_tap_create(
      platform::TapLocation::Session, platform::TapPlacement::TailAppend,
      platform::TapOptions::ListenOnly, kPointerEvents,
      [weak](platform::EventType type, const platform::Event& event) {
        // Locking the weak state drops events arriving after the observer has been destroyed.
        if (auto state = weak.lock()) handle(*state, type, event);
      });
  if (!tap) {
    system_log("MouseEventsObserver: failed to create event tap");
    return;
  }
  tap_ = *tap;
  state_->tap = tap_;
  source_ = platform.events().cf_mach_port_create_run_loop_source(tap_);
  auto& loops = platform.run_loops();
  // The source joins the main run loop in the common modes, and the tap is enabled only after
  // that.
  loops.cf_run_loop_add_source(loops.cf_run_loop_get_main(), source_,
                               platform::kCFRunLoopCommonModes);
  platform.events().cg_event_tap_enable(tap_, true);
}

MouseEventsObserver::~MouseEventsObserver() {
  if (!tap_) return;
  auto& platform = platform::current();
  platform.run_loops().cf_run_loop_source_invalidate(source_);
  platform.events().cf_mach_port_invalidate(tap_);
}

void MouseEventsObserver::handle(State& state, platform::EventType type,
                                 const platform::Event& event) {
  auto& events = platform::current().events();
  // The system switches a tap off on timeout or user input; it is switched back on here if the tap
  // still exists.
  if (type == platform::event_type::kTapDisabledByTimeout ||
      type == platform::event_type::kTapDisabledByUserInput) {
    if (auto tap = state.tap.lock()) events.cg_event_tap_enable(tap, true);
    system_log("MouseEventsObserver restarted");
    return;
  }
  if (events.cg_event_get_integer_value_field(
          event, platform::EventField::kCGEventSourceUserData) == kEventMarker) {
    state.lastEventWasHardware = false;
    return;
  }
  // Example: hardware at (100, 100), then injected events move the pointer to (500, 500). The next
  // hardware event warps back to (100, 100) and is dropped, and the one after it is reported.
  if (!state.lastEventWasHardware) {
    // The injected events moved the pointer; the user's hand is where it was before them.
    state.lastEventWasHardware = true;
    (void)events.cg_warp_mouse_cursor_position(state.lastHardwareMouseLocation);
    return;
  }
  state.lastHardwareMouseLocation = events.cg_event_get_location(event);
  state.callbackBlock(state.lastHardwareMouseLocation);
}

}  // namespace trellune_native
