// The page cache's savepoints: rollbacks to them, nested ones, and the
// ranged before-images callers report, against what the writer saw.
#include "dbengine/storage/vlr_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "tests/dbengine/storage/vlr_cache_fixture.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using storage_test::CacheTest;
using storage_test::kMarkAt;
using storage_test::kWriter;
using test_util::FailureCode;

class CacheSavepointTest : public CacheTest {
 protected:
  // Writes mark into page_no as the writer (GetPage for update).
  void Write(int32_t page_no, uint8_t mark) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, true, false);
    page->PageBuffer()[kMarkAt] = mark;
    Cache().PutPage(page);
  }
  // Writes mark into a page the writer got for reading, reporting it before
  // the change, as the index pages are handled.
  void WriteInPlace(int32_t page_no, uint8_t mark) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, false, false);
    Cache().UpdatePage(kWriter, page, dbstData, 1, false);
    page->PageBuffer()[kMarkAt] = mark;
    Cache().PutPage(page);
  }
  // The mark the writer sees.
  uint8_t Seen(int32_t page_no) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, false, false);
    const uint8_t mark = page->PageBuffer()[kMarkAt];
    Cache().PutPage(page);
    return mark;
  }
};

TEST_F(CacheSavepointTest, RollbackPutsBackWhatTheOperationChangedAndKeepsWhatCameBefore) {
  Write(2, 0xA2);
  Write(3, 0xA3);
  const int32_t added_before = Cache().AddPage(kWriter, dbstData, 1, true)->PageNo();
  Cache().RemovePage(kWriter, 9, dbstData, 1);
  const int32_t pages_before = FStore.GetPageCount();
  const std::vector<int32_t> changed_before = Changed();

  Cache().BeginSavepoint();
  Write(2, 0xB2);         // changed before, changed again
  WriteInPlace(3, 0xB3);  // changed before, got for reading, reported, changed
  Write(4, 0xB4);         // joins the change set
  TVLRPageArray more(0, 1, 100);
  Cache().AddPages(more, 2, true, kWriter, dbstData, 1, true);
  Cache().RemovePage(kWriter, 5, dbstData, 1);
  Cache().RemovePage(kWriter, 3, dbstData, 1);
  // The number just removed is taken again, as a new page.
  EXPECT_EQ(Cache().AddPage(kWriter, dbstData, 1, true)->PageNo(), 3);
  EXPECT_GT(FStore.GetPageCount(), pages_before);
  EXPECT_EQ(Cache().SavepointDepth(), 1);
  Cache().RollbackToSavepoint();

  EXPECT_EQ(Cache().SavepointDepth(), 0);
  EXPECT_EQ(Seen(2), 0xA2);
  EXPECT_EQ(Seen(3), 0xA3);
  EXPECT_EQ(Seen(4), 0x44);
  EXPECT_EQ(Changed(), changed_before);
  EXPECT_EQ(Cache().DeletedPageNumbers(), std::vector<int32_t>{9});
  EXPECT_EQ(Cache().AddedPageNumbers(), std::vector<int32_t>{added_before});
  EXPECT_EQ(FStore.GetPageCount(), pages_before);
  EXPECT_EQ(Cache().ActiveSessionID(), kWriter);

  // What stayed is committed as it stood before the savepoint.
  Cache().ApplyChanges(2, dbstNone, 0);
  EXPECT_EQ(StoredMark(2), 0xA2);
  EXPECT_EQ(StoredMark(3), 0xA3);
  EXPECT_EQ(StoredMark(4), 0x44);
  EXPECT_EQ(StoredMark(5), 0x45);
  EXPECT_FALSE(FStore.IsAllocated(9));
}

TEST_F(CacheSavepointTest, NestedSavepointsUndoOneLevelAtATime) {
  Cache().BeginSavepoint();
  Write(1, 0xC1);
  Cache().BeginSavepoint();
  Write(1, 0xD1);
  Write(2, 0xD2);
  EXPECT_EQ(Cache().SavepointDepth(), 2);
  Cache().RollbackToSavepoint();
  EXPECT_EQ(Seen(1), 0xC1);
  EXPECT_EQ(Seen(2), 0x42);
  Cache().BeginSavepoint();
  Write(3, 0xD3);
  Cache().ReleaseSavepoint();
  EXPECT_EQ(Seen(3), 0xD3);
  // The outer savepoint began without a change set: its rollback cancels.
  Cache().RollbackToSavepoint();
  EXPECT_EQ(Cache().ActiveSessionID(), TVLRCache::kNoSession);
  EXPECT_TRUE(Changed().empty());
  EXPECT_EQ(ReadMark(1, 1), 0x41);
  EXPECT_EQ(ReadMark(3, 1), 0x43);
}

