// The user-data value of the event sources the addon posts with. The pointer observer tells
// injected events from the local user's by it; it differs from the plugin's own marker.
#pragma once

#include <cstdint>

namespace trellune_native {

inline constexpr int64_t kEventMarker = 0x74726E61;  // "trna"

}  // namespace trellune_native
