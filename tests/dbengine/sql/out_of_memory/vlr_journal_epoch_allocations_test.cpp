// A journal epoch and a commit under the journal, counted in the
// allocations of the thread that writes them. The epoch is written from the
// records' own bytes, with no block of its length (nor any other) taken, also
// when its records fill more than one gathered write, and the journal read
// back holds every record's position and bytes. A commit that keeps the bytes
// it overwrites, to put them back after a failed write, keeps the journal's
// read of them instead of a copy of each page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_database_file.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_journal.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/out_of_memory/vlr_alloc_faults.h"
#include "tests/dbengine/storage/vlr_disk_page_manager_fixture.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace journal_epoch_allocations_test {

using oom_test::TAllocFaultScope;

TEST(JournalEpochAllocations, AnEpochOfManyRecordsIsWrittenWithoutAllocating) {
  constexpr int64_t kPage = 512;
  constexpr int32_t kPages = 600;
  storage_test::TTestFolder folder;
  const WideString path = folder.WidePath("epoch.vdb");
  storage_test::TBytes bytes(static_cast<size_t>(kPage * (kPages + 1)));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / kPage);
  storage_test::WriteAll(folder.Path("epoch.vdb"), bytes);
  TVLRDatabaseFile file;
  TVLRAccessMode access = amReadWrite;
  TVLRShareMode share = smExclusive;
  file.OpenFile("", path, access, share, false);
  TVLRJournal journal(file);
  journal.Begin(TVLRJournal::PathFor(path), TVLRJournalIdentity{}, file.GetSize());
  // The first epoch opens the journal's file and writes its header.
  journal.Cover(0, kPage);
  journal.Sync();
  for (int32_t page = 1; page <= kPages; ++page) journal.Cover(page * kPage, kPage);
  int64_t allocations = 0;
  {
    TAllocFaultScope count;
    journal.Sync();
    allocations = count.Count();
  }
  EXPECT_EQ(allocations, 0);
  TVLRHotJournal read;
  ASSERT_TRUE(TVLRJournal::ReadJournal(TVLRJournal::PathFor(path), read));
  ASSERT_EQ(read.Records.size(), static_cast<size_t>(kPages + 1));
  for (int32_t page = 0; page <= kPages; ++page) {
    const TVLRHotJournal::TRecord& record = read.Records[static_cast<size_t>(page)];
    EXPECT_EQ(record.Pos, page * kPage);
    const auto first = bytes.begin() + page * kPage;
    EXPECT_EQ(record.Bytes, storage_test::TBytes(first, first + kPage)) << "page " << page;
  }
  journal.Finish();
  file.CloseFile();
}

using CommitImageAllocations = storage_test::DiskPageManagerTest;

TEST_F(CommitImageAllocations, ACommitKeepsTheJournalsReadOfThePagesItOverwrites) {
  constexpr int32_t kPages = 40;
  TVLRDiskPageManager pm(TVLRLockParams{});
  Create(pm, {4096, 8});
  while (pm.GetPageCount() <= 2 * kPages + 10) pm.DirectAddPage();
  // Every other page: no two of them in one run.
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < kPages; ++i) numbers.push_back(10 + 2 * i);
  for (const int32_t page_no : numbers) pm.DirectWritePage(PageWith(pm, page_no, 0x11).get());
  uint32_t state = 2;
  TVLRAtomicChange change(&pm);
  for (const int32_t page_no : numbers) {
    TVLRPage* page = pm.GetPage(6, page_no, dbstRow, state, true, true, false);
    std::memset(page->PageData(), 0x44, 10);
    pm.PutPage(page);
  }
  pm.Cache().PrepareCommit();
  pm.Cache().SetUndoFailedWrites(true);
  int64_t allocations = 0;
  {
    TAllocFaultScope count;
    pm.ApplyChanges(state + 1, dbstNone, 0);
    allocations = count.Count();
  }
  pm.Cache().SetUndoFailedWrites(false);
  change.Commit();
  // A few for the commit's lists, none for each page.
  EXPECT_LT(allocations, kPages / 4);
  const storage_test::TBytes file = storage_test::ReadAll(path);
  for (const int32_t page_no : numbers) {
    const size_t at = static_cast<size_t>(pm.GetPageOffset(page_no) + kPageHeaderSize);
    EXPECT_EQ(storage_test::TBytes(file.begin() + at, file.begin() + at + 10), storage_test::TBytes(10, 0x44))
        << page_no;
  }
  pm.CloseDatabase();
}

}  // namespace journal_epoch_allocations_test
}  // namespace vlr
