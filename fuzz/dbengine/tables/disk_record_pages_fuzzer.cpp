// Reads arbitrary bytes as a disk table's row pages and item pages, listed in
// its page maps, and reads every row and item through the record manager:
// the rows in storage order both ways (which must move strictly), each row's
// BLOB item, record numbers and existence, then updates and deletes of the
// rows reached, reads and deletes of the items on every item page, and a new
// row with a varchar and a BLOB value written among the damaged pages.
// The input is (little-endian), over 512-byte pages (491 data bytes):
//   0        1     bit 0: rows with a 600-byte padding field (large rows
//                  of two pages); else rows of 23 bytes, 21 a page
//   1        1     the number of pages k = byte mod 13
//   2        ..    k pages of 498 bytes each:
//                    0  1  the page's place among 60 pages of the table
//                    1  1  its page-map type (mod 4)
//                    2  2  its page-map value
//                    4  2  the place of its next page; >= 60 is -1
//                    6  1  its page type
//                    7  491  its data; missing bytes are 0
// Fields: 0 Int32, 1 varchar(40), 2 BLOB, 3 wide varchar(30) compressed,
// [4 bytes(600)]. Only the engine's errors may leave the manager.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/storage/vlr_page_array.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_disk_record_manager.h"
#include "dbengine/tables/vlr_field_data.h"
#include "fuzz/dbengine/engine_fuzz.h"
#include "fuzz/dbengine/storage/scratch_file.h"
#include "fuzz/fuzz_target.h"
#include "tests/dbengine/tables/support/vlr_test_disk_table.h"

namespace disk_record_pages_fuzzer {

using TBytes = std::vector<uint8_t>;
using namespace vlr;
using test_support::TTestDiskDatabase;
using test_support::TTestDiskTableData;

constexpr uint16_t kPageSize = 512;
constexpr int32_t kDataSize = kPageSize - kPageHeaderSize;
constexpr int32_t kSession = 1;
constexpr int32_t kTableID = 4;
constexpr int32_t kPlaces = 60;
constexpr size_t kPageRecord = 7 + kDataSize;
constexpr int32_t kMaxSteps = 300;

bool Less(const TVLRRecordID& a, const TVLRRecordID& b) {
  return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.PageItemNo < b.PageItemNo;
}

// A database in a scratch file holding one table of 60 pages and its
// one map page, with the record manager; gone with the object.
class TScratchTable {
 public:
  explicit TScratchTable(bool large_rows) {
    Database = TTestDiskDatabase::Create(FFile.Path(), kPageSize);
    TVLRPageArray pages(0, 1, 100);
    Database->DiskPageManager().InternalAddPages(pages, kPlaces + 1, true);
    for (int32_t i = 0; i < kPlaces; ++i) Places.push_back(pages.GetItem(i + 1));
    Table = std::make_unique<TTestDiskTableData>(*Database, kTableID);
    TVLRFieldDefs defs;
    AddField(defs, u"I", bftSignedInt32, 0, acaNone);
    AddField(defs, u"V", bftVarchar, 40, acaNone);
    AddField(defs, u"D", bftBlob, 0, acaNone);
    AddField(defs, u"W", bftWideVarchar, 30, acaZLIB);
    if (large_rows) AddField(defs, u"P", bftBytes, 600, acaNone);
    Table->CreateFieldManager(defs);
    const TVLRFieldDefs& laid = Table->FieldManager()->FieldDefs();
    const TVLRFieldDef& last = *laid.GetDef(laid.Count() - 1);
    RecordSize = laid.GetMemoryRecordBufferSize();
    Manager = std::make_unique<TVLRDiskRecordManager>(RecordSize, last.DiskOffset() + last.DiskDataSize(),
                                                      Table.get());
    // One map page covering every page of the file, none in use yet.
    const int32_t map_page = pages.GetItem(0);
    {
      TVLRDiskTablePageHold page(*Table, Table->GetPage(kSession, map_page, dbstTablePFS, Table->PageState(), false,
                                                         true, false));
      TVLRDiskPageHeader header = page->PageHeader();
      header.ObjectID = kTableID;
      header.PageType = PageTypeIDTablePFS;
      page->SetPageHeader(header);
      std::memset(page->PageData(), 0, kDataSize);
      std::memset(page->PageData(), 0xFF, 2 * static_cast<size_t>(Maps().PFSItemsPerPage()));
    }
    TBytes stored(16);
    PutLE<int32_t>(&stored[0], Places.back() + 1);
    PutLE<int32_t>(&stored[4], 1);
    PutLE<int32_t>(&stored[8], map_page);
    TMemoryStream stream;
    stream.WriteBuffer(stored.data(), static_cast<int32_t>(stored.size()));
    stream.SetPosition(0);
    Manager->LoadTablePFSMapFromStream(stream);
  }
  ~TScratchTable() {
    Manager.reset();
    Table.reset();
    Database.reset();
  }
  TScratchTable(const TScratchTable&) = delete;
  TScratchTable& operator=(const TScratchTable&) = delete;