TEST_F(CacheSavepointTest, CommitAndCancelEndEverySavepoint) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    Cache().BeginSavepoint();
    Cache().BeginSavepoint();
    const int32_t page_no = commit ? 6 : 7;
    Write(page_no, 0xE6);
    if (commit) {
      Cache().ApplyChanges(3, dbstNone, 0);
    } else {
      Cache().CancelChanges();
    }
    EXPECT_EQ(Cache().SavepointDepth(), 0);
    EXPECT_EQ(StoredMark(page_no), commit ? 0xE6 : 0x47);
  }
  EXPECT_EQ(FailureCode([&] { Cache().RollbackToSavepoint(); }), 20150);
  EXPECT_EQ(FailureCode([&] { Cache().ReleaseSavepoint(); }), 20150);
}

// What the writer sees of the change set, compared at every rollback with
// what it saw when the savepoint began.
struct TChangeSetView {
  std::vector<int32_t> Changed, Added, Deleted;
  std::map<int32_t, uint8_t> Marks;  // every changed page's mark
  std::set<int32_t> Allocated;       // the store's numbers in use

  friend bool operator==(const TChangeSetView&, const TChangeSetView&) = default;
};

TEST_F(CacheSavepointTest, RandomOperationsUnderNestedSavepointsRollBackExactly) {
  std::mt19937 rng(28);
  std::mt19937 in_place(6);  // apart, so that rng's run stays as it was
  const auto view = [&] {
    TChangeSetView v{Changed(), Cache().AddedPageNumbers(), Cache().DeletedPageNumbers(), {}, {}};
    for (const int32_t page_no : v.Changed) v.Marks[page_no] = Seen(page_no);
    for (int32_t page_no = 0; page_no < 200; ++page_no) {
      if (FStore.IsAllocated(page_no)) v.Allocated.insert(page_no);
    }
    return v;
  };
  // Numbers the writer may still write or remove: the store's, not removed.
  const auto live = [&] {
    std::set<int32_t> pages = view().Allocated;
    for (const int32_t page_no : Cache().DeletedPageNumbers()) pages.erase(page_no);
    return std::vector<int32_t>(pages.begin(), pages.end());
  };
  std::vector<TChangeSetView> begun;  // one per open savepoint
  int32_t rollbacks = 0;
  for (int32_t step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const uint32_t action = rng() % 10;
    const std::vector<int32_t> pages = live();
    if (action < 3 && !pages.empty()) {
      const int32_t page_no = pages[rng() % pages.size()];
      // A read first: reading a changed page under a savepoint notes nothing,
      // the report before the change does.
      if (in_place() % 2 == 0) {
        Seen(page_no);
        WriteInPlace(page_no, static_cast<uint8_t>(rng()));
      } else {
        Write(page_no, static_cast<uint8_t>(rng()));
      }
    } else if (action < 4) {
      Cache().AddPage(kWriter, dbstData, 1, true);
    } else if (action < 5) {
      TVLRPageArray more(0, 1, 100);
      Cache().AddPages(more, 1 + rng() % 3, rng() % 2 == 0, kWriter, dbstData, 1, true);
    } else if (action < 6 && pages.size() > 4) {
      Cache().RemovePage(kWriter, pages[rng() % pages.size()], dbstData, 1);
    } else if (action < 7 && begun.size() < 3) {
      begun.push_back(view());
      Cache().BeginSavepoint();
    } else if (action < 8 && !begun.empty()) {
      Cache().ReleaseSavepoint();
      begun.pop_back();
    } else if (action < 10 && !begun.empty()) {
      Cache().RollbackToSavepoint();
      ASSERT_TRUE(view() == begun.back()) << "rollback " << rollbacks;
      begun.pop_back();
      ++rollbacks;
    }
    ASSERT_EQ(Cache().SavepointDepth(), static_cast<int32_t>(begun.size()));
  }
  EXPECT_GT(rollbacks, 20);
}

// ---- ranged before-images ----------------------------------------------------------

