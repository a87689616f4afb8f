// The system-wide input listener's messages and channels (the listener itself is
// event_monitor_impl.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "trellune-shared/channel.h"

namespace sharing_tabs {

// A button or key event for the controller; a small copyable value.
struct MonitoredEvent {
  enum class Kind : uint32_t {
    MouseButton = 1,  // a left or right button went down or up
    Keyboard = 2,     // a key went down or up
    TapStopped = 3,   // the window server disabled the tap and the monitor stopped itself
  };

  Kind kind = Kind::Keyboard;
  double x = 0;  // pointer location in global display points, MouseButton only
  double y = 0;
  bool released = false;  // button-up, MouseButton only

  static MonitoredEvent mouse_button(double x, double y, bool released) {
    return {Kind::MouseButton, x, y, released};
  }
  static MonitoredEvent keyboard() { return {Kind::Keyboard, 0, 0, false}; }
  static MonitoredEvent tap_stopped() { return {Kind::TapStopped, 0, 0, false}; }

  bool operator==(const MonitoredEvent&) const = default;
};

std::string debug_string(const MonitoredEvent& event);

// Pushed on every pointer movement or button event to wake the controller.
struct PointerSignal {
  bool operator==(const PointerSignal&) const = default;
};

inline constexpr size_t event_queue_capacity = 32;
inline constexpr size_t pointer_signal_capacity = 4;

// The monitor's sending ends; the controller keeps copies to start a new monitor later.
struct ParamsForEventTap {
  trellune_shared::Sender<MonitoredEvent> events;
  trellune_shared::Sender<PointerSignal> pointer_signals;
};

}  // namespace sharing_tabs
