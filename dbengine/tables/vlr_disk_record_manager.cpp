/*
 * Stores, changes, deletes, finds and reads the rows of one disk table as fixed-size row images.
 * Small rows share a page, which starts with a bitmap of free slots; a large row has a chain of
 * pages to itself. A write turns the caller's record into the disk image in a shared buffer,
 * reports the page change and then copies the image to the page, while a read goes the other way.
 * The page maps count the rows of each page and lead from one row page to the next. During a scan
 * one small-row page stays held between calls and is used again while its generation still
 * matches. The record buffers belong to the object, so each operation overwrites what the one
 * before left in them.
 */
#include "dbengine/tables/vlr_disk_record_manager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/tables/vlr_base_field_manager.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_table_data.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

// The table data must exist and already have a page manager, because the page size decides the
// whole row layout: whether rows are large, how many fit on a page and where the slots lie. Both
// pointers are checked before anything is derived from them.
TVLRDiskRecordManager::TVLRDiskRecordManager(int32_t record_buffer_size, int32_t disk_record_buffer_size,
                                             IVLRDiskTable* table_data)
    : LTableData(table_data), FDiskRecordBufferSize(disk_record_buffer_size) {
  FRepair = false;
  FRecordBufferSize = record_buffer_size;
  if (table_data == nullptr) RaiseVLR(11876, SNilPointerOccured);
  if (table_data->PageManager() == nullptr) RaiseVLR(11877, SNilPointerOccured);
  FPageDataSize = table_data->PageManager()->PageDataSize();
  FLayout = ComputeRowLayout(disk_record_buffer_size, FPageDataSize);
  FLargeRows = FLayout.LargeRows;
  FRecordsPerPage = FLayout.RecordsPerPage;
  FTablePageMapsManager =
      std::make_unique<TVLRTablePageMapsManager>(table_data, table_data->RandomSearchRetryCount());
  // The buffers are sized once here and reused by later operations. Copies to and from a page take
  // their length from FDiskRecordBuffer.size(), so resizing it would change how many bytes of a
  // slot are moved.
  FDiskRecordBuffer.assign(static_cast<size_t>(disk_record_buffer_size), 0);
  FOldDiskRecordBuffer.assign(static_cast<size_t>(disk_record_buffer_size), 0);
  // A negative size is raised to 0 first; cast directly to size_t it would become a huge length.
  FMemoryRecordBuffer.assign(static_cast<size_t>(std::max(record_buffer_size, 0)), 0);
}

// The kept page is returned through LTableData, so the table data has to outlive this manager.
TVLRDiskRecordManager::~TVLRDiskRecordManager() { DropScanPage(); }

const TVLRFieldDefs& TVLRDiskRecordManager::FieldDefs() const {
  return LTableData->TableData().FieldManager()->FieldDefs();
}

const WideString& TVLRDiskRecordManager::TableName() const { return LTableData->TableData().TableName(); }

// With update false the page is got for reading, and a caller that then changes it must report the
// change itself before writing. With update true no separate report follows, as in
// TransferLargeRow.
TVLRPage* TVLRDiskRecordManager::GetRowPage(int32_t session_id, int32_t page_no, bool update) {
  return LTableData->GetPage(session_id, page_no, dbstRow, PageState(), true, update, false);
}

// ---- the page a scan stands on ----

uint64_t TVLRDiskRecordManager::CacheGeneration() const {
  // A table without a cache yields 0, which is no proof that nothing changed. Code that compares
  // generations therefore also tests that a cache exists.
  const TVLRTableCache* cache = LTableData->TableData().Cache();
  return cache == nullptr ? 0 : cache->ChangeGeneration();
}

uint64_t TVLRDiskRecordManager::ReshapeGeneration() const {
  const TVLRTableCache* cache = LTableData->TableData().Cache();
  return cache == nullptr ? 0 : cache->ReshapeGeneration();
}

// The result points into this object's own array, where entry 0 serves varchars and entry 1 the
// other kind. Null means the kept directory was made for another page, session or state, or before
// a reshape, and must not be used.
const TVLRDiskRecordManager::TKeptItemDirectory* TVLRDiskRecordManager::KeptItemDirectory(bool is_varchar,
                                                                                          const TVLRPage& page,
                                                                                          int32_t session_id) const {
  const TKeptItemDirectory& kept = FKeptItemDirectories[is_varchar ? 0 : 1];
  return HoldsFor(kept.Stamp, page, session_id) ? &kept : nullptr;
}

// Builds the stamp that HoldsFor later compares field by field. A value added to one of the two
// must be added to the other, or stale directories would pass as current.
TVLRDiskRecordManager::TKeptItemPage TVLRDiskRecordManager::KeptItemPageOf(const TVLRPage& page,
                                                                          int32_t session_id) const {
  return {&page, page.PageNo(), session_id, PageState(), ReshapeGeneration()};
}

// The page's address alone does not prove a match, so the number, session, state and generation
// have to agree as well. Only the reshape generation counts here, whereas ScanPage compares the
// change generation.
bool TVLRDiskRecordManager::HoldsFor(const TKeptItemPage& kept, const TVLRPage& page, int32_t session_id) const {
  if (kept.Page != &page || kept.PageNo != page.PageNo() || kept.SessionID != session_id) return false;
  if (kept.State != PageState() || LTableData->TableData().Cache() == nullptr) return false;
  return kept.Generation == ReshapeGeneration();
}

// Lends the kept page without giving up the hold on it, so the caller must not put it back. A miss
// returns null but leaves the old page held until KeepScanPage or DropScanPage replaces or returns
// it.
TVLRPage* TVLRDiskRecordManager::ScanPage(int32_t session_id, int32_t page_no) const {
  const TScanPage& kept = FScanPage;
  if (kept.Page == nullptr || kept.Page->PageNo() != page_no || kept.SessionID != session_id) return nullptr;
  if (kept.State != PageState() || LTableData->TableData().Cache() == nullptr) return nullptr;
  return kept.Generation == CacheGeneration() ? kept.Page : nullptr;
}

