// The button a mouse event type implies, as `kCGMouseEventButtonNumber` carries it.
#pragma once

#include <cstdint>

#include "platform/event.h"

namespace trellune_native {

inline int64_t buttonNumberOf(platform::EventType t) {
  namespace type = platform::event_type;
  switch (t) {
    case type::kRightMouseDown:
    case type::kRightMouseUp:
    case type::kRightMouseDragged:
      return 1;
    case type::kOtherMouseDown:
    case type::kOtherMouseUp:
    case type::kOtherMouseDragged:
      return 2;
    default:
      return 0;
  }
}

}  // namespace trellune_native
