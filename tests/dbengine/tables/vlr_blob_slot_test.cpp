/*
 * Checks how a BLOB slot packs its bytes and how block handles are given out and taken back. The
 * first test writes a record ID and then a handle into the same leading bytes of one slot, with a
 * marker behind them. The other two register the addresses of plain ints, look them up by handle
 * and release them, first on one thread and then on four at once.
 */
#include "dbengine/tables/vlr_blob_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using tables_test::Bytes;

TEST(BLOBSlotTest, RecordIdHandleAndMarkerHaveTheirPlaces) {
  Bytes slot(kBLOBSlotSize, 0);
  SetBLOBSlotRecordID(slot.data(), TVLRRecordID{0x11223344, 0x5566});
  SetBLOBSlotMarker(slot.data(), kBLOBSlotNotModified);
  EXPECT_EQ(slot, (Bytes{0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0xF0, 0xF0}));
  EXPECT_EQ(GetBLOBSlotRecordID(slot.data()), (TVLRRecordID{0x11223344, 0x5566}));
  // The handle overlays the first four bytes, so bytes 4 and 5 keep 0x66 and 0x55 from the record
  // ID.
  SetBLOBSlotHandle(slot.data(), 0x0A0B0C0D);
  SetBLOBSlotMarker(slot.data(), kBLOBSlotModified);
  EXPECT_EQ(slot, (Bytes{0x0D, 0x0C, 0x0B, 0x0A, 0x66, 0x55, 0x0F, 0x0F}));
  EXPECT_EQ(GetBLOBSlotHandle(slot.data()), 0x0A0B0C0Du);
  EXPECT_EQ(GetBLOBSlotMarker(slot.data()), kBLOBSlotModified);
}

TEST(BLOBSlotTest, HandlesStandForTheirBlocksUntilReleased) {
  int a = 0, b = 0;
  const uint32_t ha = RegisterBLOBBlock(&a);
  const uint32_t hb = RegisterBLOBBlock(&b);
  EXPECT_NE(ha, 0u);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(BLOBBlockOfHandle(ha), &a);
  EXPECT_EQ(BLOBBlockOfHandle(0), nullptr);
  EXPECT_EQ(BLOBBlockOfHandle(0xFFFFFFFF), nullptr);
  ReleaseBLOBBlockHandle(ha);
  ReleaseBLOBBlockHandle(ha);  // a second release changes nothing
  EXPECT_EQ(BLOBBlockOfHandle(ha), nullptr);
  EXPECT_EQ(BLOBBlockOfHandle(hb), &b);
  // The new handle is not compared with ha, so a released number may or may not come back.
  const uint32_t again = RegisterBLOBBlock(&a);
  EXPECT_EQ(BLOBBlockOfHandle(again), &a);
  ReleaseBLOBBlockHandle(again);
  ReleaseBLOBBlockHandle(hb);
}

TEST(BLOBSlotTest, ThreadsGetDistinctHandles) {
  constexpr int kThreads = 4;
  constexpr int kBlocks = 500;
  std::vector<std::vector<int>> blocks(kThreads, std::vector<int>(kBlocks));
  std::vector<std::vector<uint32_t>> handles(kThreads);
  std::atomic<int> wrong_blocks{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kBlocks; ++i) {
        const uint32_t handle = RegisterBLOBBlock(&blocks[t][i]);
        if (BLOBBlockOfHandle(handle) != &blocks[t][i]) ++wrong_blocks;
        // Releasing during registration mixes both operations across threads; of 500 handles a
        // thread gives back 167 and keeps 333.
        if (i % 3 == 0) {
          ReleaseBLOBBlockHandle(handle);
        } else {
          // Each thread appends to its own vector, so no lock is needed.
          handles[t].push_back(handle);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong_blocks, 0);
  std::set<uint32_t> all;
  for (int t = 0; t < kThreads; ++t) {
    for (uint32_t handle : handles[t]) {
      EXPECT_NE(handle, 0u);
      // insert reports false for a handle that another block already holds.
      EXPECT_TRUE(all.insert(handle).second);
    }
  }
  for (uint32_t handle : all) ReleaseBLOBBlockHandle(handle);
}

}  // namespace
}  // namespace vlr
