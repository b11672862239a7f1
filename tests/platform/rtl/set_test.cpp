/*
 * Checks that TSet stores a member as the bit numbered by its enum value, and that union,
 * difference, intersection and removal act on those bits.
 */
#include "platform/rtl/set.h"

#include <gtest/gtest.h>

namespace {

enum class TColour : uint8_t { Red = 0, Green = 3, Blue = 63 };

TEST(SetTest, MembersMapToTheirOwnBitsAndCombine) {
  const TSet<TColour> warm{TColour::Red};
  TSet<TColour> all{TColour::Red, TColour::Green, TColour::Blue};
  EXPECT_EQ(all.Bits(), (uint64_t{1} << 63) | 8u | 1u);
  EXPECT_TRUE(all.Contains(TColour::Blue));
  EXPECT_FALSE(warm.Contains(TColour::Green));
  EXPECT_EQ((all - warm).Bits(), (uint64_t{1} << 63) | 8u);
  EXPECT_EQ(all * warm, warm);
  // Red is bit 0 and Green bit 3, so 1 + 8 = 9.
  EXPECT_EQ(warm + TSet<TColour>{TColour::Green}, TSet<TColour>::FromBits(9));
  all.Exclude(TColour::Blue).Exclude(TColour::Green).Exclude(TColour::Red);
  EXPECT_TRUE(all.Empty());
}

}  // namespace
