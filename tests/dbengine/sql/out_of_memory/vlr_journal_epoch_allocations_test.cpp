// A journal epoch of many records, counted in the allocations of the thread
// that writes it: the epoch is written from the records' own bytes, with no
// block of its length (nor any other) taken, also when its records fill more
// than one gathered write, and the journal read back holds every record's
// position and bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dbengine/storage/vlr_database_file.h"
#include "dbengine/storage/vlr_journal.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/out_of_memory/vlr_alloc_faults.h"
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

}  // namespace journal_epoch_allocations_test
}  // namespace vlr