// Takes over the caller's hold on the page, which is why callers pass the result of Release(). The
// caller also supplies the generation, since the right moment to read it differs: before the fetch
// when reading, after the write when updating.
void TVLRDiskRecordManager::KeepScanPage(TVLRPage* page, int32_t session_id, uint64_t generation) {
  DropScanPage();
  FScanPage = {page, session_id, PageState(), generation};
}

void TVLRDiskRecordManager::DropScanPage() {
  // The field is emptied before the page is put back, so a repeated call finds nothing and the
  // page is returned once.
  TVLRPage* page = std::exchange(FScanPage.Page, nullptr);
  if (page != nullptr) LTableData->PutPage(page);
}

void TVLRDiskRecordManager::EndScan() {
  // Scans may nest: going from depth 2 to 1 keeps the page for the outer scan, and going from 1 to
  // 0 returns it. A call at depth 0 does not take the count below zero.
  if (FScanDepth > 0) --FScanDepth;
  if (FScanDepth == 0) DropScanPage();
}

// ---- the base's operations ----

int64_t TVLRDiskRecordManager::GetRecordCount() { return FTablePageMapsManager->GetRecordCount(); }

void TVLRDiskRecordManager::Empty(int32_t session_id) { FTablePageMapsManager->Empty(session_id); }

namespace {

// Forgets the BLOBs an operation stored unless it succeeds: a failed
// operation's items go with the caller's discard, and ApplyStoredValues must
// not hand them out.
template <class List>
class TStoredBLOBsScope {
 public:
  // Clearing on entry as well removes what an earlier successful operation left in the list.
  explicit TStoredBLOBsScope(List& list) : FList(list) { FList.clear(); }
  // Runs during exception unwinding too, so a raise at any step before Succeeded() empties the
  // list without a handler in the operation.
  ~TStoredBLOBsScope() {
    if (!FSucceeded) FList.clear();
  }
  TStoredBLOBsScope(const TStoredBLOBsScope&) = delete;
  TStoredBLOBsScope& operator=(const TStoredBLOBsScope&) = delete;
  void Succeeded() { FSucceeded = true; }

 private:
  List& FList;
  bool FSucceeded = false;
};

}  // namespace

// The record is converted before a page is chosen, because both ways of adding a row copy the
// finished image from FDiskRecordBuffer.
bool TVLRDiskRecordManager::AddRecord(const void* record_buffer, TVLRRecordID& record_id, int32_t session_id) {
  TStoredBLOBsScope scope(FStoredBLOBs);
  const TVLRTablePageMapsManager::TRowScope map_pages(*FTablePageMapsManager);
  MemoryToDiskRecord(session_id, static_cast<const uint8_t*>(record_buffer));
  TVLRRecordID new_id;
  if (FLargeRows) {
    AddLargeRow(new_id, session_id);
  } else {
    AddSmallRow(new_id, session_id);
  }
  // The id is handed out only after the row is stored, so a failed insert leaves the caller's id
  // as it was.
  record_id = new_id;
  scope.Succeeded();
  return true;
}

bool TVLRDiskRecordManager::UpdateRecord(const void* record_buffer, const TVLRRecordID& record_id,
                                         int32_t session_id) {
  return UpdateRow(record_buffer, record_id, session_id, nullptr);
}

// values_read is passed on to FindUnchangedVarchars, which decides with it which stored varchars
// may stay; UpdateRecord passes null instead.
bool TVLRDiskRecordManager::UpdateRecordReadIn(const void* record_buffer, const TVLRRecordID& record_id,
                                               int32_t session_id, const std::vector<bool>& values_read) {
  return UpdateRow(record_buffer, record_id, session_id, &values_read);
}

// The order matters when the table has stored values. The old row is read first because it holds
// the ids of its stored items, then unchanged varchars are marked, then the items no longer needed
// are deleted, and only then is the new image built and written.
bool TVLRDiskRecordManager::UpdateRow(const void* record_buffer, const TVLRRecordID& record_id, int32_t session_id,
                                      const std::vector<bool>* values_read) {
  TStoredBLOBsScope scope(FStoredBLOBs);
  const TVLRTablePageMapsManager::TRowScope map_pages(*FTablePageMapsManager);
  const auto* image = static_cast<const uint8_t*>(record_buffer);
  const bool stored_values = FieldDefs().VarcharOrBLOBFieldsExists();
  // A small row's page is got once, for reading: the stored row is read
  // from it and the new one written into it once its slot is reported.
  // Inside a scan it may be the page the scan keeps.
  const bool scanning = FScanDepth > 0 && !FLargeRows;
  TVLRPage* const kept = scanning ? ScanPage(session_id, record_id.PageNo) : nullptr;
  TVLRDiskTablePageHold row_page(
      *LTableData, FLargeRows || kept != nullptr ? nullptr : GetRowPage(session_id, record_id.PageNo, false));
  // For a large row this stays null: ReadDiskRecord and UpdateLargeRow fetch the pages of the
  // chain themselves.
  TVLRPage* const page = kept != nullptr ? kept : row_page.Page();
  if (stored_values) {
    ReadDiskRecord(session_id, record_id, FOldDiskRecordBuffer.data(), page);
    FindUnchangedVarchars(session_id, FOldDiskRecordBuffer.data(), image, values_read);
    DeleteStoredItemsOf(session_id, FOldDiskRecordBuffer.data(), image);
  }
  // The old image goes along because the ids of the items that were kept stand there, not in the
  // caller's record.
  MemoryToDiskRecord(session_id, image, stored_values ? FOldDiskRecordBuffer.data() : nullptr);
  if (FLargeRows) {
    UpdateLargeRow(record_id, session_id);
  } else {
    UpdateSmallRow(record_id, session_id, *page);
  }
  if (scanning) {
    // The write reported the page to the change set, where a request of
    // this session finds this very page: the scan keeps it under the
    // generation the write (and any stored item written) left.
    if (kept != nullptr) {
      FScanPage.Generation = CacheGeneration();
    } else {
      KeepScanPage(row_page.Release(), session_id, CacheGeneration());
    }
  }
  scope.Succeeded();
  return true;
}

