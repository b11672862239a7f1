/*
 * Tests the set of visible record ids that a filtered or ordered view of a table steps through. A
 * small fake table supplies the kind and row count, which decide how ids compare and how the set
 * grows. The set starts out sorted and stays so while ids arrive in ascending order; other
 * additions turn it into a plain list whose order is that of insertion. Record numbers, cursor
 * moves and hiding all work on positions in that list, and deactivating empties it.
 */
#include "dbengine/tables/vlr_record_bitmap.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr::tables_test {
namespace {

using test_util::FailureCode;

// A disk table of a given row count.
struct TBitmapTable : IVLRBitmapTable {
  bool InMemory() const override { return false; }
  bool Temporary() const override { return false; }
  int64_t BitmapRecordCount() override { return RecordCount; }
  int64_t RecordCount = 0;
};

// The slot is the same for each id, so on this disk table the page alone decides the order.
TVLRRecordID Id(int32_t page) { return {page, 0}; }

class RecordBitmapTest : public TablesTest {
 protected:
  // Activates first, then adds the pages in the order given. Nothing is cleared, so ids from an
  // earlier call would remain in front.
  TVLRRecordBitmap& Shown(std::initializer_list<int32_t> pages) {
    bitmap_.SetActive(true);
    for (int32_t page : pages) bitmap_.ShowRecord(Id(page));
    return bitmap_;
  }

