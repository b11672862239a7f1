// The journal of a database file across processes: a change a writer left
// half-written when it died is put back by the next open (a read-only open
// reads through it and leaves the file as it is); a live writer's journal is
// never taken for a dead one's; a journal that does not read whole is put
// back only as far as it does, and one of another file not at all; the
// pages a change set takes cost few flushes and stay pending: a killed
// owner's are put back, a live owner's never, and a change that fails after
// them puts back only its own writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_journal.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/storage/vlr_disk_page_manager_fixture.h"
#include "tests/dbengine/vlr_child_process.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::storage_test {
namespace {

using test_util::FailureCode;

class JournalTest : public DiskPageManagerTest {
 protected:
  // The database of MakeDatabase with pages 3 to 5 filled with 0x11.
  void MakeFilled() {
    MakeDatabase();
    TVLRDiskPageManager pm(TVLRLockParams{});
    Open(pm, true);
    for (int32_t page_no = 3; page_no <= 5; ++page_no) pm.DirectWritePage(PageWith(pm, page_no, 0x11).get());
    pm.CloseDatabase();
  }
  std::string JournalFile() const { return path + "-journal"; }
  // Pages 6 on and the free page 5 of a killed or live writer's hand-outs.
  static constexpr int32_t kHandedOut = 6;
  // Whether the free-space header's count of free pages agrees with the
  // maps' bits; the pages after the maps whose bits say free.
  static std::vector<int32_t> FreePages(TVLRDiskPageManager& pm) {
    std::vector<int32_t> free;
    for (int32_t page_no = 3; page_no < pm.GetTotalPageCount(); ++page_no) {
      if (!pm.IsPageInUse(page_no)) free.push_back(page_no);
    }
    EXPECT_EQ(static_cast<int32_t>(free.size()), pm.GetFreePageCount());
    return free;
  }
  // Page page_no's data bytes as pm reads them.
  static TBytes Data(TVLRDiskPageManager& pm, int32_t page_no) {
    TBytes bytes(128 - 21);
    pm.ReadPagePart(bytes.data(), page_no, 21, static_cast<int32_t>(bytes.size()), true);
    return bytes;
  }
  // A child's writable open of the parent's file; the child ends within a
  // minute whatever the parent does.
  static void OpenAsChild(TVLRDiskPageManager& pm, const test_util::TParentLink& link) {
    ::alarm(60);
    bool read_only = false;
    pm.OpenDatabase("", Utf8ToWide(link.Target), read_only, false, false);
  }
};

TEST_F(JournalTest, AChangeADeadWriterLeftIsPutBackAndReadThroughByAReadOnlyOpen) {
  MakeFilled();
  const TBytes before = ReadAll(path);
  {
    test_util::TChildRun child("JournalTest.DISABLED_DiesInsideAChange", path, folder.Path("child.txt"));
    ASSERT_EQ(child.Receive(), 'D');
    child.Kill();
  }
  const TBytes killed = ReadAll(path);
  ASSERT_NE(killed, before);
  ASSERT_TRUE(std::filesystem::exists(JournalFile()));
  {
    TVLRDiskPageManager pm(TVLRLockParams{});
    bool read_only = true;
    pm.OpenDatabase("", wide, read_only, false, false);
    EXPECT_EQ(Data(pm, 3), TBytes(107, 0x11));
    EXPECT_EQ(Data(pm, 4), TBytes(107, 0x11));
    EXPECT_EQ(pm.GetTotalPageCount(), 6);
    pm.CloseDatabase();
  }
  EXPECT_EQ(ReadAll(path), killed);
  {
    TVLRDiskPageManager pm(TVLRLockParams{});
    Open(pm, true);
    EXPECT_EQ(Data(pm, 3), TBytes(107, 0x11));
    EXPECT_EQ(pm.GetTotalPageCount(), 6);
    pm.CloseDatabase();
  }
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_FALSE(std::filesystem::exists(JournalFile()));
}

TEST_F(JournalTest, ALiveWritersJournalIsNotTakenForADeadOnes) {
  MakeFilled();
  test_util::TChildRun child("JournalTest.DISABLED_WaitsInsideAChange", path, folder.Path("child.txt"));
  ASSERT_EQ(child.Receive(), 'W');
  const TBytes written = ReadAll(path);
  TVLRHotJournal journal;
  ASSERT_TRUE(TVLRJournal::ReadJournal(Utf8ToWide(JournalFile()), journal));
  {
    // The live writer holds the journal lock: an open waits for it (the
    // fake clock lets the wait run out at once) and puts nothing back.
    TFakeClock clock;
    TVLRDiskPageManager pm(TVLRLockParams{});
    bool read_only = false;
    EXPECT_EQ(FailureCode([&] { pm.OpenDatabase("", wide, read_only, false, false); }), 20472);
  }
  EXPECT_EQ(ReadAll(path), written);
  child.Send('E');
  ASSERT_EQ(child.Receive(), 'C');
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm, true);
  EXPECT_EQ(Data(pm, 3), TBytes(107, 0x33));
  pm.CloseDatabase();
  child.Finish();
}

