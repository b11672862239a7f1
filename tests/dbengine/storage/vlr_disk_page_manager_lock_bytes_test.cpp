// The lock bytes of the disk page manager: waits for them, other processes
// holding them, and the maps and pages shared under them.
#include "dbengine/storage/vlr_disk_page_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbengine/storage/vlr_page_array.h"
#include "platform/rtl/clock.h"
#include "tests/dbengine/storage/disk_database.h"
#include "tests/dbengine/storage/lock_agent.h"
#include "tests/dbengine/storage/vlr_disk_page_manager_fixture.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using storage_test::DiskPageManagerTest;
using storage_test::TLockAgent;
using storage_test::TMapImage;
using test_util::FailureCode;

// Adds a second process to the fixture. The agent is driven by text commands: a lock command
// carries a slot, an offset and a length, and answers 1 when the lock was taken and 0 when it was
// refused.
class LockByteTest : public DiskPageManagerTest {
 protected:
  // The database shared by this process and the agent's slot 0.
  void ShareWithAgent(TVLRDiskPageManager& pm, const TVLRLockParams& params) {
    MakeDatabase();
    // The lock parameters are set while the manager is still closed. Both sides then open the same
    // file shared, since an exclusive open would leave the agent nothing to contend for.
    pm.SetLockParams(params);
    Open(pm, true);
    ASSERT_EQ(agent.Ask("proxy " + folder.Path("locks")), "ok");
    ASSERT_EQ(agent.Ask("open 0 " + path + " 1 1"), "ok 1");
  }

  TLockAgent agent;
};