class CacheRangedSavepointTest : public CacheSavepointTest {
 protected:
  using TBytes = std::vector<uint8_t>;

  // Reports one range of page for the writer.
  void Report(TVLRPage* page, const TVLRPageRange& range) {
    Cache().UpdatePageRanges(kWriter, page, dbstData, 1, {&range, 1});
  }
  // Writes value over [offset, offset + length) of a page the writer got for
  // reading, reporting just that range first.
  void WriteRange(int32_t page_no, int32_t offset, int32_t length, uint8_t value) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, false, false);
    Report(page, {offset, 0, length});
    std::memset(page->PageBuffer() + offset, value, static_cast<size_t>(length));
    Cache().PutPage(page);
  }
  // Moves the moved bytes at offset distance bytes on and writes value over
  // the distance bytes at offset, reporting the move first.
  void WriteMove(int32_t page_no, int32_t offset, int32_t moved, int32_t distance, uint8_t value) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, false, false);
    Report(page, {offset, moved, distance});
    uint8_t* at = page->PageBuffer() + offset;
    std::memmove(at + distance, at, static_cast<size_t>(moved));
    std::memset(at, value, static_cast<size_t>(distance));
    Cache().PutPage(page);
  }
  // Reports ranges in one call, then makes their changes in order: a
  // range's move, then value over its Length bytes at Offset.
  void WriteRanges(int32_t page_no, const std::vector<TVLRPageRange>& ranges, uint8_t value) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, false, false);
    Cache().UpdatePageRanges(kWriter, page, dbstData, 1, ranges);
    for (const TVLRPageRange& range : ranges) {
      uint8_t* at = page->PageBuffer() + range.Offset;
      std::memmove(at + range.Length, at, static_cast<size_t>(range.Moved));
      std::memset(at, value, static_cast<size_t>(range.Length));
    }
    Cache().PutPage(page);
  }
  // Writes value over the same bytes of a page got for update (no range).
  void WriteWhole(int32_t page_no, int32_t offset, int32_t length, uint8_t value) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, true, false);
    std::memset(page->PageBuffer() + offset, value, static_cast<size_t>(length));
    Cache().PutPage(page);
  }
  // Every byte of every page of the change set, as the writer sees them.
  std::map<int32_t, TBytes> Pages() {
    std::map<int32_t, TBytes> pages;
    for (const int32_t page_no : Changed()) {
      TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, false, false);
      pages[page_no] = TBytes(page->PageBuffer(), page->PageBuffer() + page->PageSize());
      Cache().PutPage(page);
    }
    return pages;
  }
  int32_t PageSize() { return FStore.PageSize(); }
};

