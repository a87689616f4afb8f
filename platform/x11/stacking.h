// Where the backend's own override-redirect windows must stand among the root's children. No
// window manager places them, so the backend keeps them there itself: a window ordered above
// another program's window stays directly above that window's frame, and a window above the
// normal level ordered front stays above every managed window. Whenever the stack changes the
// rules are checked against it, and what breaks one is undone by a restack.
//
// Only mapped windows placed by the window manager (not override-redirect) and not this
// process's count as breaking a rule: other programs' menus and tooltips, and the windows of
// another process of this backend keeping rules of its own, may stand anywhere without a fight.
#pragma once

#include <xcb/xproto.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::x11 {

struct StackEntry {
  xcb_window_t window = XCB_NONE;
  bool mapped = false;
  bool override_redirect = false;
  bool own = false;  // one of this process's windows
};

struct StackRule {
  enum class Kind { OnTop, Above, Below };
  xcb_window_t window = XCB_NONE;  // the own window the rule keeps (a root child)
  Kind kind = Kind::OnTop;
  xcb_window_t sibling = XCB_NONE;  // Above / Below: the root child it stays next to
};

// A ConfigureWindow that restacks `window` above or below `sibling` (XCB_NONE: the whole stack).
struct Restack {
  xcb_window_t window = XCB_NONE;
  xcb_window_t sibling = XCB_NONE;
  bool above = true;
  friend bool operator==(const Restack&, const Restack&) = default;
};

// The restacks that make `stack` (the root's children, bottom to top) keep every rule, in the
// order to send them. Rules whose window or sibling is not in the stack are skipped.
std::vector<Restack> restacks_for(std::vector<StackEntry> stack,
                                  const std::vector<StackRule>& rules);

}  // namespace platform::x11
