#include "dbengine/tables/vlr_disk_record_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <tuple>

#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_field_data.h"
#include "tests/dbengine/tables/disk_record_table.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::tables_test {
namespace {

using test_util::Failure;
using test_util::FailureCode;
using Bytes = std::vector<uint8_t>;

// A table whose disk record is exactly size bytes: the NULL byte and one
// bytes field.
std::vector<TDiskFieldSpec> RowOfSize(int32_t size) { return {{u"B", bftBytes, size - 1}}; }

// ---- row layout --------------------------------------------------------------------

TEST(DiskRowLayoutTest, SlotsPerPageAndLargeRowsFollowTheRecordSize) {
  const struct {
    int32_t record_size;
    bool large;
    int32_t slots;
    int32_t bitmap;
    int32_t pages;
  } cases[] = {
      // (4,075 - 1) div 2 = 2,037: two slots fit exactly (1 + 2 x 2,037).
      {2037, false, 2, 1, 1},
      {2038, true, 1, 0, 1},
      {4075, true, 1, 0, 1},
      {4076, true, 1, 0, 2},
      {8151, true, 1, 0, 3},
      // 40 slots: 5 bitmap bytes + 4,000 slot bytes = 4,005.
      {100, false, 40, 5, 1},
      // 4,075 div 1 slots do not fit with their bitmap: 453 + 3,622 = 4,075.
      {1, false, 3622, 453, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record_size);
    const TVLRRowLayout layout = ComputeRowLayout(c.record_size, 4075);
    EXPECT_EQ(layout.LargeRows, c.large);
    EXPECT_EQ(layout.RecordsPerPage, c.slots);
    EXPECT_EQ(layout.BitmapSize, c.bitmap);
    if (c.large) {
      EXPECT_EQ(layout.LargeRowPageCount(), c.pages);
    }
  }
  EXPECT_EQ(FailureCode([] { ComputeRowLayout(0, 4075); }), 10522);
}

TEST(DiskRowLayoutTest, SlotScansReadTheBitmapLowBitFirst) {
  // Slots 1, 3, 5 and 7 hold rows (bit 0), the rest of 12 are free.
  const uint8_t bitmap[] = {0x55, 0xFF};
  EXPECT_EQ(FirstUsedSlot(bitmap, 12), 1);
  EXPECT_EQ(LastUsedSlot(bitmap, 12), 7);
  EXPECT_EQ(NextUsedSlot(bitmap, 12, 3), 5);
  EXPECT_EQ(PriorUsedSlot(bitmap, 12, 3), 1);
  EXPECT_EQ(PriorUsedSlot(bitmap, 12, 1), kNoPageItem);
  EXPECT_EQ(NextUsedSlot(bitmap, 12, 7), kNoPageItem);
  EXPECT_EQ(FirstFreeSlot(bitmap, 12), 0);
  EXPECT_EQ(CountUsedSlotsThrough(bitmap, 12, 5), 3);
  EXPECT_EQ(CountUsedSlotsThrough(bitmap, 12, 4), 3);  // the first used slot at or after 4 is 5
  EXPECT_EQ(NthUsedSlot(bitmap, 12, 2), 5);
  EXPECT_EQ(NthUsedSlot(bitmap, 12, 4), kNoPageItem);
}

TEST(DiskRowLayoutTest, ByteWiseSlotScansAgreeWithTheBitsAndStopAtTheSlotCount) {
  // Bitmaps full, mostly full or mostly empty, with the bits past the slot
  // count set as a new page's are: a scan must never answer one of those.
  std::mt19937 random(11);
  for (int32_t round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const int32_t slot_count = 2 + static_cast<int32_t>(random() % 200);
    Bytes bitmap(static_cast<size_t>((slot_count + 7) / 8), 0xFF);
    const uint32_t used_percent = round % 3 == 0 ? 100 : round % 3 == 1 ? 97 : 10;
    for (int32_t slot = 0; slot < slot_count; ++slot) {
      if (random() % 100 < used_percent) SetSlotFree(bitmap.data(), slot, false);
    }
    // A full page but for one slot somewhere.
    if (used_percent == 100 && round % 2 == 0) {
      SetSlotFree(bitmap.data(), static_cast<int32_t>(random() % static_cast<uint32_t>(slot_count)), true);
    }
    uint16_t first_free = kNoPageItem;
    for (int32_t slot = slot_count - 1; slot >= 0; --slot) {
      if (IsSlotFree(bitmap.data(), slot)) first_free = static_cast<uint16_t>(slot);
    }
    EXPECT_EQ(FirstFreeSlot(bitmap.data(), slot_count), first_free);
    for (int32_t after = -1; after < slot_count; ++after) {
      uint16_t next_used = kNoPageItem;
      for (int32_t slot = slot_count - 1; slot > after; --slot) {
        if (!IsSlotFree(bitmap.data(), slot)) next_used = static_cast<uint16_t>(slot);
      }
      ASSERT_EQ(NextUsedSlot(bitmap.data(), slot_count, after), next_used) << "after " << after;
    }
  }
  const uint8_t full_but_tail[] = {0x00, 0xF0};  // 12 slots in use, 4 bits past them
  EXPECT_EQ(FirstFreeSlot(full_but_tail, 12), kNoPageItem);
  EXPECT_EQ(NextUsedSlot(full_but_tail, 12, 11), kNoPageItem);
}

// ---- rows on pages -----------------------------------------------------------------

class DiskRowsTest : public DiskRecordTest {};

TEST_F(DiskRowsTest, SmallRowsFillSlotsBehindTheBitmapAndTheLastDeleteFreesThePage) {
  // 100-byte rows: NULL byte, an Int32, 95 bytes.
  Make({{u"I", bftSignedInt32}, {u"B", bftBytes, 95}});
  ASSERT_EQ(Manager().RecordsPerPage(), 40);
  std::vector<TVLRRecordID> ids;
  for (int32_t i = 0; i < 3; ++i) {
    auto image = NewImage();
    image->SetInt(0, 0x01020304 + i);
    // Field 1 NULL, its memory bytes dirty: they must not reach the file.
    std::memset(image->Field(1), 0xAA, 95);
    ids.push_back(Add(*image));
  }
  ASSERT_EQ(ids[0].PageItemNo, 0);
  ASSERT_EQ(ids[2], (TVLRRecordID{ids[0].PageNo, 2}));
  table_->Commit();

  Bytes expected(4075, 0);
  expected[0] = 0xF8;  // slots 0 to 2 used
  std::fill(expected.begin() + 1, expected.begin() + 5, 0xFF);
  for (int32_t i = 0; i < 3; ++i) {
    uint8_t* slot = expected.data() + 5 + 100 * i;
    slot[0] = 0x02;  // field 1 NULL
    PutLE<int32_t>(slot + 1, 0x01020304 + i);
  }
  EXPECT_EQ(FileData(ids[0].PageNo), expected);
  const TVLRDiskPageHeader header = ReadDiskPageHeader(PageBytes(ids[0].PageNo).data());
  EXPECT_EQ(header.PageType, PageTypeIDTableRows);
  EXPECT_EQ(header.ObjectID, kTableID);
  EXPECT_EQ(header.NextPageNo, kNoPage);

  TVLRRecordID middle = ids[1];
  ASSERT_TRUE(Manager().DeleteRecord(middle, kSession));
  EXPECT_EQ(PageBytes(ids[0].PageNo)[kPageHeaderSize], 0xFA);
  EXPECT_FALSE(Manager().IsRecordExists(middle, kSession));
  EXPECT_EQ(Manager().GetRecordCount(), 2);
  // The freed slot is the first one used again.
  auto image = NewImage();
  image->SetInt(0, 7);
  EXPECT_EQ(Add(*image), middle);

  for (TVLRRecordID id : ids) ASSERT_TRUE(Manager().DeleteRecord(id, kSession));
  EXPECT_EQ(Manager().GetRecordCount(), 0);
  EXPECT_EQ(Manager().TablePageMapsManager().GetPageValue(kSession, ids[0].PageNo), kPageNotInTable);
  table_->Commit();
  EXPECT_FALSE(FilePagesInUse().count(ids[0].PageNo));
}

TEST_F(DiskRowsTest, RowSizesEitherSideOfHalfAPage) {
  const struct {
    int32_t size;
    int32_t pages;  // of one row; 0 for two rows on one page
  } cases[] = {{2037, 0}, {2038, 1}, {4076, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Make(RowOfSize(c.size));
    Bytes value(static_cast<size_t>(c.size - 1));
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(i * 7 + 1);
    auto image = NewImage();
    std::memcpy(image->Field(0), value.data(), value.size());
    SetFieldNull(image->Data(), 0, false);
    const TVLRRecordID first = Add(*image);
    const TVLRRecordID second = Add(*image);
    table_->Commit();
    EXPECT_EQ(first.PageItemNo, 0);
    if (c.pages == 0) {
      EXPECT_EQ(second, (TVLRRecordID{first.PageNo, 1}));
      EXPECT_EQ(FileData(first.PageNo)[0], 0xFC);
    } else {
      EXPECT_NE(second.PageNo, first.PageNo);
      // The chain: c.pages pages, the first a row start counting one row.
      TVLRTablePageMapsManager& maps = Manager().TablePageMapsManager();
      int32_t page_no = first.PageNo;
      Bytes record;
      for (int32_t k = 0; k < c.pages; ++k) {
        TVLRTablePageType page_type = tptRowStart;
        uint16_t value_in_map = 0;
        maps.GetPageTypeAndRecordCount(kSession, page_no, page_type, value_in_map);
        EXPECT_EQ(page_type, k == 0 ? tptRowStart : tptRowContinue);
        EXPECT_EQ(value_in_map, k == 0 ? 1 : 0);
        const Bytes page = PageBytes(page_no);
        record.insert(record.end(), page.begin() + kPageHeaderSize, page.end());
        page_no = ReadDiskPageHeader(page.data()).NextPageNo;
      }
      EXPECT_EQ(page_no, kNoPage);
      ASSERT_GE(record.size(), static_cast<size_t>(c.size));
      EXPECT_EQ(record[0], 0);
      EXPECT_EQ(Bytes(record.begin() + 1, record.begin() + c.size), value);
      EXPECT_TRUE(std::all_of(record.begin() + c.size, record.end(), [](uint8_t b) { return b == 0; }));
    }
    const auto back = Read(second);
    EXPECT_EQ(Bytes(back->Field(0), back->Field(0) + value.size()), value);
    EXPECT_EQ(Manager().GetRecordCount(), 2);
    const std::set<int32_t> before = MappedPages();
    TVLRRecordID id = first;
    ASSERT_TRUE(Manager().DeleteRecord(id, kSession));
    table_->Commit();
    EXPECT_EQ(ReachablePages({second}).size() + Manager().TablePageMapsManager().Items().size(),
              MappedPages().size());
    if (c.pages > 0) {
      EXPECT_EQ(before.size() - MappedPages().size(), static_cast<size_t>(c.pages));
    }
  }
}

TEST_F(DiskRowsTest, DamagedRowsAndStaleIdsAreRefused) {
  Make({{u"I", bftSignedInt32}, {u"B", bftBytes, 95}});
  auto image = NewImage();
  image->SetInt(0, 1);
  const TVLRRecordID id = Add(*image);
  Add(*image);
  const TVLRRecordID free_slot{id.PageNo, 5};
  const TVLRRecordID beyond{id.PageNo, 40};
  EXPECT_EQ(FailureCode([&] { Manager().UpdateRecord(image->Data(), free_slot, kSession); }), 10525);
  EXPECT_EQ(FailureCode([&] { Manager().UpdateRecord(image->Data(), beyond, kSession); }), 10547);
  TVLRRecordID stale = free_slot;
  EXPECT_EQ(FailureCode([&] { Manager().DeleteRecord(stale, kSession); }), 10525);
  EXPECT_EQ(Manager().GetRecordCount(), 2);
  // grmCurrent keeps the id without looking; the read refuses it.
  EXPECT_EQ(FailureCode([&] { Move(grmCurrent, free_slot); }), 10518);
  EXPECT_FALSE(Manager().IsRecordExists(stale, kSession));
  TVLRRecordID outside{1000000, 0};
  EXPECT_FALSE(Manager().IsRecordExists(outside, kSession));
}

TEST_F(DiskRowsTest, AReadThatFailsLeavesTheCallersBufferAlone) {
  Make({{u"I", bftSignedInt32}, {u"V", bftVarchar, 20}});
  auto image = NewImage();
  image->SetInt(0, 5);
  image->SetText(1, u"abc");
  const TVLRRecordID id = Add(*image);
  // The varchar's item page is taken away behind the row's back.
  const TVLRRecordID item = ReadStoredRecordID(DiskRecordOf(id).data() + Defs().GetDef(1)->DiskOffset());
  {
    TVLRDiskTablePageHold page(*table_, table_->GetPage(kSession, item.PageNo, dbstVarchar, table_->PageState(),
                                                         true, true, false));
    page->PageData()[4075 - 2] = 0;  // item count 0
  }
  Bytes buffer(static_cast<size_t>(Defs().GetMemoryRecordBufferSize()), 0x5A);
  TVLRNavigationInfo info;
  info.SessionID = kSession;
  info.RecordID = id;
  info.RecordBuffer = buffer.data();
  EXPECT_EQ(FailureCode([&] { Manager().GetRecordBuffer(info); }), 10519);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0x5A; }));
  // Repair mode reads the row with the value NULL.
  Manager().SetRepair(true);
  Manager().GetRecordBuffer(info);
  EXPECT_EQ(info.GetRecordResult, grrOK);
  EXPECT_TRUE(IsFieldNull(buffer.data(), 1));
  EXPECT_EQ(GetLE<int32_t>(buffer.data() + Defs().GetDef(0)->MemoryOffset()), 5);
}

