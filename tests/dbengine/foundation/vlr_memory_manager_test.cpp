/*
 * Tests a memory manager that puts a header in front of its blocks and an end signature behind
 * them, and uses these to recognise foreign pointers and overruns. Size limits, call counters and
 * totals are checked after successful and failed calls, across threads, and when a freed large
 * block is used again. Later tests cover the shared manager, which lives from the first acquire to
 * the last release, and small helpers for growth steps, overlapping moves and the message pump.
 * Several tests replace global hooks and must restore them.
 */
#include "dbengine/foundation/vlr_memory_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/memory_status.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using test_util::Failure;

// The four bytes before the data hold the start signature, and the byte before those holds the
// allocation method.
uint8_t MethodOf(const void* buffer) { return static_cast<const uint8_t*>(buffer)[-5]; }

TEST(MemoryManagerTest, AllocationMethodByTotalSize) {
  // The sizes sit in pairs on both sides of a threshold. The method does not simply follow size:
  // it goes from heap to global, back to heap and to global again.
  const struct {
    int64_t data_size;
    uint8_t method;
  } cases[] = {{1, mamHeap},           {713, mamHeap},        {714, mamGlobal},
               {64487, mamGlobal},     {64488, mamHeap},      {1048563, mamHeap},
               {1048564, mamGlobal}};
  TVLRMemoryManager manager;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_size);
    EXPECT_EQ(GetMemMethodBySize(c.data_size + kMemBlockOverhead), c.method);
    void* p = manager.GetMem(c.data_size);
    EXPECT_EQ(MethodOf(p), c.method);
    EXPECT_EQ(manager.GetMemoryBufferSize(p), c.data_size);
    uint32_t start;
    std::memcpy(&start, static_cast<uint8_t*>(p) - 4, 4);
    EXPECT_EQ(start, kMemStartSignature);
    manager.FreeAndNilMem(p);
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(manager.TotalMemAllocated(), 0);
  // The blocks are freed one at a time, so the peak equals the largest one. It counts the bytes
  // asked for, without the overhead.
  EXPECT_EQ(manager.MaxMemAllocated(), 1048564);
}

TEST(MemoryManagerTest, LimitRefusesOneByteTooMany) {
  TVLRMemoryManager manager(1000);
  void* a = manager.GetMem(600);
  // 600 + 401 = 1001 is one byte over the limit, while 600 + 400 below reaches it exactly and is
  // allowed. The overhead does not count here either.
  EXPECT_EQ(Failure([&] { manager.GetMem(401); }),
            std::make_pair(30004, std::string("Memory limit exceeded (Limit = 1000 bytes) - Native error: 30004")));
  void* b = manager.GetMem(400);
  EXPECT_EQ(manager.TotalMemAllocated(), 1000);
  manager.FreeAndNilMem(a);
  manager.FreeAndNilMem(b);
}

TEST(MemoryManagerTest, BadSizes) {
  TVLRMemoryManager manager;
  // Zero has its own error code; negative sizes and sizes from 2^32 upwards are range errors.
  EXPECT_EQ(Failure([&] { manager.GetMem(0); }).first, 30286);
  EXPECT_EQ(Failure([&] { manager.AllocMem(0); }).second, "Cannot alocate 0 bytes - Native error: 30286");
  EXPECT_EQ(Failure([&] { manager.GetMem(-5); }).second,
            "GetMem error: Range check error - Native error: 30015");
  EXPECT_EQ(Failure([&] { manager.GetMem(int64_t{1} << 32); }).first, 30015);
  EXPECT_EQ(manager.TotalMemAllocated(), 0);
}

