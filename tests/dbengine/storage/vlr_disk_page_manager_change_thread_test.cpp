// Pages handed out by two threads of one database at once, one of them
// inside an atomic change (as a commit or a catalog save takes pages) and
// the other outside any (as a new file takes its first page): both take the
// change's lock and the lock of the pages taken ahead in one order, so
// neither waits for the other for ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "dbengine/storage/vlr_disk_page_manager.h"
#include "tests/dbengine/storage/vlr_disk_page_manager_fixture.h"
#include "tests/platform/rtl/watchdog.h"

namespace vlr::storage_test {
namespace {

using DiskPageManagerChangeThreadTest = DiskPageManagerTest;

TEST_F(DiskPageManagerChangeThreadTest, PagesHandedOutInsideAndOutsideAChangeAtOnceAllComeThrough) {
  struct TCase {
    const char* name;
    bool taking_ahead;  // the thread outside a change asks within a change set
  };
  for (const TCase c : {TCase{"one by one", false}, TCase{"in a change set", true}}) {
    SCOPED_TRACE(c.name);
    MakeDatabase();
    TVLRDiskPageManager pm(TVLRLockParams{});
    Open(pm, true);
    constexpr int kRounds = 150;
    std::vector<int32_t> inside;
    std::vector<int32_t> outside;
    {
      rtl_test::TWatchdog watchdog(std::chrono::seconds(60), c.name);
      std::thread changer([&] {
        for (int i = 0; i < kRounds; ++i) {
          TVLRAtomicChange change(&pm);
          inside.push_back(pm.DirectAddPage());
          change.Commit();
        }
      });
      if (c.taking_ahead) pm.BeginTakingAhead();
      for (int i = 0; i < kRounds; ++i) outside.push_back(pm.DirectAddPage());
      if (c.taking_ahead) pm.EndTakingAhead();
      changer.join();
    }
    // Every page went to one caller only.
    std::vector<int32_t> all(inside);
    all.insert(all.end(), outside.begin(), outside.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    pm.CloseDatabase();
  }
}

}  // namespace
}  // namespace vlr::storage_test
