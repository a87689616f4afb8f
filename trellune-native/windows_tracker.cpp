#include "windows_tracker.h"

#include "system_log.h"

namespace trellune_native {

WindowsTracker& WindowsTracker::shared() {
  static auto* tracker = new WindowsTracker();
  return *tracker;
}

void WindowsTracker::startEventsMonitoring(EventsCallback callback, void* refCon) {
  system_log("Starting event monitoring");
  mouseEventsObserver.reset();
  mouseEventsObserver = std::make_unique<MouseEventsObserver>(
      [callback, refCon](platform::Point point) { callback(refCon, point); });
}

void WindowsTracker::stopEventsMonitoring() {
  system_log("Stopping event monitoring");
  mouseEventsObserver.reset();
}

void startEventsMonitoring(EventsCallback callback, void* refCon) {
  WindowsTracker::shared().startEventsMonitoring(callback, refCon);
}

void stopEventsMonitoring() {
  WindowsTracker::shared().stopEventsMonitoring();
}

}  // namespace trellune_native
