// Accessibility notifications on X. Programs tell nothing themselves, so they are read off the
// window table: after every batch of X events that changed it, each observed application's
// windows and focused window (the active window when it is the application's, else its front
// window, as AXFocusedWindow answers) are compared with what they were, and the differences are
// delivered as AXFocusedWindowChanged and AXMainWindowChanged (the same window on X),
// AXWindowCreated and AXUIElementDestroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/x11/session.h"

namespace platform::x11 {

// What an observed application looks like to its observers.
struct ObservedApplication {
  WindowId focused = 0;
  std::vector<WindowId> windows;  // ascending
  friend bool operator==(const ObservedApplication&, const ObservedApplication&) = default;
};
ObservedApplication observed_application(const TableSnapshot& snapshot, Pid pid);

struct AxNotice {
  AxElement element;
  std::string_view name;
  friend bool operator==(const AxNotice&, const AxNotice&) = default;
};
// The notifications that take `pid` from `before` to `after`: windows created, windows gone,
// then the focused window when it changed to a window.
std::vector<AxNotice> notices_between(Pid pid, const ObservedApplication& before,
                                      const ObservedApplication& after);

bool is_supported_notification(std::string_view name);

class AxObservers {
 public:
  explicit AxObservers(Session& session);
  ~AxObservers();
  AxObservers(const AxObservers&) = delete;
  AxObservers& operator=(const AxObservers&) = delete;

  AxObserver create(Pid pid, AxObserverCallback callback);
  // `element` is known to be the observer's process's; registering on the application element
  // hears the notification of every element of the application.
  AxError add(const AxObserver& observer, const AxElement& element, std::string_view name);
  AxError remove(const AxObserver& observer, const AxElement& element, std::string_view name);

 private:
  struct Registry;
  Session& s_;
  std::shared_ptr<Registry> registry_;
  EventThread::Subscription idle_;
};

}  // namespace platform::x11
