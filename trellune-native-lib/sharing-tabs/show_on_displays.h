// On which displays tabs may appear; set by the parent, applied by the target window seeker.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "sharing-tabs/wire.h"

namespace sharing_tabs {

// On which displays tabs may appear. Wire order: All, None, DisplayIds.
struct ShowOnDisplays {
  struct All {
    bool operator==(const All&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };
  struct DisplayIds {
    std::vector<uint32_t> ids;  // the window server's display numbers
    bool operator==(const DisplayIds&) const = default;
  };

  std::variant<All, None, DisplayIds> value;
  bool operator==(const ShowOnDisplays&) const = default;
};

void write_show_on_displays(WireWriter& writer, const ShowOnDisplays& value);
ShowOnDisplays read_show_on_displays(WireReader& reader);
std::string debug_string(const ShowOnDisplays& value);

}  // namespace sharing_tabs
