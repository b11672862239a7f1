/*
 * Sets the x87 control word and checks that it reads back unchanged and that the C++ rounding mode
 * follows it.
 */
#include "platform/rtl/fpu_control.h"

#include <gtest/gtest.h>

#include <cfenv>

namespace {

TEST(FpuControl, RoundingAppliesAndTheWordIsKept) {
  const uint16_t saved = Get8087CW();
  struct Case {
    uint16_t word;
    int rounding;
  };
  // The four words differ only in bits 10 and 11, the rounding field.
  const Case cases[] = {{0x133F, FE_TONEAREST}, {0x173F, FE_DOWNWARD}, {0x1B3F, FE_UPWARD}, {0x1F3F, FE_TOWARDZERO}};
  for (const Case& c : cases) {
    Set8087CW(c.word);
    EXPECT_EQ(Get8087CW(), c.word);
    EXPECT_EQ(std::fegetround(), c.rounding);
  }
  // Unmasked exceptions are recorded, never turned into traps.
  Set8087CW(0x1330);
  // Volatile keeps the division at run time.
  volatile double zero = 0.0;
  EXPECT_TRUE(1.0 / zero > 1e308);
  Set8087CW(saved);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

}  // namespace
