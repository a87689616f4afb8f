// A platform whose window server answers from a recording of another one, made once when it
// is created: what a benchmark measures on it is the caller's own work, not the simulated
// desktop's (which looks windows and processes up by scanning, so its cost per call grows with
// the desktop). Accessibility and everything else are the live platform's.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace trellune_window_reader::bench {

// The window server's per-window answers, recorded from another window server and replayed.
class RecordedWindowServer : public platform::WindowServer {
 public:
  // On-screen windows without desktop elements: the window poll's one list.
  static constexpr uint32_t kVisibleInfoOptions =
      platform::window_list_option::kOnScreenOnly |
      platform::window_list_option::kExcludeDesktopElements;

  // Takes every answer from the live server once, here: both id lists, the visible-info list, the
  // descriptions, and each window's spaces, query, title, bounds and level, plus the type of every
  // space any window is on. The optional lists are dereferenced directly, so the live server must
  // answer them.
  explicit RecordedWindowServer(platform::WindowServer& live) : live_(live) {
    using namespace platform;
    all_ = *live.cg_window_list_create(window_list_option::kExcludeDesktopElements, 0);
    onscreen_ = *live.cg_window_list_create(
        window_list_option::kOnScreenOnly | window_list_option::kExcludeDesktopElements, 0);
    visible_info_ = live.cg_window_list_copy_window_info(kVisibleInfoOptions, 0);
    const ConnectionId cid = live.cgs_main_connection_id();
    // Indexed in step with `all_`: descriptions[i] is taken to belong to all_[i], so the live call
    // must return one description for each id, in order.
    auto descriptions = *live.cg_window_list_create_description_from_array(all_);
    for (size_t i = 0; i < all_.size(); ++i) {
      const WindowId id = all_[i];
      descriptions_[id] = descriptions[i];
      // Each window is asked about on its own with a one-id list, matching replay, which looks up
      // only the first id of a request.
      spaces_[id] = live.cgs_copy_spaces_for_windows(cid, space_mask::kAllSpaces, {id});
      queries_[id] = live.sls_window_query_windows(live.sls_main_connection_id(), {id}, 0);
      // The title is stored per window whatever property key is asked later; replay ignores the
      // key.
      titles_.insert_or_assign(id, live.cgs_copy_window_property(live.cgs_default_connection(), id,
                                                                 window_key::kCGSWindowTitle));
      bounds_.insert_or_assign(id, live.cgs_get_window_bounds(live.cgs_default_connection(), id));
      levels_.insert_or_assign(id, live.cgs_get_window_level(live.cgs_default_connection(), id));
      // Space types are recorded only for spaces some window reported, so the type of any other
      // space replays as 0.
      if (spaces_[id]) {
        for (SpaceId space : *spaces_[id])
          space_types_[space] = live.cgs_space_get_type(cid, space);
      }
    }
  }

