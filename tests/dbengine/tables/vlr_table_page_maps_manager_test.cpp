#include "dbengine/tables/vlr_table_page_maps_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/storage/vlr_page_array.h"
#include "dbengine/tables/vlr_disk_record_format.h"
#include "platform/rtl/random.h"
#include "platform/rtl/streams.h"
#include "tests/dbengine/storage/disk_database.h"
#include "tests/dbengine/tables/support/vlr_test_disk_table.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr::tables_test {
namespace {

using storage_test::TMapImage;
using test_support::TTestDiskDatabase;
using test_support::TTestDiskTableData;
using test_util::Failure;
using test_util::FailureCode;
using test_util::StreamBytes;
using test_util::StreamOf;

constexpr int32_t kSession = 1;
constexpr int32_t kTableID = 7;

Bytes SavedMap(const TVLRTablePageMapsManager& maps) {
  TMemoryStream stream;
  maps.SaveFileToStream(stream);
  return StreamBytes(stream);
}

// A table on a disk database of its own, with its page maps.
class PageMapsTest : public storage_test::StorageTest {
 protected:
  ~PageMapsTest() override { SetRandomSource({}); }

  void Make(uint16_t page_size = 4096) {
    Close();
    db_ = TTestDiskDatabase::Create(folder_.WidePath("maps.vdb"), page_size);
    OpenTable(1);
  }
  // The map is saved, the database closed (while_closed runs then) and
  // opened again, the map loaded.
  void Reopen(const std::function<void()>& while_closed = {}) {
    TMemoryStream stored;
    maps_->SaveFileToStream(stored);
    const uint32_t state = table_->PageState();
    const int32_t retries = maps_->RandomSearchRetryCount();
    Close();
    if (while_closed) while_closed();
    db_ = TTestDiskDatabase::Open(folder_.WidePath("maps.vdb"));
    OpenTable(state, retries);
    stored.SetPosition(0);
    maps_->LoadFileFromStream(stored);
  }
  void OpenTable(uint32_t state, int32_t retries = 10) {
    table_ = std::make_unique<TTestDiskTableData>(*db_, kTableID, state);
    maps_ = std::make_unique<TVLRTablePageMapsManager>(table_.get(), retries);
  }
  // A new manager over the same table and map, searching retries map pages.
  void RenewMaps(int32_t retries) {
    TMemoryStream stored;
    maps_->SaveFileToStream(stored);
    maps_ = std::make_unique<TVLRTablePageMapsManager>(table_.get(), retries);
    stored.SetPosition(0);
    maps_->LoadFileFromStream(stored);
  }
  void Close() {
    maps_.reset();
    table_.reset();
    db_.reset();
  }
  // count pages of the database outside the table, so that the table's
  // pages come after them.
  void Grow(int32_t count) {
    TVLRPageArray pages(0, 1, 1000);
    db_->DiskPageManager().InternalAddPages(pages, count, true);
  }
  // A new page of the table, put back at once.
  int32_t Add(TVLRTablePageType page_type) {
    TVLRDiskTablePageHold page(*table_, maps_->AddPage(kSession, page_type));
    return page->PageNo();
  }
  // A page of the table with its slot's value set as the record storage
  // sets it (counted for row-start pages only).
  int32_t AddWithValue(TVLRTablePageType page_type, uint16_t value) {
    const int32_t page_no = Add(page_type);
    maps_->SetPageValue(kSession, page_no, page_type != tptRowStart, value);
    return page_no;
  }
  // The header the record storage gives a page of the table of page_type's
  // kind (a row page or an item page), or another table's.
  void Stamp(int32_t page_no, TVLRTablePageType page_type, int32_t table_id = kTableID) {
    TVLRDiskTablePageHold page(*table_, table_->GetPage(kSession, page_no, dbstRow, table_->PageState(), true, true, false));
    StampPage(*page.Page(), page_type <= tptRowContinue ? PageTypeIDTableRows : PageTypeIDTableDataSmall, table_id,
              kNoPage);
  }
  // Slot steps on a page number of the caller's choice.
  void SetSlot(int32_t page_no, TVLRTablePageType page_type, uint16_t value) {
    maps_->SetPageType(kSession, page_no, page_type);
    maps_->SetPageValue(kSession, page_no, page_type != tptRowStart, value);
  }
  TVLRTablePageType TypeOf(int32_t page_no) {
    TVLRTablePageType page_type = tptRowStart;
    uint16_t value = 0;
    maps_->GetPageTypeAndRecordCount(kSession, page_no, page_type, value);
    return page_type;
  }
  TMapImage Image() const { return TMapImage(folder_.Path("maps.vdb")); }
  // Pages the file's free-space maps mark in use.
  std::set<int32_t> PagesInUse() const {
    const TMapImage image = Image();
    std::set<int32_t> pages;
    for (int32_t page = 0; page < image.FSM().TotalPageCount; ++page) {
      if (!image.IsMapPage(page) && image.PFSBit(page)) pages.insert(page);
    }
    return pages;
  }

  storage_test::TTestFolder folder_;
  std::unique_ptr<TTestDiskDatabase> db_;
  std::unique_ptr<TTestDiskTableData> table_;
  std::unique_ptr<TVLRTablePageMapsManager> maps_;
};

// ---- geometry and the map page image ---------------------------------------------

TEST_F(PageMapsTest, SlotsPerMapPageFollowThePageSize) {
  // N = (PageSize - 21) * 8 div 18; the types start after the N values.
  const struct {
    uint16_t page_size;
    uint16_t slots;
  } cases[] = {{4096, 1811}, {1024, 445}, {512, 218}, {128, 47}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page_size);
    Make(c.page_size);
    EXPECT_EQ(maps_->PFSItemsPerPage(), c.slots);
    EXPECT_EQ(maps_->PageTypeOffset(), 2 * c.slots);
  }
}

