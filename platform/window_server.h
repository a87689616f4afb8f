// Window server facade: the public CoreGraphics window and display calls and the private CGS/SLS
// calls, one method per call, named after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.h"
#include "platform/types.h"
#include "platform/value.h"

namespace platform {

// One window as SLSWindowQueryWindows reports it.
struct SlsWindowRecord {
  WindowId id = 0;
  WindowId parent_id = 0;
  WindowLevel level = 0;
  Pid pid = 0;
};

// What SLSWindowQueryWindows answers (a query object).
struct SlsWindowQuery {
  std::vector<SlsWindowRecord> windows;
};

// SLSWindowQueryResultCopyWindows answers an iterator positioned before its first window.
struct SlsWindowIterator {
  std::vector<SlsWindowRecord> windows;
  int64_t index = -1;
};

class WindowServer {
 public:
  virtual ~WindowServer() = default;

  // ---- CoreGraphics window lists (front-to-back order) ----

  // CGWindowListCopyWindowInfo: one description dictionary per window; nothing on failure.
  virtual std::optional<std::vector<Dictionary>> cg_window_list_copy_window_info(
      uint32_t options, WindowId relative_to) = 0;
  // CGWindowListCreate: the window numbers only.
  virtual std::optional<std::vector<WindowId>> cg_window_list_create(uint32_t options,
                                                                     WindowId relative_to) = 0;
  // CGWindowListCreateDescriptionFromArray: descriptions of the listed windows that exist, in
  // the order asked.
  virtual std::optional<std::vector<Dictionary>> cg_window_list_create_description_from_array(
      const std::vector<WindowId>& windows) = 0;

  // ---- CoreGraphics displays (global top-left-origin points) ----

  virtual DisplayId cg_main_display_id() = 0;
  // The display's bounds; the zero rectangle for an unknown display.
  virtual Rect cg_display_bounds(DisplayId display) = 0;
  virtual CgResult<std::vector<DisplayId>> cg_get_displays_with_point(Point point,
                                                                      uint32_t max_displays) = 0;
  virtual CgResult<std::vector<DisplayId>> cg_get_online_display_list(uint32_t max_displays) = 0;
  virtual CgResult<std::vector<DisplayId>> cg_get_active_display_list(uint32_t max_displays) = 0;
  // CGDisplayCreateUUIDFromDisplayID followed by CFUUIDCreateString.
  virtual std::optional<std::string> cg_display_create_uuid_from_display_id(DisplayId display) = 0;
  // CGDisplayStreamCreate: whether a stream could be created (the stream is released at once).
  // Fails without the screen-recording permission.
  virtual bool cg_display_stream_create(DisplayId display, uint32_t width, uint32_t height,
                                        uint32_t pixel_format) = 0;

  // ---- private connections ----

  virtual ConnectionId cgs_main_connection_id() = 0;
  virtual ConnectionId cgs_default_connection() = 0;  // _CGSDefaultConnection
  virtual ConnectionId sls_main_connection_id() = 0;

  // ---- private window calls ----

  virtual CgResult<Rect> cgs_get_window_bounds(ConnectionId cid, WindowId window) = 0;
  virtual CgResult<WindowLevel> cgs_get_window_level(ConnectionId cid, WindowId window) = 0;
  // The property as stored: any value type (a title property may hold a number).
  virtual CgResult<Value> cgs_copy_window_property(ConnectionId cid, WindowId window,
                                                   std::string_view name) = 0;
  virtual CgResult<ConnectionId> cgs_get_window_owner(ConnectionId cid, WindowId window) = 0;
  virtual CgResult<Pid> cgs_connection_get_pid(ConnectionId owner) = 0;

  // ---- private spaces calls ----

  // CGSCopySpacesForWindows with a space_mask selector; nothing on failure.
  virtual std::optional<std::vector<SpaceId>> cgs_copy_spaces_for_windows(
      ConnectionId cid, uint32_t mask, const std::vector<WindowId>& windows) = 0;
  // CGSSpaceGetType: space_type values; 0 for an unknown space.
  virtual int32_t cgs_space_get_type(ConnectionId cid, SpaceId space) = 0;
  // CGSManagedDisplayGetCurrentSpace with the display's UUID string; 0 for an unknown display.
  virtual SpaceId cgs_managed_display_get_current_space(ConnectionId cid,
                                                        std::string_view display_uuid) = 0;
  virtual void cgs_add_windows_to_spaces(ConnectionId cid, const std::vector<WindowId>& windows,
                                         const std::vector<SpaceId>& spaces) = 0;
  virtual void cgs_remove_windows_from_spaces(ConnectionId cid,
                                              const std::vector<WindowId>& windows,
                                              const std::vector<SpaceId>& spaces) = 0;

  // ---- private window queries ----

  // SLSWindowQueryWindows: the windows of the list that exist; nothing on failure.
  virtual std::optional<SlsWindowQuery> sls_window_query_windows(
      ConnectionId cid, const std::vector<WindowId>& windows, uint32_t options) = 0;

  // The result and iterator calls read what the query answered.
  SlsWindowIterator sls_window_query_result_copy_windows(const SlsWindowQuery& query) const {
    return SlsWindowIterator{query.windows, -1};
  }
  int32_t sls_window_iterator_get_count(const SlsWindowIterator& it) const {
    return static_cast<int32_t>(it.windows.size());
  }
  // Moves to the next window; false when there is none.
  bool sls_window_iterator_advance(SlsWindowIterator& it) const {
    if (it.index + 1 >= static_cast<int64_t>(it.windows.size())) return false;
    ++it.index;
    return true;
  }
  // The calls below read the window the iterator stands on; 0 before the first advance.
  WindowId sls_window_iterator_get_window_id(const SlsWindowIterator& it) const {
    return current(it) ? current(it)->id : 0;
  }
  WindowId sls_window_iterator_get_parent_id(const SlsWindowIterator& it) const {
    return current(it) ? current(it)->parent_id : 0;
  }
  WindowLevel sls_window_iterator_get_level(const SlsWindowIterator& it) const {
    return current(it) ? current(it)->level : 0;
  }

 private:
  static const SlsWindowRecord* current(const SlsWindowIterator& it) {
    if (it.index < 0 || it.index >= static_cast<int64_t>(it.windows.size())) return nullptr;
    return &it.windows[static_cast<size_t>(it.index)];
  }
};

}  // namespace platform
