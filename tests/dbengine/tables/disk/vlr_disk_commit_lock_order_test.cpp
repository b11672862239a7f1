// Threads of one process writing disk tables in transactions at once: an
// insert holds its table's locks while it takes pages of the file, which
// begins a change of the file; a commit begins the change of the whole
// transaction. Both take the table's locks before the change's, so no two
// threads can wait for each other for ever (the ThreadSanitizer run checks
// the order itself), and every committed row is there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/dbengine/tables/disk/disk_table_fixture.h"
#include "tests/platform/rtl/watchdog.h"

namespace vlr::disk_test {
namespace {

class CommitLockOrderTest : public DiskTableTest {
 protected:
  // Real time: the threads' lock waits must be real waits.
  CommitLockOrderTest() { clock_.reset(); }
};

TEST_F(CommitLockOrderTest, InsertsTakingPagesAndCommitsOfOtherThreadsAllComeThrough) {
  constexpr int32_t kThreads = 2;
  constexpr int32_t kRounds = 12;
  constexpr int32_t kRowsPerRound = 3;
  auto process = NewProcess();
  std::vector<test_support::TTestLocalSession*> sessions;
  std::vector<TLocalCursor*> cursors;
  std::vector<TVLRDiskTableData*> tables;
  for (int32_t t = 0; t < kThreads; ++t) {
    test_support::TTestLocalSession& session = process->Connect();
    const WideString name = u"CONTENT" + AnsiToWide(std::to_string(t));
    CreateContentTable(*process, session, name);
    TLocalCursor& cursor = process->NewCursor(session, name);
    tables.push_back(&process->Open(cursor));
    sessions.push_back(&session);
    cursors.push_back(&cursor);
  }
  {
    rtl_test::TWatchdog watchdog(std::chrono::seconds(120), "inserts and commits of two threads");
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int32_t round = 0; round < kRounds; ++round) {
          sessions[t]->StartTransaction();
          for (int32_t row = 0; row < kRowsPerRound; ++row) {
            const int32_t id = round * kRowsPerRound + row;
            // A value over several pages: the insert takes pages.
            EXPECT_TRUE(Insert(*tables[t], *cursors[t], id, "r" + std::to_string(id), Noise(1500, id)));
          }
          sessions[t]->Commit(false);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (int32_t t = 0; t < kThreads; ++t) {
    for (int32_t id = 0; id < kRounds * kRowsPerRound; ++id) {
      ASSERT_TRUE(FindByName(*tables[t], *cursors[t], "r" + std::to_string(id))) << t << " " << id;
      EXPECT_EQ(ReadBLOB(*tables[t], *cursors[t]), Noise(1500, id));
    }
  }
}

}  // namespace
}  // namespace vlr::disk_test
