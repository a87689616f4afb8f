#include "plugin/metrics.h"

namespace trellune_native_plugin::metrics {

Napi::Value get_cpu_throttling_stats(CallContext&) {
  panic("not implemented");
}

}  // namespace trellune_native_plugin::metrics
