/*
 * Checks that to_u32, to_i32 and to_i64 turn a double into an integer by truncating toward zero,
 * clamping to the target type's limits and mapping NaN to 0. Each row gives the expected result
 * for all three types.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/convert.h"

namespace trellune_native_plugin::convert {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Convert, TruncatesTowardZeroSaturatesAndMapsNanToZero) {
  struct Case {
    double value;
    uint32_t u32;
    int32_t i32;
    int64_t i64;
  };
  // Example: 2147483648.7 truncates to 2147483648, which fits u32 and i64 but clamps to 2147483647
  // in i32. -3.9 clamps to 0 in u32 rather than wrapping. -2147483647 - 1 writes the i32 minimum
  // as an int expression.
  const Case cases[] = {
      {3.9, 3, 3, 3},
      {-3.9, 0, -3, -3},
      {-0.5, 0, 0, 0},
      {nan, 0, 0, 0},
      {-1, 0, -1, -1},
      {4294967295.0, 4294967295u, 2147483647, 4294967295ll},
      {4294967296.0, 4294967295u, 2147483647, 4294967296ll},
      {2147483648.7, 2147483648u, 2147483647, 2147483648ll},
      {-2147483649.0, 0, -2147483647 - 1, -2147483649ll},
      {1e300, 4294967295u, 2147483647, std::numeric_limits<int64_t>::max()},
      {-1e300, 0, -2147483647 - 1, std::numeric_limits<int64_t>::min()},
      {inf, 4294967295u, 2147483647, std::numeric_limits<int64_t>::max()},
      {-inf, 0, -2147483647 - 1, std::numeric_limits<int64_t>::min()},
      // 2^63 is the first float above the signed 64-bit range; the float below it is in range.
      {9223372036854775808.0, 4294967295u, 2147483647, std::numeric_limits<int64_t>::max()},
      {9223372036854774784.0, 4294967295u, 2147483647, 9223372036854774784ll},
  };
  for (const Case& c : cases) {
    // Streaming c.value names the failing row in the assertion message.
    EXPECT_EQ(to_u32(c.value), c.u32) << c.value;
    EXPECT_EQ(to_i32(c.value), c.i32) << c.value;
    EXPECT_EQ(to_i64(c.value), c.i64) << c.value;
  }
}

}  // namespace
}  // namespace trellune_native_plugin::convert
