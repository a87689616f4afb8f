/*
 * Builds the map of windows the reader reports from the window server. window_list reads the
 * on-screen order and the full list, fetches descriptions for windows not on the invalid-window
 * blacklist, and runs classify on each: identity, title, owner, parent, space, subrole, bounds,
 * fullscreen grouping, order and skip rules. It then reconciles the fullscreen groups with a
 * process-wide cache (creating or destroying group container windows), picks main windows per
 * application when accessibility was not asked, prunes the per-thread accessibility cache, drops
 * invisible non-standard windows, records the blacklist on first use and lets children take their
 * parent's fullscreen flag. The process-wide state sits behind one mutex per structure, the
 * accessibility element caches are thread_local, and reset_process_state clears all of it.
 */
#include "trellune-window-reader/collector.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "display-reader/display_info.h"
#include "osx-ffi/cgs.h"
#include "osx-ffi/core_foundation.h"
#include "osx-ffi/window_utilities.h"
#include "platform/platform.h"
#include "trellune-shared/log.h"

namespace trellune_window_reader::collector {

namespace {

constexpr std::string_view log_target = "trellune_window_reader::collector";

using display_reader::DisplayInfo;
using geometry::ScreenBounds;
using trellune_shared::Error;
using trellune_shared::make_error;
using trellune_shared::Result;

// The order of this list gives each on-screen window its `order` value.
constexpr uint32_t kOnScreenOptions = platform::window_list_option::kOnScreenOnly |
                                      platform::window_list_option::kExcludeDesktopElements;  // 17
// The full list from which descriptions are requested and against which the blacklist is built.
constexpr uint32_t kAllWindowsOptions = platform::window_list_option::kExcludeDesktopElements;

// A relative path, so the file is written in the process's current directory.
constexpr std::string_view kInvalidWindowsFile = "invalid_windows.txt";

// ---- process-wide state, each behind its own lock ----
// Never destroyed: collections run on threads that exit does not stop (the remote-control
// emulator), which may still read this state while the static destructors run.

struct FullscreenGroupCache {
  std::mutex mutex;
  // Keyed by group_key (owner and space id). Empty until the first collection reaches
  // update_fullscreen_groups, which copies that collection's groups wholesale.
  std::optional<GroupMap> groups;
};
FullscreenGroupCache& FULLSCREEN_GROUP_CACHE() {
  static auto* cache = new FullscreenGroupCache();
  return *cache;
}

struct InvalidWindowBlacklist {
  std::mutex mutex;
  // Ids absent from the result of the first collection that fills it; they are filtered out before
  // descriptions are requested.
  std::set<uint32_t> ids;
};
InvalidWindowBlacklist& ORIGINAL_INVALID_WINDOW_BLACKLIST() {
  static auto* blacklist = new InvalidWindowBlacklist();
  return *blacklist;
}

struct ExemptDockedApplications {
  std::mutex mutex;
  // Empty until the first lookup, which fills it once; later changes to the docked applications
  // are not seen until a reset.
  std::optional<std::vector<int64_t>> pids;
};
ExemptDockedApplications& EXEMPT_DOCKED_APPLICATIONS_LIST() {
  static auto* list = new ExemptDockedApplications();
  return *list;
}

int64_t PROCESS_PID() {
  // Read once per process and reused for every is_trellune check.
  static const int64_t pid = getpid();
  return pid;
}

// Per thread: the accessibility elements already found, so that applications' window lists
// are not enumerated again on every collection.
thread_local std::map<int64_t, platform::AxElement> AX_APPLICATION_MAP;
// Kept in step with each collection's result by prune_ax_window_map, whereas AX_APPLICATION_MAP
// grows with every pid seen until reset_process_state.
thread_local std::map<uint32_t, platform::AxElement> AX_WINDOW_MAP;

bool is_exempt_docked_application(int64_t pid) {
  auto& list = EXEMPT_DOCKED_APPLICATIONS_LIST();
  std::lock_guard lock(list.mutex);
  // The list is filled and printed while the lock is held, so concurrent first callers wait for it
  // and the print happens once.
  if (!list.pids) {
    list.pids.emplace();
    osx_ffi::window_utilities::get_docked_applications(*list.pids);
    std::fputs(
        fmt::format("Exempt docked applications: [{}]\n", fmt::join(*list.pids, ", ")).c_str(),
        stdout);
    std::fflush(stdout);
  }
  for (int64_t p : *list.pids) {
    if (p == pid) return true;
  }
  return false;
}

// For owner "Editor" on space 5 the key is "Editor-5"; windows of one owner on one space share a
// group.
std::string group_key(std::string_view owner, int32_t space_id) {
  return fmt::format("{}-{}", owner, space_id);
}

bool is_share_box_title(const std::string& title) {
  return title.size() >= kShareBoxTitlePrefix.size() && title.starts_with(kShareBoxTitlePrefix);
}

// ---- one collection ----

struct Collection {
  // Copied from window_list's argument: true queries accessibility per window in classify, false
  // leaves main-window choice to choose_main_windows.
  bool use_ax = false;
  // Window id to its index in the on-screen list.
  std::unordered_map<uint32_t, int64_t> onscreen_position;
  // Gives an order to windows with no on-screen position. It starts at the last on-screen index,
  // grows by one for each window that reaches step 16, and is reset to 0 by a window that takes a
  // group's reference.
  int64_t order_counter = 0;
  // Read on first need: the screen list belongs to the main thread, so a collection on another
  // thread waits for that thread, and only windows on fullscreen spaces need the displays.
  std::optional<std::vector<DisplayInfo>> displays;
  WindowMap result;
  // Groups built in this collection, keyed like the cache; reconciled with the cache after every
  // window has been classified.
  GroupMap local_groups;
  std::vector<std::pair<uint32_t, int32_t>> menu_bars;  // (window id, space id)
  // Snapshots taken at classify time; changes made later go to `result`, not to these copies.
  std::map<int64_t, std::vector<WindowInfo>> by_pid;    // copies of every accepted window
};

// What the description dictionary says, read in the platform's manner.
struct RawWindow {
  uint32_t id = 0;
  int64_t pid = 0;
};

// Step 1: nothing for a window without number or pid; an error for a number out of range.
Result<std::optional<RawWindow>> read_identity(const platform::Dictionary& description) {
  const platform::Value* number = platform::find(description, platform::window_key::kNumber);
  // A missing or non-numeric number, or one to_i64 cannot give, skips the window silently.
  if (!number || !number->as_number()) return std::optional<RawWindow>();
  auto id = number->as_number()->to_i64();
  if (!id) return std::optional<RawWindow>();
  // A number outside uint32 (for example 4294967296) is an error, and the error aborts the whole
  // collection.
  if (*id < 0 || *id > UINT32_MAX) {
    return make_error(fmt::format("window number {} does not fit in 32 bits", *id));
  }
  // A window without an owner pid is skipped.
  auto pid = platform::get_i64(description, platform::window_key::kOwnerPID);
  if (!pid) return std::optional<RawWindow>();
  return std::optional<RawWindow>(RawWindow{static_cast<uint32_t>(*id), *pid});
}

// Step 3: kCGWindowName first, then the private title property.
Result<std::string> read_title(const platform::Dictionary& description, uint32_t id) {
  // A name in the description is used as it stands; only when it is absent is the title property
  // read, and a failure there aborts the whole collection.
  if (auto name = platform::get_string(description, platform::window_key::kName)) return *name;
  auto property = osx_ffi::get_cgs_string_property(id, platform::window_key::kCGSWindowTitle);
  if (!property) return property.error();
  return std::move(property->text);
}

bool is_fullscreen_space(int32_t space_id) {
  // -1 marks a window on no single space (see step 17); such a window is never fullscreen and the
  // server is not asked.
  if (space_id == -1) return false;
  auto& ws = platform::window_server();
  auto space = static_cast<platform::SpaceId>(static_cast<int64_t>(space_id));
  return ws.cgs_space_get_type(ws.cgs_main_connection_id(), space) ==
         platform::space_type::kFullscreen;
}

const std::vector<DisplayInfo>& displays(Collection& c) {
  // Cached in the collection, so the main thread is asked at most once per collection.
  if (!c.displays) c.displays = display_reader::DisplayInfo::list();
  return *c.displays;
}

// Step 9: the owning display and the fullscreen group of a fullscreen window. Sets
// `group_id` and, for a hidden main window of a cached group, `container_id`.
void group_fullscreen_window(Collection& c, WindowInfo& w, uint32_t& group_id,
                             uint32_t& container_id) {
  const ScreenBounds bounds = w.bounds();
  // The first display whose bounds contain the whole window owns it; a window that straddles
  // displays gets none.
  for (const auto& display : displays(c)) {
    if (display.bounds.contains(bounds)) {
      w.owning_display = display;
      break;
    }
  }
  // Only windows exactly as wide as their display go on. On a 1440-wide display, a 1000-wide
  // window keeps its owning display but joins no group.
  if (!w.owning_display || w.w != w.owning_display->bounds.width()) return;
  const DisplayInfo& display = *w.owning_display;
  const double display_height = display.bounds.height();
  const std::string key = group_key(w.owner, w.space_id);

  // A visible, owned, top-level window no taller than the display can start or join its group. The
  // first one taller than half the display (over 450 on a 900-high display) founds it and becomes
  // its main window; later ones join only if they are on the same display and space, and then take
  // the main window's id as group id.
  if (!w.owner.empty() && w.visible && w.h <= display_height && !w.parent) {
    auto it = c.local_groups.find(key);
    if (it == c.local_groups.end()) {
      if (w.h > display_height / 2) {
        TrelluneFullscreenGroupItem group;
        group.members = {w.id};
        group.display = display;
        group.bounds = display.bounds;
        group.space_id = w.space_id;
        group.main_window_id = w.id;
        c.local_groups.emplace(key, std::move(group));
        group_id = w.id;
      }
    } else if (it->second.display.id == display.id && it->second.space_id == w.space_id) {
      it->second.members.push_back(w.id);
      group_id = it->second.main_window_id;
    }
  }

  // A hidden top-level window of that height range, matching a cached group's main window, is
  // given the group's container so it stays tied to it while hidden.
  if (!w.parent && w.h <= display_height && w.h > display_height / 2 && !w.visible &&
      !w.owner.empty()) {
    auto& cache = FULLSCREEN_GROUP_CACHE();
    std::lock_guard lock(cache.mutex);
    if (cache.groups) {
      auto it = cache.groups->find(key);
      if (it != cache.groups->end() && it->second.main_window_id == w.id) {
        container_id = it->second.container_window_id;
        group_id = w.id;
      }
    }
  }
}

// The per-window classification; nothing when the window is skipped.
Result<std::optional<WindowInfo>> classify(Collection& c, const platform::Dictionary& d) {
  using Skip = std::optional<WindowInfo>;
  // 1. identity
  auto identity = read_identity(d);
  if (!identity) return identity.error();
  if (!*identity) return Skip();
  WindowInfo w;
  w.id = (*identity)->id;
  w.pid = (*identity)->pid;
  // 2. visibility and level
  w.visible = platform::get_bool(d, platform::window_key::kIsOnscreen).value_or(false);
  w.level = platform::get_i64(d, platform::window_key::kLayer).value_or(0);
  // 3. title
  auto title = read_title(d, w.id);
  if (!title) return title.error();
  w.title = std::move(*title);
  // 4. owner
  w.owner = platform::get_string(d, platform::window_key::kOwnerName).value_or("");
  // Dock windows are dropped before any per-window server query is made.
  if (w.owner == "Dock") return Skip();
  // 5. parent
  w.parent = window_parent_id(w.id);
  // 6. space
  w.space_id = osx_ffi::window_utilities::space_id_for_window_id(static_cast<int32_t>(w.id));
  w.fullscreen = is_fullscreen_space(w.space_id);
  // 7. subrole and main flag
  if (c.use_ax) {
    // One accessibility lookup per window; without accessibility every window stays unknown and
    // non-main until choose_main_windows.
    std::tie(w.subrole, w.main_window) = get_ax_subrole_for_window_pid(w.id, w.pid);
  } else {
    w.subrole = kSubroleUnknown;
    w.main_window = false;
  }
  // 8. bounds; a window without size counts only as a group's container window
  bool is_container = false;
  uint32_t container_id = 0;
  const platform::Value* bounds_value = platform::find(d, platform::window_key::kBounds);
  auto rect = bounds_value ? platform::rect_from_dictionary(*bounds_value) : std::nullopt;
  // A window with positive size keeps its own bounds. A zero-size window counts only if its id is
  // a cached group's container, in which case it takes the group's bounds and stands in for the
  // group; any other such window is skipped.
  if (rect && rect->width() > 0 && rect->height() > 0) {
    w.set_bounds(ScreenBounds{*rect});
  } else {
    ScreenBounds group_bounds = get_bounds_from_fullscreen_group_parent(w.id);
    if (group_bounds.width() == 0 || group_bounds.height() == 0) return Skip();
    w.set_bounds(group_bounds);
    is_container = true;
    container_id = w.id;
  }
  // 9. owning display and fullscreen grouping
  uint32_t group_id = 0;
  // May set either id: the group through the local groups, the container through the cache.
  if (w.fullscreen) group_fullscreen_window(c, w, group_id, container_id);
  w.fullscreen_group_id = group_id;
  // 10. the group's container (for a hidden main window) or the window's own id (container)
  w.fullscreen_group_parent_id = container_id;
  // 11. menu bars and the windows that stand in for a group's main window
  const bool is_menu_bar =
      w.owner == "Window Server" && w.title == "Menubar" && w.space_id != -1 && w.fullscreen;
  if (is_menu_bar) {
    c.menu_bars.emplace_back(w.id, w.space_id);
    // Forced visible so the final filter keeps it.
    w.visible = true;
  }
  std::optional<WindowInfo> reference;
  // Only menu bars and container windows are matched with a cached group's reference window.
  if (is_menu_bar || is_container) reference = get_reference_window_info(w.id);
  if (reference) {
    w.fullscreen_group_id = reference->fullscreen_group_id;
    w.fullscreen_group_parent_id = reference->fullscreen_group_parent_id;
    if (reference->owning_display) w.owning_display = reference->owning_display;
    if (is_container) w.space_id = reference->space_id;
    w.main_window = true;
    w.fullscreen = true;
    w.visible = true;
    w.subrole = kSubroleStandard;
    c.order_counter = 0;
  } else if (group_id != 0) {
    w.subrole = kSubroleStandard;
    w.main_window = false;
  }
  // 12. context windows: narrower than their display, grouped through their topmost ancestor
  if (w.fullscreen && w.owning_display && w.fullscreen_group_id == 0) {
    w.fullscreen_group_id =
        w.owning_display->bounds.width() > w.w ? get_group_id_for_context_windows(w.id) : 0;
  }
  // 13. split fullscreen: a narrower visible window beside the group's full-width ones
  if (w.fullscreen) {
    auto it = c.local_groups.find(group_key(w.owner, w.space_id));
    // A visible, owned, top-level window narrower than the display that overlaps its group's
    // bounds is taken as one half of a split view, so it is treated as an ordinary main window,
    // not fullscreen.
    if (it != c.local_groups.end() && it->second.bounds.intersects(w.bounds()) && !w.parent &&
        it->second.display.bounds.width() > w.w && w.visible && !w.owner.empty()) {
      w.subrole = kSubroleStandard;
      w.main_window = true;
      w.fullscreen = false;
    }
  }
  // 14. the screen-region share box
  if (is_share_box_title(w.title)) {
    // The share box always counts as a standard main window at level 0, whatever the server
    // reported.
    w.main_share_box = true;
    w.main_window = true;
    w.subrole = kSubroleStandard;
    w.level = 0;
  }
  // 15. this application's windows
  w.is_trellune = w.pid == PROCESS_PID() || is_owned_by_electron_or_trellune(w.owner);
  // 16. order: on-screen position, else the running counter
  auto position = c.onscreen_position.find(w.id);
  // An on-screen window uses its list index; any other window takes the current counter. The
  // counter advances either way.
  w.order = position != c.onscreen_position.end() ? position->second : c.order_counter;
  ++c.order_counter;
  // 17. windows on no single space count only for docked applications
  if (!w.is_trellune && !w.fullscreen && w.space_id == -1 && !is_tab_window(w) &&
      !is_exempt_docked_application(w.pid)) {
    return Skip();
  }
  // 18.
  w.menu_bars = 0;
  w.mission_control = false;
  return std::optional<WindowInfo>(std::move(w));
}

// Reconciles this collection's groups with the process-wide cache: menu bars join their
// group, groups seen often enough get a container window, vanished groups lose theirs.
void update_fullscreen_groups(Collection& c) {
  auto& cache = FULLSCREEN_GROUP_CACHE();
  std::lock_guard lock(cache.mutex);

  // Every menu bar on a group's space joins that group; if several groups share a space they all
  // get it, and the last menu bar listed becomes the group's menu_bar_window_id.
  for (auto& [key, group] : c.local_groups) {
    for (const auto& [menu_bar, space_id] : c.menu_bars) {
      if (space_id != group.space_id) continue;
      group.members.push_back(menu_bar);
      group.menu_bar_window_id = menu_bar;
    }
  }
  for (auto& [key, group] : c.local_groups) {
    // The marker title is built after the menu bars join, so it lists them among the members.
    if (group.menu_bar_window_id != 0) group.marker_title = fullscreen_group_marker_title(group);
  }

  // The first collection copies every local group, with or without a menu bar, and neither counts
  // sightings nor creates containers.
  if (!cache.groups) {
    cache.groups = c.local_groups;
  } else {
    for (auto& [key, group] : c.local_groups) {
      // After the first collection, only groups that have a menu bar are added to or counted in
      // the cache.
      if (group.menu_bar_window_id == 0) continue;
      auto cached = cache.groups->find(key);
      if (cached == cache.groups->end()) {
        cache.groups->emplace(key, group);
        TLOG_INFO("new fullscreen group {} for w {} gk <{}>", group.main_window_id,
                  group.main_window_id, key);
        continue;
      }
      TrelluneFullscreenGroupItem& entry = cached->second;
      // Each later sighting of a known group raises its count; a container is created once the
      // count passes 2 and the group has none yet.
      ++entry.seen_count;
      if (entry.container_window_id != 0) {
        // With a container already present, this collection's main window is pointed at it.
        auto main = c.result.find(group.main_window_id);
        if (main != c.result.end()) {
          main->second.fullscreen_group_parent_id = entry.container_window_id;
        }
      } else if (entry.seen_count > 2) {
        const ScreenBounds& b = group.bounds;
        const auto container = static_cast<uint32_t>(
            osx_ffi::window_utilities::create_fullscreen_parent_container_window(
                b.x(), b.y(), b.width(), b.height(), group.marker_title));
        if (container == 0) continue;  // not created: tried again next time
        group.container_window_id = container;
        entry.container_window_id = container;
        entry.marker_title = group.marker_title;
        auto main = c.result.find(group.main_window_id);
        // The main window's info as of this collection becomes the group's reference, which
        // classify later copies into menu bars and containers.
        if (main != c.result.end()) entry.reference_window = main->second;
        TLOG_INFO("create-0 fullscreen parent {} for w {} gk <{}> title <{}>", container,
                  group.main_window_id, key, group.marker_title);
      }
    }
  }

  // A cached group not seen this time is kept while its main window is still listed, but its
  // container is hidden. Otherwise its container is destroyed and the entry erased.
  for (auto it = cache.groups->begin(); it != cache.groups->end();) {
    if (c.local_groups.contains(it->first)) {
      ++it;
      continue;
    }
    const TrelluneFullscreenGroupItem& group = it->second;
    if (c.result.contains(group.main_window_id)) {
      auto container = c.result.find(group.container_window_id);
      if (container != c.result.end()) container->second.visible = false;
      ++it;
      continue;
    }
    if (group.container_window_id != 0) {
      destroy_fullscreen_group_parent_container_window(group.container_window_id);
    }
    it = cache.groups->erase(it);
  }
}

bool level_below(int64_t level, uint64_t limit) {
  // The cast makes negative levels wrap to huge values, so level -1 fails every limit and only
  // levels 0 up to limit-1 pass.
  return static_cast<uint64_t>(level) < limit;
}

// The application's main window when accessibility is not asked: the window furthest back
// among those at the normal-to-floating levels.
std::optional<uint32_t> main_window_candidate(const std::vector<WindowInfo>& windows) {
  // The window at levels 0 to 3 with the highest order wins; on equal order the earlier one in the
  // list stays. An empty list, or one with no window at these levels, yields nothing.
  const WindowInfo* best = nullptr;
  for (const auto& w : windows) {
    if (level_below(w.level, 4) && (!best || w.order > best->order)) best = &w;
  }
  if (best) return best->id;
  for (const auto& w : windows) {
    if (w.level == 0) {
      best = &w;
      break;
    }
  }
  if (!best || best->id == 0) {
    best = nullptr;
    for (const auto& w : windows) {
      if (level_below(w.level, 4)) {
        best = &w;
        break;
      }
    }
  }
  if (!best) return std::nullopt;
  return best->id;
}

void choose_main_windows(Collection& c) {
  // Updates go to `result`, while the loop reads the classify-time copies in by_pid. An id missing
  // from `result` is skipped.
  for (const auto& [pid, windows] : c.by_pid) {
    auto candidate = main_window_candidate(windows);
    if (!candidate) continue;
    auto main = c.result.find(*candidate);
    if (main == c.result.end()) continue;
    main->second.main_window = true;
    main->second.subrole = kSubroleStandard;

    for (const auto& w : windows) {
      if (w.id == *candidate) continue;
      auto entry = c.result.find(w.id);
      if (entry == c.result.end()) continue;
      // Every other window becomes a standard non-main window, except share boxes, which keep the
      // main flag classify set.
      if (!is_share_box_title(entry->second.title)) {
        entry->second.main_window = false;
        entry->second.subrole = kSubroleStandard;
      }
      if (!w.title.empty()) continue;
      // An untitled window inside a sibling that is further back may be a sheet or a panel:
      // only accessibility can tell.
      for (const auto& other : windows) {
        // Only a sibling at levels 0 to 3 with an order at least as high whose bounds contain this
        // window triggers the accessibility query; one query per window at most.
        if (other.id == w.id || !level_below(other.level, 4) || other.order < w.order ||
            !other.bounds().contains(w.bounds())) {
          continue;
        }
        std::tie(entry->second.subrole, entry->second.main_window) =
            get_ax_subrole_for_window_pid(w.id, w.pid);
        break;
      }
    }
  }
}

void prune_ax_window_map(const WindowMap& result) {
  // Runs before the final filter, so elements of windows that the filter removes stay cached until
  // the next collection.
  for (auto it = AX_WINDOW_MAP.begin(); it != AX_WINDOW_MAP.end();) {
    it = result.contains(it->first) ? std::next(it) : AX_WINDOW_MAP.erase(it);
  }
}

bool removed_by_final_filter(const WindowInfo& w) {
  // Visible windows always stay. Hidden ones go if they are not standard, if they belong to Window
  // Server and are not the menu bar, or if they belong to Dock.
  if (w.visible) return false;
  return w.subrole != kSubroleStandard || (w.owner == "Window Server" && w.title != "Menubar") ||
         w.owner == "Dock";
}

Result<void> write_invalid_windows_file(const std::set<uint32_t>& ids) {
  std::string text;
  for (uint32_t id : ids)
    text += fmt::format("{},", id);
  const std::string path(kInvalidWindowsFile);
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    return make_error(fmt::format("failed to open {}: {}", path, std::strerror(errno)));
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // errno is saved before fclose, which may change it.
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    // A successful write means the failure came from fclose, so the current errno is reported;
    // otherwise the errno saved after the write is.
    return make_error(
        fmt::format("failed to write {}: {}", path, std::strerror(written ? errno : write_errno)));
  }
  return trellune_shared::ok();
}

// Windows that were not valid at the first collection are never looked at again.
Result<void> remember_invalid_windows(const std::vector<platform::WindowId>& all_ids,
                                      const WindowMap& result) {
  auto& blacklist = ORIGINAL_INVALID_WINDOW_BLACKLIST();
  std::set<uint32_t> ids;
  {
    std::lock_guard lock(blacklist.mutex);
    // An empty set means "not recorded yet": a first collection that finds no invalid windows
    // leaves the recording to the next one.
    if (!blacklist.ids.empty()) return trellune_shared::ok();
    for (platform::WindowId id : all_ids) {
      if (!result.contains(id)) blacklist.ids.insert(id);
    }
    // Copied so the file is written outside the lock.
    ids = blacklist.ids;
  }
  // The file is written only when this variable is set, and only by the call that fills the
  // blacklist.
  if (std::getenv("WRITE_INVALID_CACHE") == nullptr) return trellune_shared::ok();
  return write_invalid_windows_file(ids);
}

void inherit_parent_fullscreen(WindowMap& result) {
  // Snapshot taken first, so each child reads its parent's flag from before this pass whatever the
  // iteration order.
  std::unordered_map<uint32_t, bool> fullscreen;
  for (const auto& [id, w] : result)
    fullscreen.emplace(id, w.fullscreen);
  for (auto& [id, w] : result) {
    // Only fullscreen children with a listed parent change: they can lose the flag, never gain it.
    // A child whose parent is not in the result keeps its own.
    if (!w.fullscreen || !w.parent) continue;
    auto parent = fullscreen.find(*w.parent);
    if (parent != fullscreen.end()) w.fullscreen = parent->second;
  }
}

}  // namespace

