// The candidate windows for a tab, rebuilt from the parent's window data, with the rules that
// drop windows which must never get a tab and that recognise the overlay's own tab window and
// the window manager's app-icon windows.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "geometry/bounds.h"
#include "sharing-tabs/commands.h"
#include "sharing-tabs/window_grid.h"

namespace sharing_tabs {

inline constexpr std::string_view tab_window_title = "Trellune Tab";
inline constexpr std::string_view remote_window_title = "Trellune - Remote Window";
inline constexpr std::string_view share_box_title_prefix = "Screen region to share";

// One record plus the id under which it was listed; every look-up uses the listed id.
struct CachedWindowDescriptor {
  WindowDataForFiltering data;
  uint32_t listed_id = 0;

  geometry::ScreenBounds bounds() const { return data.bounds(); }
  bool operator==(const CachedWindowDescriptor&) const = default;
};

class WindowFilter {
 public:
  // `own_pid` tells the overlay's tab window apart from a window with the same title.
  WindowFilter(CachedWindowDescriptor tab_window, int64_t own_pid);

  // Rebuilds the candidates from the candidate ids (in their order) and the parent's records.
  void rebuild(const std::vector<uint32_t>& candidate_ids,
               const std::vector<WindowDataForFiltering>& records);
  // Judges one record of the last rebuild again after its rectangle changed, as a rebuild with
  // the same ids and records would: the cost is that of one window, not of all of them.
  void update(const WindowDataForFiltering& record);

  // The candidates in candidate order (made for the asking: tests and diagnostics).
  std::vector<CachedWindowDescriptor> windows() const;
  size_t candidate_count() const { return candidates_.size(); }
  // The candidate listed under `listed_id`, or null.
  const CachedWindowDescriptor* find(uint32_t listed_id) const;
  // The candidates whose rectangle holds the point (half-open), in candidate order. Looks only
  // at the candidates near the point.
  std::vector<const CachedWindowDescriptor*> candidates_at(double x, double y) const;

  const CachedWindowDescriptor& tab_window() const { return tab_window_; }
  // Reads the tab window's rectangle from the window server. The overlay created that window,
  // so it keeps it current itself; the parent need not list it.
  void refresh_tab_window_bounds();
  const std::optional<std::vector<CachedWindowDescriptor>>& app_icon_windows() const {
    return app_icon_windows_;
  }
  bool is_excluded(uint32_t id) const { return excluded_ids_.contains(id); }
  bool is_app_icon(uint32_t id) const { return app_icon_ids_.contains(id); }

 private:
  enum class Verdict { Candidate, AppIcon, Skip, Exclude };
  Verdict judge(const WindowDataForFiltering& record) const;
  // One listed record, as the rebuild's scan sees it.
  void consider(const WindowDataForFiltering& record,
                std::vector<CachedWindowDescriptor>& app_icons);
  void add_candidate(const WindowDataForFiltering& record);
  void drop_candidate(uint32_t id);

  struct Candidate {
    CachedWindowDescriptor window;
    size_t position = 0;  // first place in the candidate ids
  };
  std::unordered_map<uint32_t, Candidate> candidates_;
  WindowGrid grid_;
  // The listed ids that had a record at the last rebuild, with their first place.
  std::unordered_map<uint32_t, size_t> positions_;
  CachedWindowDescriptor tab_window_;
  int64_t own_pid_;
  std::optional<std::vector<CachedWindowDescriptor>> app_icon_windows_;
  // Both sets only grow: a window judged once keeps its verdict for the controller's life.
  std::unordered_set<uint32_t> excluded_ids_;
  std::unordered_set<uint32_t> app_icon_ids_;
};

}  // namespace sharing_tabs
