// The varchar and BLOB values of a disk table as stored items: item pages
// with their directory, chains of large items, and what happens to items
// when their rows change.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_disk_record_manager.h"
#include "dbengine/tables/vlr_field_data.h"
#include "tests/dbengine/tables/disk_record_table.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::tables_test {
namespace {

using test_util::FailureCode;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kData = 4075;  // page data bytes of 4,096-byte pages

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}

// Fields: 0 Int32, 1 varchar(20), 2 BLOB, 3 wide varchar(200) compressed.
class DiskItemsTest : public DiskRecordTest {
 protected:
  void SetUp() override {
    Make({{u"I", bftSignedInt32}, {u"V", bftVarchar, 20}, {u"D", bftBlob}, {u"W", bftWideVarchar, 200, acaZLIB}});
  }
  const TVLRFieldDef& Field(int32_t field_no) const { return *Defs().GetDef(field_no); }
  TVLRRecordID WriteBLOBItem(const Bytes& stored) {
    const TVLRStoredItemHeader header{1, static_cast<int64_t>(stored.size()), static_cast<int64_t>(stored.size())};
    return Manager().WriteStoredItem(kSession, header, false, stored.data());
  }
  Bytes ReadBLOBItem(const TVLRRecordID& id) {
    Bytes bytes;
    TVLRStoredItemHeader header;
    Manager().ReadStoredItem(kSession, id, bytes, header, false);
    return bytes;
  }
  TVLRRecordID ItemOf(const TVLRRecordID& row, int32_t field_no) {
    return ReadStoredRecordID(DiskRecordOf(row).data() + Field(field_no).DiskOffset());
  }
  // Changes the bytes of a page in the change set.
  template <class Change>
  void Damage(int32_t page_no, Change&& change) {
    TVLRDiskTablePageHold page(*table_, table_->GetPage(kSession, page_no, dbstBLOB, table_->PageState(), true, true,
                                                         false));
    change(*page.Page());
  }
};

TEST_F(DiskItemsTest, AThreeCharacterVarcharIsAnItemOf24Bytes) {
  auto image = NewImage();
  image->SetText(1, u"abc");
  const TVLRRecordID row = Add(*image);
  const TVLRRecordID item = ItemOf(row, 1);
  EXPECT_EQ(item.PageItemNo, 0);
  table_->Commit();

  Bytes expected(kData, 0);
  PutLE<int32_t>(&expected[0], -1);
  PutLE<int64_t>(&expected[4], 4);
  PutLE<int64_t>(&expected[12], 4);
  std::memcpy(&expected[20], "abc", 4);
  PutLE<uint16_t>(&expected[kData - 6], 0);   // ItemID
  PutLE<uint16_t>(&expected[kData - 4], 24);  // DataSize
  PutLE<uint16_t>(&expected[kData - 2], 1);   // count
  EXPECT_EQ(FileData(item.PageNo), expected);
  EXPECT_EQ(ReadDiskPageHeader(PageBytes(item.PageNo).data()).PageType, PageTypeIDTableDataSmall);
  // Free space: 4,075 - 24 - 4 - 2.
  EXPECT_EQ(Manager().TablePageMapsManager().GetPageValue(kSession, item.PageNo), 4045);
  EXPECT_EQ(Read(row)->Text(1), u"abc");
}

TEST_F(DiskItemsTest, DeletingAnItemMovesTheLaterOnesDownAndItsIdIsTakenAgain) {
  const Bytes a = Pattern(4, 1), b = Pattern(30, 2), c = Pattern(80, 3);
  const TVLRRecordID ida = WriteBLOBItem(a), idb = WriteBLOBItem(b), idc = WriteBLOBItem(c);
  ASSERT_EQ(ida.PageNo, idc.PageNo);
  ASSERT_EQ(idb.PageItemNo, 1);
  Manager().DeleteStoredItem(kSession, Field(2), idb);
  table_->Commit();

  // Items 0 and 2 of DataSize 24 and 100, the entries at 4,065, the count at
  // 4,073.
  Bytes expected(kData, 0);
  const auto put_item = [&](size_t at, const Bytes& stored) {
    PutLE<int32_t>(&expected[at], 1);
    PutLE<int64_t>(&expected[at + 4], static_cast<int64_t>(stored.size()));
    PutLE<int64_t>(&expected[at + 12], static_cast<int64_t>(stored.size()));
    std::memcpy(&expected[at + 20], stored.data(), stored.size());
  };
  put_item(0, a);
  put_item(24, c);
  PutLE<uint16_t>(&expected[4065], 0);
  PutLE<uint16_t>(&expected[4067], 24);
  PutLE<uint16_t>(&expected[4069], 2);
  PutLE<uint16_t>(&expected[4071], 100);
  PutLE<uint16_t>(&expected[4073], 2);
  EXPECT_EQ(FileData(ida.PageNo), expected);
  EXPECT_EQ(Manager().TablePageMapsManager().GetPageValue(kSession, ida.PageNo), kData - 124 - 8 - 2);
  EXPECT_EQ(ReadBLOBItem(idc), c);

  const TVLRRecordID idd = WriteBLOBItem(b);
  EXPECT_EQ(idd, (TVLRRecordID{ida.PageNo, 1}));
  EXPECT_EQ(ReadBLOBItem(idd), b);
  EXPECT_EQ(ReadBLOBItem(ida), a);

  // The last item of a page takes the page with it.
  for (const TVLRRecordID& id : {ida, idc, idd}) Manager().DeleteStoredItem(kSession, Field(2), id);
  EXPECT_EQ(Manager().TablePageMapsManager().GetPageValue(kSession, ida.PageNo), kPageNotInTable);
}

