/*
 * Checks when cached pages are dropped: after idling past a limit or once memory reaches its
 * limit, but not while a reader holds them. A fake clock and a replaceable memory total drive both
 * conditions. EvictionTest keeps the manager thread from running, so its tests call
 * ClearSharedCache or TrimIfDue themselves, while RunningThreadTest lets the thread trim by its
 * own wakes.
 */
#include "dbengine/storage/vlr_cache_manager_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_storage_startup.h"
#include "platform/rtl/clock.h"
#include "tests/dbengine/storage/page_store.h"

namespace vlr {
namespace {

using storage_test::TPageStore;

constexpr int32_t kReader = 1;

class EvictionTest : public storage_test::StorageTest {
 protected:
  // Reads page_no for kReader; held unless put.
  TVLRPage* Read(TPageStore& store, int32_t page_no) {
    // The flag after true asks for the page for update; false leaves it a shared page.
    return store.GetPage(kReader, page_no, dbstData, 1, true, false, false);
  }
  void ReadAndPut(TPageStore& store, int32_t page_no) { store.PutPage(Read(store, page_no)); }
};

TEST_F(EvictionTest, UnheldPagesGoWhenIdleMoreThanAnHour) {
  struct Case {
    uint32_t start;
  };
  // The second start wraps the tick counter during the hour.
  for (const Case& c : {Case{1000}, Case{0xFFFFF000u}}) {
    SCOPED_TRACE(c.start);
    // 0xFFFFF000 is 4096 ticks below the wrap, so later ticks are smaller numbers than the first
    // stamps.
    TFakeClock clock(c.start);
    TPageStore store;
    for (int32_t i = 0; i < 3; ++i) store.DirectAddPage();
    ReadAndPut(store, 0);
    TVLRPage* held = Read(store, 1);
    clock.Advance(kCachePageIdleLimitMs);
    ReadAndPut(store, 2);
    store.Cache().ClearSharedCache();
    // Page 0 has now idled for exactly the limit, which is not yet enough; one more millisecond
    // drops it.
    EXPECT_EQ(store.Cache().SharedPageNumbers(), (std::vector<int32_t>{0, 1, 2}));
    clock.Advance(1);
    store.Cache().ClearSharedCache();
    EXPECT_EQ(store.Cache().SharedPageNumbers(), (std::vector<int32_t>{1, 2}));
    clock.Advance(2 * kCachePageIdleLimitMs);
    store.Cache().ClearSharedCache();
    // Page 1 has gone unused longest of the three and stays only because it is held.
    EXPECT_EQ(store.Cache().SharedPageNumbers(), std::vector<int32_t>{1});
    store.PutPage(held);
  }
}

TEST_F(EvictionTest, AChangedPageIsPutBackWithoutAClockReadAndIdlesFromItsCommit) {
  TFakeClock clock(1000);
  TPageStore store;
  for (int32_t i = 0; i < 2; ++i) store.DirectAddPage();
  // Getting the page for update puts it into the change set, where the 50 puts below must leave
  // the tick counter unread.
  store.PutPage(store.GetPage(kReader, 0, dbstData, 1, true, true, false));
  const uint64_t reads = clock.TickReads();
  for (int32_t i = 0; i < 50; ++i) store.PutPage(Read(store, 0));
  EXPECT_EQ(clock.TickReads(), reads);
  // A shared page's put still stamps it.
  ReadAndPut(store, 1);
  EXPECT_GT(clock.TickReads(), reads);

  // Idle since its commit, not since its last put.
  clock.Advance(2 * kCachePageIdleLimitMs);
  store.Cache().ApplyChanges(1, dbstNone, 0);
  store.Cache().ClearSharedCache();
  // The commit has just made page 0 shared with a fresh stamp, while page 1 was last put two
  // limits ago and goes.
  EXPECT_EQ(store.Cache().SharedPageNumbers(), std::vector<int32_t>{0});
  clock.Advance(kCachePageIdleLimitMs + 1);
  store.Cache().ClearSharedCache();
  EXPECT_EQ(store.Cache().SharedPageNumbers(), std::vector<int32_t>{});
}

TEST_F(EvictionTest, EveryUnheldPageGoesAtTheMemoryLimit) {
  TFakeClock clock(1000);
  TPageStore store;
  for (int32_t i = 0; i < 3; ++i) store.DirectAddPage();
  ReadAndPut(store, 0);
  ReadAndPut(store, 2);
  TVLRPage* held = Read(store, 1);
  // The clock stands still in this test, so no page is idle and memory alone decides. One byte
  // under the limit drops nothing; reaching it drops both unheld pages.
  SetCacheMemoryTotalSource([] { return kCacheMemoryLimit - 1; });
  store.Cache().ClearSharedCache();
  EXPECT_EQ(store.Cache().SharedPageNumbers(), (std::vector<int32_t>{0, 1, 2}));
  SetCacheMemoryTotalSource([] { return kCacheMemoryLimit; });
  store.Cache().ClearSharedCache();
  EXPECT_EQ(store.Cache().SharedPageNumbers(), std::vector<int32_t>{1});
  store.PutPage(held);
}

TEST_F(EvictionTest, MemoryTotalIsTheEngineMemoryManagersUnlessReplaced) {
  EXPECT_EQ(CacheMemoryTotal(), MemoryManager()->TotalMemAllocated());
  // The fixture's destructor resets the source with null, so 42 does not reach later tests.
  SetCacheMemoryTotalSource([] { return int64_t{42}; });
  EXPECT_EQ(CacheMemoryTotal(), 42);
}

TEST_F(EvictionTest, ThreadTrimsTableCachesAndDatabaseCachesAfterMoreThanTenSeconds) {
  TFakeClock clock(5000);
  TPageStore store;
  for (int32_t i = 0; i < 2; ++i) store.DirectAddPage();
  TVLRTableCache table(store, &store.Cache());
  table.SetTableID(1);
  ReadAndPut(store, 0);
  table.PutPage(table.GetPage(kReader, 1, dbstData, 1, true, false, false));
  // With memory at its limit a trim drops every unheld page, which leaves the interval as the only
  // condition under test.
  SetCacheMemoryTotalSource([] { return kCacheMemoryLimit; });

  TVLRCacheManagerThread* thread = CacheManagerThread();
  ASSERT_NE(thread, nullptr);
  EXPECT_FALSE(thread->Running());
  EXPECT_EQ(thread->CacheCount(), 2);
  // No trim has happened yet: the first interval counts from the clock's starting tick.
  EXPECT_EQ(thread->LastTrimTick(), 5000u);
  clock.Advance(kCacheTrimIntervalMs);
  EXPECT_FALSE(thread->TrimIfDue());
  // Page 1 was read through the table's cache, so the store's own cache lists just page 0.
  EXPECT_EQ(store.Cache().SharedPageNumbers(), std::vector<int32_t>{0});
  clock.Advance(1);
  EXPECT_TRUE(thread->TrimIfDue());
  EXPECT_TRUE(store.Cache().SharedPageNumbers().empty());
  EXPECT_TRUE(table.SharedPageNumbers().empty());
  // 5000 + 10000 + 1: the trim restarts the interval from its own tick, so the next call is not
  // due.
  EXPECT_EQ(thread->LastTrimTick(), 15001u);
  EXPECT_FALSE(thread->TrimIfDue());
}

TEST_F(EvictionTest, CachesLeaveTheThreadsListsAsTheyGo) {
  TPageStore store;
  TVLRCacheManagerThread* thread = CacheManagerThread();
  EXPECT_EQ(thread->CacheCount(), 1);
  {
    TVLRTableCache table(store, &store.Cache());
    EXPECT_EQ(thread->CacheCount(), 2);
  }
  EXPECT_EQ(thread->CacheCount(), 1);
  thread->Terminate();
  TVLRTableCache late(store, &store.Cache());
  EXPECT_EQ(thread->CacheCount(), 1);  // a terminated thread takes no new cache
}

// The running thread: these tests wait for its event, at most one 100 ms
// wake interval of real time.
class RunningThreadTest : public storage_test::StorageTest {
 protected:
  // Runs after the base constructor has stopped any earlier thread and turned auto start off, so
  // the test's first cache starts a new one.
  RunningThreadTest() { SetCacheManagerThreadAutoStart(true); }
};

TEST_F(RunningThreadTest, TrimsOnItsOwnOnceTenSecondsHavePassed) {
  TFakeClock clock(1000);
  TPageStore store;
  store.DirectAddPage();
  store.PutPage(store.GetPage(kReader, 0, dbstData, 1, true, false, false));
  SetCacheMemoryTotalSource([] { return kCacheMemoryLimit; });
  TVLRCacheManagerThread* thread = CacheManagerThread();
  ASSERT_TRUE(thread->Running());
  clock.Advance(kCacheTrimIntervalMs + 1);
  // Real time, since the fake clock moves only when told to; it keeps a thread that does not trim
  // from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (thread->TrimCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // The fake clock has not moved since the trim, so a second one cannot fall due.
  EXPECT_EQ(thread->TrimCount(), 1);
  EXPECT_TRUE(store.Cache().SharedPageNumbers().empty());
}

TEST_F(RunningThreadTest, EngineShutDownStopsAndJoinsTheThread) {
  RegisterStorageEngineUnits();
  StartEngine();
  {
    TPageStore store;
    ASSERT_NE(CacheManagerThread(), nullptr);
    EXPECT_TRUE(CacheManagerThread()->Running());
    const auto started = std::chrono::steady_clock::now();
    // The store outlives the thread here, so its cache is later destroyed with no manager thread
    // present.
    StopEngine();
    // Woken, not waited out: well below a second even on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(CacheManagerThread(), nullptr);
  }
  // The next cache starts a new thread.
  TPageStore store;
  // Auto start is still on after the shutdown, so creating the store is enough.
  EXPECT_TRUE(CacheManagerThread()->Running());
}

}  // namespace
}  // namespace vlr
