#include "sharing-tabs/window_filter.h"

#include "platform/platform.h"
#include "sharing-tabs/window_matcher.h"

namespace sharing_tabs {
namespace {

constexpr double min_width = 100;
constexpr double min_height = 70;
// The music player's untitled mini window is narrower than this.
constexpr double music_mini_window_max_width = 500;

struct TitleOwnerRule {
  NameConstraint title;
  NameConstraint owner;
  bool matches(const WindowDataForFiltering& r) const {
    return title.matches(r.title) && owner.matches(r.owner);
  }
};

const TitleOwnerRule& extensions_popup() {
  static const TitleOwnerRule rule{{NameConstraint::Exact{"Extensions"}},
                                   {NameConstraint::Exact{"Chrome"}}};
  return rule;
}

const TitleOwnerRule& music_mini_window() {
  static const TitleOwnerRule rule{{NameConstraint::Exact{""}}, {NameConstraint::Exact{"Music"}}};
  return rule;
}

// Kept inert on purpose: it pairs a title test with an owner test that never matches, so no
// "Dock" window is excluded by it.
const TitleOwnerRule& dock() {
  static const TitleOwnerRule rule{{NameConstraint::Exact{"Dock"}}, {NameConstraint::Never{}}};
  return rule;
}

constexpr std::string_view window_manager_owner = "WindowManager";
constexpr std::string_view app_icon_title = "App Icon Window";

}  // namespace

namespace {

// The status is ignored: a failed query leaves the zero rectangle.
geometry::ScreenBounds current_bounds(platform::WindowServer& ws, platform::ConnectionId connection,
                                      uint32_t wid) {
  platform::Rect rect;
  if (auto answer = ws.cgs_get_window_bounds(connection, wid)) rect = *answer;
  return geometry::ScreenBounds{rect};
}

}  // namespace

void refresh_window_bounds(std::vector<WindowDataForFiltering>& records) {
  auto& ws = platform::window_server();
  auto connection = ws.cgs_default_connection();
  std::unordered_set<uint32_t> queried;
  queried.reserve(records.size());
  for (auto& record : records) {
    if (!queried.insert(record.wid).second) continue;
    record.set_bounds(current_bounds(ws, connection, record.wid));
  }
}

void WindowFilter::refresh_tab_window_bounds() {
  auto& ws = platform::window_server();
  tab_window_.data.set_bounds(
      current_bounds(ws, ws.cgs_default_connection(), tab_window_.listed_id));
}

WindowFilter::WindowFilter(CachedWindowDescriptor tab_window, int64_t own_pid)
    : tab_window_(std::move(tab_window)), own_pid_(own_pid) {}

const CachedWindowDescriptor* WindowFilter::find(uint32_t listed_id) const {
  auto found = window_index_.find(listed_id);
  return found == window_index_.end() ? nullptr : &windows_[found->second];
}

WindowFilter::Verdict WindowFilter::judge(const WindowDataForFiltering& r) const {
  if (r.level != 0 && !r.title.starts_with(share_box_title_prefix)) return Verdict::Exclude;
  if (r.bounds_w < min_width || r.bounds_h < min_height) return Verdict::Skip;
  if (extensions_popup().matches(r)) return Verdict::Exclude;
  if (music_mini_window().matches(r) && r.bounds_w < music_mini_window_max_width) {
    return Verdict::Exclude;
  }
  if (dock().matches(r)) return Verdict::Exclude;
  if (r.owner != window_manager_owner) return r.visible ? Verdict::Candidate : Verdict::Skip;
  if (r.title == app_icon_title) return Verdict::AppIcon;
  return Verdict::Exclude;
}

void WindowFilter::rebuild(const std::vector<uint32_t>& candidate_ids,
                           const std::vector<WindowDataForFiltering>& records) {
  windows_.clear();
  window_index_.clear();
  std::unordered_map<uint32_t, const WindowDataForFiltering*> by_id;
  by_id.reserve(records.size());
  for (const auto& record : records)
    by_id[record.wid] = &record;  // a repeated id: the later record wins

  std::unordered_set<uint32_t> seen;
  std::vector<CachedWindowDescriptor> app_icons;
  if (!candidate_ids.empty() && !by_id.empty()) {
    for (uint32_t id : candidate_ids) {
      auto found = by_id.find(id);
      if (found == by_id.end()) continue;
      const auto& record = *found->second;
      seen.insert(id);
      if (app_icon_ids_.contains(id)) {
        app_icons.push_back({record, id});
        continue;
      }
      if (record.title == tab_window_title && record.pid == own_pid_) {
        tab_window_ = {record, id};
        continue;
      }
      if (excluded_ids_.contains(id)) continue;
      switch (judge(record)) {
        case Verdict::Candidate:
          window_index_.try_emplace(id, windows_.size());
          windows_.push_back({record, id});
          break;
        case Verdict::AppIcon:
          app_icon_ids_.insert(id);
          app_icons.push_back({record, id});
          break;
        case Verdict::Exclude:
          excluded_ids_.insert(id);
          break;
        case Verdict::Skip:
          break;
      }
    }
  }
  uint32_t tab_id = tab_window_.listed_id;
  if (!seen.contains(tab_id)) {
    if (auto found = by_id.find(tab_id); found != by_id.end())
      tab_window_ = {*found->second, tab_id};
  }
  app_icon_windows_ =
      app_icons.empty() ? std::nullopt
                        : std::optional<std::vector<CachedWindowDescriptor>>(std::move(app_icons));
}

}  // namespace sharing_tabs
