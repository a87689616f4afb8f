// Small pieces every posting routine shares: the marker of injected events, timestamps and the
// saturating conversions of host floats.
#pragma once

#include <cstdint>

namespace osx_remote_control {

// User data of the event source of every globally posted event, so an event tap can tell
// injected events from the user's own.
inline constexpr int64_t kEventMarker = 0x74726C6E;  // "trln"

// Uptime in seconds, as AppKit factories take it.
double uptime_seconds();
// Uptime in nanoseconds, as CGEventSetTimestamp takes it (negative gives 0, saturating).
uint64_t uptime_nanoseconds();

// Truncated toward zero and saturated; NaN gives 0.
int32_t saturating_i32(double value);
int64_t saturating_i64(double value);

}  // namespace osx_remote_control
