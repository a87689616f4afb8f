// The on-screen windows as the host polls them: each poll reads the window list once, and only
// windows that are new, moved, resized, restacked or moved to another space are handed on,
// together with the windows that went away since the previous poll.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "subrole_cache.h"

namespace trellune_native {

struct window_monitor_data {
  int32_t id = 0;
  int32_t x = 0, y = 0, w = 0, h = 0;  // global top-left points, truncated
  int32_t level = -1;
  int32_t order = 0;  // 0 = front-most reported window of the poll
  int32_t pid = -1;
  int32_t spaceId = -1;
  bool mainWindow = false;
  bool missionControl = false;
  uint8_t fullscreen = 0;
  int32_t menuBars = 0;
  std::string title;
  std::string owner;
  std::string nativeSubrole;
  uint64_t hash = 0;
};

using WindowDataMap = std::unordered_map<int32_t, window_monitor_data>;
// (window id, hash), front to back.
using WindowHashList = std::vector<std::pair<int32_t, uint64_t>>;

// Over the values that decide whether a window is delivered again: x, y, w, h, order, spaceId,
// and the window id, so that a window taking another's place and frame is delivered too. Level,
// title, owner, subrole and the screen-wide hints do not take part.
uint64_t windowDataHash(const window_monitor_data& data);

// Reads the on-screen window list once into `windows` and `list`, asking the accessibility
// interface only about windows whose subrole is not cached yet.
void getVisibleWindowData(WindowDataMap& windows, WindowHashList& list, SubroleCache& cache);

// The hashes of one poll, for membership tests by the next: open addressing over one array that
// is refilled in place, so that a poll costs no allocation and no sort.
class HashSet {
 public:
  void assign(const WindowHashList& list);
  bool contains(uint64_t hash) const;

 private:
  size_t slot(uint64_t hash) const;

  static constexpr uint64_t kEmpty = 0;  // a real 0 is kept in hasZero_
  std::vector<uint64_t> slots_;
  bool hasZero_ = false;
};

class WindowMonitor {
 public:
  // The addon's monitor, created when the module initialises and never freed.
  static WindowMonitor& shared();

  // One poll: windows whose hash is new (front to back), and windows of the previous poll that
  // are gone (in that poll's order, with their last data).
  void getWindowPositions(std::vector<window_monitor_data>& changed,
                          std::vector<window_monitor_data>& removed);

  // The next poll to start reports every window again and reads every subrole afresh. Never
  // waits for a poll in flight (the host calls it on its JavaScript thread).
  void reset();

 private:
  void forgetPreviousPoll();

  std::mutex mutex_;  // held for a whole poll
  std::atomic<bool> resetRequested_{false};
  WindowDataMap previousWindows_;
  WindowHashList previousList_;
  HashSet previousHashes_;
  WindowDataMap scratchWindows_;  // the poll before last, emptied and refilled by the next
  WindowHashList scratchList_;
  SubroleCache subroleCache_;
};

}  // namespace trellune_native