// Stored items go before the row does, since the row is the place their ids are read from. The
// BLOB list is emptied because a delete stores none and must not leave those of an earlier
// operation behind.
bool TVLRDiskRecordManager::DeleteRecord(TVLRRecordID& record_id, int32_t session_id) {
  FStoredBLOBs.clear();
  const TVLRTablePageMapsManager::TRowScope map_pages(*FTablePageMapsManager);
  if (FieldDefs().VarcharOrBLOBFieldsExists()) {
    ReadDiskRecord(session_id, record_id, FOldDiskRecordBuffer.data());
    // No new record is given, so every stored item the row refers to is deleted.
    DeleteStoredItemsOf(session_id, FOldDiskRecordBuffer.data(), nullptr);
  }
  if (FLargeRows) {
    DeleteLargeRow(record_id, session_id);
  } else {
    DeleteSmallRow(record_id, session_id);
  }
  return true;
}

// The tests run from cheap to costly: the table's count, the page range, the map entry, and last
// the page itself for its slot bitmap. The range test must come before the map is asked about that
// page.
bool TVLRDiskRecordManager::IsRecordExists(TVLRRecordID& record_id, int32_t session_id) {
  if (GetRecordCount() == 0) return false;
  if (record_id.PageNo < 0 || record_id.PageNo >= FTablePageMapsManager->PageCount()) return false;
  TVLRTablePageType page_type;
  uint16_t count;
  FTablePageMapsManager->GetPageTypeAndRecordCount(session_id, record_id.PageNo, page_type, count);
  if (page_type != tptRowStart) return false;
  // AddLargeRow gives the first page of a row the map value 1, so any other value means that no
  // large row starts here. The slot number is not looked at.
  if (FLargeRows) return count == 1;
  // The slot number is limited before it is used to look into the bitmap.
  if (count == 0 || count == kPageNotInTable || record_id.PageItemNo >= FRecordsPerPage) return false;
  TVLRDiskTablePageHold page(*LTableData, GetRowPage(session_id, record_id.PageNo, false));
  return !IsSlotFree(page->PageData(), record_id.PageItemNo);
}

// Takes the number of rows on the pages before this one and adds 1, without reading the row page.
// With 40 rows before the page every row on it is reported as 41, where GetRecNoByRecordID would
// tell 41, 42 and so on.
int64_t TVLRDiskRecordManager::GetApproximateRecNo(const TVLRRecordID& record_id, int32_t session_id) {
  return FTablePageMapsManager->GetRecNoByRecordID(session_id, record_id) + 1;
}

// ---- rows ----

void TVLRDiskRecordManager::CheckSlot(const TVLRRecordID& record_id, int32_t error_code, int32_t next_page_no) {
  // Both the slot number and the end of the slot are tested, so a record id from outside cannot
  // lead to bytes beyond the page data. With 39 records per page, slots 0 to 38 pass the first
  // test and 39 raises. Each caller gives its own error code, which tells the failing operation.
  const int64_t offset = FLayout.SlotOffset(record_id.PageItemNo);
  if (record_id.PageItemNo >= FRecordsPerPage || offset + FDiskRecordBufferSize > FPageDataSize) {
    RaiseVLR(error_code, SErrorLoadingRecordFromDisk,
             {TableName(), offset, FDiskRecordBufferSize, record_id.PageNo, next_page_no});
  }
}

// The maps choose a page with room or supply a new one; count comes back as the rows already on
// it, or kPageNotInTable for a new page. Every change is reported before the bytes are touched.
void TVLRDiskRecordManager::AddSmallRow(TVLRRecordID& record_id, int32_t session_id) {
  uint16_t count = 0;
  TVLRDiskTablePageHold page(*LTableData, FTablePageMapsManager->GetPageForAddingNewData(
                                              session_id, tptRowStart, static_cast<uint16_t>(FRecordsPerPage), count));
  if (page.Page() == nullptr) RaiseVLR(11880, SPageNotUpdated, {-1});
  uint8_t* data = page->PageData();
  const bool new_page = count == kPageNotInTable;
  const int32_t header_size = page->PageHeaderSize();
  if (new_page) {
    // All bytes of a new page change, header included, so the whole page is reported before it is
    // cleared.
    ReportChange(*page.Page(), 0, page->PageSize(), dbstRow, session_id);
    std::memset(data, 0, FPageDataSize);
    // A set bit marks a free slot, so a new page starts with all slots free. The zeroes of the
    // line before would mean that all are taken.
    std::memset(data, 0xFF, static_cast<size_t>(FLayout.BitmapSize));
  } else if (count >= FRecordsPerPage) {
    RaiseVLR(10529, SInvalidPageRecordCount, {TableName(), count, FRecordsPerPage});
  }
  const uint16_t slot = FirstFreeSlot(data, FRecordsPerPage);
  // The count promised room. A bitmap without a free slot contradicts the map, and the insert
  // stops before anything is written to the slot.
  if (slot == kNoPageItem) RaiseVLR(10527, SErrorAddingRecordToPage, {TableName(), page->PageNo()});
  const TVLRRecordID new_id{page->PageNo(), slot};
  CheckSlot(new_id, 10528, kNoPage);
  // The header, the slot bitmap and the record's slot change, reported with
  // the page's count in the map.
  const TVLRPageRange ranges[] = {
      {0, 0, header_size + FLayout.BitmapSize},
      {header_size + FLayout.SlotOffset(slot), 0, static_cast<int32_t>(FDiskRecordBuffer.size())}};
  const TVLRPageRanges row_change{page.Page(), dbstRow, ranges};
  // A new page gets 1 outright, because its count holds the marker kPageNotInTable and not a
  // number to add to. A page with 4 rows goes to 5.
  FTablePageMapsManager->SetPageValue(session_id, new_id.PageNo, false,
                                      static_cast<uint16_t>(new_page ? 1 : count + 1), &row_change);
  // The header, bitmap and slot are written only once the page is known to be marked as updated.
  if (!page->Updated()) RaiseVLR(11880, SPageNotUpdated, {page->PageNo()});
  // The page type and table id written here are what EdgeSlot tests during a repair. A page of
  // small rows has no following page.
  StampPage(*page.Page(), PageTypeIDTableRows, LTableData->TableID(), kNoPage);
  SetSlotFree(data, slot, false);
  std::memcpy(data + FLayout.SlotOffset(slot), FDiskRecordBuffer.data(), FDiskRecordBuffer.size());
  record_id = new_id;
}