TEST_F(JournalTest, AJournalIsPutBackAsFarAsItReadsWholeAndOnlyOnItsOwnFile) {
  MakeFilled();
  const TBytes before = ReadAll(path);
  // A change that overwrote pages 3 and 4, with its journal as it stood.
  TBytes journal_bytes;
  {
    TVLRDiskPageManager pm(TVLRLockParams{});
    Open(pm, true);
    ASSERT_TRUE(pm.BeginAtomicChange());
    pm.DirectWritePage(PageWith(pm, 3, 0x44).get());
    pm.DirectWritePage(PageWith(pm, 4, 0x44).get());
    journal_bytes = ReadAll(JournalFile());
    pm.EndAtomicChange(true);
    pm.CloseDatabase();
  }
  const TBytes after = ReadAll(path);
  // Two epochs: page 3's record, then page 4's.
  const size_t record = kJournalRecordHeaderSize + 128;
  ASSERT_EQ(journal_bytes.size(), kJournalHeaderSize + 2 * record);
  struct TCase {
    const char* Name;
    std::function<void(TBytes&)> Damage;
    bool Page3Back, Page4Back;
  };
  const TCase cases[] = {
      {"whole", [](TBytes&) {}, true, true},
      {"second record torn", [&](TBytes& j) { j[kJournalHeaderSize + record + 20] ^= 1; }, true, false},
      {"second record cut", [&](TBytes& j) { j.resize(j.size() - 7); }, true, false},
      {"first record torn", [&](TBytes& j) { j[kJournalHeaderSize + 30] ^= 1; }, false, false},
      {"header torn", [](TBytes& j) { j[9] ^= 1; }, false, false},
      {"another page size", [](TBytes& j) {
         j[12] = 0;
         j[13] = 1;
         const uint32_t crc = JournalHeaderCRC(j.data(), kJournalHeaderSize - 4);
         std::memcpy(j.data() + kJournalHeaderSize - 4, &crc, 4);
       }, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteAll(path, after);
    TBytes damaged = journal_bytes;
    c.Damage(damaged);
    WriteAll(JournalFile(), damaged);
    TVLRDiskPageManager pm(TVLRLockParams{});
    Open(pm, true);
    EXPECT_EQ(Data(pm, 3), TBytes(107, c.Page3Back ? 0x11 : 0x44));
    EXPECT_EQ(Data(pm, 4), TBytes(107, c.Page4Back ? 0x11 : 0x44));
    pm.CloseDatabase();
    if (c.Page3Back && c.Page4Back) {
      EXPECT_EQ(ReadAll(path), before);
    }
    EXPECT_FALSE(std::filesystem::exists(JournalFile()));
  }
}

TEST_F(JournalTest, AFailedChangeLeavesTheFileAsItWas) {
  MakeFilled();
  const TBytes before = ReadAll(path);
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm, true);
  {
    TVLRAtomicChange change(&pm);
    pm.DirectWritePage(PageWith(pm, 3, 0x55).get());
    pm.DirectAddPage();  // the file grows
    pm.DirectWritePage(PageWith(pm, 5, 0x55).get());
    // Left without Commit: failed.
  }
  EXPECT_EQ(Data(pm, 3), TBytes(107, 0x11));
  EXPECT_EQ(pm.GetTotalPageCount(), 6);
  pm.CloseDatabase();
  EXPECT_EQ(ReadAll(path), before);
}

