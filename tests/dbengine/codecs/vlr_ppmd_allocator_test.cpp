#include "dbengine/codecs/vlr_ppmd_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vlr {
namespace {

constexpr uint32_t kUnit = TVLRPpmdAllocator::kUnitSize;
// The model area starts one unit into the heap; the reserve is its first
// 16,384 units and is cut into 128 blocks of 128 units.
constexpr uint32_t kAreaStart = kUnit;
constexpr uint32_t kReserveBlock = 128 * kUnit;
// Units of a 1 MB heap between the reserve and the end.
constexpr uint32_t kContiguousUnits = 1048576 / kUnit - 16384;

TEST(PpmAllocatorTest, SizeClasses) {
  const struct {
    uint32_t units;
    uint32_t class_units;
  } cases[] = {{1, 1},   {4, 4},   {5, 6},   {12, 12}, {13, 15}, {24, 24},
               {25, 28}, {29, 32}, {100, 100}, {125, 128}, {128, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    EXPECT_EQ(TVLRPpmdAllocator::ClassUnits(TVLRPpmdAllocator::ClassOf(c.units)), c.class_units);
  }
  EXPECT_EQ(TVLRPpmdAllocator::ClassOf(128), TVLRPpmdAllocator::kNumClasses - 1);
}

// Fills the contiguous area with contexts so that the next request must use
// the reserve.
void UseUpContiguousArea(TVLRPpmdAllocator& heap) {
  for (uint32_t i = 0; i < kContiguousUnits; ++i) ASSERT_NE(heap.AllocContext(), 0u);
}

TEST(PpmAllocatorTest, ReserveIsCutAndSplitWhenTheAreaIsUsedUp) {
  TVLRPpmdAllocator heap(1);
  ASSERT_TRUE(heap.Ok());
  UseUpContiguousArea(heap);
  // The last 128-unit block cut from the reserve heads its list; one unit is
  // taken, 124 units go to their class and the last 3 units to theirs.
  const uint32_t block = kAreaStart + 127 * kReserveBlock;
  EXPECT_EQ(heap.AllocContext(), block);
  EXPECT_EQ(heap.AllocUnits(3), block + 125 * kUnit);
  EXPECT_EQ(heap.AllocUnits(124), block + kUnit);
  EXPECT_EQ(heap.AllocUnits(128), block - kReserveBlock);
}

// Only larger classes are searched after the cut, so a 128-unit request that
// triggers it fails; the next one is served from the cut reserve.
TEST(PpmAllocatorTest, LargestRequestFailsWhenItCutsTheReserve) {
  TVLRPpmdAllocator heap(1);
  UseUpContiguousArea(heap);
  EXPECT_EQ(heap.AllocUnits(128), 0u);
  EXPECT_EQ(heap.AllocUnits(128), kAreaStart + 127 * kReserveBlock);
}

TEST(PpmAllocatorTest, GrowingMovesOnlyAcrossClasses) {
  TVLRPpmdAllocator heap(1);
  const uint32_t a = heap.AllocUnits(13);  // class of 15 units
  EXPECT_EQ(heap.ExpandUnits(a, 13), a);
  EXPECT_EQ(heap.ExpandUnits(a, 14), a);
  const uint32_t b = heap.AllocUnits(2);
  std::memset(heap.Ptr(b), 0x5A, 2 * kUnit);
  const uint32_t moved = heap.ExpandUnits(b, 2);
  ASSERT_NE(moved, b);
  EXPECT_EQ(heap.Ptr(moved)[2 * kUnit - 1], 0x5A);
  EXPECT_EQ(heap.AllocUnits(2), b);  // the old block went onto its free list
}

TEST(PpmAllocatorTest, ShrinkingSplitsInPlaceOrMovesIntoAFreeBlock) {
  TVLRPpmdAllocator heap(1);
  const uint32_t a = heap.AllocUnits(12);
  const uint32_t b = heap.AllocUnits(12);
  // No free 6-unit block: a keeps its first 6 units, the other 6 are freed.
  EXPECT_EQ(heap.ShrinkUnits(a, 12, 5), a);
  // Now one is free: b's states move into it and b is freed.
  std::memset(heap.Ptr(b), 0x33, 6 * kUnit);
  const uint32_t moved = heap.ShrinkUnits(b, 12, 6);
  EXPECT_EQ(moved, a + 6 * kUnit);
  EXPECT_EQ(heap.Ptr(moved)[6 * kUnit - 1], 0x33);
  EXPECT_EQ(heap.AllocUnits(11), b);
}

TEST(PpmAllocatorTest, RestartForgetsEverything) {
  TVLRPpmdAllocator heap(1);
  const uint32_t first = heap.AllocUnits(4);
  heap.FreeUnits(heap.AllocUnits(1), 1);
  heap.Restart();
  EXPECT_EQ(heap.AllocUnits(4), first);
  EXPECT_EQ(heap.AllocContext(), kAreaStart + (1048576 / kUnit - 1) * kUnit);
}

// A heap given back waits for the next model of its size instead of fresh
// memory, zero-filled again over everything written into it, also before a
// restart: the next model starts on all-zero memory.
TEST(PpmAllocatorTest, AHeapGivenBackIsTakenAgainAllZero) {
  ReleaseWaitingPpmHeap();
  const uint8_t* first_base = nullptr;
  {
    TVLRPpmdAllocator heap(1);
    ASSERT_TRUE(heap.Ok());
    first_base = heap.Base();
    for (int i = 0; i < 1000; ++i) std::memset(heap.Ptr(heap.AllocUnits(6)), 0xAB, 6 * kUnit);
    for (int i = 0; i < 2000; ++i) std::memset(heap.Ptr(heap.AllocContext()), 0xCD, kUnit);
    heap.Restart();
    std::memset(heap.Ptr(heap.AllocUnits(2)), 0xEF, 2 * kUnit);
    std::memset(heap.Ptr(heap.AllocContext()), 0xEF, kUnit);
  }
  TVLRPpmdAllocator again(1);
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(again.Base(), first_base);
  const size_t heap_size = 1048576 + kUnit;
  EXPECT_EQ(std::count(again.Base(), again.Base() + heap_size, 0), static_cast<std::ptrdiff_t>(heap_size));
  ReleaseWaitingPpmHeap();
}

}  // namespace
}  // namespace vlr