// Each case changes pages 2 and 3 (both in the change set before the
// savepoint) in its own way under the savepoint, which is then rolled back.
TEST_F(CacheRangedSavepointTest, RollbackPutsBackEveryByteWhateverMixOfRangedAndWholeNotes) {
  struct TCase {
    const char* Name;
    std::function<void()> Change;
  };
  const std::vector<TCase> cases = {
      {"ranges, then the page got for update", [&] {
         WriteRange(2, 40, 8, 0x11);
         WriteRange(2, 10, 20, 0x12);
         WriteWhole(2, 0, PageSize(), 0x13);
         WriteRange(2, 50, 10, 0x14);
       }},
      {"overlapping ranges", [&] {
         WriteRange(3, 20, 30, 0x21);
         WriteRange(3, 30, 34, 0x22);
         WriteRange(3, 25, 10, 0x23);
       }},
      {"ranges, removed, the number taken again", [&] {
         WriteRange(2, 32, 16, 0x31);
         Cache().RemovePage(kWriter, 2, dbstData, 1);
         EXPECT_EQ(Cache().AddPage(kWriter, dbstData, 1, true)->PageNo(), 2);
         WriteRange(2, 24, 32, 0x32);
         WriteWhole(2, 0, 16, 0x33);
       }},
      {"removed after its whole note, taken again, ranges", [&] {
         WriteWhole(3, 40, 20, 0x41);
         Cache().RemovePage(kWriter, 3, dbstData, 1);
         EXPECT_EQ(Cache().AddPage(kWriter, dbstData, 1, true)->PageNo(), 3);
         WriteRange(3, 0, 40, 0x42);
       }},
      {"a range outside the page is noted whole", [&] {
         TVLRPage* page = Cache().GetPage(kWriter, 2, dbstData, 1, true, false, false);
         Report(page, {PageSize() - 8, 0, 16});
         std::memset(page->PageBuffer(), 0x51, static_cast<size_t>(PageSize()));
         Cache().PutPage(page);
       }},
      {"moves, overlapping ranges and moves", [&] {
         WriteMove(2, 20, 30, 6, 0x71);
         WriteRange(2, 30, 10, 0x72);
         WriteMove(2, 10, 40, 14, 0x73);
         WriteMove(3, 0, 0, 8, 0x74);
       }},
      {"a move beyond the page is noted whole", [&] {
         TVLRPage* page = Cache().GetPage(kWriter, 3, dbstData, 1, true, false, false);
         Report(page, {40, 20, 8});
         std::memset(page->PageBuffer(), 0x75, static_cast<size_t>(PageSize()));
         Cache().PutPage(page);
       }},
      {"a range of a page outside the change set joins it", [&] {
         WriteRange(6, 10, 10, 0x61);
         WriteRange(6, 30, 10, 0x62);
       }},
      {"several ranges and a move in one report, then overlapping ones", [&] {
         WriteRanges(2, {{0, 0, 2}, {10, 20, 4}, {40, 0, 10}}, 0x81);
         WriteRanges(2, {{1, 0, 8}, {12, 0, 10}, {50, 8, 4}}, 0x82);
         WriteRange(2, 0, 40, 0x83);
       }},
      {"a report whose second range is outside the page is noted whole", [&] {
         TVLRPage* page = Cache().GetPage(kWriter, 3, dbstData, 1, true, false, false);
         const TVLRPageRange ranges[] = {{10, 0, 20}, {PageSize() - 8, 0, 16}, {40, 0, 8}};
         Cache().UpdatePageRanges(kWriter, page, dbstData, 1, ranges);
         std::memset(page->PageBuffer(), 0x84, static_cast<size_t>(PageSize()));
         Cache().PutPage(page);
         WriteRanges(3, {{0, 0, 8}, {50, 10, 4}}, 0x85);
       }},
      {"a page covered whole, then reported by ranges", [&] {
         WriteWhole(3, 0, 16, 0x91);
         WriteRanges(3, {{20, 0, 8}, {40, 16, 4}}, 0x92);
         WriteRange(3, 0, 64, 0x93);
       }},
      {"several ranges of a page outside the change set", [&] {
         WriteRanges(6, {{10, 0, 10}, {30, 20, 6}}, 0x94);
         WriteRanges(6, {{0, 0, 4}, {12, 0, 40}}, 0x95);
       }},
      {"two pages in one report, the second outside the change set", [&] {
         TVLRPage* first = Cache().GetPage(kWriter, 3, dbstData, 1, true, false, false);
         TVLRPage* second = Cache().GetPage(kWriter, 6, dbstData, 1, true, false, false);
         const TVLRPageRange first_ranges[] = {{10, 0, 8}, {30, 12, 4}};
         const TVLRPageRange second_ranges[] = {{0, 0, 16}};
         const TVLRPageRanges reported[] = {{first, dbstData, first_ranges}, {second, dbstData, second_ranges}};
         Cache().UpdatePagesRanges(kWriter, 1, reported);
         for (const TVLRPageRanges& page : reported) {
           for (const TVLRPageRange& range : page.Ranges) {
             uint8_t* at = page.Page->PageBuffer() + range.Offset;
             std::memmove(at + range.Length, at, static_cast<size_t>(range.Moved));
             std::memset(at, 0x96, static_cast<size_t>(range.Length));
           }
         }
         Cache().PutPage(second);
         Cache().PutPage(first);
         WriteRanges(3, {{0, 0, 12}}, 0x97);
       }},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    WriteWhole(2, 0, PageSize(), 0xA2);
    WriteRange(3, 20, 40, 0xA3);
    const std::map<int32_t, TBytes> before = Pages();
    Cache().BeginSavepoint();
    test.Change();
    Cache().RollbackToSavepoint();
    EXPECT_TRUE(Pages() == before);
    Cache().CancelChanges();
  }
}