TEST_F(JournalTest, PagesHandedOutToAChangeSetCostFlushesThatGrowAsTheLogarithmOfTheirCount) {
  // Each handing out is a change of the maps with the journal's flush and
  // the file's; a change set that asks for many takes them in growing runs.
  // A change set's own (before its commit) stay pending: the journal is
  // flushed once for each map page they first touch, the file not at all,
  // and the commit that follows pays the journal's flush and the file's.
  struct TCase {
    int pages;
    bool change_set;
    int64_t most_flushes;
  };
  for (const TCase c : {TCase{1, false, 2}, TCase{400, false, 24}, TCase{400, true, 3}}) {
    SCOPED_TRACE(testing::Message() << c.pages << (c.change_set ? " for a change set" : ""));
    MakeFilled();
    TVLRDiskPageManager pm(TVLRLockParams{});
    Open(pm, true);
    pm.BeginTakingAhead();
    TFileFaultScope faults;
    {
      std::optional<TVLRChangeSetPages> change_set;
      if (c.change_set) change_set.emplace();
      for (int i = 0; i < c.pages; ++i) pm.DirectAddPage();
    }
    EXPECT_LE(faults.Count(TFileOperation::Flush), c.most_flushes);
    if (c.change_set) {
      const int64_t before = faults.Count(TFileOperation::Flush);
      TVLRAtomicChange commit(&pm);
      pm.DirectWritePage(PageWith(pm, 3, 0x22).get());
      commit.Commit();
      EXPECT_EQ(faults.Count(TFileOperation::Flush) - before, 2);
    }
    pm.EndTakingAhead();
    pm.CloseDatabase();
  }
}

TEST_F(JournalTest, AKilledWritersPendingHandOutsArePutBackAndALiveOnesNever) {
  struct TCase {
    const char* Name;
    // Another process changes the file while the writer lives: the
    // hand-outs then last, and its kill puts nothing back.
    bool changed_while_alive;
  };
  for (const TCase c : {TCase{"killed", false}, TCase{"changed by another process while alive", true}}) {
    SCOPED_TRACE(c.Name);
    MakeFilled();
    test_util::TChildRun child("JournalTest.DISABLED_KeepsHandOutsPending", path, folder.Path("child.txt"));
    ASSERT_EQ(child.Receive(), 'H');
    const TBytes journal = ReadAll(JournalFile());
    ASSERT_FALSE(journal.empty());
    const std::vector<int32_t> pending_free = {5};
    if (c.changed_while_alive) {
      // Neither a read-only open nor a writer's open takes a live writer's
      // journal for a dead one's.
      for (bool read_only : {true, false}) {
        TVLRDiskPageManager pm(TVLRLockParams{});
        pm.OpenDatabase("", wide, read_only, false, false);
        EXPECT_EQ(pm.GetTotalPageCount(), kHandedOut * 2);
        EXPECT_EQ(FreePages(pm), pending_free);
        EXPECT_EQ(ReadAll(JournalFile()), journal);
        if (!read_only) {
          TVLRAtomicChange change(&pm);
          pm.DirectWritePage(PageWith(pm, 3, 0x66).get());
          change.Commit();
        }
        pm.CloseDatabase();
      }
    }
    child.Kill();
    TVLRDiskPageManager pm(TVLRLockParams{});
    Open(pm, true);
    if (c.changed_while_alive) {
      EXPECT_EQ(pm.GetTotalPageCount(), kHandedOut * 2);
      EXPECT_EQ(FreePages(pm), pending_free);
      EXPECT_EQ(Data(pm, 3), TBytes(107, 0x66));
    } else {
      // The pages handed out are free again (the file cut back), the one
      // freed is in use.
      EXPECT_EQ(pm.GetTotalPageCount(), kHandedOut);
      EXPECT_EQ(FreePages(pm), std::vector<int32_t>{});
      EXPECT_EQ(Data(pm, 5), TBytes(107, 0x11));
    }
    pm.CloseDatabase();
    EXPECT_FALSE(std::filesystem::exists(JournalFile()));
  }
}

TEST_F(JournalTest, AChangeThatFailsAfterPendingHandOutsPutsBackOnlyItsOwnWrites) {
  MakeFilled();
  TVLRDiskPageManager pm(TVLRLockParams{});
  Open(pm, true);
  std::vector<int32_t> kept;
  {
    TVLRChangeSetPages change_set;
    kept = {pm.DirectAddPage(), pm.DirectAddPage()};
    pm.InternalRemovePage(5);
  }
  {
    TVLRAtomicChange change(&pm);
    pm.DirectWritePage(PageWith(pm, 3, 0x77).get());
    pm.DirectAddPage();
    pm.DirectAddPage();
    pm.InternalRemovePage(kept[1]);
    // Left without Commit: failed.
  }
  EXPECT_EQ(Data(pm, 3), TBytes(107, 0x11));
  // The hand-outs before the change stand: page 5 free, the two in use.
  EXPECT_EQ(pm.GetTotalPageCount(), kHandedOut + 2);
  EXPECT_EQ(FreePages(pm), std::vector<int32_t>{5});
  pm.CloseDatabase();
  // The last close made them last.
  TVLRDiskPageManager again(TVLRLockParams{});
  Open(again, true);
  EXPECT_EQ(FreePages(again), std::vector<int32_t>{5});
  again.CloseDatabase();
}

