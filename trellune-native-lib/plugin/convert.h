// Host numbers are 64-bit floats; these turn them into the integers operations take.
// Every conversion truncates toward zero, saturates at the target's bounds and maps NaN to 0.
#pragma once

#include <cstdint>

namespace trellune_native_plugin::convert {

uint32_t to_u32(double value);
int32_t to_i32(double value);
int64_t to_i64(double value);
// Coordinates and wheel deltas: a number that is not finite (NaN, an infinity) is read as 0, so
// that no point or wheel turn follows from it.
double finite_or_zero(double value);

}  // namespace trellune_native_plugin::convert
