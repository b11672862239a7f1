/*
 * Tests the helpers that store integers lowest byte first and read them back. A shared template
 * writes each value between guard bytes at an odd address, compares the stored bytes and reads the
 * value again. Flags are tested by reading alone.
 */
#include "dbengine/foundation/vlr_little_endian_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vlr {
namespace {

// Each value is written at an odd address among other bytes, which stay;
// the stored bytes come lowest first and read back as the same value.
template <class T>
void ExpectStored(T value, const std::vector<uint8_t>& stored) {
  ASSERT_EQ(stored.size(), sizeof(T));
  // The offset of one byte makes the address unaligned for the wider types, and the 0xA5 on either
  // side shows a write that goes too far.
  std::vector<uint8_t> buffer(sizeof(T) + 2, 0xA5);
  PutLE<T>(buffer.data() + 1, value);
  EXPECT_EQ(buffer.front(), 0xA5);
  EXPECT_EQ(buffer.back(), 0xA5);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 1, buffer.end() - 1), stored);
  EXPECT_EQ(GetLE<T>(buffer.data() + 1), value);
}

TEST(LittleEndianTest, IntegersOfEverySizeAndSignAreStoredLowestByteFirst) {
  ExpectStored<uint8_t>(0xFE, {0xFE});
  ExpectStored<int8_t>(-2, {0xFE});
  ExpectStored<uint16_t>(0x1234, {0x34, 0x12});
  ExpectStored<int16_t>(-2, {0xFE, 0xFF});
  ExpectStored<char16_t>(u'\u20AC', {0xAC, 0x20});
  ExpectStored<uint32_t>(0x12345678u, {0x78, 0x56, 0x34, 0x12});
  // In two's complement -0x12345678 is 0xEDCBA988, stored from 88 up to ED.
  ExpectStored<int32_t>(-0x12345678, {0x88, 0xA9, 0xCB, 0xED});
  ExpectStored<uint64_t>(0x0123456789ABCDEFull, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01});
  ExpectStored<int64_t>(-2, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  ExpectStored<int64_t>(INT64_MIN, {0, 0, 0, 0, 0, 0, 0, 0x80});
  ExpectStored<uint64_t>(UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
}

// A byte of 2 is no valid bool in memory, so the reader has to compare with zero and not copy the
// byte into a bool.
TEST(LittleEndianTest, AStoredFlagReadsAsSetForAnyByteButZero) {
  const uint8_t bytes[] = {0, 1, 2};
  EXPECT_FALSE(GetLE<bool>(&bytes[0]));
  EXPECT_TRUE(GetLE<bool>(&bytes[1]));
  EXPECT_TRUE(GetLE<bool>(&bytes[2]));
}

}  // namespace
}  // namespace vlr