TEST(MemoryManagerTest, AllocMemZeroFillsAndCountsApart) {
  TVLRMemoryManager manager;
  auto* p = static_cast<uint8_t*>(manager.AllocMem(2000));
  EXPECT_EQ(std::vector<uint8_t>(p, p + 2000), std::vector<uint8_t>(2000, 0));
  EXPECT_EQ(manager.AllocMemCallCount(), 1);
  EXPECT_EQ(manager.GetMemCallCount(), 0);
  manager.FreeAndNilMem(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(manager.FreeMemCallCount(), 1);
}

TEST(MemoryManagerTest, OverrunIsReportedAfterTheBlockIsFreed) {
  TVLRMemoryManager manager;
  auto* p = static_cast<uint8_t*>(manager.GetMem(16));
  void* other = manager.GetMem(5);
  // The end signature starts right behind the 16 requested bytes, so writing one byte too many
  // damages it.
  p[16] = 0;  // the first byte of the end signature
  EXPECT_EQ(Failure([&] { manager.FreeAndNilMem(p); }),
            std::make_pair(30137, std::string("Memory overrun detected - Native error: 30137")));
  // The error arrives after the work is done: the pointer is already null and the total is down to
  // the other block's 5 bytes, so the caller must not free again.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(manager.TotalMemAllocated(), 5);
  manager.FreeAndNilMem(other);
}

TEST(MemoryManagerTest, ForeignPointerChangesOnlyTheFreeCount) {
  TVLRMemoryManager manager;
  void* live = manager.GetMem(8);
  alignas(8) uint8_t buffer[64] = {};
  // The manager reads the header in front of the pointer, so the test needs memory of its own
  // there. The zeros stand where the signature would be.
  void* foreign = buffer + 16;  // readable bytes before it, no signature
  EXPECT_EQ(Failure([&] { manager.FreeAndNilMem(foreign); }),
            std::make_pair(30001, std::string("Invalid pointer - Native error: 30001")));
  // A refused pointer is left as it was, unlike one freed with an overrun. The call still counts
  // as a free.
  EXPECT_EQ(foreign, buffer + 16);
  EXPECT_EQ(manager.FreeMemCallCount(), 1);
  EXPECT_EQ(manager.GetMemCallCount(), 1);
  EXPECT_EQ(manager.ReallocMemCallCount(), 0);
  EXPECT_EQ(manager.TotalMemAllocated(), 8);
  EXPECT_EQ(Failure([&] { manager.GetMemoryBufferSize(foreign); }).first, 30005);
  manager.FreeAndNilMem(live);
}

TEST(MemoryManagerTest, DamagedMethodByteIsRefusedBeforeAnythingChanges) {
  TVLRMemoryManager manager;
  auto* p = static_cast<uint8_t*>(manager.GetMem(10));
  for (uint8_t method : {uint8_t{7}, uint8_t{mamVirtual}}) {  // unknown; a page block off a page
    SCOPED_TRACE(int(method));
    p[-5] = method;
    EXPECT_EQ(Failure([&] { manager.FreeAndNilMem(p); }).first, 30001);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(manager.TotalMemAllocated(), 10);
  }
  // The true method has to be back before the block can be released in the way it was allocated.
  p[-5] = mamHeap;
  manager.FreeAndNilMem(p);
  EXPECT_EQ(manager.TotalMemAllocated(), 0);
}

TEST(MemoryManagerTest, AFreedLargeBlockServesTheNextLargeRequestAsABlockOfItsOwnSize) {
  constexpr int64_t kLarge = 3 * 1048576;
  TVLRMemoryManager manager;
  auto* first = static_cast<uint8_t*>(manager.GetMem(kLarge));
  uint8_t* const kept = first;
  // FreeAndNilMem clears the variable it is given, so a copy is needed to try the old address
  // again.
  void* stale = first;
  manager.FreeAndNilMem(first);
  // The kept allocation no longer passes for a block.
  EXPECT_EQ(Failure([&] { manager.FreeAndNilMem(stale); }).first, 30001);
  EXPECT_EQ(Failure([&] { manager.GetMemoryBufferSize(stale); }).first, 30005);

  // Too small a request would pin it: a new allocation.
  void* small = manager.GetMem(kLarge / 3);
  EXPECT_NE(small, static_cast<void*>(kept));
  auto* second = static_cast<uint8_t*>(manager.GetMem(kLarge - 1000));
  EXPECT_EQ(second, kept);
  EXPECT_EQ(MethodOf(second), mamGlobal);
  EXPECT_EQ(manager.GetMemoryBufferSize(second), kLarge - 1000);
  // The reused block counts with its requested size, not with the 3 MiB behind it.
  EXPECT_EQ(manager.TotalMemAllocated(), kLarge / 3 + kLarge - 1000);
  // Its end signature sits behind its own size, not the allocation's.
  second[kLarge - 1000] = 0;
  EXPECT_EQ(Failure([&] { manager.FreeAndNilMem(second); }).first, 30137);
  manager.FreeAndNilMem(small);
  EXPECT_EQ(manager.TotalMemAllocated(), 0);
}

TEST(MemoryManagerTest, FreeingNullIsANoOp) {
  TVLRMemoryManager manager;
  void* p = nullptr;
  manager.FreeAndNilMem(p);
  EXPECT_EQ(manager.FreeMemCallCount(), 0);
  EXPECT_EQ(manager.GetMemoryBufferSize(nullptr), 0);
}

TEST(MemoryManagerTest, ReallocKeepsDataClearsTailAndCountsOnce) {
  TVLRMemoryManager manager;
  auto* p = static_cast<uint8_t*>(manager.GetMem(10));
  for (int i = 0; i < 10; ++i) p[i] = static_cast<uint8_t>(i + 1);
  // The last argument asks for the added bytes to be cleared, here 10 to 19.
  manager.ReallocMem(p, 20, true);
  const std::vector<uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(p, p + 20), expected);
  EXPECT_EQ(manager.GetMemoryBufferSize(p), 20);
  // Resizing counts as one realloc and leaves the get and free counters alone.
  EXPECT_EQ(manager.GetMemCallCount(), 1);
  EXPECT_EQ(manager.FreeMemCallCount(), 0);
  EXPECT_EQ(manager.ReallocMemCallCount(), 1);
  EXPECT_EQ(manager.TotalMemAllocated(), 20);
  manager.ReallocMem(p, 4, false);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(manager.TotalMemAllocated(), 4);
  manager.FreeAndNilMem(p);
}