Result<WindowMap> window_list(bool use_ax_subroles) {
  auto& ws = platform::window_server();
  // 1. the on-screen and the full list
  auto onscreen = ws.cg_window_list_create(kOnScreenOptions, platform::kCGNullWindowID);
  auto all = ws.cg_window_list_create(kAllWindowsOptions, platform::kCGNullWindowID);
  // Either list missing gives the same error, which is_window_list_failure recognizes.
  if (!onscreen || !all) return make_error(std::string(kCouldNotGetWindowList));
  // 2. descriptions of every window not blacklisted. (Building the id array cannot fail here,
  // so kCouldNotCreateWindowListArray has no cause.)
  std::vector<platform::WindowId> candidates;
  {
    auto& blacklist = ORIGINAL_INVALID_WINDOW_BLACKLIST();
    std::lock_guard lock(blacklist.mutex);
    candidates.reserve(all->size());
    // Blacklisted ids are dropped here, before descriptions are requested, so they cost nothing in
    // later collections.
    for (platform::WindowId id : *all) {
      if (!blacklist.ids.contains(id)) candidates.push_back(id);
    }
  }
  auto descriptions = ws.cg_window_list_create_description_from_array(candidates);
  if (!descriptions) return make_error(std::string(kCouldNotGetWindowListInfo));
  // 3. on-screen positions; the counter goes on from the last one
  Collection c;
  c.use_ax = use_ax_subroles;
  c.onscreen_position.reserve(onscreen->size());
  // With three on-screen windows the positions are 0, 1 and 2 and the counter starts at 2; with
  // none it stays at 0.
  for (size_t i = 0; i < onscreen->size(); ++i) {
    c.onscreen_position.emplace((*onscreen)[i], static_cast<int64_t>(i));
    c.order_counter = static_cast<int64_t>(i);
  }
  // 4. displays: read by the first window that needs them (displays())
  // 5. classification
  for (const auto& description : *descriptions) {
    auto window = classify(c, description);
    // The first classify error ends the collection, and results gathered so far are discarded.
    if (!window) return window.error();
    if (!*window) continue;
    // by_pid receives a copy before the window is moved into `result`. Afterwards the groups are
    // reconciled before main windows are chosen and before the final filter, so containers hidden
    // there can still be removed. The blacklist is then taken from the filtered result.
    c.by_pid[(*window)->pid].push_back(**window);
    const uint32_t id = (*window)->id;
    c.result.insert_or_assign(id, std::move(**window));
  }
  // 6.
  update_fullscreen_groups(c);
  // 7.
  if (!use_ax_subroles) choose_main_windows(c);
  // 8.
  prune_ax_window_map(c.result);
  // 9.
  std::erase_if(c.result, [](const auto& entry) { return removed_by_final_filter(entry.second); });
  // 10.
  if (auto remembered = remember_invalid_windows(*all, c.result); !remembered) {
    // Returning here happens after the group cache and any containers have already been updated;
    // those changes are not undone.
    return remembered.error();
  }
  // 11.
  inherit_parent_fullscreen(c.result);
  return std::move(c.result);
}