TEST_F(JournalTest, AnEmptiedJournalKeepsItsLengthAndOnlyTheChangeInProgressIsPutBack) {
  // Emptying the journal by cutting it would change its length once more
  // for every change; the records a longer change left behind it belong to
  // that change and are never put back for a later one.
  for (const bool first_whole : {true, false}) {
    SCOPED_TRACE(first_whole);
    MakeFilled();
    TBytes file_then;
    TBytes journal_then;
    {
      TVLRDiskPageManager pm(TVLRLockParams{});
      Open(pm, true);
      TFileFaultScope faults;
      {
        TVLRAtomicChange change(&pm);
        for (int32_t page_no = 3; page_no <= 5; ++page_no) pm.DirectWritePage(PageWith(pm, page_no, 0x22).get());
        if (first_whole) change.Commit();
      }
      {
        // Its one record ends where the first change's second begins.
        TVLRAtomicChange change(&pm);
        pm.DirectWritePage(PageWith(pm, 3, 0x33).get());
        file_then = ReadAll(path);
        journal_then = ReadAll(JournalFile());
        change.Commit();
      }
      EXPECT_EQ(faults.Count(TFileOperation::Truncate), 0);
      pm.CloseDatabase();
    }
    // A writer killed inside the second change left the file and journal so.
    WriteAll(path, file_then);
    WriteAll(JournalFile(), journal_then);
    TVLRDiskPageManager pm(TVLRLockParams{});
    Open(pm, true);
    const TBytes first(107, first_whole ? 0x22 : 0x11);
    for (int32_t page_no = 3; page_no <= 5; ++page_no) EXPECT_EQ(Data(pm, page_no), first) << page_no;
    pm.CloseDatabase();
  }
}

// The second processes of the tests above.
TEST_F(JournalTest, DISABLED_DiesInsideAChange) {
  const std::optional<test_util::TParentLink> link = test_util::ParentLink();
  if (!link) GTEST_SKIP() << "run by the test above";
  TVLRDiskPageManager pm(TVLRLockParams{});
  OpenAsChild(pm, *link);
  ASSERT_TRUE(pm.BeginAtomicChange());
  pm.DirectWritePage(PageWith(pm, 3, 0x22).get());
  const int32_t added = pm.DirectAddPage();
  pm.DirectWritePage(PageWith(pm, added, 0x22).get());
  pm.DirectWritePage(PageWith(pm, 4, 0x22).get());
  link->Send('D');
  for (;;) ::pause();
}

TEST_F(JournalTest, DISABLED_KeepsHandOutsPending) {
  const std::optional<test_util::TParentLink> link = test_util::ParentLink();
  if (!link) GTEST_SKIP() << "run by the test above";
  TVLRDiskPageManager pm(TVLRLockParams{});
  OpenAsChild(pm, *link);
  {
    TVLRChangeSetPages change_set;
    for (int i = 0; i < kHandedOut; ++i) pm.DirectAddPage();
    pm.InternalRemovePage(5);
  }
  link->Send('H');
  for (;;) ::pause();
}

TEST_F(JournalTest, DISABLED_WaitsInsideAChange) {
  const std::optional<test_util::TParentLink> link = test_util::ParentLink();
  if (!link) GTEST_SKIP() << "run by the test above";
  TVLRDiskPageManager pm(TVLRLockParams{});
  OpenAsChild(pm, *link);
  ASSERT_TRUE(pm.BeginAtomicChange());
  pm.DirectWritePage(PageWith(pm, 3, 0x33).get());
  link->Send('W');
  ASSERT_EQ(link->Receive(), 'E');
  pm.EndAtomicChange(true);
  link->Send('C');
  pm.CloseDatabase();
}

}  // namespace
}  // namespace vlr::storage_test