// ---- navigation and record numbers ----------------------------------------------------

class DiskNavigationTest : public DiskRecordTest {
 protected:
  // 400-byte rows, 10 a page; rows 0 .. count - 1 hold their number.
  std::vector<TVLRRecordID> Fill(int32_t count) {
    Make({{u"I", bftSignedInt32}, {u"B", bftBytes, 395}});
    EXPECT_EQ(Manager().RecordsPerPage(), 10);
    std::vector<TVLRRecordID> ids;
    for (int32_t i = 0; i < count; ++i) {
      auto image = NewImage();
      image->SetInt(0, i);
      ids.push_back(Add(*image));
    }
    return ids;
  }
};

TEST_F(DiskNavigationTest, StepsFromThePositionsAndFromRowsAcrossPages) {
  Make({{u"I", bftSignedInt32}});
  EXPECT_EQ(Move(grmNext, {}, true).GetRecordResult, grrEOF);
  EXPECT_EQ(Move(grmPrior, {}, false, true).GetRecordResult, grrBOF);

  std::vector<TVLRRecordID> ids = Fill(18);
  // Page 1 keeps slots 1, 3, 5, 7 of its 8 rows.
  for (int32_t slot : {0, 2, 4, 6}) ASSERT_TRUE(Manager().DeleteRecord(ids[10 + slot], kSession));
  const std::vector<int32_t> rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 15, 17};

  const struct {
    TVLRGetRecordMode mode;
    bool first, last;
    TVLRGetRecordResult result;
    bool stays;  // the position flag stays set
  } positions[] = {
      {grmPrior, true, false, grrBOF, true},  {grmCurrent, true, false, grrError, true},
      {grmNext, true, false, grrOK, false},   {grmNext, false, true, grrEOF, true},
      {grmCurrent, false, true, grrError, true}, {grmPrior, false, true, grrOK, false},
  };
  for (const auto& c : positions) {
    SCOPED_TRACE(testing::Message() << c.mode << c.first);
    const TVLRNavigationInfo info = Move(c.mode, {-5, 3}, c.first, c.last);
    EXPECT_EQ(info.GetRecordResult, c.result);
    EXPECT_EQ(info.FirstPosition, c.first && c.stays);
    EXPECT_EQ(info.LastPosition, c.last && c.stays);
    if (c.result == grrOK) {
      EXPECT_EQ(info.RecordID, c.first ? ids[0] : ids[17]);
    }
  }
  // Forward and back through every row.
  TVLRNavigationInfo info = Move(grmNext, {}, true);
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(info.RecordID, ids[rows[i]]);
    EXPECT_EQ(GetLE<int32_t>(static_cast<uint8_t*>(info.RecordBuffer) + 1), rows[i]);
    info = Move(grmNext, info.RecordID);
  }
  EXPECT_EQ(info.GetRecordResult, grrEOF);
  EXPECT_EQ(info.RecordID, ids[17]);  // unchanged at the end
  info = Move(grmPrior, {}, false, true);
  for (size_t i = rows.size(); i-- > 0;) {
    ASSERT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(info.RecordID, ids[rows[i]]);
    info = Move(grmPrior, info.RecordID);
  }
  EXPECT_EQ(info.GetRecordResult, grrBOF);
}

