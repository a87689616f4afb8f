// The window-list collector: turns the window server's window list into classified windows,
// groups the windows of native-fullscreen applications and keeps the process-wide caches
// (fullscreen groups with their container windows, the invalid-window blacklist, the docked
// applications exempt from the no-space filter).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/bounds.h"
#include "platform/value.h"
#include "trellune-shared/result.h"
#include "trellune-window-reader/window_info.h"

namespace trellune_window_reader::collector {

using WindowMap = std::map<uint32_t, WindowInfo>;
using GroupMap = std::map<std::string, TrelluneFullscreenGroupItem>;

// The failures of the window-server list calls.
inline constexpr std::string_view kCouldNotGetWindowList = "Could not get window list";
inline constexpr std::string_view kCouldNotCreateWindowListArray =
    "Could not create window list array";
inline constexpr std::string_view kCouldNotGetWindowListInfo = "Could not get window list info";

// Marks the title of a fullscreen group's container window.
inline constexpr std::string_view kContainerTitlePrefix = "qvtxfscrgrp:";
inline constexpr std::string_view kShareBoxTitlePrefix = "Screen region to share";

// Every shareable window by id. `use_ax_subroles` asks accessibility for each window's subrole
// and main flag; without it the main window of each application is chosen from levels and
// order. Errors: the three list failures above, or a fault that ends the collection (a window
// number out of range, invalid_windows.txt not written).
trellune_shared::Result<WindowMap> window_list(bool use_ax_subroles);

// Whether an error of window_list is one of the list failures (as opposed to a fault).
bool is_window_list_failure(const trellune_shared::Error& error);

// The overlay's own tab window.
bool is_tab_window(const WindowInfo& window);
bool is_owned_by_electron_or_trellune(std::string_view owner);

// The window's parent as the window server reports it; 0 counts as none.
std::optional<uint32_t> window_parent_id(uint32_t window_id);

// The cached group facts looked up by window id (each takes the group-cache lock).
std::optional<WindowInfo> get_reference_window_info(uint32_t window_id);
geometry::ScreenBounds get_bounds_from_fullscreen_group_parent(uint32_t window_id);
uint32_t get_group_id_for_context_windows(uint32_t window_id);
void destroy_fullscreen_group_parent_container_window(uint32_t window_id);

// Accessibility subrole and main flag: (kSubroleStandard / kSubroleOther / kSubroleUnknown, main).
std::pair<int8_t, bool> get_ax_subrole_for_window_pid(uint32_t window_id, int64_t pid);
std::pair<int8_t, bool> get_subrole_for_application_window(const platform::AxElement& application,
                                                           uint32_t window_id);
std::pair<int8_t, bool> extract_subrole_and_main(const platform::AxElement& window);

// The marker title of a group's container window.
std::string fullscreen_group_marker_title(const TrelluneFullscreenGroupItem& group);

// Process-wide state, for tests and diagnostics.
std::optional<GroupMap> fullscreen_group_cache_snapshot();
std::set<uint32_t> invalid_window_blacklist_snapshot();
// Forgets the process-wide caches and this thread's accessibility maps, as in a fresh process.
// Container windows still open are left to their owner.
void reset_process_state();
// How many application / window elements this thread's accessibility maps hold.
std::pair<size_t, size_t> ax_map_sizes();

}  // namespace trellune_window_reader::collector
