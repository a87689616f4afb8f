/*
 * Moves, resizes, raises and iconifies another program's window, either through a pager's EWMH
 * request to the window manager or through a direct ConfigureWindow. x_position and x_size first
 * turn the caller's doubles into X's ranges; move_resize, raise_window and iconify_window then ask
 * placed_by_window_manager which path applies. No call waits for a reply.
 */
#include "platform/x11/window_control.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace platform::x11 {

namespace {

constexpr uint32_t kSourcePager = 2;
constexpr uint32_t kIconicState = 3;  // ICCCM WM_STATE / WM_CHANGE_STATE
// _NET_MOVERESIZE_WINDOW's first word: the gravity, which values are given, the source.
constexpr uint32_t kNorthWestGravity = 1;
constexpr uint32_t kHasX = 1 << 8, kHasY = 1 << 9, kHasWidth = 1 << 10, kHasHeight = 1 << 11;
constexpr uint32_t kPagerSourceBits = kSourcePager << 12;

std::optional<int32_t> whole(double v, double low, double high) {
  if (!std::isfinite(v)) return std::nullopt;
  return static_cast<int32_t>(std::clamp(std::round(v), low, high));
}

// Whether the window manager places the window: then it is asked, else the window is changed.
bool placed_by_window_manager(Session& s, const WindowRecord& window) {
  return window.managed && s.windows.snapshot()->desktop.window_manager != XCB_NONE;
}

}  // namespace

std::optional<XPosition> x_position(Point p) {
  auto x = whole(p.x, INT16_MIN, INT16_MAX), y = whole(p.y, INT16_MIN, INT16_MAX);
  if (!x || !y) return std::nullopt;
  return XPosition{*x, *y};
}

std::optional<XSize> x_size(Size s) {
  auto w = whole(s.width, 1, INT16_MAX), h = whole(s.height, 1, INT16_MAX);
  if (!w || !h) return std::nullopt;
  return XSize{static_cast<uint32_t>(*w), static_cast<uint32_t>(*h)};
}

void move_resize(Session& s, const ListedWindow& window, std::optional<XPosition> position,
                 std::optional<XSize> size) {
  if (!position && !size) return;
  Connection& c = *s.connection;
  const WindowRecord& r = window.record;
  if (placed_by_window_manager(s, r)) {
    // North-west gravity: x and y name the frame's outer corner, so the client area lands where
    // asked whatever border the client had before it was framed (static gravity counts it).
    uint32_t flags = kNorthWestGravity | kPagerSourceBits;
    std::array<uint32_t, 5> data{};
    if (position) {
      flags |= kHasX | kHasY;
      // The client corner asked for, minus the frame extents, gives the frame's corner: client x
      // 100 with a 4-pixel left frame sends 96. Negative results travel as their two's-complement
      // words.
      data[1] = static_cast<uint32_t>(position->x - static_cast<int32_t>(r.frame.left));
      data[2] = static_cast<uint32_t>(position->y - static_cast<int32_t>(r.frame.top));
    }
    if (size) {
      flags |= kHasWidth | kHasHeight;
      data[3] = size->width;
      data[4] = size->height;
    }
    data[0] = flags;
    // The first word packs the gravity, the bits saying which values are given, and the pager
    // source; values not given stay 0.
    c.send_root_message(r.id, c.atom(Atom::_NET_MOVERESIZE_WINDOW), data);
    return;
  }
  uint16_t mask = 0;
  uint32_t values[4];
  size_t n = 0;
  if (position) {
    mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
    // ConfigureWindow takes its values in the order of their mask bits (x, y, width, then height),
    // so the fill order here must match.
    values[n++] = static_cast<uint32_t>(position->x);
    values[n++] = static_cast<uint32_t>(position->y);
  }
  if (size) {
    mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
    values[n++] = size->width;
    values[n++] = size->height;
  }
  xcb_configure_window(c.get(), r.id, mask, values);
  c.flush();
}

void raise_window(Session& s, const WindowRecord& window, xcb_window_t sibling) {
  Connection& c = *s.connection;
  if (placed_by_window_manager(s, window)) {
    // The message data is the pager source, the sibling (XCB_NONE for none) and the Above stack
    // mode.
    c.send_root_message(window.id, c.atom(Atom::_NET_RESTACK_WINDOW),
                        {kSourcePager, sibling, XCB_STACK_MODE_ABOVE, 0, 0});
    return;
  }
  if (sibling != XCB_NONE) {
    const uint32_t values[] = {sibling, XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c.get(), window.id,
                         XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
  } else {
    const uint32_t values[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c.get(), window.id, XCB_CONFIG_WINDOW_STACK_MODE, values);
  }
  c.flush();
}

bool iconify_window(Session& s, const WindowRecord& window) {
  // Without a window manager nothing is sent, and the caller learns this from the false result.
  if (!placed_by_window_manager(s, window)) return false;
  Connection& c = *s.connection;
  c.send_root_message(window.id, c.atom(Atom::WM_CHANGE_STATE), {kIconicState, 0, 0, 0, 0});
  return true;
}

}  // namespace platform::x11
