// Messages from the tab window to the process that owns the overlay.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sharing-tabs/wire.h"

namespace sharing_tabs {

// A user action on a tab, for the window the tab belongs to. Kind values are the wire order.
struct FromTabViewForTabOwner {
  enum class Kind : uint32_t {
    UnshareWindow = 0,
    ShareWindow = 1,
    EnableDrawingOnWindow = 2,
    DisableDrawingOnWindow = 3,
    EnableRemoteControl = 4,
    DisableRemoteControl = 5,
    RequestFollow = 6,
  };
  static constexpr uint32_t kind_count = 7;

  Kind kind = Kind::UnshareWindow;
  uint32_t wid = 0;
  bool operator==(const FromTabViewForTabOwner&) const = default;
};

// The tab window's outgoing queue carries these values unchanged.
using MessageFromTabView = FromTabViewForTabOwner;

std::string_view kind_name(FromTabViewForTabOwner::Kind kind);
void write_from_tab_view(WireWriter& writer, const FromTabViewForTabOwner& value);
FromTabViewForTabOwner read_from_tab_view(WireReader& reader);
std::string debug_string(const FromTabViewForTabOwner& value);  // "ShareWindow(300)"

}  // namespace sharing_tabs
