/*
 * Checks the value model: a Number read exactly or lossily as an integer, dictionary lookups where
 * a wrong type reads as absent while find still sees the entry, bounds dictionaries that need four
 * numbers, the debug form, and results that hold either a value or a code. The second include only
 * has to compile.
 */
#include "platform/value.h"

#include "platform/platform.h"  // every facade header compiles on its own and together

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

TEST(NumberTest, IntegerReadsFollowTheLosslessRule) {
  struct Case {
    Number number;
    std::optional<int64_t> exact;
    int64_t lossy;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 3.7 has no exact integer, and its lossy read truncates toward zero (3, and -3 for -3.7). NaN
  // reads as 0. 1e30 and -1e30 saturate at the int64 limits.
  const Case cases[] = {
      {Number(int64_t{42}), 42, 42},
      {Number(3.0), 3, 3},
      {Number(3.7), std::nullopt, 3},
      {Number(-3.7), std::nullopt, -3},
      {Number(nan), std::nullopt, 0},
      {Number(1e30), std::nullopt, std::numeric_limits<int64_t>::max()},
      {Number(-1e30), std::nullopt, std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.number.to_i64(), c.exact) << c.number.to_f64();
    EXPECT_EQ(c.number.to_i64_lossy(), c.lossy) << c.number.to_f64();
  }
  // 2 to the 40th fits int64 but not int32, so the 32-bit read is absent.
  EXPECT_EQ(Number(int64_t{1} << 40).to_i32(), std::nullopt);
}

TEST(DictionaryTest, MissingAndWrongTypedKeysReadAsAbsentButStayVisible) {
  Dictionary d{{"kCGWindowLayer", Value("zero")}, {"kCGWindowOwnerPID", Value(12)}};
  EXPECT_EQ(get_i64(d, "kCGWindowOwnerPID"), 12);
  EXPECT_EQ(get_i64(d, "kCGWindowLayer"), std::nullopt);
  ASSERT_NE(find(d, "kCGWindowLayer"), nullptr);
  EXPECT_EQ(find(d, "kCGWindowLayer")->type(), ValueType::String);
  EXPECT_EQ(find(d, "kCGWindowNumber"), nullptr);
  // A number under the key reads as absent through get_string, just as a string does through
  // get_i64.
  EXPECT_EQ(get_string(d, "kCGWindowOwnerPID"), std::nullopt);
}

TEST(DictionaryTest, BoundsDictionaryNeedsFourNumbers) {
  // A rectangle survives the round trip through its dictionary form, negative y included.
  EXPECT_EQ(rect_from_dictionary(Value(dictionary_from_rect(Rect::make(1, -2, 3, 4)))),
            Rect::make(1, -2, 3, 4));
  Dictionary missing_height{{"X", Value(0)}, {"Y", Value(0)}, {"Width", Value(10)}};
  EXPECT_EQ(rect_from_dictionary(Value(missing_height)), std::nullopt);
  Dictionary text_width{
      {"X", Value(0)}, {"Y", Value(0)}, {"Width", Value("10")}, {"Height", Value(1)}};
  // Width given as the text "10" is not a number, so the whole rectangle is refused; an array is
  // refused outright.
  EXPECT_EQ(rect_from_dictionary(Value(text_width)), std::nullopt);
  EXPECT_EQ(rect_from_dictionary(Value(Array{Value(0), Value(0)})), std::nullopt);
}

TEST(ValueTest, DebugFormShowsTypesAsStored) {
  Value v(Dictionary{{"a", Value(Array{Value(true), Value(1.5), Value("x")})},
                     {"u", Value(Url{"https://e.test/"})}});
  EXPECT_EQ(v.debug_string(), R"({"a": [true, 1.5, "x"], "u": <CFURL https://e.test/>})");
  // Type names are the CoreFoundation names of the stored values.
  EXPECT_EQ(Value(7).type_name(), "CFNumber");
  EXPECT_EQ(Value(AxElement{3, 4}).type_name(), "AXUIElement");
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(OutcomeTest, ValuesAndCodesNeverMix) {
  OsResult<uint32_t> level = uint32_t{5};
  ASSERT_TRUE(level);
  EXPECT_EQ(*level, 5u);
  // A result built from a code holds no value; code_number gives that code as a signed 32-bit
  // number.
  OsResult<uint32_t> missing = kIOReturnNotFound;
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.code_number(), static_cast<int32_t>(0xE00002F0u));
  // A success code without a value is a failure, never an empty success.
  AxResult<Value> odd = AxError::Success;
  EXPECT_FALSE(odd);
  EXPECT_EQ(odd.code(), AxError::Failure);
}

}  // namespace
}  // namespace platform