// The expected wait is the retry count times the delay, in ticks, but never under 10000. So {1000,
// 1} gives 1000 and is raised to 10000, {30000, 1} gives 30000, and a delay of 0 counts like 1,
// which leaves 20000. In the last case the counter passes zero after 3001 ticks, with about 7000
// still to wait.
TEST_F(LockByteTest, AWaitLastsTheBudgetButAtLeastTenSecondsAlsoAcrossAWrap) {
  const struct {
    const char* name;
    TVLRLockParams params;
    uint32_t start_tick;
    uint32_t wait;
  } cases[] = {
      {"default budget under the floor", {1000, 1}, 5000, 10000},
      {"budget of 30 s", {30000, 1}, 5000, 30000},
      {"retry count alone without a delay", {20000, 0}, 5000, 20000},
      {"the counter wraps during the wait", {1000, 1}, 0xFFFFFFFFu - 3000, 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRDiskPageManager pm(TVLRLockParams{});
    ShareWithAgent(pm, c.params);
    // The agent holds all three lock bytes, 330 to 332, so that none of the attempts below can
    // succeed and each one runs its budget out.
    ASSERT_EQ(agent.Ask("lock 0 330 1"), "1");
    ASSERT_EQ(agent.Ask("lock 0 331 1"), "1");
    ASSERT_EQ(agent.Ask("lock 0 332 1"), "1");
    TFakeClock clock(c.start_tick);
    const std::pair<const char*, std::function<bool()>> locks[] = {
        {"free space", [&] { return pm.LockFreeSpaceManager(true); }},
        {"catalog", [&] { return pm.LockTableList(false); }},
        {"stored functions", [&] { return pm.LockStoredFunctionManager(); }},
    };
    for (const auto& [name, lock] : locks) {
      SCOPED_TRACE(name);
      const uint32_t begun = clock.Tick();
      EXPECT_FALSE(lock());
      // Unsigned subtraction gives the right distance even when the counter wrapped in between, as
      // it does in the last case.
      const uint32_t waited = clock.Tick() - begun;
      // A wait may end only after the whole budget has passed, and then within two ticks.
      EXPECT_GT(waited, c.wait);
      EXPECT_LE(waited, c.wait + 2);
    }
    // Closing slot 0 gives up the agent's locks, so that the next case can make the database anew
    // and lock the bytes again.
    ASSERT_EQ(agent.Ask("close 0"), "ok");
    pm.CloseDatabase();
  }
}

TEST_F(LockByteTest, ALockByteHeldByAnotherProcessIsTakenOnceItIsReleasedOrItsHolderDies) {
  TVLRDiskPageManager pm(TVLRLockParams{});
  ShareWithAgent(pm, {});
  TFakeClock clock;
  ASSERT_EQ(agent.Ask("lock 0 331 1"), "1");
  EXPECT_FALSE(pm.LockTableList(true));
  ASSERT_EQ(agent.Ask("unlock 0 331 1"), "1");
  // The same call that timed out above succeeds now, so a wait that failed leaves nothing behind
  // in the manager that blocks a later one.
  ASSERT_TRUE(pm.LockTableList(true));
  EXPECT_EQ(agent.Ask("lock 0 331 1"), "0");  // the engine's lock keeps the agent out
  EXPECT_TRUE(pm.UnlockTableList());

  // Byte 330 guards the free-space header. Counting pages and adding a page both need it, and each
  // fails with a code of its own when the wait runs out.
  ASSERT_EQ(agent.Ask("lock 0 330 1"), "1");
  EXPECT_EQ(FailureCode([&] { pm.GetTotalPageCount(); }), 12299);
  EXPECT_EQ(FailureCode([&] { pm.DirectAddPage(); }), 11808);
  agent.Kill();
  // The system drops the locks of a process that ends, so no unlock command is needed. Pages 0 to
  // 5 are in use and the refused call above took none, hence 6.
  EXPECT_EQ(pm.DirectAddPage(), 6);
}

// Two managers on one file stand for two users of it. The file grows to 8 pages with 6 and 7. Page
// 4, freed through the first, is then found by the second, which hands it out instead of growing
// the file, so the total stays 8.
TEST_F(LockByteTest, ASharedDatabaseReadsTheFreeSpaceHeaderAgainUnderTheLock) {
  MakeDatabase();
  TVLRDiskPageManager first(TVLRLockParams{});
  TVLRDiskPageManager second(TVLRLockParams{});
  Open(first, true);
  Open(second, true);
  EXPECT_EQ(first.DirectAddPage(), 6);
  EXPECT_EQ(second.DirectAddPage(), 7);  // second read the header first saw changed
  first.InternalRemovePage(4);
  EXPECT_EQ(second.GetFreePageCount(), 1);
  EXPECT_EQ(second.DirectAddPage(), 4);
  EXPECT_EQ(first.GetTotalPageCount(), 8);
}

TEST_F(LockByteTest, TwoProcessesSharingTheMapsNeverTakeAPageTwice) {
  TVLRDiskPageManager pm(TVLRLockParams{});
  ShareWithAgent(pm, {});
  ASSERT_EQ(agent.Ask("dbopen 1 " + path), "ok");
  std::vector<int32_t> ours;
  // The local thread allocates while the agent's engine serves its own 150 pages, so the two
  // compete for the free-space lock byte.
  std::thread local([&] {
    for (int i = 0; i < 150; ++i) ours.push_back(pm.DirectAddPage());
  });
  std::istringstream theirs(agent.Ask("dbget 1 150"));
  local.join();
  std::set<int32_t> all(ours.begin(), ours.end());
  int32_t count = 0;
  for (int32_t page = 0; theirs >> page; ++count) all.insert(page);
  EXPECT_EQ(count, 150);
  // Both sides' pages go into one set, where a page taken twice would be stored once and leave
  // fewer than 300.
  EXPECT_EQ(all.size(), 300u);
  ASSERT_EQ(agent.Ask("dbclose 1"), "ok");
  pm.CloseDatabase();
  all.insert({3, 4, 5});
  // Both databases are closed by now, so the maps read from the file are final. They must mark
  // exactly the pages handed out and the three of the fixture.
  EXPECT_THAT(storage_test::CheckMaps(TMapImage(path), all), testing::IsEmpty());
}

TEST_F(LockByteTest, InAnExclusiveDatabaseReadersShareTheThreadLock) {
  MakeDatabase();
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm);
  ASSERT_TRUE(pm.LockTableList(false));
  std::atomic<bool> taken{false};
  // This thread asks for the shared lock while the main thread still holds it. The main thread
  // unlocks only after the join, so the reader cannot be getting in late.
  std::thread reader([&] {
    taken = pm.LockTableList(false);
    pm.UnlockTableList();
  });
  reader.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(pm.UnlockTableList());
  EXPECT_TRUE(pm.LockStoredFunctionManager());
  EXPECT_TRUE(pm.LockStoredFunctionManager());  // no lock byte at all
}

// Four threads keep 25 pages each, 100 in all. Each frees the 13 at even indexes and takes 13
// again, perhaps numbers another thread has freed, so pages also have to stay distinct when they
// are reused.
TEST_F(LockByteTest, ThreadsOfASharedDatabaseAllocateDistinctPages) {
  for (const bool take_ahead : {false, true}) {
    SCOPED_TRACE(take_ahead ? "pages taken ahead" : "one operation a page");
    MakeDatabase();
    TVLRDiskPageManager pm(TVLRLockParams{});
    Open(pm, true);
    if (take_ahead) pm.BeginTakingAhead();
    std::vector<std::vector<int32_t>> got(4);
    std::vector<std::thread> threads;
    for (auto& pages : got) {
      threads.emplace_back([&pm, &pages] {
        for (int i = 0; i < 25; ++i) pages.push_back(pm.DirectAddPage());
        // Every other page goes back and is taken again.
        for (int i = 0; i < 25; i += 2) pm.InternalRemovePage(pages[static_cast<size_t>(i)]);
        for (int i = 0; i < 25; i += 2) pages[static_cast<size_t>(i)] = pm.DirectAddPage();
      });
    }
    for (auto& thread : threads) thread.join();
    // Ending before the close returns the pages taken ahead but not handed out. Otherwise the maps
    // would hold more than the pages in the set.
    if (take_ahead) pm.EndTakingAhead();
    std::set<int32_t> all;
    for (const auto& pages : got) all.insert(pages.begin(), pages.end());
    EXPECT_EQ(all.size(), 100u);
    pm.CloseDatabase();
    all.insert({3, 4, 5});
    EXPECT_THAT(storage_test::CheckMaps(TMapImage(path), all), testing::IsEmpty());
  }
}