// Must be called before the bytes change. The offset counts from the start of the page, header
// included.
void TVLRDiskRecordManager::ReportChange(TVLRPage& page, int32_t offset, int32_t length, TVLRDBStateType state_type,
                                         int32_t session_id) {
  LTableData->UpdatePageRange(session_id, &page, state_type, PageState(), offset, length);
}

// Spreads the image over a chain of pages, each full except perhaps the last. A record of 9000
// bytes on pages with 4000 data bytes puts 4000, 4000 and 1000 bytes on three pages.
void TVLRDiskRecordManager::AddLargeRow(TVLRRecordID& record_id, int32_t session_id) {
  const int32_t page_count = FLayout.LargeRowPageCount();
  TVLRDiskTablePageHold first(*LTableData, FTablePageMapsManager->AddPage(session_id, tptRowStart));
  // The hold is released so that the loop can take over each page in turn with a hold of its own.
  TVLRPage* page = first.Release();
  record_id = TVLRRecordID{page->PageNo(), 0};
  for (int32_t k = 0; k < page_count; ++k) {
    TVLRDiskTablePageHold hold(*LTableData, page);
    if (!page->Updated()) RaiseVLR(11879, SPageNotUpdated, {page->PageNo()});
    // The next page is added before this one is stamped, because this page's header must carry the
    // number of its successor.
    TVLRPage* next = k + 1 < page_count ? FTablePageMapsManager->AddPage(session_id, tptRowContinue) : nullptr;
    const int32_t offset = k * FPageDataSize;
    const int32_t size = std::min<int32_t>(FPageDataSize, FDiskRecordBufferSize - offset);
    std::memset(page->PageData(), 0, FPageDataSize);
    std::memcpy(page->PageData(), FDiskRecordBuffer.data() + offset, static_cast<size_t>(size));
    StampPage(*page, PageTypeIDTableRows, LTableData->TableID(), next != nullptr ? next->PageNo() : kNoPage);
    // Only the first page counts as a row: the three pages of one row get the values 1, 0 and 0.
    // Otherwise the table's row count would grow with the pages.
    FTablePageMapsManager->SetPageValue(session_id, page->PageNo(), k != 0, static_cast<uint16_t>(k == 0 ? 1 : 0));
    page = next;
  }
}

// Moves a whole large row between the buffer and its page chain, in either direction. The buffer
// must have room for FDiskRecordBufferSize bytes; with for_update it is only read.
void TVLRDiskRecordManager::TransferLargeRow(int32_t session_id, const TVLRRecordID& record_id, uint8_t* buffer,
                                             bool for_update) {
  int32_t page_no = record_id.PageNo;
  int32_t done = 0;
  for (;;) {
    TVLRDiskTablePageHold page(*LTableData, GetRowPage(session_id, page_no, for_update));
    const int32_t next_page_no = page->PageHeader().NextPageNo;
    // The last page takes what is left, the others a full page. For 9000 bytes on 4000-byte pages,
    // a chain ending at the second page leaves 5000 for it, more than a page, and a third page
    // that still has a successor would reach 12000; both raise.
    const int32_t size = next_page_no == kNoPage ? FDiskRecordBufferSize - done : FPageDataSize;
    // A chain longer or shorter than the record would move bytes outside it
    // or outside the page.
    if (size <= 0 || size > FPageDataSize || done + size > FDiskRecordBufferSize) {
      RaiseVLR(for_update ? 10547 : 10524, SErrorLoadingRecordFromDisk,
               {TableName(), done, size, page_no, next_page_no});
    }
    if (for_update) {
      std::memcpy(page->PageData(), buffer + done, static_cast<size_t>(size));
    } else {
      std::memcpy(buffer + done, page->PageData(), static_cast<size_t>(size));
    }
    done += size;
    if (next_page_no == kNoPage) return;
    page_no = next_page_no;
  }
}

// row_page is an optional shortcut: if it is null or has another page number, the right page is
// fetched and held until the copy is done. Large rows ignore it.
void TVLRDiskRecordManager::ReadDiskRecord(int32_t session_id, const TVLRRecordID& record_id, uint8_t* target,
                                           const TVLRPage* row_page) {
  if (FLargeRows) {
    TransferLargeRow(session_id, record_id, target, false);
    return;
  }
  TVLRDiskTablePageHold held(*LTableData, nullptr);
  if (row_page == nullptr || row_page->PageNo() != record_id.PageNo) {
    held.Reset(GetRowPage(session_id, record_id.PageNo, false));
    row_page = held.Page();
  }
  std::memcpy(target, DiskRecordOnPage(*row_page, record_id), FDiskRecordBuffer.size());
}