  // First, so that the file outlives the database on it.
  TScratchFile FFile;

  TVLRTablePageMapsManager& Maps() const { return Manager->TablePageMapsManager(); }
  const TVLRFieldDefs& Defs() const { return Table->FieldManager()->FieldDefs(); }

  // Page place gets the table's header with page_type and next, and data.
  void WritePage(int32_t place, uint16_t page_type, int32_t next_page_no, const uint8_t* data) {
    TVLRDiskTablePageHold page(*Table, Table->GetPage(kSession, Places[place], dbstData, Table->PageState(), false,
                                                       true, false));
    TVLRDiskPageHeader header = page->PageHeader();
    header.ObjectID = kTableID;
    header.PageType = page_type;
    header.NextPageNo = next_page_no;
    page->SetPageHeader(header);
    std::memcpy(page->PageData(), data, kDataSize);
  }
  // Place's raw page header and data.
  TBytes ReadPage(int32_t place) {
    TVLRDiskTablePageHold page(*Table, Table->GetPage(kSession, Places[place], dbstData, Table->PageState(), true,
                                                       false, false));
    return TBytes(page->PageBuffer(), page->PageBuffer() + kPageSize);
  }

  std::unique_ptr<TTestDiskDatabase> Database;
  std::unique_ptr<TTestDiskTableData> Table;
  std::unique_ptr<TVLRDiskRecordManager> Manager;
  std::vector<int32_t> Places;
  int32_t RecordSize = 0;