TEST_F(DiskNavigationTest, RecordNumbersCountUsedSlotsOnTopOfTheMaps) {
  std::vector<TVLRRecordID> ids = Fill(18);
  for (int32_t slot : {0, 2, 4, 6}) ASSERT_TRUE(Manager().DeleteRecord(ids[10 + slot], kSession));
  // Ten rows before the second page; slot 5 is its third used slot.
  EXPECT_EQ(Manager().GetRecNoByRecordID(ids[15], kSession), 13);
  EXPECT_EQ(Manager().GetRecordIDByRecNo(13, kSession), ids[15]);
  EXPECT_EQ(Manager().GetRecNoByRecordID(ids[0], kSession), 1);
  EXPECT_EQ(Manager().GetRecordIDByRecNo(1, kSession), ids[0]);
  EXPECT_EQ(Manager().GetRecordIDByRecNo(14, kSession), ids[17]);
  EXPECT_EQ(Manager().GetRecordIDByRecNo(15, kSession).PageNo, kNoPage);
  EXPECT_EQ(Manager().GetRecordIDByRecNo(0, kSession).PageNo, kNoPage);
  EXPECT_EQ(Manager().GetApproximateRecNo(ids[15], kSession), 11);
  EXPECT_LT(Manager().GetRecNoByRecordID({1000000, 0}, kSession), 0);
}

