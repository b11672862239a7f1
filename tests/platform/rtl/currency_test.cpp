/*
 * Checks conversions between Currency and text or floating point. An amount is a 64-bit count of
 * ten-thousandths, so 12 is stored as 120000, and the tests compare that Scaled integer to stay
 * exact. Rounding to the fourth decimal and the two ends of the 64-bit range are the main edge
 * cases.
 */
#include "platform/rtl/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/text.h"

namespace {

TEST(CurrencyTest, TextsParseAsFixedPointAmounts) {
  // A fifth decimal of 5 rounds away from zero: 1.00005 gives 10001 and -1.00005 gives -10001,
  // while 1.00004999 stays at 10000. The range is one unit longer below zero, so
  // 922337203685477.5808 is accepted only with a minus sign.
  const struct {
    const char* text;
    bool ok;
    int64_t scaled;
  } cases[] = {
      {"12", true, 120000},        {"-0.5", true, -5000},         {" +3.14159 ", true, 31416},
      {".25", true, 2500},         {"7.", true, 70000},           {"1.00005", true, 10001},
      {"1.00004999", true, 10000}, {"-1.00005", true, -10001},    {"9.99995", true, 100000},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0}, {"922337203685478", false, 0},
      {"1,5", false, 0},           {"1e3", false, 0},             {"", false, 0},
      {".", false, 0},             {"-", false, 0},               {"$5", false, 0},
      {"1 000", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Currency v{-1};
    ASSERT_EQ(TryStrToCurr(W(c.text), v, u'.'), c.ok);
    // Refused rows carry a placeholder 0; what v holds after a refusal is not checked.
    if (c.ok) {
      EXPECT_EQ(v.Scaled, c.scaled);
    }
  }
}

TEST(CurrencyTest, TextUsesTheLocaleSeparatorBothWays) {
  TFormatSettingsScope scope;
  FormatSettings().DecimalSeparator = u',';
  Currency v;
  // Without a separator argument the parser takes the one in FormatSettings, and the point is then
  // refused, not accepted as a second choice.
  ASSERT_TRUE(TryStrToCurr(u"3,5", v));
  EXPECT_EQ(v.Scaled, 35000);
  EXPECT_FALSE(TryStrToCurr(u"3.5", v));
  EXPECT_EQ(CurrToStr(Currency::FromScaled(-12345)), u"-1,2345");
}

TEST(CurrencyTest, TextRoundTripsWithTheFewestDecimals) {
  // Trailing zeros go, so 120000 prints as 12, but zeros after the point stay in 0.0001. INT64_MIN
  // has no positive counterpart in 64 bits, so it catches formatting that simply negates first.
  const struct {
    int64_t scaled;
    const char* text;
  } cases[] = {
      {0, "0"},       {120000, "12"},   {-5000, "-0.5"},       {31416, "3.1416"},
      {1, "0.0001"},  {-1, "-0.0001"},  {INT64_MAX, "922337203685477.5807"},
      {INT64_MIN, "-922337203685477.5808"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CurrToStr(Currency::FromScaled(c.scaled)), W(c.text));
    Currency back;
    ASSERT_TRUE(TryStrToCurr(W(c.text), back, u'.'));
    EXPECT_EQ(back.Scaled, c.scaled);
  }
}

TEST(CurrencyTest, FloatsRoundToFourDecimalsHalfAwayFromZero) {
  // 0.00005 is half a unit and must give 1, where rounding half to even would give 0.
  const struct {
    long double value;
    int64_t scaled;
  } cases[] = {
      {2.5L, 25000}, {0.00005L, 1}, {-0.00005L, -1}, {1.23456L, 12346}, {-1.23454L, -12345}, {0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.value));
    Currency v;
    ASSERT_TRUE(TryFloatToCurr(c.value, v));
    EXPECT_EQ(v.Scaled, c.scaled);
  }
  Currency v;
  // 1e15 needs 1e19 units, above the 64-bit limit of about 9.22e18.
  EXPECT_FALSE(TryFloatToCurr(1e15L, v));
  EXPECT_FALSE(TryFloatToCurr(std::numeric_limits<long double>::quiet_NaN(), v));
  // The throwing form tells the two refusals apart: out of range is EOverflow, not a number is
  // EInvalidOp.
  EXPECT_THROW(FloatToCurr(-1e300L), EOverflow);
  EXPECT_THROW(FloatToCurr(std::numeric_limits<long double>::quiet_NaN()), EInvalidOp);
  EXPECT_DOUBLE_EQ(Currency::FromScaled(-31416).ToDouble(), -3.1416);
}

}  // namespace