TEST(ItemEntryTest, AnAddedEntryIsWhatReadingWritingAndCheckingTheWholeDirectoryGives) {
  // Directories of ids in order and with gaps (items deleted), pages near
  // full: the entry added in place against the directory read, grown by one
  // entry with NewItemID's id, checked and written again.
  std::mt19937 random(5);
  for (int32_t round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Bytes page = Pattern(kData, static_cast<uint8_t>(round));
    TVLRDataItems items;
    int32_t used = 0;
    const int32_t count = 1 + static_cast<int32_t>(random() % 60);
    for (int32_t i = 0; i < count; ++i) {
      const auto size = static_cast<uint16_t>(20 + random() % 100);
      const auto id = static_cast<uint16_t>(round % 3 == 0 ? i + (i >= 2 ? 1 + random() % 2 : 0) : i);
      items.push_back({id, size});
      used += size;
    }
    if (round % 3 == 0) std::shuffle(items.begin(), items.end(), random);
    WriteItemDirectory(page.data(), kData, items);
    const auto item_size = static_cast<uint16_t>(20 + random() % 200 + (round % 5 == 0 ? kData - used : 0));

    Bytes expected = page;
    TVLRDataItems grown = items;
    grown.push_back({NewItemID(items), item_size});
    const int32_t expected_code = FailureCode([&] {
      CheckItemDirectory(kData, grown);
      WriteItemDirectory(expected.data(), kData, grown);
    });
    // Planned alone, the page stays as it is, whatever the outcome.
    const Bytes unplanned = page;
    TVLRNewItemPlace planned;
    EXPECT_EQ(FailureCode([&] { planned = PlanItemEntry(page.data(), kData, false, item_size, 10535); }),
              expected_code);
    EXPECT_EQ(page, unplanned);
    TVLRNewItemPlace place;
    EXPECT_EQ(FailureCode([&] { place = AddItemEntry(page.data(), kData, false, item_size, 10535); }), expected_code);
    EXPECT_EQ(page, expected);
    if (expected_code != 0) continue;
    EXPECT_EQ(place.Item, grown.back());
    EXPECT_EQ(place.Offset, used);
    EXPECT_EQ(place.FreeSpace, ItemPageFreeSpace(kData, grown));
    EXPECT_EQ(planned.Item, place.Item);
    EXPECT_EQ(planned.Offset, place.Offset);
    EXPECT_EQ(planned.FreeSpace, place.FreeSpace);
  }

  // A new page starts the directory; a damaged count is refused.
  Bytes page(kData, 0);
  const TVLRNewItemPlace first = AddItemEntry(page.data(), kData, true, 44, 10535);
  EXPECT_EQ(first.Item, (TVLRDataItem{0, 44}));
  EXPECT_EQ(first.Offset, 0);
  EXPECT_EQ(ReadItemDirectory(page.data(), kData, 1), (TVLRDataItems{{0, 44}}));
  for (const uint16_t count : {uint16_t{0}, uint16_t{1100}}) {
    PutLE<uint16_t>(&page[kData - 2], count);
    const Bytes before = page;
    EXPECT_EQ(FailureCode([&] { AddItemEntry(page.data(), kData, false, 44, 10535); }), 10535);
    EXPECT_EQ(page, before);
  }
}

