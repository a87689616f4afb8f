/*
 * Answers space and screen questions through the current platform's window server and AppKit. Each
 * window-server query runs on the main connection id. Window queries differ only in their space
 * selector, and every failure becomes an empty result, -1 or false rather than an error.
 */
#include "spaces.h"

#include <algorithm>

#include "platform/platform.h"
#include "system_log.h"

namespace trellune_native {

namespace {

// CGSCopySpacesForWindows selectors: every space of the window; only the shown ones.
constexpr uint32_t kAllSpaces = 7;
constexpr uint32_t kVisibleSpaces = 0x10007;
constexpr uint32_t kMaxDisplays = 10;

}  // namespace

std::optional<platform::SpaceId> getSpaceForDisplay(platform::DisplayId display) {
  auto& ws = platform::current().window_server();
  // The display must appear in the online list before its UUID and current space are asked for.
  auto displays = ws.cg_get_online_display_list(kMaxDisplays);
  if (!displays) {
    system_log("Error requesting all displays");
    return std::nullopt;
  }
  if (std::find(displays->begin(), displays->end(), display) == displays->end()) {
    system_log("Unable to locate display with id {}", display);
    return std::nullopt;
  }
  auto uuid = ws.cg_display_create_uuid_from_display_id(display);
  if (!uuid) return std::nullopt;
  return ws.cgs_managed_display_get_current_space(ws.cgs_main_connection_id(), *uuid);
}

int64_t spaceIdForWindowId(platform::WindowId wid) {
  auto& ws = platform::current().window_server();
  auto spaces = ws.cgs_copy_spaces_for_windows(ws.cgs_main_connection_id(), kAllSpaces, {wid});
  // A failed query, no space, or more than one space all give -1.
  if (!spaces || spaces->size() != 1) return -1;
  return static_cast<int64_t>(spaces->front());
}

int32_t spaceIdForWindowId(int32_t wid) {
  // The int32 goes through uint32 so that its bits are kept: -1 names window 0xFFFFFFFF.
  int64_t space = spaceIdForWindowId(static_cast<platform::WindowId>(static_cast<uint32_t>(wid)));
  // A negative result stays -1, and a space above INT32_MAX also becomes -1.
  return space >= 0 && space <= INT32_MAX ? static_cast<int32_t>(space) : -1;
}

bool winIsOnVisibleSpace(platform::WindowId wid) {
  auto& ws = platform::current().window_server();
  auto spaces = ws.cgs_copy_spaces_for_windows(ws.cgs_main_connection_id(), kVisibleSpaces, {wid});
  // A failed query counts as not visible.
  return spaces && !spaces->empty();
}

std::optional<ScreenFrames> getScreenFrameForDisplay(platform::DisplayId display) {
  for (const auto& screen : platform::current().appkit().ns_screen_screens()) {
    // Screens whose description lacks a readable NSScreenNumber are skipped; the first matching
    // screen wins.
    auto number = platform::get_i64(screen.device_description, "NSScreenNumber");
    if (number && *number == static_cast<int64_t>(display))
      return ScreenFrames{screen.frame, screen.visible_frame};
  }
  return std::nullopt;
}

}  // namespace trellune_native
