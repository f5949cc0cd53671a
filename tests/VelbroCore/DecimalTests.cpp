/*
 * Tests for Decimal, an exact base-ten number limited to 34 significant digits. parse accepts only
 * plain signed digits with an optional point. add, subtract and multiply return an empty optional
 * when the result would not fit. Comparison ignores trailing zeros, and toString(places) rounds
 * half away from zero.
 */
#include "VelbroCore/Decimal.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

Decimal d(const char* s) {
  // The failure is reported with the text, and a default Decimal is returned so the test can go
  // on.
  auto v = Decimal::parse(s);
  EXPECT_TRUE(v) << s;
  return v.value_or(Decimal());
}

TEST(Decimal, ExactBaseTenArithmetic) {
  EXPECT_EQ(*Decimal::add(d("0.10"), d("0.20")), d("0.30"));
  EXPECT_EQ(Decimal::add(d("0.1"), d("0.2"))->toString(), "0.3");
  EXPECT_EQ(*Decimal::subtract(d("100"), d("18.01")), d("81.99"));
  EXPECT_EQ(Decimal::multiply(d("1.5"), d("-2.25"))->toString(), "-3.375");
  // Equality compares the value, not how many fraction digits were written.
  EXPECT_EQ(d("1.5"), d("1.50"));
  EXPECT_LT(d("-2"), d("1.99"));
}

TEST(Decimal, ParseTable) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: no value
  } cases[] = {
      {"12", "12"},   {"-0.50", "-0.50"}, {".5", "0.5"}, {"3.", "3"},  {"+7", "7"},
      {"", nullptr},  {"-", nullptr},     {".", nullptr}, {"1.2.3", nullptr}, {"1,5", nullptr},
      {"1e5", nullptr}, {" 1", nullptr},
      {"1234567890123456789012345678901234", "1234567890123456789012345678901234"},
      {"12345678901234567890123456789012345", nullptr},  // too many digits is no value
      {"0000000000000000000000000000000000001.5", "1.5"},  // leading zeros are not significant
  };
  for (const auto& c : cases) {
    auto v = Decimal::parse(c.text);
    if (c.expected == nullptr) {
      EXPECT_FALSE(v) << c.text;
    } else {
      ASSERT_TRUE(v) << c.text;
      EXPECT_EQ(v->toString(), c.expected) << c.text;
    }
  }
}

TEST(Decimal, RoundsHalfAwayFromZero) {
  EXPECT_EQ(d("1.005").toString(2), "1.01");
  EXPECT_EQ(d("-1.005").toString(2), "-1.01");
  // -0.125 rounds to -0.13 because the half goes away from zero. -0.001 rounds to zero and prints
  // with no minus sign.
  EXPECT_EQ(d("-0.125").toString(2), "-0.13");
  EXPECT_EQ(d("1234567.891").toString(2), "1234567.89");
  EXPECT_EQ(d("-3").toString(2), "-3.00");
  EXPECT_EQ(d("-0.001").toString(2), "0.00");
}

TEST(Decimal, FractionWithManyLeadingZerosIsNoValueInsteadOfOverflowingTheScale) {
  // An e-invoice amount such as 0.000…01 once gave a scale whose power of ten
  // overflowed: wrong rounding at 41 fraction digits, a division by zero at 131.
  for (int zeros : {40, 130}) {
    const std::string tiny = "0." + std::string(static_cast<std::size_t>(zeros), '0') + "1";
    EXPECT_FALSE(Decimal::parse(tiny)) << zeros;
  }
  // Zeros alone never exceed the scale, so a negative zero with 200 fraction zeros still parses,
  // and it equals 0.
  auto zero = Decimal::parse("-0." + std::string(200, '0'));
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->isZero());
  EXPECT_EQ(zero->toString(2), "0.00");
  EXPECT_EQ(*zero, d("0"));
  auto smallest = d("0.0000000000000000000000000000000001");  // 34 fraction digits still fit
  EXPECT_EQ(smallest.toString(2), "0.00");
  EXPECT_LT(d("0"), smallest);
  // The product of two values of 1e-34 would need 68 fraction digits, so no value results.
  EXPECT_FALSE(Decimal::multiply(smallest, smallest));
}

TEST(Decimal, OverflowIsNoValue) {
  auto big = d("9999999999999999999999999999999999");
  // Adding 1 to 34 nines needs 35 digits, and multiplying by 10 needs 35 too.
  EXPECT_FALSE(Decimal::add(big, d("1")));
  EXPECT_FALSE(Decimal::multiply(big, d("10")));
}

}  // namespace
}  // namespace velbro