// Rows are added under a savepoint of the table's cache, as a transaction
// adds them: the row page, the varchar item page and the map page report
// only the bytes they change. Whether the addition fails at one of its page
// operations or is rolled back after it succeeded, every page of the change
// set is back byte for byte, with the page numbers the change set had.
TEST_F(DiskRecordTest, RowsRolledBackToTheirSavepointLeaveEveryPageByteForByte) {
  Make({{u"I", bftSignedInt32}, {u"V", bftVarchar, 300}});
  // The first row makes the map page, which the manager's own lists keep
  // (a table reloads them after a rollback; this test does not).
  auto first = NewImage();
  first->SetInt(0, -1);
  Add(*first);
  TVLRCache& cache = *table_->Cache();
  const auto snapshot = [&] {
    std::map<int32_t, Bytes> pages;
    for (const int32_t page_no : cache.ChangedPageNumbers()) pages[page_no] = PageBytes(page_no);
    return std::make_tuple(pages, cache.AddedPageNumbers(), cache.DeletedPageNumbers());
  };
  std::mt19937 random(1512);
  int32_t failures = 0;
  int32_t ranged = 0;
  for (int32_t step = 0; step < 160; ++step) {
    SCOPED_TRACE(step);
    auto image = NewImage();
    image->SetInt(0, step);
    image->SetText(1, std::u16string(1 + random() % 200, static_cast<char16_t>(u'a' + step % 26)));
    const auto before = snapshot();
    const uint32_t fate = random() % 3;  // 0: fails half-way, 1: rolled back, 2: kept
    int32_t countdown = fate == 0 ? 1 + static_cast<int32_t>(random() % 8) : 0;
    table_->OnPageOperation = [&](std::string_view operation, int32_t) {
      if (operation == "UpdatePageRanges") ++ranged;
      if (countdown > 0 && --countdown == 0) RaiseVLR(1, u"page fault");
    };
    TVLRRecordID id;
    cache.BeginSavepoint();
    const int32_t code = FailureCode([&] { manager_->AddRecord(image->Data(), id, kSession); });
    table_->OnPageOperation = nullptr;
    if (code == 0 && fate == 2) {
      cache.ReleaseSavepoint();
      manager_->ApplyStoredValues(image->Data());
      continue;
    }
    failures += code != 0 ? 1 : 0;
    cache.RollbackToSavepoint();
    ASSERT_TRUE(snapshot() == before);
  }
  EXPECT_GT(failures, 20);
  EXPECT_GT(ranged, 300);
}

