// The host's side of the capturer booster.
#pragma once

#include "plugin/binding.h"

namespace trellune_native_plugin::capturer_boost {

// `capturerBooster(id)`: the id converted to a signed 64-bit integer.
Napi::Value capturer_booster_ts(CallContext& cx);

// `cleanupCapturerBoosterMap(force)`: the flag converted to a signed 32-bit integer; non-zero
// forces.
Napi::Value cleanup_capturer_booster_map_ts(CallContext& cx);

}  // namespace trellune_native_plugin::capturer_boost