// Recognized by message text alone, so the messages must stay exactly these constants.
bool is_window_list_failure(const Error& error) {
  return error.message == kCouldNotGetWindowList ||
         error.message == kCouldNotCreateWindowListArray ||
         error.message == kCouldNotGetWindowListInfo;
}

bool is_tab_window(const WindowInfo& window) {
  return window.title == "Trellune Tab" && window.owner == "trellune-sharing-tab";
}

bool is_owned_by_electron_or_trellune(std::string_view owner) {
  return owner == "Trellune" || owner == "Electron";
}

// Queries this one window and expects exactly one result; a parent id of 0 means no parent.
std::optional<uint32_t> window_parent_id(uint32_t window_id) {
  auto& ws = platform::window_server();
  auto query = ws.sls_window_query_windows(ws.sls_main_connection_id(), {window_id}, 0);
  if (!query) return std::nullopt;
  auto it = ws.sls_window_query_result_copy_windows(*query);
  // Both checks must pass: a count other than one, or an iterator that cannot advance, means no
  // parent.
  if (ws.sls_window_iterator_get_count(it) != 1 || !ws.sls_window_iterator_advance(it)) {
    return std::nullopt;
  }
  uint32_t parent = ws.sls_window_iterator_get_parent_id(it);
  if (parent == 0) return std::nullopt;
  return parent;
}

