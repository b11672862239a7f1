// Reads arbitrary bytes as a table's page maps, the stored map list and the
// map pages it names, then works with what loaded: the row walks both ways
// (which must move strictly), record numbers (which must name a row-start
// page holding that many rows), the item directory of each map page read as
// an item page, finding room and adding and removing pages, a save and a
// reload (which must give back the same list), and emptying.
// The input is (little-endian), over 128-byte pages (107 data bytes, 47
// slots a map page):
//   0        4    the stored FPageCount
//   4        1    the number of map pages k = byte mod 5
//   5        4k   each map page's PageRecordCount
//   5+4k     ..   the map pages' data areas, 107 bytes each; missing bytes
//                 are 0xFF
// Only the engine's errors may leave the maps.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/storage/vlr_page_array.h"
#include "dbengine/tables/vlr_table_page_maps_manager.h"
#include "fuzz/dbengine/engine_fuzz.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/tables/support/vlr_test_disk_table.h"

namespace table_page_maps_fuzzer {

using TBytes = std::vector<uint8_t>;
using namespace vlr;
using test_support::TTestDiskDatabase;
using test_support::TTestDiskTableData;

constexpr uint16_t kPageSize = 128;
constexpr int32_t kDataSize = kPageSize - kPageHeaderSize;
constexpr int32_t kSlots = kDataSize * 8 / 18;
constexpr int32_t kSession = 1;
constexpr int32_t kTableID = 3;
// Pages of the file after the map pages, so that slots name real pages.
constexpr int32_t kDataPages = 60;

// A database in a folder of its own with k map pages of one table; gone
// with the object.
class TScratchTable {
 public:
  explicit TScratchTable(int32_t map_pages) {
    char folder[] = "/tmp/vlr_fuzz_page_maps_XXXXXX";
    VLR_FUZZ_CHECK(::mkdtemp(folder) != nullptr);
    FFolder = folder;
    Database = TTestDiskDatabase::Create(Utf8ToWide(FFolder + "/maps.vdb"), kPageSize);
    TVLRPageArray pages(0, 1, 100);
    Database->DiskPageManager().InternalAddPages(pages, map_pages + kDataPages, true);
    for (int32_t i = 0; i < map_pages; ++i) MapPages.push_back(pages.GetItem(i));
    Table = std::make_unique<TTestDiskTableData>(*Database, kTableID);
  }
  ~TScratchTable() {
    Table.reset();
    Database.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TScratchTable(const TScratchTable&) = delete;
  TScratchTable& operator=(const TScratchTable&) = delete;

  // Map page i gets the table's header and the data bytes.
  void WriteMapPage(int32_t i, const uint8_t* data) {
    TVLRDiskTablePageHold page(*Table, Table->GetPage(kSession, MapPages[i], dbstTablePFS, Table->PageState(),
                                                       false, true, false));
    TVLRDiskPageHeader header = page->PageHeader();
    header.ObjectID = kTableID;
    header.PageType = PageTypeIDTablePFS;
    page->SetPageHeader(header);
    std::memcpy(page->PageData(), data, kDataSize);
  }
  TBytes ReadMapPage(int32_t i) {
    TVLRDiskTablePageHold page(*Table, Table->GetPage(kSession, MapPages[i], dbstTablePFS, Table->PageState(), true,
                                                       false, false));
    return TBytes(page->PageData(), page->PageData() + kDataSize);
  }
  // The stored map list over the map pages.
  TBytes Stored(int32_t page_count, const std::vector<int32_t>& record_counts) const {
    TBytes stored(8 + 8 * MapPages.size());
    PutLE<int32_t>(&stored[0], page_count);
    PutLE<int32_t>(&stored[4], static_cast<int32_t>(MapPages.size()));
    for (size_t i = 0; i < MapPages.size(); ++i) {
      PutLE<int32_t>(&stored[8 + 8 * i], MapPages[i]);
      PutLE<int32_t>(&stored[12 + 8 * i], record_counts[i]);
    }
    return stored;
  }

  std::unique_ptr<TTestDiskDatabase> Database;
  std::unique_ptr<TTestDiskTableData> Table;
  std::vector<int32_t> MapPages;

 private:
  std::string FFolder;
};

void LoadMaps(TVLRTablePageMapsManager& maps, const TBytes& stored) {
  TMemoryStream stream;
  stream.WriteBuffer(stored.data(), static_cast<int32_t>(stored.size()));
  stream.SetPosition(0);
  maps.LoadFileFromStream(stream);
}

void WalkRows(TVLRTablePageMapsManager& maps, std::vector<int32_t>& forward) {
  TryEngine([&] {
    for (int32_t p = maps.GetFirstRowBeginPageNo(kSession); p >= 0; p = maps.GetNextRowBeginPageNo(kSession, p)) {
      VLR_FUZZ_CHECK(forward.empty() || p > forward.back());
      forward.push_back(p);
    }
  });
  TryEngine([&] {
    int32_t prior = -1;
    for (int32_t p = maps.GetLastRowBeginPageNo(kSession); p >= 0; p = maps.GetPriorRowBeginPageNo(kSession, p)) {
      VLR_FUZZ_CHECK(prior < 0 || p < prior);
      prior = p;
    }
  });
}

void CheckRecordNumbers(TVLRTablePageMapsManager& maps, const std::vector<int32_t>& row_pages) {
  const int64_t count = std::min<int64_t>(maps.GetRecordCount(), 200);
  for (int64_t rec_no = 0; rec_no < count; ++rec_no) {
    TryEngine([&] {
      const TVLRRecordID record_id = maps.GetRecordIDByRecNo(kSession, rec_no);
      if (record_id.PageNo < 0) return;
      TVLRTablePageType page_type = tptRowStart;
      uint16_t value = 0;
      maps.GetPageTypeAndRecordCount(kSession, record_id.PageNo, page_type, value);
      VLR_FUZZ_CHECK(page_type == tptRowStart && value != kPageNotInTable && record_id.PageItemNo < value);
    });
  }
  for (const int32_t page_no : row_pages) TryEngine([&] { maps.GetRecNoByRecordID(kSession, {page_no, 0}); });
}

void Change(TVLRTablePageMapsManager& maps, TTestDiskTableData& table) {
  for (const TVLRTablePageType page_type : {tptRowStart, tptRowContinue, tptVarchar, tptBLOB}) {
    TryEngine([&] {
      uint16_t value = 0;
      TVLRDiskTablePageHold page(table, maps.GetPageForAddingNewData(kSession, page_type, 10, value));
      maps.SetPageValue(kSession, page->PageNo(), page_type != tptRowStart, 1);
      maps.RemovePage(kSession, page->PageNo(), page_type);
    });
  }
  // The map written and read back is the same.
  TMemoryStream stream;
  maps.SaveFileToStream(stream);
  TVLRTablePageMapsManager again(&table, 3);
  stream.SetPosition(0);
  again.LoadFileFromStream(stream);
  VLR_FUZZ_CHECK(again.Items() == maps.Items() && again.PageCount() == maps.PageCount());
  TryEngine([&] { maps.Empty(kSession); });
}

void FuzzOne(const uint8_t* data, size_t size) {
  static TMemoryManagerUsage memory;
  if (size < 5) return;
  const int32_t map_pages = data[4] % 5;
  const size_t pages_at = 5 + 4 * static_cast<size_t>(map_pages);
  if (size < pages_at) return;
  TScratchTable scratch(map_pages);
  std::vector<int32_t> record_counts;
  for (int32_t i = 0; i < map_pages; ++i) {
    record_counts.push_back(GetLE<int32_t>(data + 5 + 4 * i));
    uint8_t page_data[kDataSize];
    std::memset(page_data, 0xFF, sizeof page_data);
    const size_t from = pages_at + static_cast<size_t>(i) * kDataSize;
    if (from < size) std::memcpy(page_data, data + from, std::min<size_t>(kDataSize, size - from));
    scratch.WriteMapPage(i, page_data);
    TryEngine([&] { ReadItemDirectory(page_data, kDataSize, 1); });
  }
  scratch.Table->Commit();

  TVLRTablePageMapsManager maps(scratch.Table.get(), 3);
  if (!TryEngine([&] { LoadMaps(maps, scratch.Stored(GetLE<int32_t>(data), record_counts)); })) return;
  std::vector<int32_t> row_pages;
  WalkRows(maps, row_pages);
  CheckRecordNumbers(maps, row_pages);
  Change(maps, *scratch.Table);
  scratch.Table->Rollback();
}

struct TSeedSlot {
  int32_t PageNo;
  TVLRTablePageType PageType;
  uint16_t Value;
};

// Maps the manager writes: slots set on prepared map pages, in the input's
// layout.
TBytes MakeInput(int32_t page_count, const std::vector<TSeedSlot>& slots) {
  static TMemoryManagerUsage memory;
  const int32_t map_pages = (page_count + kSlots - 1) / kSlots;
  TScratchTable scratch(map_pages);
  uint8_t empty[kDataSize] = {};
  std::memset(empty, 0xFF, 2 * kSlots);
  for (int32_t i = 0; i < map_pages; ++i) scratch.WriteMapPage(i, empty);
  TVLRTablePageMapsManager maps(scratch.Table.get(), 3);
  LoadMaps(maps, scratch.Stored(page_count, std::vector<int32_t>(static_cast<size_t>(map_pages), 0)));
  for (const TSeedSlot& slot : slots) {
    maps.SetPageType(kSession, slot.PageNo, slot.PageType);
    maps.SetPageValue(kSession, slot.PageNo, slot.PageType != tptRowStart, slot.Value);
  }
  TBytes input(5);
  PutLE<int32_t>(input.data(), maps.PageCount());
  input[4] = static_cast<uint8_t>(map_pages);
  for (const TVLRTablePFSPageMapItem& item : maps.Items()) {
    input.resize(input.size() + 4);
    PutLE<int32_t>(&input[input.size() - 4], item.PageRecordCount);
  }
  for (int32_t i = 0; i < map_pages; ++i) {
    const TBytes page = scratch.ReadMapPage(i);
    input.insert(input.end(), page.begin(), page.end());
  }
  return input;
}

std::vector<TFuzzSeed> Seeds() {
  return {
      {"empty", MakeInput(0, {})},
      {"rows-and-items", MakeInput(40, {{10, tptRowStart, 3},
                                        {11, tptVarchar, 50},
                                        {12, tptRowStart, 0},
                                        {13, tptRowContinue, 0},
                                        {20, tptRowStart, 4},
                                        {39, tptBLOB, 0}})},
      {"three-ranges", MakeInput(120, {{5, tptRowStart, 2},
                                       {50, tptVarchar, 9},
                                       {60, tptRowStart, 1},
                                       {100, tptRowStart, 7},
                                       {119, tptRowContinue, 0}})},
  };
}

}  // namespace table_page_maps_fuzzer

VLR_FUZZ_TARGET(table_page_maps, table_page_maps_fuzzer::FuzzOne, table_page_maps_fuzzer::Seeds)
