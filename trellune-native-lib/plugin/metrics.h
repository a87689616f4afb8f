#pragma once

#include "plugin/binding.h"

namespace trellune_native_plugin::metrics {

// Processor throttling statistics are not available on this platform: always panics.
Napi::Value get_cpu_throttling_stats(CallContext& cx);

}  // namespace trellune_native_plugin::metrics