TEST_F(LockByteTest, PagesTakenAheadAreNoOtherProcesssAndGoBackWhenTheLastChangeSetEnds) {
  TVLRDiskPageManager pm(TVLRLockParams{});
  ShareWithAgent(pm, {});
  ASSERT_EQ(agent.Ask("dbopen 1 " + path), "ok");
  pm.BeginTakingAhead();
  pm.BeginTakingAhead();  // a second change set
  std::vector<int32_t> ours;
  static_assert(kTakeAheadAfter >= 4, "the pages freed below are among those handed out one by one");
  for (int64_t i = 0; i < kTakeAheadAfter; ++i) ours.push_back(pm.DirectAddPage());
  EXPECT_THAT(pm.PagesTakenAhead(), testing::IsEmpty()) << "one page an operation at first";
  ours.push_back(pm.DirectAddPage());
  const std::vector<int32_t> ahead = pm.PagesTakenAhead();
  // The call after the first kTakeAheadAfter takes a run of that many pages, hands out the first
  // and keeps the others.
  ASSERT_EQ(static_cast<int64_t>(ahead.size()), kTakeAheadAfter - 1) << "then a run as long as the pages handed out";
  EXPECT_EQ(ahead.front(), ours.back() + 1);

  // The other process's pages lie past the run.
  std::istringstream theirs_text(agent.Ask("dbget 1 3"));
  std::set<int32_t> theirs;
  for (int32_t page = 0; theirs_text >> page;) theirs.insert(page);
  ASSERT_EQ(theirs.size(), 3u);
  // The run is already marked as taken in the shared maps, so the other process has to allocate
  // behind it.
  EXPECT_GT(*theirs.begin(), ahead.back());

  // Handed-out pages freed come back and are handed out lowest first.
  pm.InternalRemovePage(ours[3]);
  TVLRPageArray freed(0, 1, 100);
  for (const size_t i : {2u, 4u}) freed.Append(ours[i]);
  pm.InternalRemovePages(freed, 0);
  // Three pages came back, indexes 3, 2 and 4. They join the pages taken ahead instead of going to
  // the file's maps, and the next request gets the lowest, index 2.
  EXPECT_EQ(pm.PagesTakenAhead().size(), ahead.size() + 3);
  EXPECT_EQ(pm.DirectAddPage(), ours[2]);
  // Freeing a page taken ahead is freeing a free page.
  EXPECT_EQ(FailureCode([&] { pm.InternalRemovePage(ahead[0]); }), 11817);
  freed.SetSize(0);
  freed.Append(ours[0]);
  freed.Append(ahead[1]);
  // The list mixes a page in use with one that is already free. The whole call is refused, so the
  // page in use, index 0, must not have been freed on the way.
  EXPECT_EQ(FailureCode([&] { pm.InternalRemovePages(freed, 0); }), 11817);
  EXPECT_EQ(pm.PagesTakenAhead().size(), ahead.size() + 2) << "a refused free changes nothing";

  // Begin and end are counted: after two begins, only the second end gives the pages back.
  pm.EndTakingAhead();
  EXPECT_FALSE(pm.PagesTakenAhead().empty()) << "the other change set is still open";
  pm.EndTakingAhead();
  EXPECT_THAT(pm.PagesTakenAhead(), testing::IsEmpty());
  ASSERT_EQ(agent.Ask("dbclose 1"), "ok");
  pm.CloseDatabase();
  std::set<int32_t> in_use(ours.begin(), ours.end());
  // Index 2 was freed and handed out again, so it stays in the set. Indexes 3 and 4 were freed for
  // good.
  in_use.erase(ours[3]);
  in_use.erase(ours[4]);
  in_use.insert(theirs.begin(), theirs.end());
  in_use.insert({3, 4, 5});
  EXPECT_THAT(storage_test::CheckMaps(TMapImage(path), in_use), testing::IsEmpty());
}

}  // namespace
}  // namespace vlr