TEST_F(PageMapsTest, AFarFirstPageMakesAMapPageForEveryRangeAndTheSlotsLandWhereTheFileSays) {
  Make();
  Grow(4995);
  const int32_t first = Add(tptRowStart);
  // Ranges of 1,811 pages: the page lies in range 2, so ranges 0, 1 and 2 get
  // map pages.
  ASSERT_GE(first, 2 * 1811);
  ASSERT_LT(first, 3 * 1811);
  EXPECT_EQ(maps_->TablePFSPageCount(), 3);
  EXPECT_EQ(maps_->PageCount(), first + 1);
  EXPECT_EQ(maps_->GetPageValue(kSession, first), kPageNotInTable);

  // Page 1,811 is range 1's slot 0; page 1,810 is range 0's last slot, whose
  // type takes bits 4 and 5 of the last data byte.
  SetSlot(1811, tptBLOB, 0x1234);
  SetSlot(1810, tptVarchar, 0x0A0B);
  SetSlot(5, tptRowContinue, 0);
  SetSlot(first, tptRowStart, 3);
  table_->Commit();

  const TMapImage image = Image();
  std::vector<std::vector<uint8_t>> expected(3, std::vector<uint8_t>(4075, 0));
  for (auto& data : expected) std::fill(data.begin(), data.begin() + 3622, 0xFF);
  expected[1][0] = 0x34;
  expected[1][1] = 0x12;
  expected[1][3622] = 0x03;  // slot 0: tptBLOB in bits 0-1
  expected[0][3620] = 0x0B;
  expected[0][3621] = 0x0A;
  expected[0][4074] = 0x20;  // slot 1,810: tptVarchar (2) in bits 4-5
  expected[0][10] = 0;       // slot 5: value 0
  expected[0][11] = 0;
  expected[0][3623] = 0x04;  // slot 5: tptRowContinue (1) in bits 2-3
  const int32_t slot = first - 2 * 1811;
  expected[2][2 * slot] = 3;
  expected[2][2 * slot + 1] = 0;  // its type, tptRowStart, is 0
  for (int32_t entry = 0; entry < 3; ++entry) {
    SCOPED_TRACE(entry);
    const uint8_t* page = image.Page(maps_->Items()[entry].PageNo);
    ASSERT_NE(page, nullptr);
    const TVLRDiskPageHeader header = ReadDiskPageHeader(page);
    EXPECT_EQ(header.ObjectID, kTableID);
    EXPECT_EQ(header.PageType, PageTypeIDTablePFS);
    EXPECT_EQ(std::vector<uint8_t>(page + 21, page + 4096), expected[entry]);
  }
  EXPECT_EQ(maps_->Items()[2].PageRecordCount, 3);
  EXPECT_EQ(maps_->Items()[0].PageRecordCount, 0);

  // A page below the table's page count makes no map page.
  TVLRPageArray low(0, 1, 1);
  low.Insert(100, false);
  db_->DiskPageManager().InternalRemovePages(low, 0);
  EXPECT_EQ(Add(tptVarchar), 100);
  EXPECT_EQ(maps_->TablePFSPageCount(), 3);
  EXPECT_EQ(maps_->PageCount(), first + 1);
  EXPECT_EQ(TypeOf(100), tptVarchar);
}

// ---- slot values and the record counts of the ranges ----------------------------

TEST_F(PageMapsTest, RowStartValuesMoveTheRangesRecordCountOtherKindsDoNot) {
  Make();
  const struct {
    TVLRTablePageType page_type;
    bool counted;
  } cases[] = {{tptRowStart, true}, {tptRowContinue, false}, {tptVarchar, false}, {tptBLOB, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page_type);
    const int32_t page_no = Add(c.page_type);
    const int32_t before = maps_->Items()[0].PageRecordCount;
    maps_->SetPageValue(kSession, page_no, !c.counted, 7);
    maps_->SetPageValue(kSession, page_no, !c.counted, 5);
    EXPECT_EQ(maps_->Items()[0].PageRecordCount - before, c.counted ? 5 : 0);
    EXPECT_EQ(maps_->GetPageValue(kSession, page_no), 5);
    maps_->RemovePage(kSession, page_no, c.page_type);
    EXPECT_EQ(maps_->Items()[0].PageRecordCount, before);
    EXPECT_EQ(maps_->GetPageValue(kSession, page_no), kPageNotInTable);
  }
  EXPECT_EQ(maps_->GetRecordCount(), 0);
}

TEST_F(PageMapsTest, PagesBeyondTheMapAreRefused) {
  Make();
  Add(tptRowStart);  // one map page: pages 0 to 1,810
  TVLRTablePageType page_type = tptRowStart;
  uint16_t value = 0;
  const struct {
    const char* step;
    std::function<void(int32_t)> run;
    int32_t code;
  } cases[] = {
      {"SetPageType", [&](int32_t page_no) { maps_->SetPageType(kSession, page_no, tptBLOB); }, 10512},
      {"SetPageValue", [&](int32_t page_no) { maps_->SetPageValue(kSession, page_no, false, 1); }, 10513},
      {"GetPageValue", [&](int32_t page_no) { maps_->GetPageValue(kSession, page_no); }, 10515},
      {"GetPageTypeAndRecordCount",
       [&](int32_t page_no) { maps_->GetPageTypeAndRecordCount(kSession, page_no, page_type, value); }, 10515},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    EXPECT_EQ(Failure([&] { c.run(1811); }),
              std::make_pair(c.code, "Invalid PageNo = 1811, Count = 1 - Native error: " + std::to_string(c.code)));
    EXPECT_EQ(FailureCode([&] { c.run(-1); }), c.code);
    EXPECT_EQ(FailureCode([&] { c.run(1810); }), 0);
  }
  EXPECT_EQ(Failure([&] { maps_->AddMapPage(maps_->Items()[0].PageNo); }).first, 10480);
  EXPECT_EQ(maps_->TablePFSPageCount(), 1);
}