  std::optional<std::vector<platform::Dictionary>> cg_window_list_copy_window_info(
      uint32_t o, platform::WindowId r) override {
    // Only this exact request, with no relative window, is replayed; any other combination still
    // goes to the live server.
    if (o == kVisibleInfoOptions && r == platform::kCGNullWindowID) return visible_info_;
    return live_.cg_window_list_copy_window_info(o, r);
  }
  std::optional<std::vector<platform::WindowId>> cg_window_list_create(
      uint32_t options, platform::WindowId) override {
    // Any options that include on-screen-only get the recorded on-screen list and all others get
    // the full list. The relative window is ignored.
    return options & platform::window_list_option::kOnScreenOnly ? onscreen_ : all_;
  }
  std::optional<std::vector<platform::Dictionary>> cg_window_list_create_description_from_array(
      const std::vector<platform::WindowId>& windows) override {
    // Ids that were not recorded are skipped, so the result can be shorter than the request and no
    // longer aligned with it by index.
    std::vector<platform::Dictionary> out;
    out.reserve(windows.size());
    for (platform::WindowId id : windows) {
      auto it = descriptions_.find(id);
      if (it != descriptions_.end()) out.push_back(it->second);
    }
    return out;
  }
  // Display queries are passed straight through to the live server.
  platform::DisplayId cg_main_display_id() override { return live_.cg_main_display_id(); }
  platform::Rect cg_display_bounds(platform::DisplayId d) override {
    return live_.cg_display_bounds(d);
  }
  platform::CgResult<std::vector<platform::DisplayId>> cg_get_displays_with_point(
      platform::Point p, uint32_t m) override {
    return live_.cg_get_displays_with_point(p, m);
  }
  platform::CgResult<std::vector<platform::DisplayId>> cg_get_online_display_list(
      uint32_t m) override {
    return live_.cg_get_online_display_list(m);
  }
  platform::CgResult<std::vector<platform::DisplayId>> cg_get_active_display_list(
      uint32_t m) override {
    return live_.cg_get_active_display_list(m);
  }
  std::optional<std::string> cg_display_create_uuid_from_display_id(
      platform::DisplayId d) override {
    return live_.cg_display_create_uuid_from_display_id(d);
  }
  bool cg_display_stream_create(platform::DisplayId d, uint32_t w, uint32_t h,
                                uint32_t f) override {
    return live_.cg_display_stream_create(d, w, h, f);
  }
  // Connection ids are fixed, and every replayed answer ignores the connection anyway.
  platform::ConnectionId cgs_main_connection_id() override { return 1; }
  platform::ConnectionId cgs_default_connection() override { return 1; }
  platform::ConnectionId sls_main_connection_id() override { return 1; }
  // Falls back to the live server for a window that was not recorded; titles do not fall back (see
  // below).
  platform::CgResult<platform::Rect> cgs_get_window_bounds(platform::ConnectionId c,
                                                           platform::WindowId w) override {
    auto it = bounds_.find(w);
    return it != bounds_.end() ? it->second : live_.cgs_get_window_bounds(c, w);
  }
  platform::CgResult<platform::WindowLevel> cgs_get_window_level(platform::ConnectionId c,
                                                                 platform::WindowId w) override {
    auto it = levels_.find(w);
    return it != levels_.end() ? it->second : live_.cgs_get_window_level(c, w);
  }
  // Unrecorded windows give an IllegalArgument error instead of a live lookup; the property key is
  // ignored.
  platform::CgResult<platform::Value> cgs_copy_window_property(platform::ConnectionId,
                                                               platform::WindowId w,
                                                               std::string_view) override {
    auto it = titles_.find(w);
    return it != titles_.end()
               ? it->second
               : platform::CgResult<platform::Value>(platform::CgError::IllegalArgument);
  }
  platform::CgResult<platform::ConnectionId> cgs_get_window_owner(platform::ConnectionId c,
                                                                  platform::WindowId w) override {
    return live_.cgs_get_window_owner(c, w);
  }
  platform::CgResult<platform::Pid> cgs_connection_get_pid(platform::ConnectionId o) override {
    return live_.cgs_connection_get_pid(o);
  }
  // Only the first id is looked up, so callers must pass at least one; an id that was not recorded
  // yields nothing.
  std::optional<std::vector<platform::SpaceId>> cgs_copy_spaces_for_windows(
      platform::ConnectionId, uint32_t, const std::vector<platform::WindowId>& windows) override {
    auto it = spaces_.find(windows.front());
    return it != spaces_.end() ? it->second : std::nullopt;
  }
  // 0 for a space whose type was not recorded.
  int32_t cgs_space_get_type(platform::ConnectionId, platform::SpaceId space) override {
    auto it = space_types_.find(space);
    return it != space_types_.end() ? it->second : 0;
  }
  // The current space and both space edits go to the live server and are not recorded.
  platform::SpaceId cgs_managed_display_get_current_space(platform::ConnectionId c,
                                                          std::string_view u) override {
    return live_.cgs_managed_display_get_current_space(c, u);
  }
  void cgs_add_windows_to_spaces(platform::ConnectionId c, const std::vector<platform::WindowId>& w,
                                 const std::vector<platform::SpaceId>& s) override {
    live_.cgs_add_windows_to_spaces(c, w, s);
  }
  void cgs_remove_windows_from_spaces(platform::ConnectionId c,
                                      const std::vector<platform::WindowId>& w,
                                      const std::vector<platform::SpaceId>& s) override {
    live_.cgs_remove_windows_from_spaces(c, w, s);
  }
  // Same lookup as spaces: the first id only, nothing if it was not recorded.
  std::optional<platform::SlsWindowQuery> sls_window_query_windows(
      platform::ConnectionId, const std::vector<platform::WindowId>& windows, uint32_t) override {
    auto it = queries_.find(windows.front());
    return it != queries_.end() ? it->second : std::nullopt;
  }

 private:
  // Borrowed: the platform that owns it is kept alive by RecordedPlatform's `live_`.
  platform::WindowServer& live_;
  // Window ids in the live server's order: the full list and the on-screen subset.
  std::vector<platform::WindowId> all_, onscreen_;
  std::unordered_map<platform::WindowId, platform::Dictionary> descriptions_;
  std::unordered_map<platform::WindowId, std::optional<std::vector<platform::SpaceId>>> spaces_;
  std::unordered_map<platform::WindowId, std::optional<platform::SlsWindowQuery>> queries_;
  std::unordered_map<platform::WindowId, platform::CgResult<platform::Value>> titles_;
  std::unordered_map<platform::WindowId, platform::CgResult<platform::Rect>> bounds_;
  std::unordered_map<platform::WindowId, platform::CgResult<platform::WindowLevel>> levels_;
  // Replayed only for the request that matches kVisibleInfoOptions.
  std::optional<std::vector<platform::Dictionary>> visible_info_;
  std::unordered_map<platform::SpaceId, int32_t> space_types_;
};

// The simulated desktop with its window server replaced by the recording.
class RecordedPlatform : public platform::Platform {
 public:
  // `live_` is declared before `window_server_`, so it is initialized first; the recording made by
  // window_server_'s constructor depends on that order.
  explicit RecordedPlatform(std::shared_ptr<platform::Platform> live)
      : live_(std::move(live)), window_server_(live_->window_server()) {}
  // Only the window server is replaced; every other service is the live platform's.
  platform::WindowServer& window_server() override { return window_server_; }
  platform::Accessibility& accessibility() override { return live_->accessibility(); }
  platform::Events& events() override { return live_->events(); }
  platform::AppKit& appkit() override { return live_->appkit(); }
  platform::Workspace& workspace() override { return live_->workspace(); }
  platform::Pasteboard& pasteboard() override { return live_->pasteboard(); }
  platform::System& system() override { return live_->system(); }
  std::string_view backend_name() const override { return "recorded"; }

 private:
  std::shared_ptr<platform::Platform> live_;
  RecordedWindowServer window_server_;
};

}  // namespace trellune_window_reader::bench
