// Cursors by NSCursor name: each name maps to the X cursor names that stand for it, tried in
// order through Xcursor (the user's cursor theme, else the core cursor font).
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/connection.h"

namespace platform::x11 {

// The X cursor names for an NSCursor name ("resizeLeftRightCursor" -> "ew-resize",
// "sb_h_double_arrow", ...); empty for a name AppKit does not have.
std::vector<std::string_view> x_cursor_names(std::string_view ns_name);

class Cursors {
 public:
  explicit Cursors(Connection& connection) : c_(connection) {}
  ~Cursors();
  Cursors(const Cursors&) = delete;
  Cursors& operator=(const Cursors&) = delete;

  // The cursor for an NSCursor name, loaded once; XCB_NONE when neither the theme nor the
  // cursor font has any of its X names.
  xcb_cursor_t cursor(std::string_view ns_name);

 private:
  Connection& c_;
  std::mutex mutex_;
  xcb_cursor_context_t* context_ = nullptr;
  bool context_failed_ = false;
  std::map<std::string, xcb_cursor_t, std::less<>> loaded_;
};

}  // namespace platform::x11
