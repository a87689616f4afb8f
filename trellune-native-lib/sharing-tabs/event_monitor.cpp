/*
 * Renders a MonitoredEvent as log text; only MouseButton shows its coordinates and release flag.
 */
#include "sharing-tabs/event_monitor.h"

#include <fmt/format.h>

namespace sharing_tabs {

std::string debug_string(const MonitoredEvent& event) {
  switch (event.kind) {
    case MonitoredEvent::Kind::MouseButton:
      return fmt::format("MouseButton {{ x: {}, y: {}, released: {} }}", event.x, event.y,
                         event.released);
    case MonitoredEvent::Kind::Keyboard:
      return "Keyboard";
    case MonitoredEvent::Kind::TapStopped:
      return "TapStopped";
  }
  // Reached only if kind holds a value outside the three enumerators.
  return "Unknown";
}

}  // namespace sharing_tabs