  TBitmapTable table_;
  // Must stay below table_, whose address it is built with: members are constructed in order of
  // declaration.
  TVLRRecordBitmap bitmap_{&table_};
};

TEST_F(RecordBitmapTest, NeedsATable) { EXPECT_EQ(FailureCode([] { TVLRRecordBitmap bitmap(nullptr); }), 10425); }

TEST_F(RecordBitmapTest, AscendingIdsKeepTheSetSortedAndTheLastIdTwiceIsRefused) {
  Shown({3, 5, 9});
  EXPECT_TRUE(bitmap_.VisibleRecords().Sorted());
  EXPECT_EQ(FailureCode([&] { bitmap_.ShowRecord(Id(9)); }), 11328);
  // 7 after 9 breaks the ascending order. From here on a second 9 is accepted, giving 3, 5, 9, 7,
  // 9 and a count of five.
  bitmap_.ShowRecord(Id(7));
  EXPECT_FALSE(bitmap_.VisibleRecords().Sorted());
  // An unsorted set takes anything, duplicates too.
  bitmap_.ShowRecord(Id(9));
  EXPECT_EQ(bitmap_.GetRecordCount(), 5);
  bitmap_.SetActive(false);
  EXPECT_EQ(bitmap_.GetRecordCount(), 0);
  EXPECT_TRUE(bitmap_.VisibleRecords().Sorted());
}

TEST_F(RecordBitmapTest, RecordNumbersCountFromOne) {
  Shown({3, 5, 9});
  EXPECT_EQ(bitmap_.GetRecNoByRecordID(Id(3)), 1);
  EXPECT_EQ(bitmap_.GetRecNoByRecordID(Id(9)), 3);
  EXPECT_EQ(bitmap_.GetRecNoByRecordID(Id(4)), -1);
  EXPECT_EQ(bitmap_.GetRecordIDByRecNo(2), Id(5));
  // Record numbers are turned into positions by taking one off, which is why the message for 0
  // speaks of item -1.
  EXPECT_EQ(test_util::Failure([&] { bitmap_.GetRecordIDByRecNo(0); }).second,
            "Invalid item number - ItemNo = -1, ItemCount = 3 - Native error: 11326");
  EXPECT_EQ(FailureCode([&] { bitmap_.GetRecordIDByRecNo(4); }), 11326);
}

TEST_F(RecordBitmapTest, InsertAndHideFollowTheCursor) {
  Shown({3, 5, 9});
  // With neither flag set, the new id goes right behind the cursor's id, so 20 follows 3. The
  // first flag puts 1 at the front, and both flags together put 30 at the end. With a flag set,
  // the cursor's id need not be in the set: 0 is not.
  bitmap_.InsertVisibleRecord(Id(20), Id(3), false, false);
  bitmap_.InsertVisibleRecord(Id(1), Id(0), true, false);
  bitmap_.InsertVisibleRecord(Id(30), Id(0), true, true);
  EXPECT_FALSE(bitmap_.VisibleRecords().Sorted());
  std::vector<int32_t> pages;
  for (int64_t n = 1; n <= bitmap_.GetRecordCount(); ++n) pages.push_back(bitmap_.GetRecordIDByRecNo(n).PageNo);
  EXPECT_EQ(pages, (std::vector<int32_t>{1, 3, 20, 5, 9, 30}));
  EXPECT_EQ(FailureCode([&] { bitmap_.InsertVisibleRecord(Id(40), Id(4), false, false); }), 11332);
  bitmap_.HideRecord(Id(20));
  // Hiding 20 closes the gap, and 5 moves from number 4 to 3.
  EXPECT_EQ(bitmap_.GetRecNoByRecordID(Id(5)), 3);
  EXPECT_EQ(FailureCode([&] { bitmap_.HideRecord(Id(20)); }), 11327);
}

TEST_F(RecordBitmapTest, NavigationWithinTheSet) {
  struct Case {
    const char* what;
    bool active;
    std::initializer_list<int32_t> pages;
    // These flags place the cursor before the first or behind the last record. The starting id is
    // then not looked up, so 0 works although it is not in the set.
    bool first, last;
    TVLRGetRecordMode mode;
    int32_t from;
    TVLRGetRecordResult result;
    int32_t to;  // the id reached; -1: unchanged
  } cases[] = {
      {"inactive", false, {3}, true, false, grmNext, 0, grrError, -1},
      {"empty", true, {}, true, false, grmNext, 0, grrEOF, -1},
      {"first, current", true, {3, 5}, true, false, grmCurrent, 0, grrError, -1},
      {"first, next", true, {3, 5}, true, false, grmNext, 0, grrOK, 3},
      {"first, prior", true, {3, 5}, true, false, grmPrior, 0, grrBOF, -1},
      {"last, current", true, {3, 5}, false, true, grmCurrent, 0, grrError, -1},
      {"last, next", true, {3, 5}, false, true, grmNext, 0, grrEOF, -1},
      {"last, prior", true, {3, 5}, false, true, grmPrior, 0, grrOK, 5},
      {"current", true, {3, 5}, false, false, grmCurrent, 5, grrOK, 5},
      {"next", true, {3, 5, 9}, false, false, grmNext, 5, grrOK, 9},
      {"next at the end", true, {3, 5}, false, false, grmNext, 5, grrEOF, -1},
      {"prior", true, {3, 5}, false, false, grmPrior, 5, grrOK, 3},
      {"prior at the start", true, {3, 5}, false, false, grmPrior, 3, grrBOF, -1},
      {"from a record not in the set", true, {3, 5}, false, false, grmNext, 4, grrError, -1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Empties what the previous row left behind; otherwise its pages would still be in the set.
    bitmap_.SetActive(false);
    Shown(test.pages);
    bitmap_.SetActive(test.active);
    if (test.active) {
      bitmap_.ClearVisibleRecords();
      for (int32_t page : test.pages) bitmap_.ShowRecord(Id(page));
    }
    TVLRNavigationInfo info;
    info.FirstPosition = test.first;
    info.LastPosition = test.last;
    info.GetRecordMode = test.mode;
    info.RecordID = Id(test.from);
    bitmap_.GetRecord(info);
    EXPECT_EQ(info.GetRecordResult, test.result);
    EXPECT_EQ(info.RecordID, Id(test.to < 0 ? test.from : test.to));
  }
}

TEST_F(RecordBitmapTest, DistinctModeCollectsEveryRecordAsked) {
  bitmap_.SetActive(true);
  bitmap_.SetDistinct(true);
  // In this mode the question itself adds the id, so the answer is true for records never shown
  // before.
  EXPECT_TRUE(bitmap_.IsRecordVisible(Id(4)));
  EXPECT_TRUE(bitmap_.IsRecordVisible(Id(2)));
  EXPECT_EQ(bitmap_.GetRecordCount(), 2);
  // Activating again ends distinct mode but keeps what was collected: 4 is still visible, while 3
  // is now merely looked up and not added.
  bitmap_.SetActive(true);
  EXPECT_FALSE(bitmap_.Distinct());
  EXPECT_TRUE(bitmap_.IsRecordVisible(Id(4)));
  EXPECT_FALSE(bitmap_.IsRecordVisible(Id(3)));
}

TEST_F(RecordBitmapTest, GrowthFollowsTheTablesSize) {
  struct Case {
    int64_t rows;
    int32_t alloc_by, max_alloc_by;
  } cases[] = {{0, 10, 1000}, {9, 10, 1000}, {50000, 50, 5000}, {100000000, 100000, 10000000}};
  // The larger tables fit a thousandth of the rows for the step and a tenth for its limit: 50000
  // rows give 50 and 5000. Small tables get no less than 10 and 1000.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.rows);
    table_.RecordCount = test.rows;
    bitmap_.PrepareBitmapForActivation();
    EXPECT_EQ(bitmap_.VisibleRecords().AllocBy(), test.alloc_by);
    EXPECT_EQ(bitmap_.VisibleRecords().MaxAllocBy(), test.max_alloc_by);
  }
}

// Ids in the order of each table kind: a temporary table compares the slot
// before the page.
TEST_F(RecordBitmapTest, TheTablesKindDecidesTheOrder) {
  struct TTemporaryTable : TBitmapTable {
    bool Temporary() const override { return true; }
  } temporary;
  TVLRRecordBitmap bitmap(&temporary);
  bitmap.SetActive(true);
  bitmap.ShowRecord({9, 1});
  // Slot 2 follows slot 1, so this is ascending here although page 2 comes before page 9.
  bitmap.ShowRecord({2, 2});
  EXPECT_TRUE(bitmap.VisibleRecords().Sorted());
  bitmap_.SetActive(true);
  bitmap_.ShowRecord({9, 1});
  bitmap_.ShowRecord({2, 2});
  EXPECT_FALSE(bitmap_.VisibleRecords().Sorted());
}

}  // namespace
}  // namespace vlr::tables_test
