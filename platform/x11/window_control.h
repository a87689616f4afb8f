// Another program's window moved, resized, raised and minimised as a pager asks the window
// manager (EWMH client messages, source 2, which window managers obey), or directly with
// ConfigureWindow where no window manager places the window (override-redirect windows, a
// display without an EWMH window manager). The requests are sent, not waited for: the window
// manager carries them out after the call returns, and the window table follows.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/types.h"
#include "platform/x11/session.h"
#include "platform/x11/window_record.h"

namespace platform::x11 {

// A position or size as X carries it: whole pixels, coordinates in 16 bits, sizes from 1 to
// 32767. Nothing for a value that is not finite.
struct XPosition {
  int32_t x = 0, y = 0;
  friend bool operator==(const XPosition&, const XPosition&) = default;
};
struct XSize {
  uint32_t width = 0, height = 0;
  friend bool operator==(const XSize&, const XSize&) = default;
};
std::optional<XPosition> x_position(Point p);
std::optional<XSize> x_size(Size s);

// The client area's top-left corner to `position` in root coordinates and/or its size to
// `size` (the window manager may round a size to the window's resize increments).
void move_resize(Session& s, const ListedWindow& window, std::optional<XPosition> position,
                 std::optional<XSize> size);
// In front of every window of its layer; with `sibling`, directly above that window instead.
void raise_window(Session& s, const WindowRecord& window, xcb_window_t sibling = XCB_NONE);
// ICCCM WM_CHANGE_STATE to IconicState; false when no window manager could do it.
bool iconify_window(Session& s, const WindowRecord& window);

}  // namespace platform::x11
