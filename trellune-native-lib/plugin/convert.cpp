#include "plugin/convert.h"

#include <cmath>
#include <limits>

namespace trellune_native_plugin::convert {
namespace {

// Casting an out-of-range float to an integer is undefined, so the bounds are checked on the
// float side. For 64-bit targets the upper bound is not exactly representable: 2^63 is, and any
// float at or above it saturates.
template <class Int>
Int saturating_truncate(double value) {
  if (std::isnan(value)) return 0;
  constexpr double lower = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double upper_exclusive = static_cast<double>(std::numeric_limits<Int>::max()) + 1.0;
  if (value <= lower) return std::numeric_limits<Int>::min();
  if (value >= upper_exclusive) return std::numeric_limits<Int>::max();
  return static_cast<Int>(std::trunc(value));
}

}  // namespace

uint32_t to_u32(double value) {
  return saturating_truncate<uint32_t>(value);
}

int32_t to_i32(double value) {
  return saturating_truncate<int32_t>(value);
}

int64_t to_i64(double value) {
  return saturating_truncate<int64_t>(value);
}

double finite_or_zero(double value) {
  return std::isfinite(value) ? value : 0;
}

}  // namespace trellune_native_plugin::convert
