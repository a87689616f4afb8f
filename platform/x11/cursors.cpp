/*
 * Maps NSCursor names to X cursors. A fixed table gives up to four X names per NSCursor name.
 * x_cursor_names returns the non-empty ones in table order. Cursors::cursor tries them through an
 * Xcursor context made on first use and caches each result, misses included, under a mutex. The
 * destructor frees the cached cursors and then the context.
 */
#include "platform/x11/cursors.h"

#include <array>
#include <utility>

namespace platform::x11 {

namespace {

struct CursorNames {
  std::string_view ns_name;
  // Unused slots stay empty and are skipped by x_cursor_names.
  std::array<std::string_view, 4> x_names;  // CSS names first (current themes), then the
                                            // legacy theme and cursor-font names
};

// The diagonal window-resize cursors are AppKit's private ones that the share box asks for.
constexpr CursorNames kCursors[] = {
    {"arrowCursor", {"default", "left_ptr"}},
    {"IBeamCursor", {"text", "xterm"}},
    {"pointingHandCursor", {"pointer", "hand2"}},
    {"openHandCursor", {"grab", "openhand", "hand1"}},
    {"closedHandCursor", {"grabbing", "closedhand", "fleur"}},
    {"crosshairCursor", {"crosshair", "cross"}},
    {"operationNotAllowedCursor", {"not-allowed", "crossed_circle", "circle"}},
    {"dragCopyCursor", {"copy", "plus"}},
    {"contextualMenuCursor", {"context-menu", "left_ptr"}},
    {"resizeLeftRightCursor", {"ew-resize", "sb_h_double_arrow"}},
    {"resizeLeftCursor", {"w-resize", "left_side"}},
    {"resizeRightCursor", {"e-resize", "right_side"}},
    {"resizeUpDownCursor", {"ns-resize", "sb_v_double_arrow"}},
    {"resizeUpCursor", {"n-resize", "top_side"}},
    {"resizeDownCursor", {"s-resize", "bottom_side"}},
    {"_windowResizeNorthWestSouthEastCursor",
     {"nwse-resize", "bd_double_arrow", "size_fdiag", "bottom_right_corner"}},
    {"_windowResizeNorthEastSouthWestCursor",
     {"nesw-resize", "fd_double_arrow", "size_bdiag", "bottom_left_corner"}},
};

}  // namespace

std::vector<std::string_view> x_cursor_names(std::string_view ns_name) {
  for (const auto& c : kCursors) {
    if (c.ns_name != ns_name) continue;
    std::vector<std::string_view> out;
    for (std::string_view name : c.x_names)
      if (!name.empty()) out.push_back(name);
    return out;
  }
  return {};
}

Cursors::~Cursors() {
  for (const auto& [name, cursor] : loaded_)
    if (cursor != XCB_NONE) xcb_free_cursor(c_.get(), cursor);
  if (context_) xcb_cursor_context_free(context_);
}

xcb_cursor_t Cursors::cursor(std::string_view ns_name) {
  std::lock_guard lock(mutex_);
  if (auto it = loaded_.find(ns_name); it != loaded_.end()) return it->second;
  // A failed context creation is remembered, so later calls do not retry and simply cache
  // XCB_NONE.
  if (!context_ && !context_failed_)
    context_failed_ = xcb_cursor_context_new(c_.get(), c_.screen(), &context_) < 0;
  xcb_cursor_t cursor = XCB_NONE;
  if (context_) {
    for (std::string_view name : x_cursor_names(ns_name)) {
      // The first name that loads wins. For resizeLeftRightCursor, sb_h_double_arrow is tried only
      // when ew-resize gives nothing.
      cursor = xcb_cursor_load_cursor(context_, std::string(name).c_str());
      if (cursor != XCB_NONE) break;
    }
  }
  // XCB_NONE is cached too, so a name with no cursor is not searched again.
  loaded_.emplace(std::string(ns_name), cursor);
  return cursor;
}

}  // namespace platform::x11