// Returns a pointer into the page itself, which is valid only while the caller holds that page.
// The slot is checked first because its number is then used to read the bitmap.
const uint8_t* TVLRDiskRecordManager::DiskRecordOnPage(const TVLRPage& row_page, const TVLRRecordID& record_id) {
  CheckSlot(record_id, 10526, row_page.PageHeader().NextPageNo);
  if (IsSlotFree(row_page.PageData(), record_id.PageItemNo)) {
    RaiseVLR(10525, SRecordIsDeleted, {TableName(), record_id.PageNo, record_id.PageItemNo});
  }
  return row_page.PageData() + FLayout.SlotOffset(record_id.PageItemNo);
}

void TVLRDiskRecordManager::UpdateSmallRow(const TVLRRecordID& record_id, int32_t session_id, TVLRPage& page) {
  CheckSlot(record_id, 10547, page.PageHeader().NextPageNo);
  // A free slot holds no row: writing there would make one the maps do not
  // count.
  if (IsSlotFree(page.PageData(), record_id.PageItemNo)) {
    RaiseVLR(10525, SRecordIsDeleted, {TableName(), record_id.PageNo, record_id.PageItemNo});
  }
  const TVLRPageRange slot[] = {{page.PageHeaderSize() + FLayout.SlotOffset(record_id.PageItemNo), 0,
                                 static_cast<int32_t>(FDiskRecordBuffer.size())}};
  // Only the slot is reported: the row stays in its place, so neither the bitmap nor the count in
  // the map changes. The report has to precede the copy.
  LTableData->UpdatePageRanges(session_id, &page, dbstRow, PageState(), slot);
  std::memcpy(page.PageData() + FLayout.SlotOffset(record_id.PageItemNo), FDiskRecordBuffer.data(),
              FDiskRecordBuffer.size());
}

void TVLRDiskRecordManager::UpdateLargeRow(const TVLRRecordID& record_id, int32_t session_id) {
  // The record size is fixed, so the new image fits the existing chain exactly and no page is
  // added or removed.
  TransferLargeRow(session_id, record_id, FDiskRecordBuffer.data(), true);
}

// The map's count decides between freeing one slot and giving up the page, so it is read and
// checked first. Zero or kPageNotInTable contradicts a row being there.
void TVLRDiskRecordManager::DeleteSmallRow(const TVLRRecordID& record_id, int32_t session_id) {
  const uint16_t count = FTablePageMapsManager->GetPageValue(session_id, record_id.PageNo);
  if (count == 0) RaiseVLR(10539, SInvalidPageRecordCount, {TableName(), count, FRecordsPerPage});
  if (count == kPageNotInTable) RaiseVLR(10540, SInvalidPageRecordCount, {TableName(), count, FRecordsPerPage});
  TVLRDiskTablePageHold page(*LTableData, GetRowPage(session_id, record_id.PageNo, false));
  CheckSlot(record_id, 10526, page->PageHeader().NextPageNo);
  // A stale id must not take the page of the rows that remain with it.
  if (IsSlotFree(page->PageData(), record_id.PageItemNo)) {
    RaiseVLR(10525, SRecordIsDeleted, {TableName(), record_id.PageNo, record_id.PageItemNo});
  }
  // The last row takes its page with it. The page leaves both the maps and the table's storage, so
  // its bitmap need not be changed.
  if (count == 1) {
    FTablePageMapsManager->RemovePage(session_id, record_id.PageNo, tptRowStart);
    LTableData->RemovePage(session_id, record_id.PageNo, dbstRow, PageState());
    return;
  }
  // The page is reported before its bitmap changes, and the map's count follows: a page with 5
  // rows goes to 4.
  LTableData->UpdatePage(session_id, page.Page(), dbstRow, PageState(), false);
  SetSlotFree(page->PageData(), record_id.PageItemNo, true);
  FTablePageMapsManager->SetPageValue(session_id, record_id.PageNo, false, static_cast<uint16_t>(count - 1));
}

void TVLRDiskRecordManager::DeleteLargeRow(const TVLRRecordID& record_id, int32_t session_id) {
  const uint16_t count = FTablePageMapsManager->GetPageValue(session_id, record_id.PageNo);
  if (count != 1) RaiseVLR(10541, SInvalidPageRecordCount, {TableName(), count, FRecordsPerPage});
  int32_t page_no = record_id.PageNo;
  int32_t passed = 0;
  for (bool first = true; page_no != kNoPage; first = false) {
    // Bounds the walk, so that a chain that is too long or runs in a circle cannot remove pages
    // without end. For 9000 bytes on 4000-byte pages the values 0, 4000 and 8000 pass, and a
    // fourth page arrives with 12000 and raises.
    if (passed >= FDiskRecordBufferSize) {
      RaiseVLR(10542, SInvalidRowDataSize, {passed, FDiskRecordBufferSize, TableName(), page_no});
    }
    int32_t next_page_no = kNoPage;
    try {
      TVLRDiskTablePageHold page(*LTableData, GetRowPage(session_id, page_no, false));
      // The successor's number must be taken before this page is removed. The hold ends with the
      // try block, so the page is already put back when RemovePage is called.
      next_page_no = page->PageHeader().NextPageNo;
    } catch (const Exception&) {
      // The error names the row's first page as well as the page that failed and the bytes passed,
      // so the row can be identified from it.
      RaiseVLR(10543, SCannotRemoveRowPage, {TableName(), record_id.PageNo, page_no, passed, FDiskRecordBufferSize});
    }
    FTablePageMapsManager->RemovePage(session_id, page_no, first ? tptRowStart : tptRowContinue);
    LTableData->RemovePage(session_id, page_no, dbstRow, PageState());
    passed += FPageDataSize;
    page_no = next_page_no;
  }
}