// Linear scan under the cache lock: the first group whose container or members include the window
// gives its reference window.
std::optional<WindowInfo> get_reference_window_info(uint32_t window_id) {
  auto& cache = FULLSCREEN_GROUP_CACHE();
  std::lock_guard lock(cache.mutex);
  if (!cache.groups) return std::nullopt;
  for (const auto& [key, group] : *cache.groups) {
    const bool member =
        group.container_window_id == window_id ||
        std::find(group.members.begin(), group.members.end(), window_id) != group.members.end();
    if (member) return group.reference_window;
  }
  return std::nullopt;
}

ScreenBounds get_bounds_from_fullscreen_group_parent(uint32_t window_id) {
  auto& cache = FULLSCREEN_GROUP_CACHE();
  std::lock_guard lock(cache.mutex);
  // Empty bounds have zero size, so classify skips a zero-size window with no matching container.
  if (!cache.groups || window_id == 0) return {};
  for (const auto& [key, group] : *cache.groups) {
    if (group.container_window_id == window_id) return group.bounds;
  }
  return {};
}

uint32_t get_group_id_for_context_windows(uint32_t window_id) {
  // A parent chain that loops back on itself ends where it repeats.
  uint32_t ancestor = window_id;
  // For a chain 7 → 5 → 7 the walk stops at 5, because 7 was already seen; 5 is then looked up
  // among the group members.
  std::unordered_set<uint32_t> seen{ancestor};
  while (auto parent = window_parent_id(ancestor)) {
    if (!seen.insert(*parent).second) break;
    ancestor = *parent;
  }
  auto& cache = FULLSCREEN_GROUP_CACHE();
  std::lock_guard lock(cache.mutex);
  if (!cache.groups) return 0;
  for (const auto& [key, group] : *cache.groups) {
    if (std::find(group.members.begin(), group.members.end(), ancestor) != group.members.end()) {
      return group.main_window_id;
    }
  }
  return 0;
}

