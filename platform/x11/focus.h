// The input focus, moved for the moment. The X server gives keys only to the window with the
// focus, so keys for a window that lacks it need the focus brought there first: the window is
// activated as a pager asks the window manager (_NET_ACTIVE_WINDOW, source 2), which focuses
// and raises it, and the keys wait for the focus to arrive, within a bound. Afterwards the focus
// goes back to the window that had it, the same way (or straight back with SetInputFocus when
// no client window had it). The local user sees the switch; on the platform a process is given
// keys without it.
//
// Without an EWMH window manager the focus is set with SetInputFocus.
#pragma once

#include <xcb/xcb.h>

#include <chrono>

#include "platform/x11/session.h"

namespace platform::x11 {

inline constexpr std::chrono::milliseconds kFocusBound{1000};

// Activates `window` (a listed client window) and waits, within `bound`, until it has the focus;
// false when it did not get it.
bool activate_window(Session& session, xcb_window_t window,
                     std::chrono::milliseconds bound = kFocusBound);

// The focus on one window while the visit lasts, and back where it was when it ends.
class FocusVisit {
 public:
  FocusVisit(Session& session, xcb_window_t window);
  ~FocusVisit();
  FocusVisit(const FocusVisit&) = delete;
  FocusVisit& operator=(const FocusVisit&) = delete;

  // The window has the focus: keys posted now reach it.
  bool focused() const { return focused_; }

 private:
  Session& s_;
  xcb_window_t previous_focus_ = XCB_NONE;
  xcb_window_t previous_active_ = XCB_NONE;
  bool moved_ = false;
  bool focused_ = false;
};

}  // namespace platform::x11