// A null new record means the row is being deleted and nothing is spared. Otherwise
// FindUnchangedVarchars must have run for the same update, because its marks in FUnchangedVarchars
// are used here.
void TVLRDiskRecordManager::DeleteStoredItemsOf(int32_t session_id, const uint8_t* disk_record,
                                                const uint8_t* new_record_buffer) {
  const TVLRFieldDefs& defs = FieldDefs();
  PrepareReadPlan(defs);
  for (const int32_t i : FReadPlan.StoredFields) {
    // A field that was NULL in the old row has no stored item, so its bytes must not be read as an
    // id.
    if (IsFieldNull(disk_record, i)) continue;
    const TVLRFieldDef& def = *defs.GetDef(i);
    if (new_record_buffer != nullptr && FUnchangedVarchars[static_cast<size_t>(i)]) continue;
    if (new_record_buffer != nullptr && IsBLOBBaseFieldType(def.BaseFieldType())) {
      // An unmodified BLOB keeps its item; NULL or a new value frees it.
      const bool keeps_item = !IsFieldNull(new_record_buffer, i) &&
                              GetBLOBSlotMarker(new_record_buffer + def.MemoryOffset()) != kBLOBSlotModified;
      if (keeps_item) continue;
    }
    DeleteStoredItem(session_id, def, ReadStoredRecordID(disk_record + def.DiskOffset()));
  }
}

// ---- navigation ----

uint16_t TVLRDiskRecordManager::EdgeSlot(int32_t session_id, int32_t page_no, bool last, TVLRDiskTablePageHold* keep,
                                         bool own_rows_only) {
  // A large row has just the one slot 0, so outside a repair the answer needs no page, and keep is
  // left as it was.
  if (FLargeRows && !own_rows_only) return 0;
  TVLRDiskTablePageHold page(*LTableData, GetRowPage(session_id, page_no, false));
  if (own_rows_only) {
    // A damaged map page may show any page of its range as a row page: one
    // of another table, a free page, an item page or the map page itself. A
    // page freed by this table keeps its header and its rows, and a large
    // row's later pages are row pages of the table too.
    const TVLRDiskPageHeader header = page->PageHeader();
    if (header.PageType != PageTypeIDTableRows || header.ObjectID != LTableData->TableID()) return kNoPageItem;
    if (!LTableData->PageManager()->IsPageInUse(page_no)) return kNoPageItem;
    if (FLargeRows) return IsWholeLargeRow(session_id, header.NextPageNo) ? 0 : kNoPageItem;
  }
  const uint16_t slot =
      last ? LastUsedSlot(page->PageData(), FRecordsPerPage) : FirstUsedSlot(page->PageData(), FRecordsPerPage);
  // Hands the page to the caller, which can then read the row without fetching it again.
  if (keep != nullptr) keep->Reset(page.Release());
  return slot;
}

// The caller has already checked the first page, so the loop begins with the second. A row of
// three pages needs two more valid ones and then no successor. The fixed number of steps also ends
// the walk on a chain that runs in a circle.
bool TVLRDiskRecordManager::IsWholeLargeRow(int32_t session_id, int32_t next_page_no) {
  for (int32_t k = 1; k < FLayout.LargeRowPageCount(); ++k) {
    if (next_page_no == kNoPage) return false;
    const TVLRDiskTablePageHold page(*LTableData, GetRowPage(session_id, next_page_no, false));
    const TVLRDiskPageHeader header = page->PageHeader();
    if (header.PageType != PageTypeIDTableRows || header.ObjectID != LTableData->TableID()) return false;
    if (!LTableData->PageManager()->IsPageInUse(next_page_no)) return false;
    next_page_no = header.NextPageNo;
  }
  return next_page_no == kNoPage;
}

// Moves info to the wanted row without reading it. For a small row that was searched for, row_page
// receives the page it is on. A request for the current row returns grrOK unchecked; a bad id
// shows when the row is read.
TVLRGetRecordResult TVLRDiskRecordManager::LocateRecord(TVLRNavigationInfo& info, TVLRDiskTablePageHold& row_page) {
  const int32_t session_id = info.SessionID;
  const TVLRGetRecordMode mode = info.GetRecordMode;
  TVLRTablePageMapsManager& maps = *FTablePageMapsManager;
  if (info.FirstPosition || info.LastPosition) {
    // From before the first row only grmNext moves, from after the last only
    // grmPrior; the id is filled in as the search goes.
    const bool from_first = info.FirstPosition;
    if (mode == grmCurrent) return grrError;
    if (from_first && mode == grmPrior) return grrBOF;
    if (!from_first && mode == grmNext) return grrEOF;
    info.RecordID.PageNo = from_first ? maps.GetFirstRowBeginPageNo(session_id) : maps.GetLastRowBeginPageNo(session_id);
    // No row page at all means an empty table, reported as the end in the direction of the move.
    if (info.RecordID.PageNo == kNoPage) return from_first ? grrEOF : grrBOF;
    info.RecordID.PageItemNo = EdgeSlot(session_id, info.RecordID.PageNo, !from_first, &row_page);
    if (info.RecordID.PageItemNo == kNoPageItem) return grrError;
    // The flags are cleared only when a row was found, so a failed start can be repeated from the
    // same edge.
    info.FirstPosition = false;
    info.LastPosition = false;
    return grrOK;
  }
  if (mode == grmCurrent) return grrOK;
  const bool forward = mode == grmNext;
  // Works on a copy, so that info keeps its row if the step fails or runs off the end.
  TVLRRecordID id = info.RecordID;
  if (!FLargeRows) {
    TVLRDiskTablePageHold page(*LTableData, GetRowPage(session_id, id.PageNo, false));
    const uint16_t slot = forward ? NextUsedSlot(page->PageData(), FRecordsPerPage, id.PageItemNo)
                                  : PriorUsedSlot(page->PageData(), FRecordsPerPage, id.PageItemNo);
    if (slot != kNoPageItem) {
      info.RecordID.PageItemNo = slot;
      row_page.Reset(page.Release());
      return grrOK;
    }
  }
  id.PageNo = forward ? maps.GetNextRowBeginPageNo(session_id, id.PageNo)
                      : maps.GetPriorRowBeginPageNo(session_id, id.PageNo);
  if (id.PageNo == kNoPage) return forward ? grrEOF : grrBOF;
  // Moving forward enters the new page at its first used slot, moving backward at its last.
  id.PageItemNo = EdgeSlot(session_id, id.PageNo, !forward, &row_page);
  if (id.PageItemNo == kNoPageItem) return grrError;
  info.RecordID = id;
  return grrOK;
}

