// Keeps the process's override-redirect windows where they were ordered (stacking.h): a window
// ordered above another program's window directly above that window's frame, a window above
// the normal level on top. After every batch of X events that changed the root's stack (a
// window raised, moved, mapped, created), the root's children are read (one QueryTree) and what
// breaks a rule is restacked at once.
#pragma once

#include <xcb/xcb.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/x11/event_thread.h"
#include "platform/x11/stacking.h"

namespace platform::x11 {

class StackKeeper {
 public:
  explicit StackKeeper(EventThread& events);

  // This process's windows: never reasons to restack.
  void add_own(xcb_window_t window);
  void remove_own(xcb_window_t window);

  // Restacks `window` (a root child of this process) now and keeps it there: on top of the
  // stack (`target` XCB_NONE, OnTop), or directly above / below the frame of `target` (any
  // window: its root child is found). False when the target is gone; the window is then left
  // where it was.
  bool keep(xcb_window_t window, StackRule::Kind kind, xcb_window_t target);
  // Restacks `window` once, on top or next to `target`'s frame, without keeping it there.
  bool place(xcb_window_t window, StackRule::Kind kind, xcb_window_t target);
  // The window stays wherever others put it.
  void release(xcb_window_t window);

  // How many restacks the rules caused (for tests and the benchmark).
  uint64_t restack_count() const;

 private:
  struct Rule {
    StackRule::Kind kind;
    xcb_window_t target;   // the window ordered against (XCB_NONE: on top)
    xcb_window_t sibling;  // its root child when last seen
  };
  struct ChildState {
    bool mapped = false;
    bool override_redirect = false;
  };

  std::optional<xcb_window_t> root_child_of(xcb_window_t window) const;
  void restack(const Restack& r) const;
  // Connection thread.
  void on_root_event(const xcb_generic_event_t& event);
  void settle();
  std::vector<StackEntry> read_stack();

  EventThread& events_;
  xcb_connection_t* c_;
  xcb_window_t root_;
  std::vector<EventThread::Subscription> subscriptions_;

  mutable std::mutex mutex_;
  std::set<xcb_window_t> own_;
  std::map<xcb_window_t, Rule> rules_;
  uint64_t restacks_ = 0;
  // Connection thread only.
  bool stack_changed_ = false;
  std::unordered_map<xcb_window_t, ChildState> children_;
};

}  // namespace platform::x11
