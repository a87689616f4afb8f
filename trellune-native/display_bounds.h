// A display as the host describes it to the addon.
#pragma once

#include <cstdint>

namespace trellune_native {

struct TrelluneDisplayBounds {
  struct Box {
    int32_t x = 0, y = 0, width = 0, height = 0;
  };
  uint32_t displayId = 0;
  uint32_t spaceId = 0;
  Box bounds;
  Box workArea;
  double scaleFactor = 0;
};

}  // namespace trellune_native