// Differs from LocateRecord in that it moves onto a page even if no row can be found there. The
// slot kNoPageItem then marks the page as passed, and the next call goes on from there through the
// maps.
TVLRGetRecordResult TVLRDiskRecordManager::LocateRecordForRepair(TVLRNavigationInfo& info) {
  const int32_t session_id = info.SessionID;
  const TVLRGetRecordMode mode = info.GetRecordMode;
  TVLRTablePageMapsManager& maps = *FTablePageMapsManager;
  const bool forward = mode == grmNext;
  int32_t page_no = kNoPage;
  if (info.FirstPosition || info.LastPosition) {
    const bool from_first = info.FirstPosition;
    if (mode == grmCurrent) return grrError;
    if (from_first && mode == grmPrior) return grrBOF;
    if (!from_first && mode == grmNext) return grrEOF;
    page_no =
        from_first ? maps.GetFirstRowBeginPageNo(session_id, true) : maps.GetLastRowBeginPageNo(session_id, true);
  } else {
    if (mode == grmCurrent) return info.RecordID.PageItemNo == kNoPageItem ? grrError : grrOK;
    // Without a valid slot the page has already failed once, so it is not searched again.
    if (!FLargeRows && info.RecordID.PageItemNo != kNoPageItem) {
      try {
        TVLRDiskTablePageHold page(*LTableData, GetRowPage(session_id, info.RecordID.PageNo, false));
        const uint16_t slot = forward ? NextUsedSlot(page->PageData(), FRecordsPerPage, info.RecordID.PageItemNo)
                                      : PriorUsedSlot(page->PageData(), FRecordsPerPage, info.RecordID.PageItemNo);
        if (slot != kNoPageItem) {
          info.RecordID.PageItemNo = slot;
          return grrOK;
        }
      } catch (const Exception&) {
        // The rest of this page is lost; the maps lead on.
      }
    }
    // A damaged map page raises: the pass stops here, and the other pass
    // comes from the other end.
    page_no = forward ? maps.GetNextRowBeginPageNo(session_id, info.RecordID.PageNo, true)
                      : maps.GetPriorRowBeginPageNo(session_id, info.RecordID.PageNo, true);
  }
  if (page_no == kNoPage) return forward ? grrEOF : grrBOF;
  // Set before the page is examined: if that fails, the position already stands on the bad page
  // and the next step leads beyond it and not back to it.
  info.RecordID = TVLRRecordID{page_no, kNoPageItem};
  info.FirstPosition = false;
  info.LastPosition = false;
  try {
    info.RecordID.PageItemNo = EdgeSlot(session_id, page_no, !forward, nullptr, true);
  } catch (const Exception&) {
    return grrError;
  }
  return info.RecordID.PageItemNo == kNoPageItem ? grrError : grrOK;
}

// Without varchars or BLOBs the record in memory is byte for byte the disk image, so the disk size
// applies. ReadRecord copies just this many bytes, which the caller's buffer must be able to hold.
int32_t TVLRDiskRecordManager::RowImageSize() const {
  const bool stored_values = FieldDefs().VarcharOrBLOBFieldsExists();
  return static_cast<int32_t>(stored_values ? FMemoryRecordBuffer.size() : FDiskRecordBuffer.size());
}

// Takes the short way from page to caller if no stored items have to be read. Otherwise the row is
// assembled in the object's buffers and copied at the end, so a failed read of a stored item
// leaves the caller's buffer untouched.
void TVLRDiskRecordManager::ReadRecord(TVLRNavigationInfo& info, const TVLRPage* row_page) {
  const TVLRFieldDefs& defs = FieldDefs();
  const bool stored_values = defs.VarcharOrBLOBFieldsExists();
  auto* const target = static_cast<uint8_t*>(info.RecordBuffer);
  try {
    // A row read without stored items cannot fail once its slot is found:
    // it goes from the page straight into the caller's buffer.
    if (!FLargeRows && row_page != nullptr && row_page->PageNo() == info.RecordID.PageNo &&
        (!stored_values || (info.RowValuesOnly && PrepareReadPlan(defs)))) {
      const uint8_t* disk = DiskRecordOnPage(*row_page, info.RecordID);
      if (stored_values) {
        RowValuesToMemoryRecord(defs, disk, target);
      } else {
        std::memcpy(target, disk, FDiskRecordBuffer.size());
      }
      return;
    }
    ReadDiskRecord(info.SessionID, info.RecordID, FDiskRecordBuffer.data(), row_page);
    if (stored_values) {
      DiskToMemoryRecord(info.SessionID, FMemoryRecordBuffer.data(), !info.RowValuesOnly, info.StoredValuesRead);
    }
  } catch (const Exception&) {
    // Replaces the inner error with one that names the table, session and row.
    RaiseVLR(stored_values ? 10519 : 10518, SErrorLoadingRecord,
             {TableName(), info.SessionID, info.RecordID.PageNo, info.RecordID.PageItemNo});
  }
  if (stored_values) {
    std::memcpy(target, FMemoryRecordBuffer.data(), FMemoryRecordBuffer.size());
  } else {
    std::memcpy(target, FDiskRecordBuffer.data(), FDiskRecordBuffer.size());
  }
}