// Between BeginScan and EndScan the manager keeps the page a scan stands on:
// the steps over 25 rows, ten a page, ask the cache for a few pages, not for
// one a row. What it keeps gives way whenever a new request would hand out
// another page or other bytes: the session's own change of the next row, a
// cancel of the session's changes, a step of another session.
TEST_F(DiskNavigationTest, AScanKeepsItsPageOnlyWhileARequestWouldHandOutTheSame) {
  constexpr int32_t kOther = kSession + 1;
  const auto step = [&](int32_t session, const TVLRRecordID& from) {
    auto image = NewImage();
    TVLRNavigationInfo info;
    info.SessionID = session;
    info.GetRecordMode = grmNext;
    info.RecordID = from;
    info.RecordBuffer = image->Data();
    Manager().GetRecordBuffer(info);
    EXPECT_EQ(info.GetRecordResult, grrOK);
    return image->Int(0);
  };
  {
    std::vector<TVLRRecordID> ids = Fill(25);
    table_->Commit();
    int32_t requests = 0;
    table_->OnPageOperation = [&](std::string_view operation, int32_t) { requests += operation == "GetPage"; };
    Manager().BeginScan();
    std::vector<int32_t> seen;
    auto image = NewImage();
    for (TVLRNavigationInfo info = Move(grmNext, {}, true, false, image.get()); info.GetRecordResult == grrOK;
         info = Move(grmNext, info.RecordID, false, false, image.get())) {
      seen.push_back(image->Int(0));
    }
    Manager().EndScan();
    table_->OnPageOperation = nullptr;
    EXPECT_EQ(seen.size(), 25u);
    EXPECT_EQ(seen.back(), 24);
    EXPECT_LT(requests, 12);
  }
  const auto set_second_row = [&](const std::vector<TVLRRecordID>& ids, int32_t value) {
    auto image = NewImage();
    image->SetInt(0, value);
    Update(*image, ids[2]);
  };
  const struct {
    const char* Name;
    bool ChangedBefore;  // row 2 holds 200 in the session's change set before the scan
    int32_t Change;      // 0 none, 1 the session sets row 2 to 300, 2 it deletes row 2, 3 it cancels its changes
    int32_t Session;     // of the step from row 1
    int32_t Expected;
  } cases[] = {
      {"kept page", false, 0, kSession, 2},
      {"own change seen", true, 0, kSession, 200},
      {"own later update", false, 1, kSession, 300},
      {"own later delete", false, 2, kSession, 3},
      {"own changes cancelled", true, 3, kSession, 2},
      {"another session", true, 0, kOther, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TVLRRecordID> ids = Fill(25);
    table_->Commit();
    if (c.ChangedBefore) set_second_row(ids, 200);
    Manager().BeginScan();
    // The scan stands on row 1, its page kept.
    EXPECT_EQ(step(kSession, ids[0]), 1);
    if (c.Change == 1) set_second_row(ids, 300);
    if (c.Change == 2) {
      TVLRRecordID id = ids[2];
      EXPECT_TRUE(Manager().DeleteRecord(id, kSession));
    }
    if (c.Change == 3) table_->Rollback();
    EXPECT_EQ(step(c.Session, ids[1]), c.Expected);
    Manager().EndScan();
    table_->Rollback();
  }
}

TEST_F(DiskNavigationTest, AnUnreadablePageAnswersGrrError) {
  std::vector<TVLRRecordID> ids = Fill(12);
  table_->Commit();
  table_->OnPageOperation = [&](std::string_view operation, int32_t page_no) {
    if (operation == "GetPage" && page_no == ids[11].PageNo) RaiseVLR(1, u"unreadable");
  };
  const TVLRNavigationInfo info = Move(grmNext, ids[9]);
  EXPECT_EQ(info.GetRecordResult, grrError);
  EXPECT_EQ(info.RecordID, ids[9]);
}

// A repair's step: the failure stands on the damaged page, and the next step
// from there goes on to the nearest row of the next row page the maps know,
// either way; a row that cannot be read is a failure standing on it.
TEST_F(DiskNavigationTest, ARepairStepsPastAnUnreadablePage) {
  std::vector<TVLRRecordID> ids = Fill(25);
  table_->Commit();
  ASSERT_NE(ids[10].PageNo, ids[9].PageNo);
  ASSERT_NE(ids[19].PageNo, ids[20].PageNo);
  const int32_t damaged = ids[10].PageNo;
  table_->OnPageOperation = [&](std::string_view operation, int32_t page_no) {
    if (operation == "GetPage" && page_no == damaged) RaiseVLR(1, u"unreadable");
  };
  std::vector<uint8_t> buffer(static_cast<size_t>(Defs().GetMemoryRecordBufferSize()));
  auto step = [&](TVLRGetRecordMode mode, const TVLRRecordID& from) {
    TVLRNavigationInfo info;
    info.SessionID = kSession;
    info.GetRecordMode = mode;
    info.RecordID = from;
    info.RecordBuffer = buffer.data();
    info.Repair = true;
    Manager().GetRecordBuffer(info);
    return info;
  };
  const TVLRRecordID on_damage{damaged, kNoPageItem};
  const struct {
    TVLRGetRecordMode Mode;
    TVLRRecordID From;
    TVLRRecordID Past;
  } cases[] = {{grmNext, ids[9], ids[20]}, {grmPrior, ids[20], ids[9]}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    TVLRNavigationInfo info = step(c.Mode, c.From);
    EXPECT_EQ(info.GetRecordResult, grrError);
    EXPECT_EQ(info.RecordID, on_damage);
    info = step(c.Mode, info.RecordID);
    EXPECT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(info.RecordID, c.Past);
    EXPECT_EQ(GetLE<int32_t>(buffer.data() + 1), c.Past == ids[20] ? 20 : 9);
  }
  // Without repair the step stays where it was.
  EXPECT_EQ(Move(grmNext, ids[9]).RecordID, ids[9]);
}

}  // namespace
}  // namespace vlr::tables_test

