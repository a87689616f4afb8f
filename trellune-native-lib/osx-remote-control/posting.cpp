#include "osx-remote-control/posting.h"

#include <cmath>
#include <limits>

#include "platform/platform.h"

namespace osx_remote_control {

namespace {

template <class I>
I saturating(double value) {
  if (std::isnan(value)) return 0;
  // The bounds of I as doubles: the minimum is exact, the maximum rounds up to 2^(bits-1).
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double hi = -lo;
  if (value <= lo) return std::numeric_limits<I>::min();
  if (value >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(value);
}

}  // namespace

double uptime_seconds() {
  return platform::system().ns_process_info_system_uptime();
}

uint64_t uptime_nanoseconds() {
  const double ns = uptime_seconds() * 1e9;
  if (!(ns > 0)) return 0;
  if (ns >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(ns);
}

int32_t saturating_i32(double value) {
  return saturating<int32_t>(value);
}

int64_t saturating_i64(double value) {
  return saturating<int64_t>(value);
}

}  // namespace osx_remote_control