// Carries out one navigation request: finds the row, then reads it into the caller's buffer. An
// error while searching becomes grrError, but an error while reading the row raises, except in a
// repair, where it becomes grrError too.
void TVLRDiskRecordManager::GetRecordBuffer(TVLRNavigationInfo& info) {
  TVLRGetRecordResult result;
  const TVLRNavigationInfo before = info;
  if (info.Repair) {
    // A failure leaves the position at the damaged place, so that a repair
    // goes on to the next row it can reach; only a failed step of the maps
    // themselves stays where it was.
    try {
      result = LocateRecordForRepair(info);
    } catch (const Exception&) {
      info = before;
      result = grrError;
    }
    if (result == grrBOF || result == grrEOF) {
      // Running off the end leaves the position on the last row reached, so a step in the other
      // direction can start from it.
      if (!before.FirstPosition && !before.LastPosition) info.RecordID = before.RecordID;
      info.FirstPosition = before.FirstPosition;
      info.LastPosition = before.LastPosition;
    }
    if (result == grrOK) {
      try {
        ReadRecord(info);
      } catch (const Exception&) {
        result = grrError;
      }
    }
    info.GetRecordResult = result;
    return;
  }
  const bool scanning = FScanDepth > 0 && !FLargeRows;
  // A start from either edge needs the maps to find its page, so the kept page cannot answer it.
  if (scanning && !info.FirstPosition && !info.LastPosition) {
    // A step or read on the page the scan stands on.
    if (const TVLRPage* page = ScanPage(info.SessionID, info.RecordID.PageNo)) {
      const TVLRGetRecordMode mode = info.GetRecordMode;
      const uint16_t slot =
          mode == grmCurrent ? info.RecordID.PageItemNo
          : mode == grmNext  ? NextUsedSlot(page->PageData(), FRecordsPerPage, info.RecordID.PageItemNo)
                             : PriorUsedSlot(page->PageData(), FRecordsPerPage, info.RecordID.PageItemNo);
      // If the page has no further row in this direction, control falls through to LocateRecord,
      // which goes on to the next page.
      if (slot != kNoPageItem) {
        info.RecordID.PageItemNo = slot;
        info.GetRecordResult = grrOK;
        ReadRecord(info, page);
        return;
      }
    }
  }
  // Read before the page is got: a change meanwhile only costs a request.
  const uint64_t generation = scanning ? CacheGeneration() : 0;
  // The page the row was found on is the one it is read from: one fetch.
  TVLRDiskTablePageHold row_page(*LTableData, nullptr);
  try {
    result = LocateRecord(info, row_page);
  } catch (const Exception&) {
    result = grrError;
  }
  if (result != grrOK) {
    // Only a search from the first or last position leaves its id behind.
    if (!before.FirstPosition && !before.LastPosition) info.RecordID = before.RecordID;
    info.FirstPosition = before.FirstPosition;
    info.LastPosition = before.LastPosition;
  }
  info.GetRecordResult = result;
  if (result != grrOK) return;
  ReadRecord(info, row_page.Page());
  // The page is kept only after the row was read from it. A request for the current row finds no
  // page in LocateRecord, so there is nothing to keep then.
  if (scanning && row_page.Page() != nullptr) KeepScanPage(row_page.Release(), info.SessionID, generation);
}

// ---- record numbers ----

int64_t TVLRDiskRecordManager::GetRecNoByRecordID(const TVLRRecordID& record_id, int32_t session_id) {
  // The maps give the rows on earlier pages, and the used slots up to and including this one are
  // added. With 40 rows before and used slots 0, 1 and 4, slot 4 is number 43. A negative answer
  // of the maps is passed on as it is.
  const int64_t base = FTablePageMapsManager->GetRecNoByRecordID(session_id, record_id);
  if (base < 0) return base;
  if (FLargeRows) return base + 1;
  TVLRDiskTablePageHold page(*LTableData, GetRowPage(session_id, record_id.PageNo, false));
  return base + CountUsedSlotsThrough(page->PageData(), FRecordsPerPage, record_id.PageItemNo);
}

// The reverse of GetRecNoByRecordID. Record numbers start at 1 but the maps count from 0, hence
// the subtraction. For number 43 with 40 rows on earlier pages, the third used slot is wanted.
TVLRRecordID TVLRDiskRecordManager::GetRecordIDByRecNo(int64_t rec_no, int32_t session_id) {
  TVLRRecordID id = FTablePageMapsManager->GetRecordIDByRecNo(session_id, rec_no - 1);
  // Numbers below 1 belong to no row, whatever the maps answered; PageNo kNoPage tells the caller
  // so.
  if (rec_no < 1) id.PageNo = kNoPage;
  if (id.PageNo == kNoPage || FLargeRows) return id;
  TVLRDiskTablePageHold page(*LTableData, GetRowPage(session_id, id.PageNo, false));
  // Until here PageItemNo is the row's place among the used slots; it now becomes the real slot
  // number, which is higher if free slots lie before it. If the page has fewer rows than the map
  // claims, the result is no row.
  id.PageItemNo = NthUsedSlot(page->PageData(), FRecordsPerPage, id.PageItemNo);
  if (id.PageItemNo == kNoPageItem) id.PageNo = kNoPage;
  return id;
}

}  // namespace vlr