namespace vlr::tables_test {
namespace {

// ---- a random run against a model -------------------------------------------------------

struct TModelRow {
  int32_t Key = 0;
  std::optional<std::u16string> Name;
  std::optional<std::u16string> Note;
  std::optional<std::vector<uint8_t>> Data;  // never empty: 0 bytes are NULL
};

struct TRecordIDLess {
  bool operator()(const TVLRRecordID& a, const TVLRRecordID& b) const {
    return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.PageItemNo < b.PageItemNo;
  }
};
using TModel = std::map<TVLRRecordID, TModelRow, TRecordIDLess>;

struct TModelConfig {
  const char* Name;
  int32_t Pad;  // bytes of a padding field; enough of them make rows large
};

void PrintTo(const TModelConfig& config, std::ostream* os) { *os << config.Name; }

// Fields: 0 Key, 1 Name varchar(300), 2 Note wide varchar(120) compressed,
// 3 Data BLOB, 4 Pad bytes. Pages of 1,024 bytes (1,003 data bytes), so
// values of a few kilobytes span several pages.
class DiskRecordModelTest : public DiskRecordTest, public testing::WithParamInterface<TModelConfig> {
 protected:
  void SetUp() override {
    std::vector<TDiskFieldSpec> fields = {{u"Key", bftSignedInt32},
                                      {u"Name", bftVarchar, 300},
                                      {u"Note", bftWideVarchar, 120, acaZLIB},
                                      {u"Data", bftBlob}};
    if (GetParam().Pad > 0) fields.push_back({u"Pad", bftBytes, GetParam().Pad});
    Make(fields, 1024);
  }

