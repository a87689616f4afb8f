// The state-setting commands that the parent sends to the overlay's controller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "geometry/bounds.h"
#include "sharing-tabs/show_on_displays.h"
#include "sharing-tabs/wire.h"
#include "trellune-shared/result.h"

namespace sharing_tabs {

// One remote participant's window as mirrored locally. Fields in wire order.
struct RemoteWindowInfo {
  uint32_t local_wid = 0;   // the local window that shows the remote window
  uint32_t remote_wid = 0;  // the window id on the sharer's machine
  std::string jid;          // the sharer's participant id
  std::string color;        // the sharer's colour text, e.g. "#FF960C"
  int32_t color_id = 0;
  std::string user_name;
  std::optional<std::string> browser_url;
  bool operator==(const RemoteWindowInfo&) const = default;
};

// One window as the parent describes it in SetShareableWindowsJson. Fields in the JSON order.
struct WindowDataForFiltering {
  uint32_t wid = 0;
  std::string title;
  std::string owner;
  int64_t level = 0;  // the window layer, 0 for ordinary application windows
  int64_t pid = 0;
  bool visible = false;
  double bounds_x = 0;
  double bounds_y = 0;
  double bounds_w = 0;
  double bounds_h = 0;

  geometry::ScreenBounds bounds() const {
    return geometry::ScreenBounds::make(bounds_x, bounds_y, bounds_w, bounds_h);
  }
  void set_bounds(const geometry::ScreenBounds& b) {
    bounds_x = b.x();
    bounds_y = b.y();
    bounds_w = b.width();
    bounds_h = b.height();
  }
  bool operator==(const WindowDataForFiltering&) const = default;
};

// A JSON array of records, each an object with the ten keys (any order, other keys ignored) or
// an array of the ten values in field order. Any missing, duplicate or ill-typed key fails the
// whole text; the error names the key or the expected type.
trellune_shared::Result<std::vector<WindowDataForFiltering>> parse_window_data_json(
    std::string_view json);

// Wire indices 0..12; 11 is reserved and never carries a value, so Close is 12.
struct TabCommand {
  struct Show {
    bool show_local_tabs = false;
    bool show_remote_tabs = false;
    bool enable_follow_mode = false;
    bool operator==(const Show&) const = default;
  };
  struct Hide {
    bool operator==(const Hide&) const = default;
  };
  struct UserColor {
    std::optional<std::string> color;
    int32_t color_id = 0;
    bool operator==(const UserColor&) const = default;
  };
  struct SetSharedWindows {
    std::vector<uint32_t> wids;
    bool operator==(const SetSharedWindows&) const = default;
  };
  struct SetShareableWindows {
    std::vector<uint32_t> wids;
    bool operator==(const SetShareableWindows&) const = default;
  };
  struct SetShareableWindowsJson {
    std::string json;
    bool operator==(const SetShareableWindowsJson&) const = default;
  };
  struct SetRemoteWindows {
    std::vector<RemoteWindowInfo> windows;
    bool operator==(const SetRemoteWindows&) const = default;
  };
  struct SetRemoteWindowsInDrawMode {
    std::vector<uint32_t> wids;
    bool operator==(const SetRemoteWindowsInDrawMode&) const = default;
  };
  struct SetRemoteWindowsInRemoteControlMode {
    std::vector<uint32_t> wids;
    bool operator==(const SetRemoteWindowsInRemoteControlMode&) const = default;
  };
  struct SetSharedDisplays {
    ShowOnDisplays displays;
    bool operator==(const SetSharedDisplays&) const = default;
  };
  struct MousePosition {
    double x = 0;
    double y = 0;
    bool operator==(const MousePosition&) const = default;
  };
  struct Close {
    bool operator==(const Close&) const = default;
  };

  using Value =
      std::variant<Show, Hide, UserColor, SetSharedWindows, SetShareableWindows,
                   SetShareableWindowsJson, SetRemoteWindows, SetRemoteWindowsInDrawMode,
                   SetRemoteWindowsInRemoteControlMode, SetSharedDisplays, MousePosition, Close>;
  Value value;

  static constexpr uint32_t variant_count = 13;  // including the reserved index 11
  static constexpr uint32_t reserved_index = 11;

  bool operator==(const TabCommand&) const = default;
};

// The wire index of the command's variant.
uint32_t wire_index(const TabCommand& command);

void write_remote_window_info(WireWriter& writer, const RemoteWindowInfo& value);
RemoteWindowInfo read_remote_window_info(WireReader& reader);
std::string debug_string(const RemoteWindowInfo& value);

void write_tab_command(WireWriter& writer, const TabCommand& command);
TabCommand read_tab_command(WireReader& reader);
std::string debug_string(const TabCommand& command);

}  // namespace sharing_tabs
