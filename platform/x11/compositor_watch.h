// Whether a compositing manager runs on the screen: one owns the selection _NET_WM_CM_S<screen>
// while it runs. Kept current through XFixes selection events, so that the backend's own
// windows switch between showing their alpha and showing only their covered pixels.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <functional>

#include "platform/x11/event_thread.h"

namespace platform::x11 {

class CompositorWatch {
 public:
  // `changed` runs on the connection thread with the new answer.
  CompositorWatch(EventThread& events, std::function<void(bool)> changed);
  bool running() const { return running_; }

 private:
  xcb_atom_t selection_ = XCB_NONE;
  std::atomic<bool> running_{false};
  std::function<void(bool)> changed_;
  EventThread::Subscription subscription_;
};

}  // namespace platform::x11
