// The system-wide input listener: a listen-only event tap on its own thread that turns button
// and key events into MonitoredEvents and pokes the controller on every pointer movement. It
// never alters or swallows input.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/events.h"
#include "sharing-tabs/event_monitor.h"
#include "trellune-shared/result.h"

namespace sharing_tabs {

// Mouse-down/up (left, right), moved, dragged (left, right), key down/up, flags changed.
inline constexpr uint64_t monitored_event_mask = 0x1CFE;

class EventMonitor {
 public:
  virtual ~EventMonitor() = default;
  // Runs the calling thread's run loop with the tap until the loop is stopped.
  virtual void run_loop() = 0;
};

class WindowMonitorInternal : public EventMonitor {
 public:
  // "Failed to create event tap" when the window server gives no tap (typically: no
  // input-monitoring permission).
  static trellune_shared::Result<std::unique_ptr<WindowMonitorInternal>> start(
      ParamsForEventTap senders);

  void run_loop() override;
  ~WindowMonitorInternal() override;

  WindowMonitorInternal(const WindowMonitorInternal&) = delete;
  WindowMonitorInternal& operator=(const WindowMonitorInternal&) = delete;

 private:
  WindowMonitorInternal(std::shared_ptr<ParamsForEventTap> senders, platform::EventTap tap)
      : senders_(std::move(senders)), tap_(std::move(tap)) {}
  void enable();

  std::shared_ptr<ParamsForEventTap> senders_;  // the tap callback's user data
  platform::EventTap tap_;
};

// The tap callback's work for one event.
void handle_tap_event(ParamsForEventTap* senders, platform::EventType type,
                      const platform::Event& event);

// The body of "event-tap-thread": starts a monitor with the senders and runs it until it stops.
// A monitor that cannot start ends the process with "unable to start event monitor".
void run_event_monitor(ParamsForEventTap senders);

}  // namespace sharing_tabs