TEST_F(PageMapsTest, MapsNeedATableObject) {
  EXPECT_EQ(FailureCode([] { TVLRTablePageMapsManager maps(nullptr, 10); }), 10500);
}

// ---- finding room --------------------------------------------------------------

TEST_F(PageMapsTest, RoomIsARowPageBelowTheRecordsPerPageOrAnItemPageWithEnoughFreeBytes) {
  Make();
  const int32_t full_rows = AddWithValue(tptRowStart, 20);
  const int32_t rows = AddWithValue(tptRowStart, 19);
  const int32_t small_varchar = AddWithValue(tptVarchar, 99);
  const int32_t varchar = AddWithValue(tptVarchar, 100);
  const int32_t blob = AddWithValue(tptBLOB, 4000);
  const struct {
    TVLRTablePageType page_type;
    uint16_t size;
    int32_t page_no;  // -1: a new page
    uint16_t value;
  } cases[] = {
      {tptRowStart, 20, rows, 19},    {tptRowStart, 21, full_rows, 20}, {tptRowStart, 19, -1, kPageNotInTable},
      {tptVarchar, 100, varchar, 100}, {tptVarchar, 50, small_varchar, 99}, {tptVarchar, 101, -1, kPageNotInTable},
      {tptBLOB, 4000, blob, 4000},     {tptRowContinue, 0, -1, kPageNotInTable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page_type) + " " + std::to_string(c.size));
    uint16_t value = 0;
    TVLRDiskTablePageHold page(*table_, maps_->GetPageForAddingNewData(kSession, c.page_type, c.size, value));
    EXPECT_EQ(value, c.value);
    if (c.page_no >= 0) {
      EXPECT_EQ(page->PageNo(), c.page_no);
    } else {
      // A new page of that kind, its value not yet set.
      EXPECT_EQ(page->PageNo(), maps_->PageCount() - 1);
      EXPECT_EQ(TypeOf(page->PageNo()), c.page_type);
    }
    EXPECT_TRUE(page->Updated());
  }
}

TEST_F(PageMapsTest, ARowScopeGetsEachMapPageOnceReportsEachChangeOfItAndPutsThemBack) {
  Make();
  const int32_t rows = AddWithValue(tptRowStart, 3);
  const int32_t varchar = AddWithValue(tptVarchar, 500);
  table_->Commit();
  const int32_t map_page = maps_->Items()[0].PageNo;
  std::vector<std::string> gets;  // the operations on the map page
  table_->OnPageOperation = [&](std::string_view operation, int32_t page_no) {
    if (page_no == map_page) gets.emplace_back(operation);
  };
  {
    // The steps of an insert: room for the row and for its value, both
    // values set; the value needs a new page, whose type is set too.
    const TVLRTablePageMapsManager::TRowScope scope(*maps_);
    uint16_t value = 0;
    {
      TVLRDiskTablePageHold page(*table_, maps_->GetPageForAddingNewData(kSession, tptRowStart, 20, value));
      ASSERT_EQ(page->PageNo(), rows);
      maps_->SetPageValue(kSession, rows, false, 4);
    }
    {
      TVLRDiskTablePageHold page(*table_, maps_->GetPageForAddingNewData(kSession, tptVarchar, 600, value));
      ASSERT_EQ(value, kPageNotInTable);
      maps_->SetPageValue(kSession, page->PageNo(), true, 1000);
    }
    EXPECT_EQ(maps_->GetPageValue(kSession, rows), 4);
    EXPECT_EQ(maps_->GetPageValue(kSession, varchar), 500);
  }
  // Got once for reading; each of the three slot writes reports its bytes.
  EXPECT_EQ(gets, (std::vector<std::string>{"GetPage", "UpdatePageRanges", "UpdatePageRanges", "UpdatePageRanges"}));
  table_->OnPageOperation = nullptr;
  // No hold is left behind: the map page is held once, by this read.
  TVLRDiskTablePageHold page(*table_, table_->GetPage(kSession, map_page, dbstTablePFS, table_->PageState(), true,
                                                      false, false));
  EXPECT_EQ(page->UseCount(), 1);
  EXPECT_EQ(maps_->GetRecordCount(), 4);
}

TEST_F(PageMapsTest, RoomRegainedOutsideTheSlotStepsIsFoundOnceTheMapIsLoadedAgain) {
  Make();
  const int32_t first = AddWithValue(tptVarchar, 300);
  const int32_t second = AddWithValue(tptVarchar, 4000);
  table_->Commit();
  const Bytes committed = SavedMap(*maps_);
  const auto room_for = [&](uint16_t size) {
    uint16_t value = 0;
    TVLRDiskTablePageHold page(*table_, maps_->GetPageForAddingNewData(kSession, tptVarchar, size, value));
    return page->PageNo();
  };
  EXPECT_EQ(room_for(200), first);
  maps_->SetPageValue(kSession, first, true, 100);
  EXPECT_EQ(room_for(200), second);  // the search has passed the first page
  // The change goes back (as a rollback does) and the table loads its map
  // again: the first page has room again.
  table_->Rollback();
  TMemoryStream stored;
  stored.Write(committed.data(), static_cast<int32_t>(committed.size()));
  stored.SetPosition(0);
  maps_->LoadFileFromStream(stored);
  EXPECT_EQ(maps_->GetPageValue(kSession, first), 300);
  EXPECT_EQ(room_for(200), first);
}