TEST(ItemEntryTest, AnItemFoundInPlaceIsTheOneTheWholeDirectoryNames) {
  // Sound and damaged directories (repeated ids, items shorter than their
  // header, items reaching into the directory, impossible counts): the item
  // found in place, or the code refusing the page, is what reading the whole
  // directory, checking it and taking the first entry of the id gives.
  std::mt19937 random(11);
  for (int32_t round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    Bytes page = Pattern(kData, static_cast<uint8_t>(round));
    TVLRDataItems items;
    const int32_t count = 1 + static_cast<int32_t>(random() % 60);
    for (int32_t i = 0; i < count; ++i) {
      const auto size = static_cast<uint16_t>((round % 4 == 0 ? random() % 30 : 20 + random() % 100) +
                                              (round % 9 == 0 ? 200 : 0));
      items.push_back({static_cast<uint16_t>(round % 5 == 0 ? random() % 8 : i), size});
    }
    WriteItemDirectory(page.data(), kData, items);
    if (round % 17 == 0) PutLE<uint16_t>(&page[kData - 2], round % 2 == 0 ? 0 : 1100);
    for (uint16_t id = 0; id < count + 2; ++id) {
      TVLRItemInPage expected;
      const int32_t expected_code = FailureCode([&] {
        const TVLRDataItems read = ReadItemDirectory(page.data(), kData, 10537);
        CheckItemDirectory(kData, read);
        bool in_place = true;
        for (size_t i = 0; i < read.size(); ++i) in_place = in_place && read[i].ItemID == i;
        expected.IdsInPlace = in_place;
        for (size_t i = 0; i < read.size(); ++i) {
          if (read[i].ItemID != id) continue;
          if (read[i].DataSize < kStoredItemHeaderSize) RaiseVLR(20281, u"short");
          expected = {true, ItemOffset(read, i), read[i].DataSize, in_place};
          break;
        }
      });
      TVLRItemInPage found;
      EXPECT_EQ(FailureCode([&] { found = FindItemInDirectory(page.data(), kData, id, 10537); }), expected_code);
      if (expected_code != 0) continue;
      EXPECT_EQ(found.Found, expected.Found) << id;
      EXPECT_EQ(found.Offset, expected.Offset) << id;
      EXPECT_EQ(found.DataSize, expected.DataSize) << id;
      EXPECT_EQ(found.IdsInPlace, expected.IdsInPlace) << id;
    }
  }
}

// A read checks the whole directory and finds its item's offset in the same
// pass: each entry is read once when the ids are in place, and at most twice
// when the item must be looked for.
TEST(ItemEntryTest, FindingAnItemReadsEachDirectoryEntryOnceWhenIdsAreInPlace) {
  constexpr int32_t kCount = 90;
  const struct {
    const char* name;
    bool in_place;
    int32_t bound;
  } cases[] = {{"ids in place", true, kCount}, {"ids out of place", false, 2 * kCount}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes page(kData, 0);
    TVLRDataItems items;
    for (int32_t i = 0; i < kCount; ++i) {
      items.push_back({static_cast<uint16_t>(c.in_place ? i : kCount - 1 - i), static_cast<uint16_t>(30 + i % 7)});
    }
    WriteItemDirectory(page.data(), kData, items);
    for (const uint16_t id : {uint16_t{0}, uint16_t{kCount / 2}, uint16_t{kCount - 1}}) {
      const TVLRItemInPage found = FindItemInDirectory(page.data(), kData, id, 10537);
      ASSERT_TRUE(found.Found) << id;
      EXPECT_LE(found.EntriesRead, c.bound) << id;
    }
  }
}

