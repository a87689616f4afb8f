/*
 * Moves, resizes and minimises another process's window by setting attributes on its accessibility
 * element, and moves it between spaces through the window server's connection calls. The element
 * is found from the owner pid that the window server reports, then through getWindowRef. A window
 * whose element cannot be found is left alone, and a failed attribute write is only logged, so
 * later writes still run.
 */
#include "window_ops.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "system_log.h"
#include "window_ref.h"

namespace trellune_native {

namespace {

constexpr uint32_t kAllSpaces = 7;

std::optional<platform::AxElement> window_element(platform::WindowId wid) {
  return getWindowRef(windowOwnerPid(wid), wid);
}

void set_attribute(const platform::AxElement& element, std::string_view attribute,
                   const platform::Value& value) {
  // The result is only logged, never returned, so a failed size write does not stop the position
  // write that follows.
  auto error = platform::current().accessibility().ax_ui_element_set_attribute_value(
      element, attribute, value);
  if (error != platform::AxError::Success)
    system_log("Failed to set attribute {} on element {}", attribute,
               platform::Value(element).debug_string());
}

void move_to_space(platform::WindowId wid, platform::SpaceId target) {
  auto& ws = platform::current().window_server();
  auto cid = ws.cgs_main_connection_id();
  // Returns nothing when the spaces cannot be read, and the window is then not moved.
  auto spaces = ws.cgs_copy_spaces_for_windows(cid, kAllSpaces, {wid});
  if (!spaces) return;
  // Example: a window on spaces {4, 9} with target 9 gives others = {4}, so it is removed from 4
  // and added to 9; a window on {9} alone, or on none, gives an empty list and nothing is changed.
  std::vector<platform::SpaceId> others;
  std::copy_if(spaces->begin(), spaces->end(), std::back_inserter(others),
               [&](platform::SpaceId space) { return space != target; });
  if (others.empty()) return;
  ws.cgs_remove_windows_from_spaces(cid, {wid}, others);
  ws.cgs_add_windows_to_spaces(cid, {wid}, {target});
}

}  // namespace

platform::Pid windowOwnerPid(platform::WindowId wid) {
  auto& ws = platform::current().window_server();
  auto owner = ws.cgs_get_window_owner(ws.cgs_default_connection(), wid);
  if (!owner) return -1;
  auto pid = ws.cgs_connection_get_pid(*owner);
  return pid ? *pid : -1;
}

void minimizeWindow(platform::WindowId wid) {
  if (wid == 0) return;
  if (auto element = window_element(wid)) set_attribute(*element, platform::ax::kMinimized, true);
}

void moveWindowAccessibilityAPI(platform::WindowId wid, int32_t x, int32_t y, int32_t w, int32_t h,
                                int32_t spaceId) {
  auto element = window_element(wid);
  if (!element) return;
  // Either size being -1 keeps the current size, but the position is still written.
  if (w != -1 && h != -1)
    set_attribute(*element, platform::ax::kSize, platform::Size{double(w), double(h)});
  set_attribute(*element, platform::ax::kPosition, platform::Point{double(x), double(y)});
  // Space ids are positive; -1 asks for no move, and no other negative number names a space
  // (taking one would take the window off all its spaces and put it on none).
  if (spaceId > 0) move_to_space(wid, static_cast<platform::SpaceId>(spaceId));
}

}  // namespace trellune_native
