// The addon's shared tracker of other applications' windows. So far it holds the observer of
// the local user's pointer.
#pragma once

#include <memory>

#include "mouse_events_observer.h"

namespace trellune_native {

using EventsCallback = void (*)(void* refCon, platform::Point point);

class WindowsTracker {
 public:
  // Created on first use, never destroyed.
  static WindowsTracker& shared();

  // Starting again replaces the observer.
  void startEventsMonitoring(EventsCallback callback, void* refCon);
  void stopEventsMonitoring();

 private:
  WindowsTracker() = default;
  std::unique_ptr<MouseEventsObserver> mouseEventsObserver;
};

void startEventsMonitoring(EventsCallback callback, void* refCon);
void stopEventsMonitoring();

}  // namespace trellune_native
