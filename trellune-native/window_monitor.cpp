/*
 * Polls the window server for onscreen windows, builds one record per window, and reports which
 * windows changed or disappeared since the previous poll. getVisibleWindowData walks the window
 * list in its own order and skips Dock windows and windows that vanish mid-read. For each kept
 * window it fills geometry, level, space, title and an accessibility subrole, caches the subrole
 * per window in a SubroleCache, and hashes the tracked fields. WindowMonitor::getWindowPositions
 * holds its mutex for the whole poll, checks the new hashes against a HashSet of the previous
 * poll's hashes, then swaps the new containers in as the previous ones. reset only sets a flag, so
 * the clearing happens at the start of the next poll.
 */
#include "window_monitor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "spaces.h"
#include "window_ref.h"

namespace trellune_native {

namespace {

// Only onscreen windows are listed, with desktop elements excluded; the list call passes 0 as its
// window argument.
constexpr uint32_t kVisibleWindowsOptions = platform::window_list_option::kOnScreenOnly |
                                            platform::window_list_option::kExcludeDesktopElements;
// The title is read into a 127-byte C string buffer.
constexpr size_t kTitleBytes = 126;
// Thresholds on the count of Dock-owned windows seen in one poll, checked after the list loop.
// Four or more, or any menubar, lets the loop over all records run. Three or more then also sets
// missionControl.
constexpr int32_t kMissionControlDockWindows = 3;
constexpr int32_t kHintDockWindows = 4;

// The subrole recorded when no accessibility element is found for the window, and the one recorded
// when the element has no string subrole.
constexpr std::string_view kUnreadableWindow = "AXUnreadableWindow";
constexpr std::string_view kNoSubrole = "AXNone";

// Truncated toward zero, saturated, NaN giving 0.
int32_t truncated(double value) {
  // Example: 2.9 gives 2, -2.9 gives -2, 3e9 gives INT32_MAX and -3e9 gives INT32_MIN.
  if (std::isnan(value)) return 0;
  if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

std::optional<int32_t> windowNumber(const platform::Dictionary& description) {
  auto number = platform::get_i64(description, platform::window_key::kNumber);
  // Numbers outside 0..UINT32_MAX are rejected. The rest keep their 32-bit pattern, so a number
  // above INT32_MAX comes out negative as an int32.
  if (!number || *number < 0 || *number > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(static_cast<uint32_t>(*number));
}

int32_t ownerPid(const platform::Dictionary& description) {
  auto pid = platform::get_i64(description, platform::window_key::kOwnerPID);
  // A missing or out-of-range pid becomes -1, and the window is still kept.
  if (!pid || *pid < std::numeric_limits<int32_t>::min() ||
      *pid > std::numeric_limits<int32_t>::max())
    return -1;
  return static_cast<int32_t>(*pid);
}

// At most the buffer's bytes, cut before a character that does not fit whole.
std::string titleText(const std::string& text) {
  // Stepping back over continuation bytes (10xxxxxx) stops on a lead byte. Example: if a
  // three-byte character starts at byte 125, byte 126 is a continuation byte, so end becomes 125
  // and 125 bytes are kept without the broken character.
  if (text.size() <= kTitleBytes) return text;
  size_t end = kTitleBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

std::string windowTitle(platform::WindowServer& ws, platform::ConnectionId cid, int32_t wid) {
  auto property = ws.cgs_copy_window_property(cid, static_cast<platform::WindowId>(wid),
                                              platform::window_key::kCGSWindowTitle);
  // An absent property, or one that is not a string, gives an empty title.
  if (!property) return {};
  const std::string* text = property->as_string();
  return text ? titleText(*text) : std::string();
}

// Asks the accessibility interface for a window that has no cached subrole; a failure gives the
// failure subrole (cached or not).
std::string readSubrole(int32_t wid, int32_t pid, SubroleCache& cache,
                        WindowElementIndex& elements) {
  auto element = elements.find(static_cast<platform::WindowId>(wid), pid);
  if (!element) {
    cache.cacheIfExceedsBreak(wid, std::string(kUnreadableWindow));
    return std::string(kUnreadableWindow);
  }
  auto& ax = platform::current().accessibility();
  auto subrole = ax.ax_ui_element_copy_attribute_value(*element, platform::ax::kSubrole);
  const std::string* text = subrole ? subrole->as_string() : nullptr;
  if (!text) {
    cache.cacheIfExceedsBreak(wid, std::string(kNoSubrole));
    return std::string(kNoSubrole);
  }
  // A readable subrole is always stored. The main flag is stored only when that attribute exists
  // and is a boolean.
  cache.storeSubrole(wid, *text);
  auto main = ax.ax_ui_element_copy_attribute_value(*element, platform::ax::kMain);
  if (main) {
    if (auto flag = main->as_bool()) cache.storeMainFlag(wid, *flag);
  }
  return *text;
}

void readSubroleAndMain(window_monitor_data& data, SubroleCache& cache,
                        WindowElementIndex& elements) {
  // A cached subrole skips every accessibility call, and the cached main flag is taken along with
  // it.
  if (auto cached = cache.lookup(data.id); cached.subrole) {
    data.nativeSubrole = *cached.subrole;
    data.mainWindow = cached.main;
    return;
  }
  data.nativeSubrole = readSubrole(data.id, data.pid, cache, elements);
  // The main flag is read back from the cache, which is where readSubrole stored it on success.
  data.mainWindow = cache.mainFlag(data.id);
}

}  // namespace

// Mixes x, y, w, h, order, spaceId and id with a shift-and-add combine step, after sign-extending
// each value to 64 bits. Title, owner, subrole and level are not mixed in, so a change to only
// those does not make a window count as changed.
uint64_t windowDataHash(const window_monitor_data& data) {
  uint64_t seed = 0;
  for (int32_t value : {data.x, data.y, data.w, data.h, data.order, data.spaceId, data.id}) {
    const auto v = static_cast<uint64_t>(static_cast<int64_t>(value));
    seed ^= v + 0x9E3779B9u + (seed << 6) + (seed >> 2);
  }
  return seed;
}

void getVisibleWindowData(WindowDataMap& windows, WindowHashList& list, SubroleCache& cache) {
  auto& ws = platform::current().window_server();
  auto descriptions = ws.cg_window_list_copy_window_info(kVisibleWindowsOptions, 0);
  // A failed list call leaves both containers untouched.
  if (!descriptions) return;
  list.reserve(list.size() + descriptions->size());
  windows.reserve(windows.size() + descriptions->size());
  // Built once per poll and shared by every readSubrole call in that poll.
  WindowElementIndex elements;
  int32_t order = 0;
  int32_t dockWindows = 0;
  int32_t menuBars = 0;
  for (const auto& description : *descriptions) {
    auto wid = windowNumber(description);
    if (!wid) continue;
    const int32_t pid = ownerPid(description);
    if (platform::get_bool(description, platform::window_key::kIsOnscreen) != true) continue;
    const platform::ConnectionId cid = ws.cgs_default_connection();
    // The connection is fetched per window; 0 means none, and that window is skipped.
    if (cid == 0) continue;

    window_monitor_data data;
    data.id = *wid;
    data.pid = pid;
    data.owner = platform::get_string(description, platform::window_key::kOwnerName).value_or("");
    // Dock windows are counted for the check after the loop but are never recorded.
    if (data.owner == "Dock") {
      ++dockWindows;
      continue;
    }
    data.title = windowTitle(ws, cid, *wid);
    const auto window = static_cast<platform::WindowId>(*wid);
    if (auto level = ws.cgs_get_window_level(cid, window)) data.level = *level;
    data.spaceId = spaceIdForWindowId(*wid);
    readSubroleAndMain(data, cache, elements);
    // spaceId -1 means no space was found, and such a window is never marked fullscreen.
    data.fullscreen =
        data.spaceId != -1 && ws.cgs_space_get_type(ws.cgs_main_connection_id(),
                                                    static_cast<platform::SpaceId>(data.spaceId)) ==
                                  platform::space_type::kFullscreen;
    // Read last: a window that closed since the list was taken has no bounds, and every read
    // before this one was made while the window still existed.
    auto bounds = ws.cgs_get_window_bounds(cid, window);
    if (!bounds) continue;
    data.x = truncated(bounds->x());
    data.y = truncated(bounds->y());
    data.w = truncated(bounds->width());
    data.h = truncated(bounds->height());
    // Menubars are counted only among windows that survived the bounds read.
    if (data.owner == "Window Server" && data.title == "Menubar") ++menuBars;
    // The order is taken only here, after every skip, so the numbers run 0, 1, 2 with no gaps over
    // kept windows in list order.
    data.order = order++;
    data.hash = windowDataHash(data);
    list.emplace_back(data.id, data.hash);
    // The list keeps (id, hash) pairs in list order for the diff, while the map is keyed by id and
    // a repeated id overwrites the earlier record.
    windows.insert_or_assign(data.id, std::move(data));
  }
  // Example: 3 Dock windows and no menubar set nothing. 3 Dock windows and one menubar set
  // menuBars to 1 and missionControl on every record. 4 Dock windows alone set missionControl,
  // with menuBars 0.
  if (dockWindows >= kHintDockWindows || menuBars > 0) {
    for (auto& [wid, data] : windows) {
      data.menuBars = menuBars;
      if (dockWindows >= kMissionControlDockWindows) data.missionControl = true;
    }
  }
}

size_t HashSet::slot(uint64_t hash) const {
  // Fibonacci hashing spreads hashes whose low bits are alike; the size is a power of two.
  return static_cast<size_t>((hash * 0x9E3779B97F4A7C15u) >> 32) & (slots_.size() - 1);
}

void HashSet::assign(const WindowHashList& list) {
  // The table has at least 16 slots and at least twice as many slots as entries, so it is at most
  // half full and every probe reaches an empty slot. Example: 20 entries grow the size from 16 to
  // 32 to 64.
  size_t size = 16;
  while (size < list.size() * 2)
    size *= 2;
  slots_.assign(size, kEmpty);
  hasZero_ = false;
  for (const auto& [wid, hash] : list) {
    // kEmpty marks a free slot, so a hash equal to it cannot be stored in the table and is tracked
    // by the flag instead.
    if (hash == kEmpty) {
      hasZero_ = true;
      continue;
    }
    size_t i = slot(hash);
    // Linear probing, wrapping with the power-of-two mask. A hash already present stops the probe
    // and is written again in place, so duplicates take one slot.
    while (slots_[i] != kEmpty && slots_[i] != hash)
      i = (i + 1) & (slots_.size() - 1);
    slots_[i] = hash;
  }
}

bool HashSet::contains(uint64_t hash) const {
  if (hash == kEmpty) return hasZero_;
  // Before the first assign there are no slots at all.
  if (slots_.empty()) return false;
  for (size_t i = slot(hash);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i] == hash) return true;
    // An empty slot ends the probe: assign never removes entries, so a stored hash never sits
    // beyond a gap in its probe run.
    if (slots_[i] == kEmpty) return false;
  }
}

WindowMonitor& WindowMonitor::shared() {
  // Allocated once and never deleted, so the monitor is never destroyed at exit. The
  // function-local static is initialized thread-safely on first call.
  static auto* monitor = new WindowMonitor();
  return *monitor;
}

void WindowMonitor::getWindowPositions(std::vector<window_monitor_data>& changed,
                                       std::vector<window_monitor_data>& removed) {
  std::lock_guard lock(mutex_);
  // exchange clears the flag as it reads it, so one reset call clears the stored poll exactly
  // once, however many polls follow.
  if (resetRequested_.exchange(false)) forgetPreviousPoll();
  // The containers of the poll before last are refilled: their buckets and capacity stay, and
  // the nodes freed just before are the ones handed out again.
  WindowDataMap& windows = scratchWindows_;
  WindowHashList& list = scratchList_;
  windows.clear();
  list.clear();
  getVisibleWindowData(windows, list, subroleCache_);

  // The new map holds exactly the ids of the new list.
  for (const auto& [wid, hash] : previousList_) {
    // removed gets copies of the previous records whose ids are missing from this poll.
    if (windows.count(wid)) continue;
    auto it = previousWindows_.find(wid);
    if (it != previousWindows_.end()) removed.push_back(it->second);
  }
  for (const auto& [wid, hash] : list) {
    // A window counts as changed when its hash was absent last poll: a new window, or any change
    // to position, size, order or space. Raising a window shifts the order of every window it
    // passes, so those are reported as changed too.
    if (previousHashes_.contains(hash)) continue;
    auto it = windows.find(wid);
    if (it != windows.end()) changed.push_back(it->second);
  }
  // The hash set is rebuilt while list still holds this poll. After the swaps the scratch
  // containers hold the older poll, to be cleared at the next call.
  previousHashes_.assign(list);
  previousList_.swap(list);
  previousWindows_.swap(windows);
}

void WindowMonitor::reset() {
  // Only raises the flag. A poll already in progress finishes with its old data, and the next poll
  // does the clearing.
  resetRequested_.store(true);
}

void WindowMonitor::forgetPreviousPoll() {
  // After this, the next poll reports every window as changed and none as removed, and reads every
  // subrole afresh.
  subroleCache_.clear();
  previousWindows_.clear();
  previousList_.clear();
  previousHashes_.assign({});
  scratchWindows_.clear();
  scratchList_.clear();
}

}  // namespace trellune_native
