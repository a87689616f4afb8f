// The window-server facade on X: window lists and descriptions from the window table, displays
// from RandR monitors, spaces from EWMH desktops.
#pragma once

#include "platform/window_server.h"
#include "platform/x11/session.h"

namespace platform::x11 {

class X11WindowServer final : public WindowServer {
 public:
  explicit X11WindowServer(Session& session) : s_(session) {}

  std::optional<std::vector<Dictionary>> cg_window_list_copy_window_info(
      uint32_t options, WindowId relative_to) override;
  std::optional<std::vector<WindowId>> cg_window_list_create(uint32_t options,
                                                             WindowId relative_to) override;
  std::optional<std::vector<Dictionary>> cg_window_list_create_description_from_array(
      const std::vector<WindowId>& windows) override;

  DisplayId cg_main_display_id() override;
  Rect cg_display_bounds(DisplayId display) override;
  CgResult<std::vector<DisplayId>> cg_get_displays_with_point(Point point,
                                                              uint32_t max_displays) override;
  CgResult<std::vector<DisplayId>> cg_get_online_display_list(uint32_t max_displays) override;
  CgResult<std::vector<DisplayId>> cg_get_active_display_list(uint32_t max_displays) override;
  std::optional<std::string> cg_display_create_uuid_from_display_id(DisplayId display) override;
  bool cg_display_stream_create(DisplayId display, uint32_t width, uint32_t height,
                                uint32_t pixel_format) override;

  // All three connection queries answer the same value, the client id that the session's
  // connection reports for itself, so callers cannot tell them apart.
  ConnectionId cgs_main_connection_id() override { return s_.connection->own_client(); }
  ConnectionId cgs_default_connection() override { return s_.connection->own_client(); }
  ConnectionId sls_main_connection_id() override { return s_.connection->own_client(); }

  CgResult<Rect> cgs_get_window_bounds(ConnectionId cid, WindowId window) override;
  CgResult<WindowLevel> cgs_get_window_level(ConnectionId cid, WindowId window) override;
  CgResult<Value> cgs_copy_window_property(ConnectionId cid, WindowId window,
                                           std::string_view name) override;
  CgResult<ConnectionId> cgs_get_window_owner(ConnectionId cid, WindowId window) override;
  CgResult<Pid> cgs_connection_get_pid(ConnectionId owner) override;

  std::optional<std::vector<SpaceId>> cgs_copy_spaces_for_windows(
      ConnectionId cid, uint32_t mask, const std::vector<WindowId>& windows) override;
  int32_t cgs_space_get_type(ConnectionId cid, SpaceId space) override;
  SpaceId cgs_managed_display_get_current_space(ConnectionId cid,
                                                std::string_view display_uuid) override;
  void cgs_add_windows_to_spaces(ConnectionId cid, const std::vector<WindowId>& windows,
                                 const std::vector<SpaceId>& spaces) override;
  void cgs_remove_windows_from_spaces(ConnectionId cid, const std::vector<WindowId>& windows,
                                      const std::vector<SpaceId>& spaces) override;

  std::optional<SlsWindowQuery> sls_window_query_windows(ConnectionId cid,
                                                         const std::vector<WindowId>& windows,
                                                         uint32_t options) override;

 private:
  // Not owned: every query goes through this reference, so the session must stay alive for as long
  // as this object does.
  Session& s_;
};

// The spaces of a desktop: desktop n is space n + 1 (a space id of 0 means none).
inline SpaceId space_of_desktop(uint32_t desktop) {
  // Example: desktop 0 becomes space 1 and desktop 3 becomes space 4. The desktop is converted to
  // SpaceId before the addition, so the +1 is done in SpaceId's type.
  return SpaceId{desktop} + 1;
}

}  // namespace platform::x11
