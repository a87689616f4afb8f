// What the backend knows about one listed X window (a managed client window or a mapped
// override-redirect window), and the window-server answers derived from it.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"
#include "platform/value.h"

namespace platform::x11 {

// _NET_WM_WINDOW_TYPE, the first type of the list the backend knows.
enum class WindowType {
  Normal,
  Desktop,
  Dock,
  Toolbar,
  Menu,
  Utility,
  Splash,
  Dialog,
  DropdownMenu,
  PopupMenu,
  Tooltip,
  Notification,
  Combo,
  Dnd,
};

// _NET_WM_STATE flags the backend reads.
namespace window_state {
inline constexpr uint32_t kModal = 1 << 0;
inline constexpr uint32_t kSticky = 1 << 1;
inline constexpr uint32_t kHidden = 1 << 2;
inline constexpr uint32_t kFullscreen = 1 << 3;
inline constexpr uint32_t kAbove = 1 << 4;
inline constexpr uint32_t kBelow = 1 << 5;
inline constexpr uint32_t kSkipTaskbar = 1 << 6;
inline constexpr uint32_t kFocused = 1 << 7;
}  // namespace window_state

// _NET_WM_DESKTOP's value for a window on every desktop.
inline constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

struct FrameExtents {
  uint32_t left = 0, right = 0, top = 0, bottom = 0;
  friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

struct WindowRecord {
  xcb_window_t id = XCB_NONE;
  bool managed = false;            // in the window manager's client list
  bool override_redirect = false;  // placed by its program, not by the window manager
  bool input_only = false;
  std::optional<std::string> net_wm_name;  // _NET_WM_NAME
  std::optional<std::string> wm_name;      // WM_NAME, decoded
  std::string instance;                    // WM_CLASS: instance name, class name
  std::string app_class;
  Pid pid = 0;  // _NET_WM_PID, else the X-Resource client pid; 0 unknown
  bool pid_from_property = false;
  std::optional<WindowType> type;  // nothing: the property is absent
  uint32_t state = 0;              // window_state bits
  std::optional<uint32_t> desktop;
  xcb_window_t transient_for = XCB_NONE;
  double alpha = 1.0;  // _NET_WM_WINDOW_OPACITY
  FrameExtents frame;
  bool iconic = false;  // WM_STATE says IconicState
  // The level a window of this backend asked for (_TRELLUNE_WINDOW_LEVEL), which the
  // window's type and state cannot say.
  std::optional<WindowLevel> requested_level;
  // The program's name (/proc/<pid>/comm), for a window whose WM_CLASS says nothing.
  std::string process_name;

  // The title: _NET_WM_NAME when the window has one, else WM_NAME.
  std::string_view name() const {
    if (net_wm_name) return *net_wm_name;
    return wm_name ? std::string_view(*wm_name) : std::string_view();
  }
  // The application's name: the WM_CLASS class name, else its instance name, else the name
  // of its process.
  std::string_view owner_name() const {
    if (!app_class.empty()) return app_class;
    return !instance.empty() ? instance : process_name;
  }
  // The type, with the EWMH defaults: a managed window without one is a dialog when it is
  // transient for another window, else normal.
  WindowType effective_type() const {
    if (type) return *type;
    return managed && transient_for != XCB_NONE ? WindowType::Dialog : WindowType::Normal;
  }
  bool sticky() const { return (state & window_state::kSticky) || desktop == kAllDesktops; }
  bool hidden() const { return (state & window_state::kHidden) || iconic; }
};

// A listed window with what its ancestors' geometry and the root's state make of it.
struct ListedWindow {
  WindowRecord record;
  Rect bounds;             // the client area in root coordinates
  bool viewable = false;   // mapped, and every ancestor mapped
  bool on_screen = false;  // viewable, not hidden, on the current desktop or on all
  WindowLevel level = 0;
  // Its CGWindowListCopyWindowInfo description, made once when the table changes so that a
  // list only copies it.
  Dictionary description;
};

// The window level (kCGWindowLayer) of a window of this type and state.
WindowLevel level_of(const WindowRecord& record);
// The accessibility subrole (AXSubrole) of the window's element.
std::string_view subrole_of(const WindowRecord& record);

// The CGWindowListCopyWindowInfo description of a listed window. kCGWindowName is left out
// when the window has no name property at all, kCGWindowOwnerPID when its process is unknown,
// kCGWindowIsOnscreen when it is not on screen.
Dictionary describe(const ListedWindow& window);

}  // namespace platform::x11