void destroy_fullscreen_group_parent_container_window(uint32_t window_id) {
  // The result is only logged; the caller does not learn whether the destroy succeeded.
  const int32_t result = osx_ffi::window_utilities::destroy_window(window_id);
  TLOG_INFO("[destroy_fullscreen_group_parent_container_window] window {} result {}", window_id,
            result);
}

std::pair<int8_t, bool> get_ax_subrole_for_window_pid(uint32_t window_id, int64_t pid) {
  // The application element is created once per pid on this thread and then reused as long as the
  // thread lives.
  auto app = AX_APPLICATION_MAP.find(pid);
  if (app == AX_APPLICATION_MAP.end()) {
    auto element =
        platform::accessibility().ax_ui_element_create_application(static_cast<platform::Pid>(pid));
    app = AX_APPLICATION_MAP.emplace(pid, element).first;
  }
  return get_subrole_for_application_window(app->second, window_id);
}

std::pair<int8_t, bool> get_subrole_for_application_window(const platform::AxElement& application,
                                                           uint32_t window_id) {
  // A cached element skips enumerating the application's windows; the cache is pruned after every
  // collection.
  if (auto cached = AX_WINDOW_MAP.find(window_id); cached != AX_WINDOW_MAP.end()) {
    return extract_subrole_and_main(cached->second);
  }
  auto windows = osx_ffi::core_foundation::ax_windows(application);
  if (!windows) return {kSubroleUnknown, false};
  auto& ax = platform::accessibility();
  for (const auto& value : *windows) {
    auto element = value.as_element();
    // Values that are not elements, or whose window number cannot be read, are passed over.
    if (!element) continue;
    auto number = ax.ax_ui_element_get_window(*element);
    if (!number.ok() || *number != window_id) continue;
    AX_WINDOW_MAP.insert_or_assign(window_id, *element);
    return extract_subrole_and_main(*element);
  }
  return {kSubroleUnknown, false};
}