TEST_F(CacheRangedSavepointTest, NestedSavepointsWithRangesInsideWholeNotesRollBackLevelByLevel) {
  WriteWhole(4, 0, PageSize(), 0x04);
  const std::map<int32_t, TBytes> at_outer = Pages();
  Cache().BeginSavepoint();
  WriteWhole(4, 30, 20, 0x14);   // noted whole by the outer savepoint
  WriteRange(5, 10, 20, 0x15);   // joins under the outer savepoint
  for (const bool release : {true, false}) {
    SCOPED_TRACE(release);
    const std::map<int32_t, TBytes> at_inner = Pages();
    Cache().BeginSavepoint();
    WriteRange(4, 40, 20, 0x24);  // the inner savepoint notes only ranges
    WriteRange(5, 0, 15, 0x25);
    WriteRange(4, 0, 8, 0x26);
    if (release) {
      Cache().ReleaseSavepoint();
      // What the inner savepoint noted serves the outer one now.
      WriteRange(4, 50, 14, 0x27);
    } else {
      Cache().RollbackToSavepoint();
      EXPECT_TRUE(Pages() == at_inner);
      WriteRange(4, 20, 10, 0x28);
    }
  }
  Cache().RollbackToSavepoint();
  EXPECT_TRUE(Pages() == at_outer);
}

TEST_F(CacheRangedSavepointTest, RandomRangedChangesUnderNestedSavepointsRollBackEveryByte) {
  std::mt19937 rng(6128);
  std::vector<std::map<int32_t, TBytes>> begun;  // the pages at each open savepoint
  std::vector<std::vector<int32_t>> begun_numbers;
  const auto numbers = [&] {
    std::vector<int32_t> all = Cache().AddedPageNumbers();
    const std::vector<int32_t> deleted = Cache().DeletedPageNumbers();
    all.insert(all.end(), deleted.begin(), deleted.end());
    return all;
  };
  // Numbers the writer may still change: the store's first ones and those
  // it added, not removed.
  const auto live = [&] {
    std::set<int32_t> pages;
    for (int32_t page_no = 0; page_no < 12; ++page_no) pages.insert(page_no);
    for (const int32_t page_no : Cache().AddedPageNumbers()) pages.insert(page_no);
    for (const int32_t page_no : Cache().DeletedPageNumbers()) pages.erase(page_no);
    return std::vector<int32_t>(pages.begin(), pages.end());
  };
  int32_t rollbacks = 0;
  for (int32_t step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    const uint32_t action = rng() % 12;
    const std::vector<int32_t> pages = live();
    const int32_t page_no = pages[rng() % pages.size()];
    const int32_t offset = static_cast<int32_t>(rng() % static_cast<uint32_t>(PageSize()));
    const int32_t length = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(PageSize() - offset));
    const auto value = static_cast<uint8_t>(rng());
    if (action < 3) {
      WriteRange(page_no, offset, length, value);
    } else if (action < 4) {
      // A move of the bytes [offset, offset + length) by a distance that
      // keeps them inside the page (cut to fit).
      const int32_t distance = 1 + static_cast<int32_t>(rng() % 16);
      const int32_t moved = std::max(std::min(length, PageSize() - offset - distance), 0);
      if (offset + distance <= PageSize()) WriteMove(page_no, offset, moved, distance, value);
    } else if (action < 5) {
      WriteWhole(page_no, offset, length, value);
    } else if (action < 6) {
      WriteInPlace(page_no, value);
    } else if (action < 7) {
      Cache().AddPage(kWriter, dbstData, 1, true);
    } else if (action < 8 && pages.size() > 6) {
      Cache().RemovePage(kWriter, page_no, dbstData, 1);
    } else if (action < 9 && begun.size() < 3) {
      begun.push_back(Pages());
      begun_numbers.push_back(numbers());
      Cache().BeginSavepoint();
    } else if (action < 10 && !begun.empty()) {
      Cache().ReleaseSavepoint();
      begun.pop_back();
      begun_numbers.pop_back();
    } else if (!begun.empty()) {
      Cache().RollbackToSavepoint();
      ASSERT_TRUE(Pages() == begun.back()) << "rollback " << rollbacks;
      ASSERT_EQ(numbers(), begun_numbers.back());
      begun.pop_back();
      begun_numbers.pop_back();
      ++rollbacks;
    }
    ASSERT_EQ(Cache().SavepointDepth(), static_cast<int32_t>(begun.size()));
  }
  EXPECT_GT(rollbacks, 30);
}

}  // namespace
}  // namespace vlr