  std::u16string RandomText(size_t max) {
    std::u16string text(Pick(1, max), u'a');
    const bool repetitive = Pick(0, 1) == 0;
    for (char16_t& c : text) c = static_cast<char16_t>(repetitive ? u'k' : u'a' + Pick(0, 25));
    return text;
  }
  std::vector<uint8_t> RandomBLOB() {
    // Around the small-item limit (977 stored bytes) and up to four pages.
    static const std::pair<size_t, size_t> kRanges[] = {{1, 60}, {300, 900}, {970, 985}, {1000, 4000}};
    const auto& range = kRanges[Pick(0, 3)];
    std::vector<uint8_t> bytes(Pick(range.first, range.second));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(Pick(0, 255));
    return bytes;
  }
  size_t Pick(size_t low, size_t high) { return std::uniform_int_distribution<size_t>(low, high)(random_); }

  // Puts a random value into each chosen field of the image and the row.
  void Randomize(TRecordImage& image, TModelRow& row, bool keep_blob_possible) {
    row.Key = static_cast<int32_t>(Pick(0, 1000000));
    image.SetInt(0, row.Key);
    row.Name = Pick(0, 4) == 0 ? std::nullopt : std::optional(RandomText(300));
    row.Name ? image.SetText(1, *row.Name) : image.SetNull(1);
    row.Note = Pick(0, 4) == 0 ? std::nullopt : std::optional(RandomText(120));
    row.Note ? image.SetText(2, *row.Note) : image.SetNull(2);
    const size_t blob = Pick(0, 9);
    if (keep_blob_possible && blob < 4) return;  // unchanged
    if (blob < 6) {
      row.Data.reset();
      image.SetNull(3);
    } else {
      row.Data = RandomBLOB();
      image.SetBLOB(3, *row.Data);
    }
  }