TEST(MemoryManagerTest, ReallocWrapsEveryFailure) {
  TVLRMemoryManager manager(100);
  alignas(8) uint8_t buffer[32] = {};
  void* foreign = buffer + 16;
  // The inner error keeps its own code in the text, and the outer 30014 is added behind it, so
  // callers see one code for every failed resize.
  EXPECT_EQ(Failure([&] { manager.ReallocMem(foreign, 8, false); }).second,
            "ReallocMem error: Invalid pointer - Native error: 30002 - Native error: 30014");
  EXPECT_EQ(foreign, buffer + 16);
  void* null_pointer = nullptr;
  // A null pointer is an error here, though FreeAndNilMem accepts one.
  EXPECT_EQ(Failure([&] { manager.ReallocMem(null_pointer, 8, false); }).first, 30014);

  void* p = manager.GetMem(60);
  // The old block still counts while the new one is requested: 60 + 80 = 140 exceeds 100, although
  // 80 alone would fit. The old block survives the failure.
  EXPECT_EQ(Failure([&] { manager.ReallocMem(p, 80, false); }).second,
            "ReallocMem error: Memory limit exceeded (Limit = 100 bytes) - Native error: 30004 - "
            "Native error: 30014");
  EXPECT_EQ(manager.GetMemoryBufferSize(p), 60);

  static_cast<uint8_t*>(p)[60] ^= 0xFF;  // overrun of the old block
  // 60 + 30 = 90 passes the limit, so the damage comes to light when the old block is checked.
  EXPECT_EQ(Failure([&] { manager.ReallocMem(p, 30, false); }).second,
            "ReallocMem error: Memory overrun detected - Native error: 30137 - Native error: 30014");
  // Both blocks are gone (the leak checker would report a kept new block).
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(manager.TotalMemAllocated(), 0);
}

TEST(MemoryManagerTest, FreeMemorySizeIsCappedByTheLimit) {
  // Replaces the system's figure with a fixed one. The limited managers below then report the
  // smaller of limit and available memory: 3000 under a limit of 3000, but 5000 under one of 9000.
  SetAvailablePhysicalMemorySource([] { return int64_t{5000}; });
  TVLRMemoryManager unlimited;
  EXPECT_EQ(unlimited.GetFreeMemorySize(), 5000);
  EXPECT_EQ(unlimited.FreeSystemMemorySize(), 5000);
  EXPECT_EQ(TVLRMemoryManager(3000).GetFreeMemorySize(), 3000);
  EXPECT_EQ(TVLRMemoryManager(9000).GetFreeMemorySize(), 5000);
  SetAvailablePhysicalMemorySource(nullptr);
  EXPECT_GT(unlimited.GetFreeMemorySize(), 0);
}

TEST(MemoryManagerTest, CountersAreExactAcrossThreads) {
  TVLRMemoryManager manager;
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // Sizes run from 1 to 900, so the resize to 50 bytes both grows and shrinks blocks.
        void* p = manager.GetMem(1 + i % 900);
        manager.ReallocMem(p, 50, true);
        manager.FreeAndNilMem(p);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(manager.GetMemCallCount(), kThreads * kRounds);
  EXPECT_EQ(manager.ReallocMemCallCount(), kThreads * kRounds);
  EXPECT_EQ(manager.FreeMemCallCount(), kThreads * kRounds);
  EXPECT_EQ(manager.TotalMemAllocated(), 0);
  // Every thread once held a 900-byte block; none ever held more than that
  // and its 50-byte copy at once.
  EXPECT_GE(manager.MaxMemAllocated(), 900);
  EXPECT_LE(manager.MaxMemAllocated(), kThreads * (900 + 50));
}