// A search starts where the last one of its kind stopped. A slot step
// below that point which gives room of that kind brings the search back to
// it; steps of other kinds, or that give no such room, do not.
TEST_F(PageMapsTest, ASlotStepBelowTheLastSearchIsFoundWhenItGivesRoomOfTheKindSearched) {
  const struct {
    const char* name;
    std::function<void(TVLRTablePageMapsManager&, int32_t low)> step;
    bool low_found;
  } cases[] = {
      {"value of the kind", [](TVLRTablePageMapsManager& maps, int32_t low) { maps.SetPageValue(kSession, low, true, 300); },
       true},
      {"value too small", [](TVLRTablePageMapsManager& maps, int32_t low) { maps.SetPageValue(kSession, low, true, 150); },
       false},
      {"page out of use", [](TVLRTablePageMapsManager& maps, int32_t low) { maps.RemovePage(kSession, low, tptVarchar); },
       false},
      // A counted row page of 250 rows turned varchar: 250 free bytes.
      {"type changed to the kind",
       [](TVLRTablePageMapsManager& maps, int32_t low) {
         maps.SetPageType(kSession, low, tptRowStart);
         maps.SetPageValue(kSession, low, false, 250);
         maps.SetPageType(kSession, low, tptVarchar);
       },
       true},
      {"type changed away", [](TVLRTablePageMapsManager& maps, int32_t low) { maps.SetPageType(kSession, low, tptBLOB); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    const int32_t rows = AddWithValue(tptRowStart, 1);
    const int32_t low = AddWithValue(tptVarchar, 100);
    const int32_t high = AddWithValue(tptVarchar, 4000);
    const auto room_for = [&](TVLRTablePageType page_type, uint16_t size) {
      uint16_t value = 0;
      TVLRDiskTablePageHold page(*table_, maps_->GetPageForAddingNewData(kSession, page_type, size, value));
      return page->PageNo();
    };
    ASSERT_EQ(room_for(tptVarchar, 200), high);
    ASSERT_EQ(room_for(tptRowStart, 20), rows);
    // Rows stored on the row page below move no varchar search.
    maps_->SetPageValue(kSession, rows, false, 2);
    c.step(*maps_, low);
    EXPECT_EQ(room_for(tptVarchar, 200), c.low_found ? low : high);
    // A map loaded again, with no search behind it, agrees.
    RenewMaps(10);
    EXPECT_EQ(room_for(tptVarchar, 200), c.low_found ? low : high);
    EXPECT_EQ(room_for(tptRowStart, 20), rows);
  }
}

// Rows added in turn, as the record storage adds them: room for the row,
// then for its varchar item of one of 16 sizes, each slot set after. Every
// search answers the first page with room (a first-fit model of the pages),
// and the searches and slot steps together look at few room hints a row,
// not at every hint of the item sizes met, twice.
TEST_F(PageMapsTest, RowsAddedInTurnTakeTheFirstPageWithRoomAndLookAtFewRoomHints) {
  constexpr uint16_t kRowsPerPage = 20;
  constexpr int32_t kRows = 1500;
  const struct {
    const char* name;
    uint16_t first_size;  // item sizes first_size .. first_size + 15
    int64_t hint_steps_per_row;
  } cases[] = {
      {"small items", 25, 8},
      {"items of a tenth of a page", 400, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    std::mt19937 rng(11);
    // The model: per page of each kind its value, in page order.
    std::map<int32_t, uint16_t> row_pages;
    std::map<int32_t, uint16_t> item_pages;
    // Whether the map's answer is the model's.
    const auto add = [&](TVLRTablePageType page_type, uint16_t size) {
      std::map<int32_t, uint16_t>& model = page_type == tptRowStart ? row_pages : item_pages;
      const auto with_room = std::find_if(model.begin(), model.end(), [&](const auto& page) {
        return page_type == tptRowStart ? page.second < size : page.second >= size;
      });
      uint16_t value = 0;
      TVLRDiskTablePageHold page(*table_, maps_->GetPageForAddingNewData(kSession, page_type, size, value));
      if (with_room == model.end()) {
        if (value != kPageNotInTable || model.count(page->PageNo()) != 0) return false;
        value = page_type == tptRowStart ? 0 : 4075;
      } else if (page->PageNo() != with_room->first || value != with_room->second) {
        return false;
      }
      const auto next = static_cast<uint16_t>(page_type == tptRowStart ? value + 1 : value - size);
      model[page->PageNo()] = next;
      maps_->SetPageValue(kSession, page->PageNo(), page_type != tptRowStart, next);
      return true;
    };
    const int64_t steps_before = maps_->RoomHintSteps();
    for (int32_t row = 0; row < kRows; ++row) {
      const TVLRTablePageMapsManager::TRowScope scope(*maps_);
      ASSERT_TRUE(add(tptRowStart, kRowsPerPage)) << row;
      ASSERT_TRUE(add(tptVarchar, static_cast<uint16_t>(c.first_size + rng() % 16))) << row;
    }
    EXPECT_EQ(row_pages.size(), static_cast<size_t>(kRows / kRowsPerPage));
    EXPECT_GT(item_pages.size(), 1u);
    EXPECT_LE(maps_->RoomHintSteps() - steps_before, c.hint_steps_per_row * kRows);
  }
}

TEST_F(PageMapsTest, MapPagesAreSearchedLastFirstThenDownwardsOrAtRandom) {
  Make(128);  // 47 slots a map page
  Grow(150);
  Add(tptVarchar);  // beyond page 141: ranges 0 to 3
  ASSERT_EQ(maps_->TablePFSPageCount(), 4);
  std::vector<int32_t> map_reads;
  table_->OnPageOperation = [&](std::string_view operation, int32_t page_no) {
    if (operation != "GetPage") return;
    for (int32_t entry = 0; entry < maps_->TablePFSPageCount(); ++entry) {
      if (maps_->Items()[entry].PageNo == page_no) map_reads.push_back(entry);
    }
  };
  // Random(4) answers (bits x 4) >> 32: both picks are entry 1.
  uint32_t next_random = 0;
  const std::vector<uint32_t> randoms = {0x40000000, 0x40000000};
  SetRandomSource([&] { return randoms[next_random++ % randoms.size()]; });
  const struct {
    int32_t retries;
    std::vector<int32_t> entries;
  } cases[] = {
      {10, {3, 2, 1, 0}},
      {4, {3, 2, 1, 0}},
      // Fewer tries than map pages: the last, then random picks, a repeated
      // pick counting as a try.
      {3, {3, 1}},
      {1, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retries);
    RenewMaps(c.retries);
    map_reads.clear();
    next_random = 0;
    uint16_t value = 0;
    // No varchar page has 5,000 free bytes: every examined map page is read.
    TVLRDiskTablePageHold page(*table_, maps_->GetPageForAddingNewData(kSession, tptVarchar, 5000, value));
    EXPECT_EQ(value, kPageNotInTable);
    // The new page's slot is set through the map page of its range last.
    map_reads.resize(std::min(map_reads.size(), c.entries.size()));
    EXPECT_EQ(map_reads, c.entries);
  }
}

// ---- walks and record numbers ---------------------------------------------------

TEST_F(PageMapsTest, RowWalksVisitRowStartPagesInPageOrderAcrossRanges) {
  Make(128);  // 47 slots a map page
  Grow(150);
  Add(tptVarchar);  // ranges 0 to 3
  SetSlot(10, tptRowStart, 2);
  SetSlot(11, tptVarchar, 30);
  SetSlot(12, tptRowStart, 1);
  SetSlot(50, tptVarchar, 9);
  SetSlot(60, tptRowStart, 3);
  SetSlot(61, tptRowContinue, 0);
  SetSlot(100, tptBLOB, 0);  // range 2 holds no rows
  SetSlot(150, tptRowStart, 1);
  const struct {
    const char* step;
    int32_t from;
    int32_t expected;
  } cases[] = {
      {"first", 0, 10},  {"next", 10, 12},   {"next", 11, 12},   {"next", 12, 60},  {"next", 60, 150},
      {"next", 150, -1}, {"next", -1, 10},   {"next", 188, -1},  {"last", 0, 150},  {"prior", 150, 60},
      {"prior", 100, 60}, {"prior", 60, 12}, {"prior", 12, 10},  {"prior", 10, -1}, {"prior", 5000, -1},
      {"prior", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.from));
    const std::string step = c.step;
    int32_t page_no = -2;
    if (step == "first") page_no = maps_->GetFirstRowBeginPageNo(kSession);
    if (step == "last") page_no = maps_->GetLastRowBeginPageNo(kSession);
    if (step == "next") page_no = maps_->GetNextRowBeginPageNo(kSession, c.from);
    if (step == "prior") page_no = maps_->GetPriorRowBeginPageNo(kSession, c.from);
    EXPECT_EQ(page_no, c.expected);
  }
}

TEST_F(PageMapsTest, RecordNumbersCountTheRowsOfTheRowPagesBelow) {
  Make(128);
  Grow(150);
  Add(tptVarchar);
  // Rows 3, 0 and 4 on pages 10, 11 and 12, and 2 on page 60 in the next
  // range; a varchar page between them counts nothing.
  SetSlot(10, tptRowStart, 3);
  SetSlot(11, tptRowStart, 0);
  SetSlot(12, tptRowStart, 4);
  SetSlot(13, tptVarchar, 500);
  SetSlot(60, tptRowStart, 2);
  EXPECT_EQ(maps_->GetRecordCount(), 9);
  const struct {
    int64_t rec_no;
    TVLRRecordID record_id;
  } by_number[] = {{0, {10, 0}}, {2, {10, 2}}, {3, {12, 0}}, {5, {12, 2}}, {6, {12, 3}},
                   {7, {60, 0}}, {8, {60, 1}}, {9, {-1, 0}}, {-1, {-1, 0}}};
  for (const auto& c : by_number) {
    SCOPED_TRACE(c.rec_no);
    EXPECT_EQ(maps_->GetRecordIDByRecNo(kSession, c.rec_no), c.record_id);
  }
  const struct {
    TVLRRecordID record_id;
    int64_t rec_no;
  } by_id[] = {{{10, 2}, 0}, {{11, 0}, 3}, {{12, 3}, 3}, {{13, 0}, 7}, {{60, 1}, 7}, {{150, 0}, 9},
               {{188, 0}, -1}, {{-1, 0}, -1}};
  for (const auto& c : by_id) {
    SCOPED_TRACE(c.record_id.PageNo);
    EXPECT_EQ(maps_->GetRecNoByRecordID(kSession, c.record_id), c.rec_no);
  }
}

// ---- emptying ------------------------------------------------------------------

TEST_F(PageMapsTest, EmptyFreesEveryPageOfTheTableAndItsMapPages) {
  Make(128);
  Grow(40);
  const std::set<int32_t> outside = PagesInUse();
  std::set<int32_t> table_pages;
  for (const TVLRTablePageType page_type : {tptRowStart, tptRowContinue, tptVarchar, tptBLOB}) {
    for (int32_t i = 0; i < 5; ++i) {
      const int32_t page_no = AddWithValue(page_type, page_type == tptRowStart ? 3 : 0);
      Stamp(page_no, page_type);
      table_pages.insert(page_no);
    }
  }
  ASSERT_GE(maps_->TablePFSPageCount(), 2);
  for (const TVLRTablePFSPageMapItem& item : maps_->Items()) table_pages.insert(item.PageNo);
  table_->Commit();
  std::set<int32_t> all = outside;
  all.insert(table_pages.begin(), table_pages.end());
  EXPECT_EQ(PagesInUse(), all);

  maps_->Empty(kSession);
  table_->Commit();
  EXPECT_EQ(PagesInUse(), outside);
  EXPECT_EQ(maps_->TablePFSPageCount(), 0);
  EXPECT_EQ(maps_->PageCount(), 0);
  EXPECT_EQ(maps_->GetRecordCount(), 0);
  EXPECT_EQ(maps_->GetFirstRowBeginPageNo(kSession), -1);
  // An empty map touches no page.
  table_->OnPageOperation = [](std::string_view operation, int32_t) { ADD_FAILURE() << operation; };
  maps_->Empty(kSession);
}

// A page whose own header does not say it is the table's stays allocated
// whatever its slot says: one of another table, one never stamped, and every
// page of a range whose map page was zeroed in the file (its slots then all
// read as row-start pages in use), the map page itself among them.
TEST_F(PageMapsTest, EmptyFreesOnlyThePagesWhoseHeadersSayTheyAreTheTables) {
  Make(128);
  Grow(40);
  std::set<int32_t> kept = PagesInUse();
  std::set<int32_t> table_pages;
  for (int32_t i = 0; i < 30; ++i) {
    for (const TVLRTablePageType page_type : {tptRowStart, tptRowContinue, tptVarchar, tptBLOB}) {
      const int32_t page_no = AddWithValue(page_type, page_type == tptRowStart ? 3 : 0);
      Stamp(page_no, page_type);
      table_pages.insert(page_no);
    }
  }
  const int32_t foreign = AddWithValue(tptRowStart, 2);
  Stamp(foreign, tptRowStart, kTableID + 1);
  const int32_t unstamped = AddWithValue(tptVarchar, 10);
  kept.insert({foreign, unstamped});
  ASSERT_GE(maps_->TablePFSPageCount(), 4);
  const int32_t per_map = maps_->PFSItemsPerPage();
  const int32_t zeroed = maps_->Items()[1].PageNo;
  for (const TVLRTablePFSPageMapItem& item : maps_->Items()) table_pages.insert(item.PageNo);
  for (const int32_t page_no : table_pages) {
    if (page_no / per_map == 1 || page_no == zeroed) kept.insert(page_no);
  }
  table_->Commit();
  Reopen([&] {
    const std::string path = folder_.Path("maps.vdb");
    storage_test::TBytes bytes = storage_test::ReadAll(path);
    const TMapImage image(path);
    const auto at = bytes.begin() + image.FirstPage() + int64_t{zeroed} * 128;
    std::fill(at, at + 128, 0);
    storage_test::WriteAll(path, bytes);
  });

  maps_->Empty(kSession);
  table_->Commit();
  EXPECT_EQ(PagesInUse(), kept);
  EXPECT_EQ(maps_->TablePFSPageCount(), 0);
  EXPECT_EQ(maps_->PageCount(), 0);
}

// ---- the stored form -------------------------------------------------------------

TEST_F(PageMapsTest, TheStoredFormIsThePageCountsThenTheMapList) {
  Make();
  EXPECT_EQ(SavedMap(*maps_), Bytes(8, 0));
  const int32_t page_no = AddWithValue(tptRowStart, 3);
  const int32_t map_page = maps_->Items()[0].PageNo;
  const Bytes stored = TBytes().I32(page_no + 1).I32(1).I32(map_page).I32(3);
  EXPECT_EQ(SavedMap(*maps_), stored);

  TVLRTablePageMapsManager loaded(table_.get(), 10);
  TMemoryStream stream = StreamOf(stored);
  loaded.LoadFileFromStream(stream);
  EXPECT_EQ(loaded.PageCount(), page_no + 1);
  EXPECT_EQ(loaded.Items(), maps_->Items());
  EXPECT_EQ(loaded.GetPageValue(kSession, page_no), 3);

  // Short writes name the item that failed.
  for (int64_t room = 0; room < 16; ++room) {
    SCOPED_TRACE(room);
    test_util::TLimitedStream limited(room);
    EXPECT_EQ(FailureCode([&] { maps_->SaveFileToStream(limited); }), room < 4 ? 11770 : room < 8 ? 11771 : 11772);
  }

  // A list longer than the runs it is written in keeps its order.
  TVLRTablePageMapsManager long_list(table_.get(), 10);
  TBytes expected;
  expected.I32(0).I32(150);
  for (int32_t i = 0; i < 150; ++i) {
    long_list.AddMapPage(1000 + 3 * i);
    expected.I32(1000 + 3 * i).I32(0);
  }
  EXPECT_EQ(SavedMap(long_list), Bytes(expected));
}

TEST_F(PageMapsTest, StoredMapsThatCannotBeAreRefusedAndTheMapKept) {
  Make();
  AddWithValue(tptRowStart, 3);
  const Bytes before = SavedMap(*maps_);
  const struct {
    const char* what;
    Bytes stored;
    int32_t code;
  } cases[] = {
      {"nothing", {}, 11773},
      {"no map page count", TBytes().I32(0), 11774},
      {"no items", TBytes().I32(10).I32(1), 11775},
      {"a short item", TBytes().I32(10).I32(1).I32(5), 11775},
      {"more items than bytes", TBytes().I32(0).I32(0x10000000), 11775},
      {"a negative page count", TBytes().I32(-1).I32(0), 20270},
      {"a negative map page count", TBytes().I32(0).I32(-1), 20270},
      {"pages the map does not cover", TBytes().I32(1812).I32(1).I32(9).I32(0), 20270},
      {"a map page listed twice", TBytes().I32(3000).I32(2).I32(9).I32(0).I32(9).I32(0), 20270},
      {"a negative map page", TBytes().I32(1).I32(1).I32(-5).I32(0), 20270},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream stream = StreamOf(c.stored);
    EXPECT_EQ(FailureCode([&] { maps_->LoadFileFromStream(stream); }), c.code);
    EXPECT_EQ(SavedMap(*maps_), before);
  }
}

// ---- failures while adding a page ----------------------------------------------

TEST_F(PageMapsTest, AMapPageThatCannotBePreparedFailsTheAddAndLeavesTheMapAsItWas) {
  Make(128);
  Grow(150);  // the first page of the table needs four map pages
  const std::set<int32_t> outside = PagesInUse();
  const struct {
    const char* operation;
    int32_t nth;
  } cases[] = {{"AddPages", 1}, {"GetPage", 1}, {"GetPage", 3}, {"GetPage", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.nth));
    int32_t seen = 0;
    table_->OnPageOperation = [&](std::string_view operation, int32_t) {
      if (operation == c.operation && ++seen == c.nth) RaiseVLR(1, u"injected");
    };
    EXPECT_EQ(FailureCode([&] {
                const TVLRTablePageMapsManager::TRowScope scope(*maps_);
                Add(tptRowStart);
              }),
              1);
    EXPECT_EQ(maps_->TablePFSPageCount(), 0);
    EXPECT_EQ(maps_->PageCount(), 0);
    table_->OnPageOperation = nullptr;
    table_->Rollback();
    EXPECT_EQ(PagesInUse(), outside);
  }
  const int32_t page_no = AddWithValue(tptRowStart, 4);
  EXPECT_EQ(maps_->TablePFSPageCount(), page_no / 47 + 1);
  table_->Commit();
  Reopen();
  EXPECT_EQ(TypeOf(page_no), tptRowStart);
  EXPECT_EQ(maps_->GetPageValue(kSession, page_no), 4);
  EXPECT_EQ(maps_->GetRecordIDByRecNo(kSession, 3), (TVLRRecordID{page_no, 3}));
}

// ---- the item directory -----------------------------------------------------------

TEST(ItemDirectoryTest, EntriesAreReadFromTheEndOfTheDataArea) {
  // 4,075 data bytes with items 0 and 2 (24 and 100 bytes): the entries at
  // 4,065, the count at 4,073.
  std::vector<uint8_t> data(4075, 0xEE);
  PutLE<uint16_t>(&data[4065], 0);
  PutLE<uint16_t>(&data[4067], 24);
  PutLE<uint16_t>(&data[4069], 2);
  PutLE<uint16_t>(&data[4071], 100);
  PutLE<uint16_t>(&data[4073], 2);
  EXPECT_EQ(ReadItemDirectory(data.data(), 4075, 10537), (std::vector<TVLRDataItem>{{0, 24}, {2, 100}}));

  const struct {
    uint16_t count;
    int32_t code;  // 0: read
  } cases[] = {{0, 10537}, {1, 0}, {1018, 0}, {1019, 10537}, {0xFFFF, 10537}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    PutLE<uint16_t>(&data[4073], c.count);
    const auto failure = Failure([&] { EXPECT_EQ(ReadItemDirectory(data.data(), 4075, 10537).size(), c.count); });
    EXPECT_EQ(failure.first, c.code);
    if (c.code != 0) {
      EXPECT_EQ(failure.second, "Invalid item count - ItemCount = " + std::to_string(c.count) + " - Native error: 10537");
    }
  }
}

// ---- a model of random changes -------------------------------------------------------

struct TModelSlot {
  TVLRTablePageType page_type;
  uint16_t value;
};

class PageMapsModelTest : public PageMapsTest {
 protected:
  using TModel = std::map<int32_t, TModelSlot>;

  // Every answer of the map agrees with the model.
  void Check(const TModel& model, std::mt19937& rng, bool every_slot) {
    std::vector<int32_t> row_pages;
    std::vector<TVLRRecordID> records;
    for (const auto& [page_no, slot] : model) {
      TVLRTablePageType page_type = tptRowStart;
      uint16_t value = 0;
      maps_->GetPageTypeAndRecordCount(kSession, page_no, page_type, value);
      ASSERT_EQ(page_type, slot.page_type) << page_no;
      ASSERT_EQ(value, slot.value) << page_no;
      if (slot.page_type != tptRowStart) continue;
      ASSERT_EQ(maps_->GetRecNoByRecordID(kSession, {page_no, 0}), static_cast<int64_t>(records.size())) << page_no;
      row_pages.push_back(page_no);
      for (uint16_t i = 0; i < slot.value; ++i) records.push_back({page_no, i});
    }
    ASSERT_EQ(maps_->GetRecordCount(), static_cast<int64_t>(records.size()));
    std::vector<int32_t> forward;
    for (int32_t p = maps_->GetFirstRowBeginPageNo(kSession); p >= 0; p = maps_->GetNextRowBeginPageNo(kSession, p)) {
      forward.push_back(p);
    }
    ASSERT_EQ(forward, row_pages);
    std::vector<int32_t> backward;
    for (int32_t p = maps_->GetLastRowBeginPageNo(kSession); p >= 0; p = maps_->GetPriorRowBeginPageNo(kSession, p)) {
      backward.insert(backward.begin(), p);
    }
    ASSERT_EQ(backward, row_pages);
    const int64_t count = static_cast<int64_t>(records.size());
    std::vector<int64_t> numbers = {0, count - 1, count};
    for (int i = 0; i < 10 && count > 0; ++i) numbers.push_back(static_cast<int64_t>(rng() % count));
    for (const int64_t rec_no : numbers) {
      const TVLRRecordID expected = rec_no >= 0 && rec_no < count ? records[rec_no] : TVLRRecordID{-1, 0};
      ASSERT_EQ(maps_->GetRecordIDByRecNo(kSession, rec_no), expected) << rec_no;
    }
    if (!every_slot) return;
    for (int32_t page_no = 0; page_no < maps_->PageCount(); ++page_no) {
      if (model.count(page_no) == 0) {
        ASSERT_EQ(maps_->GetPageValue(kSession, page_no), kPageNotInTable) << page_no;
      }
    }
  }
};

TEST_F(PageMapsModelTest, RandomChangesAgreeWithTheModelAfterEveryStepAndAfterReopening) {
  Make(128);  // 47 slots a map page, so the table spans several ranges
  Grow(40);
  const std::set<int32_t> outside = PagesInUse();
  std::mt19937 rng(27);
  SetRandomSource([&] { return static_cast<uint32_t>(rng()); });
  RenewMaps(2);  // soon fewer tries than map pages: random picks
  constexpr uint16_t kRowsPerPage = 30;
  const auto random_type = [&] { return static_cast<TVLRTablePageType>(rng() % 4); };
  const auto new_value = [&](TVLRTablePageType page_type) -> uint16_t {
    if (page_type == tptRowStart) return static_cast<uint16_t>(1 + rng() % kRowsPerPage);
    return page_type == tptRowContinue ? 0 : static_cast<uint16_t>(rng() % 100);
  };
  const auto random_page = [&](const TModel& model) {
    auto at = model.begin();
    std::advance(at, rng() % model.size());
    return at->first;
  };
  TModel model;
  int32_t commits = 0;
  for (int32_t step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const uint32_t action = rng() % 10;
    if (action < 4) {
      const TVLRTablePageType page_type = random_type();
      const int32_t page_no = Add(page_type);
      ASSERT_EQ(model.count(page_no), 0u);
      model[page_no] = {page_type, new_value(page_type)};
      maps_->SetPageValue(kSession, page_no, page_type != tptRowStart, model[page_no].value);
    } else if (action < 7) {
      // Room for one more row, or for an item of size bytes.
      const TVLRTablePageType page_type = random_type();
      const auto size = static_cast<uint16_t>(page_type == tptRowStart ? kRowsPerPage : rng() % 100);
      uint16_t value = 0;
      TVLRDiskTablePageHold page(*table_, maps_->GetPageForAddingNewData(kSession, page_type, size, value));
      const int32_t page_no = page->PageNo();
      if (value == kPageNotInTable) {
        ASSERT_EQ(model.count(page_no), 0u);
        model[page_no] = {page_type, new_value(page_type)};
      } else {
        ASSERT_EQ(model.count(page_no), 1u);
        ASSERT_EQ(model[page_no].page_type, page_type);
        ASSERT_EQ(model[page_no].value, value);
        ASSERT_TRUE(page_type == tptRowStart ? value < size : value >= size);
        // The first page with room in its map page, whatever was searched
        // before.
        const int32_t per_map = maps_->PFSItemsPerPage();
        for (auto at = model.lower_bound(page_no / per_map * per_map); at->first < page_no; ++at) {
          const TModelSlot& other = at->second;
          if (other.page_type != page_type) continue;
          ASSERT_FALSE(page_type == tptRowStart ? other.value < size : other.value >= size) << at->first;
        }
        model[page_no].value = page_type == tptRowStart ? static_cast<uint16_t>(value + 1) : new_value(page_type);
      }
      maps_->SetPageValue(kSession, page_no, page_type != tptRowStart, model[page_no].value);
    } else if (action < 8 && !model.empty()) {
      const int32_t page_no = random_page(model);
      model[page_no].value = new_value(model[page_no].page_type);
      maps_->SetPageValue(kSession, page_no, model[page_no].page_type != tptRowStart, model[page_no].value);
    } else if (action < 9 && !model.empty()) {
      const int32_t page_no = random_page(model);
      maps_->RemovePage(kSession, page_no, model[page_no].page_type);
      table_->RemovePage(kSession, page_no, dbstData, table_->PageState());
      model.erase(page_no);
    } else {
      table_->Commit();
      if (++commits % 3 == 0) Reopen();
    }
    Check(model, rng, action >= 9);
    if (HasFatalFailure()) return;
  }
  table_->Commit();
  Reopen();
  Check(model, rng, true);
  // Every page in use is the table's, one of its map pages, or was in use
  // before: nothing leaked.
  std::set<int32_t> expected = outside;
  for (const auto& entry : model) expected.insert(entry.first);
  for (const TVLRTablePFSPageMapItem& item : maps_->Items()) expected.insert(item.PageNo);
  EXPECT_GE(maps_->TablePFSPageCount(), 3) << model.size() << " pages, page count " << maps_->PageCount();
  EXPECT_EQ(PagesInUse(), expected);
}

}  // namespace
}  // namespace vlr::tables_test