 private:
  static void AddField(TVLRFieldDefs& defs, const char16_t* name, TVLRBaseFieldType type, int32_t size,
                       TVLRCompressionAlgorithm compression) {
    TVLRFieldDef& def = *defs.AddCreated();
    def.SetName(name);
    def.SetFieldDefDataType(type, size);
    def.SetBLOBCompressionAlgorithm(compression);
    def.SetBLOBCompressionMode(compression == acaNone ? 0 : 6);
  }
};

// Walks the rows one way; every row read whole has its BLOB read too.
std::vector<TVLRRecordID> Walk(TScratchTable& scratch, bool forward) {
  std::vector<TVLRRecordID> reached;
  TBytes buffer(static_cast<size_t>(scratch.RecordSize), 0);
  TVLRNavigationInfo info;
  info.SessionID = kSession;
  info.RecordBuffer = buffer.data();
  info.FirstPosition = forward;
  info.LastPosition = !forward;
  for (int32_t step = 0; step < kMaxSteps; ++step) {
    info.GetRecordMode = forward ? grmNext : grmPrior;
    const bool read = TryEngine([&] { scratch.Manager->GetRecordBuffer(info); });
    if (read && info.GetRecordResult != grrOK) break;
    if (!reached.empty()) {
      VLR_FUZZ_CHECK(forward ? Less(reached.back(), info.RecordID) : Less(info.RecordID, reached.back()));
    }
    reached.push_back(info.RecordID);
    if (!read || IsFieldNull(buffer.data(), 2)) continue;
    const uint8_t* slot = buffer.data() + scratch.Defs().GetDef(2)->MemoryOffset();
    VLR_FUZZ_CHECK(GetBLOBSlotMarker(slot) == kBLOBSlotNotModified);
    TryEngine([&] {
      TBytes bytes;
      TVLRStoredItemHeader header;
      scratch.Manager->ReadStoredItem(kSession, GetBLOBSlotRecordID(slot), bytes, header, false);
    });
  }
  return reached;
}

void ChangeRows(TScratchTable& scratch, const std::vector<TVLRRecordID>& rows) {
  TVLRDiskRecordManager& manager = *scratch.Manager;
  const int64_t count = std::min<int64_t>(manager.GetRecordCount(), 100);
  for (int64_t rec_no = 0; rec_no <= count; ++rec_no) {
    TryEngine([&] {
      const TVLRRecordID id = manager.GetRecordIDByRecNo(rec_no, kSession);
      if (id.PageNo >= 0) manager.GetRecNoByRecordID(id, kSession);
    });
  }
  TBytes buffer(static_cast<size_t>(scratch.RecordSize), 0);
  for (TVLRRecordID id : rows) {
    TryEngine([&] { manager.IsRecordExists(id, kSession); });
    TryEngine([&] {
      TVLRNavigationInfo info;
      info.SessionID = kSession;
      info.RecordID = id;
      info.RecordBuffer = buffer.data();
      manager.GetRecordBuffer(info);
      manager.UpdateRecord(buffer.data(), id, kSession);
    });
    TryEngine([&] { manager.DeleteRecord(id, kSession); });
  }
}

void ChangeItems(TScratchTable& scratch, const std::vector<int32_t>& item_places) {
  for (const int32_t place : item_places) {
    for (uint16_t item = 0; item < 3; ++item) {
      const TVLRRecordID id{scratch.Places[place], item};
      for (const int32_t field_no : {2, 3}) {
        TryEngine([&] {
          TBytes bytes;
          TVLRStoredItemHeader header;
          scratch.Manager->ReadStoredItem(kSession, id, bytes, header, field_no == 3);
        });
        TryEngine([&] { scratch.Manager->DeleteStoredItem(kSession, *scratch.Defs().GetDef(field_no), id); });
      }
    }
  }
}

// A new row with stored values among the damaged pages.
void AddRow(TScratchTable& scratch) {
  TBytes image(static_cast<size_t>(scratch.RecordSize), 0);
  const TVLRFieldDefs& defs = scratch.Defs();
  for (int32_t i = 0; i < defs.Count(); ++i) SetFieldNull(image.data(), i, i >= 3);
  std::memcpy(image.data() + defs.GetDef(1)->MemoryOffset(), "fuzz", 5);
  auto* block = static_cast<uint8_t*>(MemoryManager()->AllocMem(12 + 30));
  PutLE<int64_t>(block + 4, 30);
  uint8_t* slot = image.data() + defs.GetDef(2)->MemoryOffset();
  const uint32_t handle = RegisterBLOBBlock(block);
  SetBLOBSlotHandle(slot, handle);
  SetBLOBSlotMarker(slot, kBLOBSlotModified);
  TVLRRecordID id;
  if (TryEngine([&] { scratch.Manager->AddRecord(image.data(), id, kSession); })) {
    scratch.Manager->ApplyStoredValues(image.data());
    VLR_FUZZ_CHECK(BLOBBlockOfHandle(handle) == nullptr);
    return;
  }
  // Not stored: the caller's block is still its own.
  VLR_FUZZ_CHECK(BLOBBlockOfHandle(handle) == block);
  void* own = block;
  MemoryManager()->FreeAndNilMem(own);
  ReleaseBLOBBlockHandle(handle);
}

void FuzzOne(const uint8_t* data, size_t size) {
  static TMemoryManagerUsage memory;
  if (size < 2) return;
  TScratchTable scratch((data[0] & 1) != 0);
  const int32_t pages = data[1] % 13;
  std::vector<int32_t> item_places;
  for (int32_t i = 0; i < pages; ++i) {
    const size_t at = 2 + static_cast<size_t>(i) * kPageRecord;
    uint8_t record[kPageRecord] = {};
    if (at < size) std::memcpy(record, data + at, std::min(kPageRecord, size - at));
    const int32_t place = record[0] % kPlaces;
    const auto page_type = static_cast<TVLRTablePageType>(record[1] % 4);
    const int32_t next = GetLE<uint16_t>(record + 4);
    scratch.WritePage(place, record[6], next < kPlaces ? scratch.Places[next] : kNoPage, record + 7);
    TryEngine([&] {
      scratch.Maps().SetPageType(kSession, scratch.Places[place], page_type);
      scratch.Maps().SetPageValue(kSession, scratch.Places[place], page_type != tptRowStart,
                                  GetLE<uint16_t>(record + 2));
    });
    if (page_type == tptVarchar || page_type == tptBLOB) item_places.push_back(place);
  }
  scratch.Table->Commit();

  std::vector<TVLRRecordID> rows = Walk(scratch, true);
  Walk(scratch, false);
  ChangeRows(scratch, rows);
  ChangeItems(scratch, item_places);
  AddRow(scratch);
  scratch.Table->Rollback();
}

// ---- seeds: pages the manager itself wrote -------------------------------------------

TBytes MakeInput(bool large_rows, int32_t rows, int32_t blob_size) {
  static TMemoryManagerUsage memory;
  TScratchTable scratch(large_rows);
  // The manager takes its pages from the free ones, which are the table's
  // 60 places: freed first, then used in order.
  TVLRPageArray places(0, 1, 100);
  for (const int32_t page_no : scratch.Places) places.Insert(page_no, false);
  scratch.Database->DiskPageManager().InternalRemovePages(places, 0);
  const TVLRFieldDefs& defs = scratch.Defs();
  for (int32_t r = 0; r < rows; ++r) {
    TBytes image(static_cast<size_t>(scratch.RecordSize), 0);
    for (int32_t i = 0; i < defs.Count(); ++i) SetFieldNull(image.data(), i, r % 2 == 1 && i == 3);
    PutLE<int32_t>(image.data() + defs.GetDef(0)->MemoryOffset(), r);
    std::memcpy(image.data() + defs.GetDef(1)->MemoryOffset(), "row", 4);
    PutLE<uint16_t>(image.data() + defs.GetDef(3)->MemoryOffset(), u'w');
    auto* block = static_cast<uint8_t*>(MemoryManager()->AllocMem(12 + blob_size));
    PutLE<int32_t>(block, 1);
    PutLE<int64_t>(block + 4, blob_size);
    for (int32_t b = 0; b < blob_size; ++b) block[12 + b] = static_cast<uint8_t>(r + b);
    uint8_t* slot = image.data() + defs.GetDef(2)->MemoryOffset();
    SetBLOBSlotHandle(slot, RegisterBLOBBlock(block));
    SetBLOBSlotMarker(slot, kBLOBSlotModified);
    TVLRRecordID id;
    scratch.Manager->AddRecord(image.data(), id, kSession);
    scratch.Manager->ApplyStoredValues(image.data());
  }
  TBytes input = {static_cast<uint8_t>(large_rows ? 1 : 0), 0};
  for (int32_t place = 0; place < kPlaces && input[1] < 12; ++place) {
    TVLRTablePageType page_type = tptRowStart;
    uint16_t value = 0;
    scratch.Maps().GetPageTypeAndRecordCount(kSession, scratch.Places[place], page_type, value);
    if (value == kPageNotInTable) continue;
    const TBytes page = scratch.ReadPage(place);
    const TVLRDiskPageHeader header = ReadDiskPageHeader(page.data());
    const auto next = std::find(scratch.Places.begin(), scratch.Places.end(), header.NextPageNo);
    TBytes record(7);
    record[0] = static_cast<uint8_t>(place);
    record[1] = page_type;
    PutLE<uint16_t>(&record[2], value);
    PutLE<uint16_t>(&record[4], static_cast<uint16_t>(next - scratch.Places.begin()));
    record[6] = static_cast<uint8_t>(header.PageType);
    record.insert(record.end(), page.begin() + kPageHeaderSize, page.end());
    input.insert(input.end(), record.begin(), record.end());
    ++input[1];
  }
  scratch.Table->Rollback();
  return input;
}

std::vector<TFuzzSeed> Seeds() {
  return {
      {"empty", {0, 0}},
      {"small-rows-small-items", MakeInput(false, 5, 40)},
      {"small-rows-item-chains", MakeInput(false, 2, 1000)},
      {"large-rows", MakeInput(true, 3, 100)},
  };
}

}  // namespace disk_record_pages_fuzzer

VLR_FUZZ_TARGET(disk_record_pages, disk_record_pages_fuzzer::FuzzOne, disk_record_pages_fuzzer::Seeds)
