// The state-setting commands that the parent sends to the overlay's controller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sharing-tabs/show_on_displays.h"
#include "sharing-tabs/wire.h"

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
