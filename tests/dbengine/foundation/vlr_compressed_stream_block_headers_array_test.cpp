/*
 * Checks the fixed byte layout of a stored block header and the growing array that pairs headers
 * with start positions. AppendItem supplies both halves of an entry, and FindPosition then turns a
 * stream offset into the index of the block covering it. The tests append starts in ascending
 * order.
 */
#include "dbengine/foundation/vlr_compressed_stream_block_headers_array.h"

#include <gtest/gtest.h>

#include <array>

namespace vlr {
namespace {

TEST(CompressedStreamBlockHeaderTest, StoredFormIsTwentyLittleEndianBytes) {
  const TVLRCompressedStreamBlockHeader header{0x01020304, -2, 0xCBF43926u, 0x0000000100000018};
  std::array<uint8_t, 20> bytes{};
  WriteCompressedStreamBlockHeader(header, bytes);
  const std::array<uint8_t, 20> expected = {0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x26, 0x39,
                                            0xF4, 0xCB, 0x18, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(ReadCompressedStreamBlockHeader(bytes), header);
}

TEST(CompressedStreamBlockHeadersArrayTest, FindPosition) {
  TVLRCompressedStreamBlockHeadersArray blocks;
  EXPECT_EQ(blocks.FindPosition(0), 0);
  EXPECT_EQ(blocks.FindPosition(500), 0);
  for (int64_t start : {0, 100, 200}) blocks.AppendItem({static_cast<int32_t>(start + 1), 100, 0, 0}, start);
  // An offset equal to a start belongs to the block beginning there, so 199 gives 1 and 200 gives
  // 2. Offsets outside the blocks clamp to the nearest one: -5 gives 0 and 999 gives 2.
  struct Case {
    int64_t pos;
    int32_t index;
  } const cases[] = {{0, 0}, {99, 0}, {100, 1}, {150, 1}, {199, 1}, {200, 2}, {999, 2}, {-5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(blocks.FindPosition(c.pos), c.index);
  }
  EXPECT_EQ(blocks.Items(1).CompressedSize, 101);
  EXPECT_EQ(blocks.Positions(2), 200);
  EXPECT_THROW(blocks.Items(3), ERangeError);
}

TEST(CompressedStreamBlockHeadersArrayTest, BothArraysGrowTogether) {
  TVLRCompressedStreamBlockHeadersArray blocks;
  EXPECT_EQ(blocks.AllocBy(), 10);
  EXPECT_EQ(blocks.MaxAllocBy(), 10000);
  for (int64_t i = 0; i < 100; ++i) blocks.AppendItem({static_cast<int32_t>(i), 0, 0, 20 + i}, i * 1000);
  EXPECT_EQ(blocks.ItemCount(), 100);
  // Each growth adds twice as much as the one before: 20, then 40, then 80.
  EXPECT_EQ(blocks.AllocItemCount(), 140);  // 20, 60, 140
  for (int64_t i = 0; i < 100; ++i) {
    ASSERT_EQ(blocks.Items(i).CompressedSize, i);
    ASSERT_EQ(blocks.Positions(i), i * 1000);
  }
  EXPECT_EQ(blocks.FindPosition(45500), 45);
  blocks.SetSize(0);
  EXPECT_EQ(blocks.AllocItemCount(), 0);
}

}  // namespace
}  // namespace vlr