std::pair<int8_t, bool> extract_subrole_and_main(const platform::AxElement& window) {
  auto subrole = osx_ffi::core_foundation::ax_subrole(window);
  // Dialogs count as standard too; a missing or other subrole gives kSubroleOther, and an
  // unreadable main flag counts as false.
  const bool standard = subrole && (*subrole == platform::ax::kStandardWindowSubrole ||
                                    *subrole == platform::ax::kDialogSubrole);
  const bool main = osx_ffi::core_foundation::ax_main(window).value_or(false);
  return {standard ? kSubroleStandard : kSubroleOther, main};
}

std::string fullscreen_group_marker_title(const TrelluneFullscreenGroupItem& group) {
  // fmt prints doubles in their shortest exact form: 1440 for 1440.0, -900.5 as is.
  std::string title = fmt::format("{}{}:{}:{}:{}", kContainerTitlePrefix, group.display.bounds.x(),
                                  group.display.bounds.y(), group.display.bounds.width(),
                                  group.display.bounds.height());
  for (uint32_t member : group.members)
    title += fmt::format(":{}", member);
  return title;
}

// Returns a copy taken under the lock, so callers can read it without holding the lock.
std::optional<GroupMap> fullscreen_group_cache_snapshot() {
  auto& cache = FULLSCREEN_GROUP_CACHE();
  std::lock_guard lock(cache.mutex);
  return cache.groups;
}

std::set<uint32_t> invalid_window_blacklist_snapshot() {
  auto& blacklist = ORIGINAL_INVALID_WINDOW_BLACKLIST();
  std::lock_guard lock(blacklist.mutex);
  return blacklist.ids;
}

// Clears the process-wide state and the calling thread's accessibility maps; other threads keep
// theirs.
void reset_process_state() {
  {
    auto& cache = FULLSCREEN_GROUP_CACHE();
    std::lock_guard lock(cache.mutex);
    cache.groups.reset();
  }
  {
    auto& blacklist = ORIGINAL_INVALID_WINDOW_BLACKLIST();
    std::lock_guard lock(blacklist.mutex);
    blacklist.ids.clear();
  }
  {
    auto& list = EXEMPT_DOCKED_APPLICATIONS_LIST();
    std::lock_guard lock(list.mutex);
    list.pids.reset();
  }
  AX_APPLICATION_MAP.clear();
  AX_WINDOW_MAP.clear();
}

std::pair<size_t, size_t> ax_map_sizes() {
  return {AX_APPLICATION_MAP.size(), AX_WINDOW_MAP.size()};
}

}  // namespace trellune_window_reader::collector