TEST_F(DiskItemsTest, ItemSizesEitherSideOfTheSmallItemLimit) {
  const struct {
    int64_t total;
    uint16_t page_type;
    int32_t pages;
  } cases[] = {
      {kData - 7, PageTypeIDTableDataSmall, 1},
      {kData - 6, PageTypeIDTableDataLarge, 1},
      {kData, PageTypeIDTableDataLarge, 1},
      {kData + 1, PageTypeIDTableDataLarge, 2},
      {3 * kData + 20, PageTypeIDTableDataLarge, 4},
  };
  // The table's map page is made with its first page, before the cases.
  WriteBLOBItem(Pattern(10, 0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    const Bytes stored = Pattern(static_cast<size_t>(c.total - 20), 5);
    const std::set<int32_t> before = MappedPages();
    const TVLRRecordID id = WriteBLOBItem(stored);
    EXPECT_EQ(ReadDiskPageHeader(PageBytes(id.PageNo).data()).PageType, c.page_type);
    EXPECT_EQ(MappedPages().size() - before.size(), static_cast<size_t>(c.pages));
    EXPECT_EQ(ReadBLOBItem(id), stored);
    if (c.page_type == PageTypeIDTableDataLarge) {
      EXPECT_EQ(id.PageItemNo, 0);
      EXPECT_EQ(Manager().TablePageMapsManager().GetPageValue(kSession, id.PageNo), 0);
    }
    Manager().DeleteStoredItem(kSession, Field(2), id);
    EXPECT_EQ(MappedPages().size(), before.size());
  }
}

TEST_F(DiskItemsTest, DamagedItemPagesAreRefusedWithTheirCodes) {
  const struct {
    const char* name;
    bool large;
    std::function<void(TVLRPage&)> damage;
    TVLRRecordID (*id)(const TVLRRecordID&);
    int32_t read_code;
    int32_t delete_code;
  } cases[] = {
      {"another page type", false,
       [](TVLRPage& page) {
         TVLRDiskPageHeader header = page.PageHeader();
         header.PageType = PageTypeIDTableRows;
         page.SetPageHeader(header);
       },
       [](const TVLRRecordID& id) { return id; }, 10536, 10544},
      {"count 0", false, [](TVLRPage& page) { PutLE<uint16_t>(page.PageData() + kData - 2, 0); },
       [](const TVLRRecordID& id) { return id; }, 10537, 10545},
      {"more entries than the page holds", false,
       [](TVLRPage& page) { PutLE<uint16_t>(page.PageData() + kData - 2, 1100); },
       [](const TVLRRecordID& id) { return id; }, 10537, 10545},
      {"items reaching into the directory", false,
       [](TVLRPage& page) { PutLE<uint16_t>(page.PageData() + kData - 8, 4070); },  // entry 0's DataSize
       [](const TVLRRecordID& id) { return id; }, 20281, 20281},
      {"an id the directory does not list", false, [](TVLRPage&) {},
       [](const TVLRRecordID& id) { return TVLRRecordID{id.PageNo, 7}; }, 10549, 10546},
      {"a chain that ends early", true,
       [](TVLRPage& page) {
         TVLRDiskPageHeader header = page.PageHeader();
         header.NextPageNo = kNoPage;
         page.SetPageHeader(header);
       },
       [](const TVLRRecordID& id) { return id; }, 10538, 0},
      {"a stored size no file holds", true, [](TVLRPage& page) { PutLE<int64_t>(page.PageData() + 12, 1LL << 40); },
       [](const TVLRRecordID& id) { return id; }, 10538, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const TVLRRecordID first = WriteBLOBItem(Pattern(c.large ? 2 * kData : 40, 1));
    if (!c.large) WriteBLOBItem(Pattern(50, 2));
    Damage(first.PageNo, c.damage);
    const TVLRRecordID id = c.id(first);
    EXPECT_EQ(FailureCode([&] { ReadBLOBItem(id); }), c.read_code);
    const std::set<int32_t> before = MappedPages();
    EXPECT_EQ(FailureCode([&] { Manager().DeleteStoredItem(kSession, Field(2), id); }), c.delete_code);
    if (c.delete_code != 0) {
      EXPECT_EQ(MappedPages(), before);
    }
  }
}

// The data bytes of a small item page holding items, in id order from 0,
// packed from the start with the directory at the end.
Bytes ItemPageData(const std::vector<std::pair<int32_t, Bytes>>& items) {
  Bytes data(kData, 0);
  size_t at = 0;
  const size_t directory = kData - 2 - 4 * items.size();
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& [block_count, stored] = items[i];
    PutLE<int32_t>(&data[at], block_count);
    PutLE<int64_t>(&data[at + 4], static_cast<int64_t>(stored.size()));
    PutLE<int64_t>(&data[at + 12], static_cast<int64_t>(stored.size()));
    std::memcpy(&data[at + 20], stored.data(), stored.size());
    at += 20 + stored.size();
    PutLE<uint16_t>(&data[directory + 4 * i], static_cast<uint16_t>(i));
    PutLE<uint16_t>(&data[directory + 4 * i + 2], static_cast<uint16_t>(20 + stored.size()));
  }
  PutLE<uint16_t>(&data[kData - 2], static_cast<uint16_t>(items.size()));
  return data;
}

TEST_F(DiskItemsTest, RowsAddedInTurnReadAnItemPagesDirectoryOnlyWhenTheyMeetThePageAnew) {
  constexpr int32_t kRows = 400;
  std::map<int32_t, std::vector<std::pair<TVLRRecordID, Bytes>>> by_page;
  std::vector<std::pair<TVLRRecordID, std::string>> rows;
  const int64_t reads_before = Manager().ItemDirectoryReads();
  for (int32_t i = 0; i < kRows; ++i) {
    const std::string text(static_cast<size_t>(i * 7 % 21), static_cast<char>('a' + i % 26));
    auto image = NewImage();
    image->SetInt(0, i);
    image->SetText(1, std::u16string(text.begin(), text.end()));
    const TVLRRecordID row = Add(*image);
    rows.emplace_back(row, text);
    Bytes stored(text.begin(), text.end());
    stored.push_back(0);
    by_page[ItemOf(row, 1).PageNo].emplace_back(ItemOf(row, 1), stored);
  }
  const int64_t reads = Manager().ItemDirectoryReads() - reads_before;
  // 400 items of 21 to 41 bytes (and their entries) fill 4 item pages, the
  // rows 3 row pages: a directory is read only when the cache listed a page
  // since the last item (and then once), not once per item.
  ASSERT_EQ(by_page.size(), 4u);
  EXPECT_LE(reads, 8) << reads;
  table_->Commit();
  for (const auto& [page_no, items] : by_page) {
    SCOPED_TRACE(page_no);
    std::vector<std::pair<int32_t, Bytes>> model;
    for (size_t i = 0; i < items.size(); ++i) {
      ASSERT_EQ(items[i].first.PageItemNo, i);
      model.emplace_back(-1, items[i].second);
    }
    EXPECT_EQ(FileData(page_no), ItemPageData(model));
  }
  for (const auto& [row, text] : rows) ASSERT_EQ(Read(row)->Text(1), std::u16string(text.begin(), text.end()));
}

TEST_F(DiskItemsTest, RowsReadInTurnWalkAnItemPagesDirectoryOnlyWhenTheyMeetThePageAnew) {
  constexpr int32_t kRows = 400;
  std::vector<std::pair<TVLRRecordID, std::u16string>> rows;
  std::set<int32_t> item_pages;
  for (int32_t i = 0; i < kRows; ++i) {
    const std::u16string text(static_cast<size_t>(i * 7 % 21), static_cast<char16_t>(u'a' + i % 26));
    auto image = NewImage();
    image->SetInt(0, i);
    image->SetText(1, text);
    const TVLRRecordID row = Add(*image);
    rows.emplace_back(row, text);
    item_pages.insert(ItemOf(row, 1).PageNo);
  }
  table_->Commit();
  const int64_t walks_before = Manager().ItemDirectoryWalks();
  for (const auto& [row, text] : rows) ASSERT_EQ(Read(row)->Text(1), text);
  // 400 items on 4 pages: a directory is walked when a read meets its page,
  // not once per item.
  ASSERT_EQ(item_pages.size(), 4u);
  EXPECT_LE(Manager().ItemDirectoryWalks() - walks_before, 4) << Manager().ItemDirectoryWalks() - walks_before;
  // Read again out of turn, every value is the same.
  for (size_t i = 0; i < rows.size(); i += 7) ASSERT_EQ(Read(rows[i].first)->Text(1), rows[i].second);
}

// A read takes the place the last read on that page left only while nothing
// changed the page's directory: after any change the next read walks it again
// and finds what it now holds.
TEST_F(DiskItemsTest, AReadAfterAChangeOfThePageWalksItsDirectoryAgain) {
  const struct {
    const char* name;
    std::function<void(const std::vector<TVLRRecordID>&)> change;
    int32_t code;  // of the read after the change; 0: it reads the item
  } cases[] = {
      {"an item added", [this](const std::vector<TVLRRecordID>&) { WriteBLOBItem(Pattern(33, 9)); }, 0},
      {"a later item deleted",
       [this](const std::vector<TVLRRecordID>& ids) { Manager().DeleteStoredItem(kSession, Field(2), ids[3]); }, 0},
      // The next item's size grown over the directory, through a request
      // that is not this manager's.
      {"the next entry damaged",
       [this](const std::vector<TVLRRecordID>& ids) {
         Damage(ids[2].PageNo, [](TVLRPage& page) {
           const int32_t count = GetLE<uint16_t>(page.PageData() + kData - 2);
           PutLE<uint16_t>(page.PageData() + kData - 2 - 4 * (count - 2) + 2, 4000);
         });
       },
       20281},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::vector<Bytes> values;
    std::vector<TVLRRecordID> ids;
    for (uint8_t i = 0; i < 5; ++i) {
      values.push_back(Pattern(40 + i, i));
      ids.push_back(WriteBLOBItem(values.back()));
      ASSERT_EQ(ids.back(), (TVLRRecordID{ids[0].PageNo, i}));
    }
    table_->Commit();
    ASSERT_EQ(ReadBLOBItem(ids[1]), values[1]);
    const int64_t walks = Manager().ItemDirectoryWalks();
    c.change(ids);
    Bytes read;
    EXPECT_EQ(FailureCode([&] { read = ReadBLOBItem(ids[2]); }), c.code);
    EXPECT_EQ(Manager().ItemDirectoryWalks(), walks + 1);
    if (c.code == 0) {
      EXPECT_EQ(read, values[2]);
      EXPECT_EQ(ReadBLOBItem(ids[4]), values[4]);
    }
  }
}

TEST_F(DiskItemsTest, AnItemAfterAChangeTheManagerDidNotMakeReadsThePagesDirectoryAgain) {
  const Bytes a = Pattern(30, 1), b = Pattern(40, 2), c = Pattern(50, 3), d = Pattern(60, 4), e = Pattern(10, 5);
  const TVLRRecordID ida = WriteBLOBItem(a);
  WriteBLOBItem(b);
  const TVLRRecordID idc = WriteBLOBItem(c);
  // Inside a savepoint the last item goes and a larger one takes its id: the
  // rollback brings back a directory of as many items as the last write
  // left, but of other sizes.
  table_->Cache()->BeginSavepoint();
  Manager().DeleteStoredItem(kSession, Field(2), idc);
  EXPECT_EQ(WriteBLOBItem(d), idc);
  table_->Cache()->RollbackToSavepoint();
  EXPECT_EQ(WriteBLOBItem(e), (TVLRRecordID{ida.PageNo, 3}));
  table_->Commit();
  EXPECT_EQ(FileData(ida.PageNo), ItemPageData({{1, a}, {1, b}, {1, c}, {1, e}}));
  EXPECT_EQ(ReadBLOBItem(idc), c);
  EXPECT_EQ(ReadBLOBItem({ida.PageNo, 3}), e);

  // A page changed through another request is checked whole again.
  WriteBLOBItem(Pattern(20, 6));
  Damage(ida.PageNo, [](TVLRPage& page) { PutLE<uint16_t>(page.PageData() + kData - 20, 4070); });
  EXPECT_EQ(FailureCode([&] { WriteBLOBItem(Pattern(10, 7)); }), 20281);
}

TEST_F(DiskItemsTest, AStaleIdNeverFreesThePageOfAnotherItem) {
  const TVLRRecordID only = WriteBLOBItem(Pattern(40, 1));
  const TVLRRecordID stale{only.PageNo, 1};
  EXPECT_EQ(FailureCode([&] { Manager().DeleteStoredItem(kSession, Field(2), stale); }), 10546);
  EXPECT_EQ(ReadBLOBItem(only), Pattern(40, 1));
  EXPECT_NE(Manager().TablePageMapsManager().GetPageValue(kSession, only.PageNo), kPageNotInTable);
}

TEST_F(DiskItemsTest, RepairModeRefusesItemPagesOutsideTheFile) {
  const TVLRRecordID id = WriteBLOBItem(Pattern(2 * kData, 1));
  Manager().SetRepair(true);
  EXPECT_EQ(FailureCode([&] { ReadBLOBItem({1 << 20, 0}); }), 10248);
  Damage(id.PageNo, [](TVLRPage& page) {
    TVLRDiskPageHeader header = page.PageHeader();
    header.NextPageNo = 1 << 20;
    page.SetPageHeader(header);
  });
  EXPECT_EQ(FailureCode([&] { ReadBLOBItem(id); }), 10247);
}

TEST_F(DiskItemsTest, VarcharsRoundTripWithAndWithoutCompression) {
  const std::u16string long_text(150, u'\u00e9');
  const struct {
    std::u16string narrow, wide;
  } cases[] = {{u"", u"x"}, {u"a", u""}, {std::u16string(20, u'z'), long_text}, {u"just right", u"\u20ac uro"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.narrow.size() << "/" << c.wide.size());
    auto image = NewImage();
    image->SetText(1, c.narrow);
    image->SetText(3, c.wide);
    const TVLRRecordID row = Add(*image);
    const auto back = Read(row);
    EXPECT_EQ(back->Text(1), c.narrow);
    EXPECT_EQ(back->Text(3), c.wide);
    Bytes stored;
    TVLRStoredItemHeader header;
    Manager().ReadStoredItem(kSession, ItemOf(row, 3), stored, header, true);
    EXPECT_EQ(header.BlockCount, -1);
    EXPECT_EQ(header.UncompressedSize, static_cast<int64_t>(2 * (c.wide.size() + 1)));
    EXPECT_EQ(header.StoredSize, static_cast<int64_t>(stored.size()));
    if (c.wide.size() > 100) {
      EXPECT_LT(header.StoredSize, header.UncompressedSize / 4);
    }
  }
}

TEST_F(DiskItemsTest, AStoredVarcharLargerThanItsFieldIsRefused) {
  auto image = NewImage();
  image->SetText(1, u"short");
  image->SetText(3, u"wide");
  const TVLRRecordID row = Add(*image);
  const struct {
    const char* name;
    int32_t field_no;
    bool compressed;
  } cases[] = {{"raw bytes past the field", 1, false}, {"an uncompressed size past the field", 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A crafted item (402 bytes; the fields hold 21 and 402) in place of the
    // row's value.
    const Bytes value(c.compressed ? 404 : 22, 'q');
    TVLRStoredItemHeader header{-1, static_cast<int64_t>(value.size()), static_cast<int64_t>(value.size())};
    TVLRHeapBuffer compressed;
    int32_t compressed_size = 0;
    if (c.compressed) {
      ASSERT_TRUE(CompressBuffer(acaZLIB, 6, value.data(), static_cast<int32_t>(value.size()), compressed,
                                 compressed_size));
      header.StoredSize = compressed_size;
    }
    const TVLRRecordID item =
        Manager().WriteStoredItem(kSession, header, true, c.compressed ? compressed.get() : value.data());
    {
      TVLRDiskTablePageHold page(*table_, table_->GetPage(kSession, row.PageNo, dbstRow, table_->PageState(), true,
                                                           true, false));
      const TVLRRowLayout layout = ComputeRowLayout(DiskRecordSize(), kData);
      WriteStoredRecordID(page->PageData() + layout.SlotOffset(row.PageItemNo) + Field(c.field_no).DiskOffset(),
                          item);
    }
    Bytes buffer(static_cast<size_t>(Defs().GetMemoryRecordBufferSize()), 0);
    TVLRNavigationInfo info;
    info.SessionID = kSession;
    info.RecordID = row;
    info.RecordBuffer = buffer.data();
    EXPECT_EQ(FailureCode([&] { Manager().GetRecordBuffer(info); }), 10519);
    Manager().SetRepair(true);
    Manager().GetRecordBuffer(info);
    Manager().SetRepair(false);
    EXPECT_TRUE(IsFieldNull(buffer.data(), c.field_no));
  }
}

// ---- items of changing rows ----------------------------------------------------------

TEST_F(DiskItemsTest, UpdatesFreeTheItemsOfReplacedAndClearedValues) {
  auto image = NewImage();
  image->SetText(1, u"first");
  image->SetBLOB(2, Pattern(3 * kData, 9));
  const TVLRRecordID row = Add(*image);
  const size_t with_blob = MappedPages().size();
  const TVLRRecordID blob = image->BLOBRecordID(2);

  // Unchanged BLOB: the same item; the varchar is written again.
  auto same = Read(row);
  ASSERT_FALSE(same->BLOBModified(2));
  same->SetText(1, u"second");
  Update(*same, row);
  EXPECT_EQ(ItemOf(row, 2), blob);
  EXPECT_EQ(BLOBBytes(*Read(row), 2), Pattern(3 * kData, 9));
  EXPECT_EQ(Read(row)->Text(1), u"second");
  EXPECT_EQ(MappedPages().size(), with_blob);

  // A BLOB set to NULL gives its four pages back.
  auto cleared = Read(row);
  cleared->SetNull(2);
  Update(*cleared, row);
  EXPECT_TRUE(Read(row)->IsNull(2));
  EXPECT_EQ(with_blob - MappedPages().size(), 4u);

  // A new value replaces an old one.
  auto again = Read(row);
  again->SetBLOB(2, Pattern(100, 1));
  Update(*again, row);
  again = Read(row);
  again->SetBLOB(2, Pattern(2 * kData, 2));
  Update(*again, row);
  EXPECT_EQ(BLOBBytes(*Read(row), 2), Pattern(2 * kData, 2));
  EXPECT_EQ(ReachablePages({row}).size() + Manager().TablePageMapsManager().Items().size(), MappedPages().size());

  TVLRRecordID gone = row;
  ASSERT_TRUE(Manager().DeleteRecord(gone, kSession));
  EXPECT_EQ(MappedPages().size(), Manager().TablePageMapsManager().Items().size());
}

// An update that leaves a varchar's text as it was keeps its item: the item
// page is not touched. Any other change replaces the item, and no item is
// left behind.
TEST_F(DiskItemsTest, AnUpdateKeepsTheItemsOfVarcharsItLeavesAsTheyWere) {
  const std::u16string wide(120, u'\u00e9');
  const struct {
    const char* name;
    std::function<void(TRecordImage&)> change;
    bool items_untouched;
  } cases[] = {
      {"an integer only", [](TRecordImage& image) { image.SetInt(0, 8); }, true},
      {"the same texts again",
       [&](TRecordImage& image) {
         image.SetText(1, u"first");
         image.SetText(3, wide);
       },
       true},
      {"a narrow text cut short", [](TRecordImage& image) { image.SetText(1, u"firs"); }, false},
      {"a narrow text made longer", [](TRecordImage& image) { image.SetText(1, u"firsts"); }, false},
      {"a compressed text changed at its end",
       [&](TRecordImage& image) { image.SetText(3, wide.substr(1) + u"x"); }, false},
      {"a narrow text cleared", [](TRecordImage& image) { image.SetNull(1); }, false},
      {"an empty text", [](TRecordImage& image) { image.SetText(1, u""); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto image = NewImage();
    image->SetInt(0, 1);
    image->SetText(1, u"first");
    image->SetText(3, wide);
    const TVLRRecordID row = Add(*image);
    const int32_t item_page = ItemOf(row, 1).PageNo;
    ASSERT_EQ(ItemOf(row, 3).PageNo, item_page);
    auto changed = Read(row);
    c.change(*changed);
    std::set<int32_t> touched;
    table_->OnPageOperation = [&](std::string_view operation, int32_t page_no) {
      if (operation != "GetPage") touched.insert(page_no);
    };
    Update(*changed, row);
    table_->OnPageOperation = nullptr;
    EXPECT_EQ(touched.count(item_page) == 0, c.items_untouched);
    const auto back = Read(row);
    for (const int32_t field_no : {0, 1, 3}) {
      EXPECT_EQ(back->IsNull(field_no), changed->IsNull(field_no)) << field_no;
      if (field_no != 0 && !changed->IsNull(field_no)) {
        EXPECT_EQ(back->Text(field_no), changed->Text(field_no)) << field_no;
      }
    }
    // One item a value on the page, nothing else.
    const Bytes page = PageBytes(item_page);
    const size_t values = (changed->IsNull(1) ? 0 : 1) + (changed->IsNull(3) ? 0 : 1);
    EXPECT_EQ(ReadItemDirectory(page.data() + (page.size() - kData), kData, 1).size(), values);
  }
}

// A read that names the fields it needs never reaches the items of the
// other varchar values: here one of them is gone, and only a read that
// needs it fails.
TEST_F(DiskItemsTest, ARowReadForSomeFieldsLeavesTheItemsOfTheOtherVarcharsUnread) {
  auto image = NewImage();
  image->SetInt(0, 4);
  image->SetText(1, u"kept");
  image->SetText(3, std::u16string(150, u'w'));
  const TVLRRecordID row = Add(*image);
  Manager().DeleteStoredItem(kSession, Field(3), ItemOf(row, 3));
  const struct {
    const char* name;
    std::vector<bool> fields;  // empty: no restriction
    bool reads;
  } cases[] = {
      {"the wide text left out", {true, true, true, false}, true},
      {"every field", {true, true, true, true}, false},
      {"no restriction", {}, false},
      {"the narrow text left out", {true, false, true, true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordImage read(Defs());
    TVLRNavigationInfo info;
    info.SessionID = kSession;
    info.RecordID = row;
    info.RecordBuffer = read.Data();
    info.StoredValuesRead = c.fields.empty() ? nullptr : &c.fields;
    EXPECT_EQ(FailureCode([&] { Manager().GetRecordBuffer(info); }), c.reads ? 0 : 10519);
    if (!c.reads) continue;
    EXPECT_EQ(read.Int(0), 4);
    EXPECT_EQ(read.Text(1), u"kept");
    // Left out: neither NULL nor a value, only zero bytes no reader takes.
    EXPECT_FALSE(read.IsNull(3));
    const uint8_t* field = read.Field(3);
    EXPECT_TRUE(std::all_of(field, field + Field(3).MemoryDataSize(), [](uint8_t b) { return b == 0; }));
  }
}

// An update of a row read without a varchar value keeps that value's item
// as it is, unread and untouched, unless the image clears the field; the
// values the image holds are written as always.
TEST_F(DiskItemsTest, AnUpdateOfARowReadForSomeFieldsKeepsTheOthersStoredValues) {
  const std::u16string wide(150, u'w');
  const struct {
    const char* name;
    bool clear_left_out;
    const char16_t* narrow;  // the narrow text's new value
  } cases[] = {
      {"the narrow text changed", false, u"changed"},
      {"the narrow text as it was", false, u"kept"},
      {"the left-out text cleared", true, u"kept"},
  };
  const std::vector<bool> fields = {true, true, true, false};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto image = NewImage();
    image->SetInt(0, 4);
    image->SetText(1, u"kept");
    image->SetText(3, wide);
    const TVLRRecordID row = Add(*image);
    const TVLRRecordID wide_item = ItemOf(row, 3);
    TRecordImage read(Defs());
    TVLRNavigationInfo info;
    info.SessionID = kSession;
    info.RecordID = row;
    info.RecordBuffer = read.Data();
    info.StoredValuesRead = &fields;
    Manager().GetRecordBuffer(info);
    read.SetInt(0, 5);
    read.SetText(1, c.narrow);
    if (c.clear_left_out) read.SetNull(3);
    std::set<int32_t> touched;
    table_->OnPageOperation = [&](std::string_view, int32_t page_no) { touched.insert(page_no); };
    EXPECT_TRUE(Manager().UpdateRecordReadIn(read.Data(), row, kSession, fields));
    table_->OnPageOperation = nullptr;
    Manager().ApplyStoredValues(read.Data());
    const auto back = Read(row);
    EXPECT_EQ(back->Int(0), 5);
    EXPECT_EQ(back->Text(1), c.narrow);
    if (c.clear_left_out) {
      EXPECT_TRUE(back->IsNull(3));
      continue;
    }
    EXPECT_EQ(back->Text(3), wide);
    EXPECT_EQ(ItemOf(row, 3), wide_item);
    // The wide value's own item was neither read nor written.
    if (wide_item.PageNo != ItemOf(row, 1).PageNo) {
      EXPECT_EQ(touched.count(wide_item.PageNo), 0u);
    }
  }
}

TEST_F(DiskItemsTest, TheCallersImageChangesOnlyWhenItsStoredValuesAreApplied) {
  auto image = NewImage();
  image->SetInt(0, 3);
  image->SetBLOB(2, Pattern(500, 4));
  const Bytes before = image->Bytes();
  const uint32_t handle = GetBLOBSlotHandle(image->Field(2));

  // The BLOB's item is written, then the row's page cannot be had.
  int32_t adds = 0;
  table_->OnPageOperation = [&](std::string_view operation, int32_t) {
    if (operation == "AddPage" && ++adds == 2) RaiseVLR(1, u"no page");
  };
  TVLRRecordID id;
  EXPECT_EQ(FailureCode([&] { Manager().AddRecord(image->Data(), id, kSession); }), 1);
  EXPECT_EQ(image->Bytes(), before);
  // Nothing of the failed add is handed out.
  Manager().ApplyStoredValues(image->Data());
  EXPECT_EQ(image->Bytes(), before);
  table_->OnPageOperation = nullptr;
  table_->Rollback();

  // The retry stores the value once more; until it is applied, the image
  // keeps its block.
  ASSERT_TRUE(Manager().AddRecord(image->Data(), id, kSession));
  EXPECT_EQ(image->Bytes(), before);
  EXPECT_NE(BLOBBlockOfHandle(handle), nullptr);
  Manager().ApplyStoredValues(image->Data());
  EXPECT_FALSE(image->BLOBModified(2));
  EXPECT_EQ(image->BLOBRecordID(2), ItemOf(id, 2));
  EXPECT_EQ(BLOBBlockOfHandle(handle), nullptr);
  EXPECT_EQ(BLOBBytes(*image, 2), Pattern(500, 4));
}

}  // namespace
}  // namespace vlr::tables_test
