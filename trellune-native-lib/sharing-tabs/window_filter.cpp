/*
 * Turns the parent's listed ids and window records into the windows that can get a tab. It keeps
 * them in a map by id, sorted on output by first listed place, and in a WindowGrid for point
 * queries. rebuild indexes the records by id, walks the ids in order and passes each first-seen id
 * to consider. consider sets aside known app icons, the overlay's own tab window and known
 * exclusions before asking judge. update replays consider for one id the last rebuild recorded.
 * Exclude and AppIcon verdicts outlive rebuilds in two id sets, while a skipped window is judged
 * again each time.
 */
#include "sharing-tabs/window_filter.h"

#include <algorithm>

#include "platform/platform.h"
#include "sharing-tabs/window_matcher.h"

namespace sharing_tabs {
namespace {

// A window below either size is skipped, not excluded, so a later rebuild or update judges it
// again once it grows.
constexpr double min_width = 100;
constexpr double min_height = 70;
// The music player's untitled mini window is narrower than this.
constexpr double music_mini_window_max_width = 500;

// Both tests must hold; a rule whose owner test is Never can match no window at all.
struct TitleOwnerRule {
  NameConstraint title;
  NameConstraint owner;
  bool matches(const WindowDataForFiltering& r) const {
    return title.matches(r.title) && owner.matches(r.owner);
  }
};

// Function-local statics are built on first call and reused by every judge after that.
const TitleOwnerRule& extensions_popup() {
  static const TitleOwnerRule rule{{NameConstraint::Exact{"Extensions"}},
                                   {NameConstraint::Exact{"Chrome"}}};
  return rule;
}

const TitleOwnerRule& music_mini_window() {
  // The empty Exact text matches only an untitled window, and judge adds the width test: an
  // untitled Music window 300 wide is excluded, one 600 wide falls through to the later rules.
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

// Only tab_window_ changes here; the tab window is kept apart from candidates_, so neither the
// grid nor the candidates need updating.
void WindowFilter::refresh_tab_window_bounds() {
  auto& ws = platform::window_server();
  platform::Rect rect;  // the status is ignored: a failed query leaves the zero rectangle
  if (auto answer = ws.cgs_get_window_bounds(ws.cgs_default_connection(), tab_window_.listed_id))
    rect = *answer;
  tab_window_.data.set_bounds(geometry::ScreenBounds{rect});
}

WindowFilter::WindowFilter(CachedWindowDescriptor tab_window, int64_t own_pid)
    : tab_window_(std::move(tab_window)), own_pid_(own_pid) {}

// The pointer stays valid until that entry is erased or the map is cleared, which rebuild, update
// and drop_candidate do.
const CachedWindowDescriptor* WindowFilter::find(uint32_t listed_id) const {
  auto found = candidates_.find(listed_id);
  return found == candidates_.end() ? nullptr : &found->second.window;
}

// candidates_ is unordered, so pointers are sorted by first listed place before the windows are
// copied out.
std::vector<CachedWindowDescriptor> WindowFilter::windows() const {
  std::vector<const Candidate*> ordered;
  ordered.reserve(candidates_.size());
  for (const auto& [id, candidate] : candidates_)
    ordered.push_back(&candidate);
  std::sort(ordered.begin(), ordered.end(),
            [](const Candidate* a, const Candidate* b) { return a->position < b->position; });
  std::vector<CachedWindowDescriptor> out;
  out.reserve(ordered.size());
  for (const auto* candidate : ordered)
    out.push_back(candidate->window);
  return out;
}

// The grid returns a superset; each id is checked against its exact half-open rectangle and the
// hits are put back in listed order.
std::vector<const CachedWindowDescriptor*> WindowFilter::candidates_at(double x, double y) const {
  std::vector<uint32_t> near;
  grid_.near(x, y, near);
  std::vector<const Candidate*> hits;
  for (uint32_t id : near) {
    auto found = candidates_.find(id);
    if (found != candidates_.end() && found->second.window.bounds().contains_point(x, y))
      hits.push_back(&found->second);
  }
  std::sort(hits.begin(), hits.end(),
            [](const Candidate* a, const Candidate* b) { return a->position < b->position; });
  std::vector<const CachedWindowDescriptor*> out;
  out.reserve(hits.size());
  for (const auto* hit : hits)
    out.push_back(&hit->window);
  return out;
}

// The order of the tests sets the verdict: a raised window that is not a share box is excluded for
// good even when it is tiny. The size test comes before the owner rules, so small windows are only
// skipped. Visible windows of any owner but WindowManager become candidates. WindowManager windows
// are app icons only when titled as one, and excluded otherwise.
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

// Precondition: the id has a place in positions_, as rebuild and update ensure before calling
// consider; otherwise at() throws std::out_of_range.
void WindowFilter::add_candidate(const WindowDataForFiltering& record) {
  const uint32_t id = record.wid;
  // The old entry leaves the grid first, because removal needs the rectangle it was filed under,
  // which the assignment below would overwrite.
  drop_candidate(id);
  Candidate& candidate = candidates_[id];
  candidate.window = {record, id};
  candidate.position = positions_.at(id);
  grid_.insert(id, candidate.window.bounds());
}

// Removes with the stored rectangle, which is the one insert filed; an unknown id is a no-op.
void WindowFilter::drop_candidate(uint32_t id) {
  auto found = candidates_.find(id);
  if (found == candidates_.end()) return;
  grid_.remove(id, found->second.window.bounds());
  candidates_.erase(found);
}

// Known app icons are reported again with the fresh record and never judged again. The tab window
// is caught next, so it bypasses both the exclusion set and judge. Only Candidate, AppIcon and
// Exclude leave a trace; Skip changes nothing.
void WindowFilter::consider(const WindowDataForFiltering& record,
                            std::vector<CachedWindowDescriptor>& app_icons) {
  const uint32_t id = record.wid;
  if (app_icon_ids_.contains(id)) {
    app_icons.push_back({record, id});
    return;
  }
  // The pid test keeps another process's window with the same title from replacing the tab window.
  if (record.title == tab_window_title && record.pid == own_pid_) {
    tab_window_ = {record, id};
    return;
  }
  if (excluded_ids_.contains(id)) return;
  switch (judge(record)) {
    case Verdict::Candidate:
      add_candidate(record);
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

// The exclusion and app-icon sets and tab_window_ survive the clears below. The by_id pointers
// point into `records` and are used only during this call; consider copies what it keeps.
void WindowFilter::rebuild(const std::vector<uint32_t>& candidate_ids,
                           const std::vector<WindowDataForFiltering>& records) {
  candidates_.clear();
  grid_.clear();
  positions_.clear();
  std::unordered_map<uint32_t, const WindowDataForFiltering*> by_id;
  by_id.reserve(records.size());
  for (const auto& record : records)
    by_id[record.wid] = &record;  // a repeated id: the later record wins

  std::vector<CachedWindowDescriptor> app_icons;
  // With no ids or no records, positions_ stays empty, so update will then ignore every record
  // except the tab window's.
  if (!candidate_ids.empty() && !by_id.empty()) {
    positions_.reserve(std::min(candidate_ids.size(), by_id.size()));
    for (size_t position = 0; position < candidate_ids.size(); ++position) {
      const uint32_t id = candidate_ids[position];
      auto found = by_id.find(id);
      // An id without a record gets no place, so update ignores it until a rebuild lists it with a
      // record.
      if (found == by_id.end()) continue;
      // A repeated id is judged once, at its first place; the scan would find that one first.
      if (!positions_.try_emplace(id, position).second) continue;
      consider(*found->second, app_icons);
    }
  }
  // The parent may list the tab window among its data but not among the shareable ids.
  uint32_t tab_id = tab_window_.listed_id;
  // This runs after the scan, so a tab window found by title in the scan is already current and is
  // not overwritten here.
  if (!positions_.contains(tab_id)) {
    if (auto found = by_id.find(tab_id); found != by_id.end())
      tab_window_ = {*found->second, tab_id};
  }
  // A scan with no app icons leaves nullopt rather than an empty vector.
  app_icon_windows_ =
      app_icons.empty() ? std::nullopt
                        : std::optional<std::vector<CachedWindowDescriptor>>(std::move(app_icons));
}

// Example: a candidate that shrinks to 90 wide is dropped, judged Skip, and stays out until a
// later update shows it large enough again.
void WindowFilter::update(const WindowDataForFiltering& record) {
  const uint32_t id = record.wid;
  // The tab window may be refreshed even when it had no listed place.
  if (!positions_.contains(id)) {
    if (id == tab_window_.listed_id) tab_window_ = {record, id};
    return;
  }
  if (app_icon_ids_.contains(id)) {
    // Its place among the app icons stays; only its rectangle changes.
    if (app_icon_windows_) {
      for (auto& icon : *app_icon_windows_)
        if (icon.listed_id == id) icon.data = record;
    }
    return;
  }
  std::vector<CachedWindowDescriptor> new_icons;
  drop_candidate(id);
  consider(record, new_icons);
  if (new_icons.empty()) return;
  // Created on the first app icon found after a rebuild that had none.
  if (!app_icon_windows_) app_icon_windows_.emplace();
  app_icon_windows_->insert(app_icon_windows_->end(), new_icons.begin(), new_icons.end());
}

}  // namespace sharing_tabs