TEST(MemoryManagerUsageTest, FirstAcquireCreatesLastReleaseDestroys) {
  ASSERT_EQ(MemoryManagerUsageCount(), 0);
  // The first acquire sets the page count to a tenth of the available memory in 4096-byte pages.
  // The extra 4095 bytes are less than a page and must be rounded away, leaving 1234.
  SetAvailablePhysicalMemorySource([] { return int64_t{1234} * 10 * 4096 + 4095; });
  // Read before the first acquire, which overwrites this global setting, and put back at the end.
  const int32_t saved_pages = MaxMemoryPageCount();
  AcquireMemoryManager();
  TVLRMemoryManager* first = MemoryManager();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(MaxMemoryPageCount(), 1234);
  AcquireMemoryManager();
  EXPECT_EQ(MemoryManager(), first);
  EXPECT_EQ(MemoryManagerUsageCount(), 2);
  ReleaseMemoryManager();
  EXPECT_EQ(MemoryManager(), first);
  ReleaseMemoryManager();
  EXPECT_EQ(MemoryManager(), nullptr);
  // One release too many is ignored and does not push the count below zero.
  ReleaseMemoryManager();
  EXPECT_EQ(MemoryManagerUsageCount(), 0);
  {
    TMemoryManagerUsage usage;
    EXPECT_EQ(&usage.Manager(), MemoryManager());
  }
  EXPECT_EQ(MemoryManager(), nullptr);
  SetAvailablePhysicalMemorySource(nullptr);
  SetMaxMemoryPageCount(saved_pages);
}

TEST(MemoryHelpersTest, GrowthSteps) {
  const struct {
    int64_t size;
    int64_t step;
  } cases[] = {{0, 1024},          {10240, 1024},         {10241, 10240},        {102400, 10240},
               {102401, 102400},   {1048576, 102400},     {1048577, 1048576},    {10485760, 1048576},
               {10485761, 2097152}, {104857600, 2097152}, {104857601, 10485760}, {1073741824, 10485760},
               {1073741825, 104857600}};
  // The upper bound of a range belongs to it: 10240 still grows by 1024, and 10241 is the first
  // size to grow by 10240.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(GetAllocBySize(c.size), c.step);
  }
}

TEST(MemoryHelpersTest, OverlappedMoveBothWays) {
  std::string text = "abcdefgh";
  // The source comes first, then the destination. Copying forwards would overwrite c, d and e
  // before they were read, so this direction has to run from the end; the next move needs the
  // opposite order.
  OverlappedMove(text.data(), text.data() + 2, 5);
  EXPECT_EQ(text, "ababcdeh");
  text = "abcdefgh";
  OverlappedMove(text.data() + 2, text.data(), 5);
  EXPECT_EQ(text, "cdefgfgh");
  OverlappedMove(text.data(), text.data() + 1, 0);
  EXPECT_EQ(text, "cdefgfgh");
}

TEST(MemoryHelpersTest, MessagePumpRunsOnlyWhenDueOnTheMainThread) {
  TFakeClock clock(5000);
  int pumped = 0;
  // The hook throws on purpose: the pump must swallow the error, or the calls below would end the
  // test.
  SetProcessMessagesHook([&] {
    ++pumped;
    throw std::runtime_error("dropped");
  });
  ProcessMessagesPeriodically();
  EXPECT_EQ(pumped, 0);  // interval 0: off
  SetProcessMessagesInterval(100);
  clock.Advance(99);
  ProcessMessagesPeriodically();
  EXPECT_EQ(pumped, 0);
  clock.Advance(1);
  // The call from another thread neither pumps nor uses up the due time, as the main thread's call
  // right after it still pumps.
  std::thread([] { ProcessMessagesPeriodically(); }).join();
  EXPECT_EQ(pumped, 0);  // not the main thread
  ProcessMessagesPeriodically();
  EXPECT_EQ(pumped, 1);
  EXPECT_EQ(clock.Tick(), 5100u + 250u);  // slept 250 ms first
  // No further 100 ms have passed since the last run, so this call does nothing.
  ProcessMessagesPeriodically();
  EXPECT_EQ(pumped, 1);
  SetProcessMessagesInterval(0);
  // The hook refers to the local counter, so it must be removed before the test returns.
  SetProcessMessagesHook(nullptr);
}

}  // namespace
}  // namespace vlr