  void CheckRow(const TRecordImage& image, const TModelRow& row) {
    EXPECT_EQ(image.Int(0), row.Key);
    EXPECT_EQ(image.IsNull(1), !row.Name);
    if (row.Name) {
      EXPECT_EQ(image.Text(1), *row.Name);
    }
    EXPECT_EQ(image.IsNull(2), !row.Note);
    if (row.Note) {
      EXPECT_EQ(image.Text(2), *row.Note);
    }
    ASSERT_EQ(image.IsNull(3), !row.Data);
    if (row.Data) {
      EXPECT_FALSE(image.BLOBModified(3));
      EXPECT_EQ(BLOBBytes(image, 3), *row.Data);
    }
  }

  // Every row in storage order, with its number, and nothing else.
  void CheckAll() {
    ASSERT_EQ(Manager().GetRecordCount(), static_cast<int64_t>(model_.size()));
    auto image = NewImage();
    TVLRNavigationInfo info = Move(grmNext, {}, true, false, image.get());
    int64_t rec_no = 0;
    for (const auto& [id, row] : model_) {
      ASSERT_EQ(info.GetRecordResult, grrOK);
      ASSERT_EQ(info.RecordID, id);
      CheckRow(*image, row);
      ++rec_no;
      EXPECT_EQ(Manager().GetRecNoByRecordID(id, kSession), rec_no);
      EXPECT_EQ(Manager().GetRecordIDByRecNo(rec_no, kSession), id);
      TVLRRecordID exists = id;
      EXPECT_TRUE(Manager().IsRecordExists(exists, kSession));
      info = Move(grmNext, id, false, false, image.get());
    }
    EXPECT_EQ(info.GetRecordResult, model_.empty() ? grrEOF : grrEOF);
  }

  TVLRRecordID RandomRow() {
    auto it = model_.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(Pick(0, model_.size() - 1)));
    return it->first;
  }

  void Step() {
    const size_t op = model_.empty() ? 0 : Pick(0, 99);
    if (op < 40) {
      auto image = NewImage();
      TModelRow row;
      Randomize(*image, row, false);
      const TVLRRecordID id = Add(*image);
      ASSERT_FALSE(model_.count(id));
      model_[id] = row;
    } else if (op < 75) {
      const TVLRRecordID id = RandomRow();
      auto image = Read(id);
      TModelRow& row = model_[id];
      Randomize(*image, row, true);
      Update(*image, id);
    } else {
      TVLRRecordID id = RandomRow();
      ASSERT_TRUE(Manager().DeleteRecord(id, kSession));
      TVLRRecordID gone = id;
      EXPECT_FALSE(Manager().IsRecordExists(gone, kSession));
      model_.erase(id);
    }
  }

  // No page of the file is lost: what the file uses beside its own pages is
  // the table's, and every page of the table is reached from a row.
  void CheckNoPageLeaks(const std::set<int32_t>& before) {
    std::vector<TVLRRecordID> rows;
    for (const auto& entry : model_) rows.push_back(entry.first);
    std::set<int32_t> table_pages = ReachablePages(rows);
    for (const TVLRTablePFSPageMapItem& item : Manager().TablePageMapsManager().Items()) table_pages.insert(item.PageNo);
    EXPECT_EQ(MappedPages(), table_pages);
    std::set<int32_t> expected = before;
    expected.insert(table_pages.begin(), table_pages.end());
    EXPECT_EQ(FilePagesInUse(), expected);
  }

  std::mt19937 random_{27};
  TModel model_;
};

TEST_P(DiskRecordModelTest, RandomInsertsUpdatesAndDeletesMatchTheModel) {
  const std::set<int32_t> before = FilePagesInUse();
  for (int32_t step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    ASSERT_NO_FATAL_FAILURE(Step());
    if (step % 50 == 49) table_->Commit();
    if (step == 150) Reopen();
    ASSERT_NO_FATAL_FAILURE(CheckAll());
  }
  Reopen();
  CheckAll();
  CheckNoPageLeaks(before);
  // Emptying gives every page back.
  Manager().Empty(kSession);
  model_.clear();
  table_->Commit();
  CheckAll();
  EXPECT_EQ(FilePagesInUse(), before);
}

INSTANTIATE_TEST_SUITE_P(Rows, DiskRecordModelTest,
                         testing::Values(TModelConfig{"SmallRows", 0}, TModelConfig{"LargeRows", 1200}),
                         [](const testing::TestParamInfo<TModelConfig>& info) { return info.param.Name; });

}  // namespace
}  // namespace vlr::tables_test
