/*
 * Keeps the map from a table's page numbers to a type and a 16-bit value per page, stored on map
 * pages that cover consecutive ranges. For row-begin pages the value is a record count; for other
 * types it is the room left. Callers find room through GetPageForAddingNewData, which searches map
 * pages with remembered hints and adds a page when none fits, then store the new value with
 * SetPageValue. Walks and record numbers use the per-range record totals held in memory to skip
 * ranges without reading them. Those totals and the hints must follow the slots, so slot writes go
 * through SetPageType and SetPageValue.
 */
#include "dbengine/tables/vlr_table_page_maps_manager.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/storage/vlr_page_array.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "dbengine/tables/vlr_disk_record_format.h"
#include "dbengine/tables/vlr_table_data.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/random.h"

namespace vlr {

namespace {

constexpr int32_t kSlotBits = 18;  // a 16-bit value and a 2-bit page type
// Two 16-bit numbers: the item's id and its data size.
constexpr int32_t kItemDirectoryEntrySize = 4;
// Two 32-bit numbers: the map page's number and its record count.
constexpr int32_t kStoredMapItemSize = 8;

// Types other than varchar and BLOB take the row state, so row-begin pages are got and added as
// row pages.
TVLRDBStateType StateTypeOf(TVLRTablePageType page_type) {
  switch (page_type) {
    case tptVarchar:
      return dbstVarchar;
    case tptBLOB:
      return dbstBLOB;
    default:
      return dbstRow;
  }
}

}  // namespace

// The directory sits at the very end of the page data: the entries, then a 16-bit count as the
// last field. With a count of 3, the entries are the 12 bytes just before the count. The entries
// come back in stored order. A count of 0 raises error_code, just as one too large for the page
// does.
std::vector<TVLRDataItem> ReadItemDirectory(const uint8_t* page_data, int32_t page_data_size, int32_t error_code) {
  const uint16_t count = GetLE<uint16_t>(page_data + page_data_size - kItemCountSize);
  // A damaged count would read entries from before the data area.
  if (count == 0 || int32_t{count} * kItemDirectoryEntrySize + kItemCountSize > page_data_size) {
    RaiseVLR(error_code, SInvalidItemCount, {int32_t{count}});
  }
  std::vector<TVLRDataItem> items(count);
  const uint8_t* at = page_data + page_data_size - kItemCountSize - int32_t{count} * kItemDirectoryEntrySize;
  for (TVLRDataItem& item : items) {
    item.ItemID = GetLE<uint16_t>(at);
    item.DataSize = GetLE<uint16_t>(at + 2);
    at += kItemDirectoryEntrySize;
  }
  return items;
}

// The checks run in dependency order, each with its own code, because the slot layout below is
// computed from the page manager's data size.
TVLRTablePageMapsManager::TVLRTablePageMapsManager(IVLRDiskTable* table_data, int32_t random_search_retry_count)
    : LTableData(table_data), FRandomSearchRetryCount(random_search_retry_count) {
  if (table_data == nullptr) RaiseVLR(10500, SNilPointerOccured);
  if (table_data->TableData().DatabaseData() == nullptr) RaiseVLR(10501, SNilPointerOccured);
  const TVLRPageManager* page_manager = table_data->PageManager();
  if (page_manager == nullptr) RaiseVLR(10502, SNilPointerOccured);
  // Slots are rounded down to whole ones. With 4050 data bytes, 32400 bits / 18 gives 1800 slots:
  // the values fill bytes 0 to 3599, and the types, four to a byte, fill the 450 bytes from offset
  // 3600.
  FPFSItemsPerPage = static_cast<uint16_t>(int32_t{page_manager->PageDataSize()} * 8 / kSlotBits);
  FPageTypeOffset = static_cast<uint16_t>(2 * FPFSItemsPerPage);
}

// ---- slots ------------------------------------------------------------------

int32_t TVLRTablePageMapsManager::EntryOf(int32_t page_no) const {
  // A negative number needs its own test: -5 / 1800 is 0 in C++, which would pass as the first
  // range.
  if (page_no < 0) return -1;
  const int32_t entry = page_no / FPFSItemsPerPage;
  return entry < FTablePFSPageCount ? entry : -1;
}

// The last slot of the range that stands for a page below FPageCount. With 1800 slots and
// FPageCount 2000, entry 0 gives 1799 and entry 1 gives 199. An entry wholly beyond the pages
// gives -1, so loops up to it do not run.
int32_t TVLRTablePageMapsManager::LastSlot(int32_t entry) const {
  // Worked in 64 bits, since entry times slots per page may pass the 32-bit range before the
  // clamp.
  const int64_t last = int64_t{FPageCount} - 1 - int64_t{entry} * FPFSItemsPerPage;
  return static_cast<int32_t>(std::clamp<int64_t>(last, -1, FPFSItemsPerPage - 1));
}

// Map pages still kept from a row scope are put back here, so the table object must still be alive
// at this point.
TVLRTablePageMapsManager::~TVLRTablePageMapsManager() { PutKeptMapPages(0); }

// Outside a row scope the page is got anew for each call. Inside one, the first call lists the
// page in FKeptMapPages and later calls for the same entry reuse it, until PutKeptMapPages puts it
// back. The entry must be a valid index: callers check it first.
TVLRTablePageMapsManager::TMapPageHold TVLRTablePageMapsManager::GetMapPage(int32_t session_id, int32_t entry) {
  const auto get = [&] {
    return LTableData->GetPage(session_id, FTablePFSPageMapItems[entry].PageNo, dbstTablePFS, LTableData->PageState(),
                               true, false, false);
  };
  if (FRowScopeDepth == 0) return TMapPageHold(*LTableData, get(), false);
  for (const TKeptMapPage& kept : FKeptMapPages) {
    if (kept.Entry == entry) return TMapPageHold(*LTableData, kept.Page, true);
  }
  // Room first: once got, the page must be listed to be put back.
  FKeptMapPages.reserve(FKeptMapPages.size() + 1);
  TVLRPage* page = get();
  FKeptMapPages.push_back({entry, page});
  return TMapPageHold(*LTableData, page, true);
}

// Puts back the kept pages of first_entry and later ranges and closes the gaps in the list in
// place; 0 puts back all of them. AddPage uses a higher first_entry to drop only the ranges it is
// undoing.
void TVLRTablePageMapsManager::PutKeptMapPages(int32_t first_entry) {
  size_t kept = 0;
  for (const TKeptMapPage& page : FKeptMapPages) {
    if (page.Entry < first_entry) {
      FKeptMapPages[kept++] = page;
    } else {
      LTableData->PutPage(page.Page);
    }
  }
  FKeptMapPages.resize(kept);
}

// Both callers report the range before they change its bytes, and a new change to a map page must
// keep that order. With data_change, the data page's ranges and the map page's go in one call, so
// the two are reported as a single change.
void TVLRTablePageMapsManager::ReportMapChange(int32_t session_id, TVLRPage& map_page, int32_t data_offset,
                                               int32_t length, const TVLRPageRanges* data_change) {
  // Ranges count from the start of the page, header included, while data_offset counts from the
  // page data.
  const TVLRPageRange range{map_page.PageHeaderSize() + data_offset, 0, length};
  if (data_change == nullptr) {
    LTableData->UpdatePageRanges(session_id, &map_page, dbstTablePFS, LTableData->PageState(), {&range, 1});
    return;
  }
  const TVLRPageRanges pages[] = {*data_change, {&map_page, dbstTablePFS, {&range, 1}}};
  LTableData->UpdatePagesRanges(session_id, LTableData->PageState(), pages);
}

uint16_t TVLRTablePageMapsManager::SlotValue(const TVLRPage& map_page, int32_t slot) const {
  return GetLE<uint16_t>(map_page.PageData() + 2 * slot);
}

// Four slots share a byte, the lowest slot in the lowest bits: slot 6 is in type byte 1, shifted
// right by 4.
TVLRTablePageType TVLRTablePageMapsManager::SlotType(const TVLRPage& map_page, int32_t slot) const {
  const uint8_t bits = map_page.PageData()[FPageTypeOffset + slot / 4];
  return static_cast<TVLRTablePageType>((bits >> (2 * (slot % 4))) & 3);
}

// Changes the type bits alone. The slot's value, and with it whether the page counts as the
// table's, stays as it was until SetPageValue.
void TVLRTablePageMapsManager::SetPageType(int32_t session_id, int32_t page_no, TVLRTablePageType page_type) {
  const int32_t entry = EntryOf(page_no);
  if (entry < 0) RaiseVLR(10512, SInvalidPageNoInMap, {page_no, FTablePFSPageCount});
  const int32_t slot = page_no % FPFSItemsPerPage;
  const TMapPageHold map_page = GetMapPage(session_id, entry);
  ReportMapChange(session_id, *map_page.Page(), FPageTypeOffset + slot / 4, 1);
  uint8_t& bits = map_page->PageData()[FPageTypeOffset + slot / 4];
  const int32_t shift = 2 * (slot % 4);
  // Clears the slot's two bits and sets the new ones, leaving the three neighbours in the byte
  // alone. For slot 6 the shift is 4, so the mask cleared is 0x30.
  bits = static_cast<uint8_t>((bits & ~(3 << shift)) | ((page_type & 3) << shift));
  // A page that changes type may be the first with room among the pages of its new type, so that
  // type's hints must take it into account.
  LowerRoomHint(entry, slot, page_type, SlotValue(*map_page.Page(), slot));
}

// Keeps the rule FindRoom relies on: no slot of this type below a hint's Slot has room for its
// Size. With a varchar hint of size 100 at slot 40, slot 12 rising to value 150 moves the hint
// down to 12. Without this, the page at slot 12 would be passed over.
void TVLRTablePageMapsManager::LowerRoomHint(int32_t entry, int32_t slot, TVLRTablePageType page_type,
                                             uint16_t value) {
  // An entry beyond FRoomHints has no hints yet, so there is nothing to correct.
  if (static_cast<size_t>(entry) >= FRoomHints.size() || value == kPageNotInTable) return;
  TRoomHints& hints = FRoomHints[static_cast<size_t>(entry)][page_type & 3];
  FRoomHintSteps += static_cast<int64_t>(hints.size());
  for (TRoomHint& hint : hints) {
    // The test is reversed for row-begin pages: there Size is a limit on the record count and the
    // page must be below it, while elsewhere the value is room and must reach Size.
    const bool room = page_type == tptRowStart ? value < hint.Size : value >= hint.Size;
    if (room) hint.Slot = std::min(hint.Slot, slot);
  }
}

// Writes the slot's value and keeps the hints and the range's record total in step with it.
// not_counted must be true for pages other than row-begin ones, as RemovePage does, or their room
// would be added to the record total.
void TVLRTablePageMapsManager::SetPageValue(int32_t session_id, int32_t page_no, bool not_counted, uint16_t value,
                                            const TVLRPageRanges* data_change) {
  const int32_t entry = EntryOf(page_no);
  if (entry < 0) RaiseVLR(10513, SInvalidPageNoInMap, {page_no, FTablePFSPageCount});
  const int32_t slot = page_no % FPFSItemsPerPage;
  const TMapPageHold map_page = GetMapPage(session_id, entry);
  ReportMapChange(session_id, *map_page.Page(), 2 * slot, 2, data_change);
  // The old value must be read before the write, since both the hint test and the record total
  // depend on it.
  const uint16_t old_value = SlotValue(*map_page.Page(), slot);
  PutLE<uint16_t>(map_page->PageData() + 2 * slot, value);
  const TVLRTablePageType page_type = SlotType(*map_page.Page(), slot);
  // A page of the table that only got fuller offers no room it lacked before,
  // so no hint can move down to it.
  const bool fuller =
      old_value != kPageNotInTable && (page_type == tptRowStart ? value >= old_value : value <= old_value);
  if (!fuller) LowerRoomHint(entry, slot, page_type, value);
  if (not_counted) return;
  // A page outside the table counts as 0 records. Going from not in the table to 3 adds 3, from 5
  // to 4 takes 1 away, and removing a page with 7 records takes 7 away.
  const int32_t before = old_value == kPageNotInTable ? 0 : old_value;
  const int32_t after = value == kPageNotInTable ? 0 : value;
  // 32-bit arithmetic that wraps: a stored count may be anything.
  int32_t& count = FTablePFSPageMapItems[entry].PageRecordCount;
  count = static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(after - before));
}

uint16_t TVLRTablePageMapsManager::GetPageValue(int32_t session_id, int32_t page_no) {
  const int32_t entry = EntryOf(page_no);
  if (entry < 0) RaiseVLR(10515, SInvalidPageNoInMap, {page_no, FTablePFSPageCount});
  const TMapPageHold map_page = GetMapPage(session_id, entry);
  return SlotValue(*map_page.Page(), page_no % FPFSItemsPerPage);
}

// Reads both under one hold of the map page. For a page that is not a row-begin page,
// page_record_count receives its room value instead.
void TVLRTablePageMapsManager::GetPageTypeAndRecordCount(int32_t session_id, int32_t page_no,
                                                         TVLRTablePageType& page_type, uint16_t& page_record_count) {
  const int32_t entry = EntryOf(page_no);
  if (entry < 0) RaiseVLR(10515, SInvalidPageNoInMap, {page_no, FTablePFSPageCount});
  const TMapPageHold map_page = GetMapPage(session_id, entry);
  const int32_t slot = page_no % FPFSItemsPerPage;
  page_type = SlotType(*map_page.Page(), slot);
  page_record_count = SlotValue(*map_page.Page(), slot);
}

// ---- adding and removing pages -------------------------------------------------

void TVLRTablePageMapsManager::AddMapPage(int32_t page_no) {
  for (int32_t no = 0; no < FTablePFSPageCount; ++no) {
    if (FTablePFSPageMapItems[no].PageNo != page_no) continue;
    RaiseVLR(10480, SCannotAddTablePFSPage, {FTablePFSPageCount, no, FTablePFSPageMapItems[no].PageNo, page_no});
  }
  FTablePFSPageMapItems.push_back({page_no, 0});
  FTablePFSPageCount = static_cast<int32_t>(FTablePFSPageMapItems.size());
}

// The header gets the table's id and the map page type, which Empty checks before it trusts the
// slots of a map page.
void TVLRTablePageMapsManager::PrepareMapPage(int32_t session_id, int32_t page_no) {
  // A new page: nothing on it is worth reading.
  TVLRDiskTablePageHold map_page(
      *LTableData, LTableData->GetPage(session_id, page_no, dbstTablePFS, LTableData->PageState(), false, true, false));
  TVLRDiskPageHeader header = map_page->PageHeader();
  header.ObjectID = LTableData->TableID();
  header.PageType = PageTypeIDTablePFS;
  map_page->SetPageHeader(header);
  std::memset(map_page->PageData(), 0, static_cast<size_t>(map_page->PageDataSize()));
  // The values start as 0xFFFF and the types, cleared just above, as 0. The value area ends
  // exactly at FPageTypeOffset.
  std::memset(map_page->PageData(), 0xFF, size_t{FPageTypeOffset});
  AddMapPage(page_no);
}

// Adds as many map pages as it takes for page_no to have a slot. With 1800 slots per page, page
// 4000 needs 4000 / 1800 + 1 = 3 map pages; if one exists, two are added.
void TVLRTablePageMapsManager::AddMapPagesUpTo(int32_t session_id, int32_t page_no) {
  const int32_t needed = page_no / FPFSItemsPerPage + 1;
  if (FTablePFSPageCount >= needed) return;
  const int32_t missing = needed - FTablePFSPageCount;
  const uint32_t state = LTableData->PageState();
  TVLRPageArray new_pages(0, 1, 100);
  if (missing == 1) {
    new_pages.Insert(LTableData->AddPage(session_id, dbstTablePFS, state, true)->PageNo(), false);
  } else {
    LTableData->AddPages(new_pages, static_cast<uint32_t>(missing), false, session_id, dbstTablePFS, state, true);
  }
  // A map page that could not be prepared fails the step: a range without
  // its map page would lose every slot written to it.
  for (int32_t i = 0; i < new_pages.Count(); ++i) PrepareMapPage(session_id, new_pages.GetItem(i));
}

// The slot gets its type here but no value, so FindRoom skips the page until the caller stores one
// with SetPageValue. The returned page is still held and the caller must put it back.
TVLRPage* TVLRTablePageMapsManager::AddPage(int32_t session_id, TVLRTablePageType page_type) {
  TVLRDiskTablePageHold page(*LTableData,
                             LTableData->AddPage(session_id, StateTypeOf(page_type), LTableData->PageState(), false));
  const int32_t page_no = page->PageNo();
  const int32_t old_page_count = FPageCount;
  const size_t old_map_count = FTablePFSPageMapItems.size();
  try {
    // A number below FPageCount already has a slot; only a number at or past the end makes the map
    // grow.
    if (page_no >= FPageCount) {
      AddMapPagesUpTo(session_id, page_no);
      // Set after the map pages exist, so that FPageCount does not exceed what the map covers.
      FPageCount = page_no + 1;
    }
    SetPageType(session_id, page_no, page_type);
  } catch (...) {
    // The pages stay in the change set, which the caller's cancel drops.
    PutKeptMapPages(static_cast<int32_t>(old_map_count));
    FTablePFSPageMapItems.resize(old_map_count);
    if (FRoomHints.size() > old_map_count) FRoomHints.resize(old_map_count);
    FTablePFSPageCount = static_cast<int32_t>(old_map_count);
    FPageCount = old_page_count;
    throw;
  }
  return page.Release();
}

// Only the map changes; the page itself is not freed here. For a row-begin page, its records also
// leave the range's total.
void TVLRTablePageMapsManager::RemovePage(int32_t session_id, int32_t page_no, TVLRTablePageType page_type) {
  SetPageValue(session_id, page_no, page_type != tptRowStart, kPageNotInTable);
}

// Looks for a page of the type with room for size in at most FRandomSearchRetryCount map pages, so
// a new page may be added although an unexamined range still has room. size is a record limit for
// row-begin pages and a room request otherwise. page_record_count is the found page's slot value,
// or kPageNotInTable for a new page.
TVLRPage* TVLRTablePageMapsManager::GetPageForAddingNewData(int32_t session_id, TVLRTablePageType page_type,
                                                            uint16_t size, uint16_t& page_record_count) {
  const int32_t count = FTablePFSPageCount;
  std::vector<uint8_t>& examined = FExamined;
  examined.assign(static_cast<size_t>(count), 0);
  for (int32_t attempt = 0; attempt < FRandomSearchRetryCount && count > 0; ++attempt) {
    // Starts at the last map page and goes backwards when the attempts suffice for all of them.
    // With 10 map pages and 3 attempts, it tries entry 9 and then two random ones.
    int32_t entry = count - 1 - attempt;
    if (FRandomSearchRetryCount < count && attempt > 0) entry = Random(count);
    // Reached when there are more attempts than map pages: with 2 map pages and 5 attempts, the
    // third would be entry -1.
    if (entry < 0) break;
    // A repeated random pick uses up its attempt, which keeps the loop bounded.
    if (examined[static_cast<size_t>(entry)]) continue;
    examined[static_cast<size_t>(entry)] = 1;
    const int32_t found = FindRoom(session_id, entry, page_type, size, page_record_count);
    if (found < 0) continue;
    return LTableData->GetPage(session_id, entry * FPFSItemsPerPage + found, StateTypeOf(page_type),
                               LTableData->PageState(), true, false, false);
  }
  TVLRPage* page = AddPage(session_id, page_type);
  page_record_count = kPageNotInTable;
  return page;
}

// Returns the first slot in the range whose page has the type and room for size, or -1. The search
// starts at a hint instead of slot 0, and the slot reached is remembered whether or not it has
// room. The hints of a type are kept sorted by Size with no size twice, which the halving below
// needs.
int32_t TVLRTablePageMapsManager::FindRoom(int32_t session_id, int32_t entry, TVLRTablePageType page_type,
                                           uint16_t size, uint16_t& page_record_count) {
  if (FRoomHints.size() < FTablePFSPageMapItems.size()) FRoomHints.resize(FTablePFSPageMapItems.size());
  TRoomHints& hints = FRoomHints[static_cast<size_t>(entry)][page_type & 3];
  const bool row_start = page_type == tptRowStart;
  const int32_t last = LastSlot(entry);
  // The request's own hint, found by halving the hints in size order.
  size_t low = 0;
  size_t high = hints.size();
  while (low < high) {
    ++FRoomHintSteps;
    const size_t middle = (low + high) / 2;
    if (hints[middle].Size < size) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  TRoomHint* own = low < hints.size() && hints[low].Size == size ? &hints[low] : nullptr;
  // Any hint that holds for size gives the same first slot with room: no
  // slot between it and the furthest such hint has room. A size met before
  // starts from its own; a new one from the furthest that holds.
  int32_t slot = 0;
  if (own != nullptr) {
    slot = own->Slot;
  } else {
    FRoomHintSteps += static_cast<int64_t>(hints.size());
    for (const TRoomHint& hint : hints) {
      // A slot too full for a smaller request is too full for a larger one; for row-begin pages, a
      // smaller limit is the stricter one. With varchar hints of size 50 at slot 10 and size 200
      // at slot 30, a request for 120 starts at 10 and one for 300 starts at 30.
      const bool hint_holds = row_start ? size <= hint.Size : size >= hint.Size;
      if (hint_holds) slot = std::max(slot, hint.Slot);
    }
  }
  const TMapPageHold map_page = GetMapPage(session_id, entry);
  for (; slot <= last; ++slot) {
    const uint16_t value = SlotValue(*map_page.Page(), slot);
    // Slots skipped here do not break the hint: if one later becomes a page of this type with
    // room, LowerRoomHint moves the hint back to it.
    if (value == kPageNotInTable || SlotType(*map_page.Page(), slot) != page_type) continue;
    if (row_start ? value < size : value >= size) break;
  }
  // Every slot below the one reached lacks room for size.
  if (own == nullptr) {
    if (hints.size() >= kRoomHintsPerType) {
      // When the list is full, the hint with the lowest slot goes, as it saves the fewest steps.
      hints.erase(std::min_element(hints.begin(), hints.end(),
                                   [](const TRoomHint& a, const TRoomHint& b) { return a.Slot < b.Slot; }));
    }
    const auto at = std::lower_bound(hints.begin(), hints.end(), size,
                                     [](const TRoomHint& hint, uint16_t request) { return hint.Size < request; });
    // The insertion may move the vector's elements, so own is taken from the iterator it returns.
    own = &*hints.insert(at, TRoomHint{});
  }
  *own = {slot, size};
  if (slot > last) return -1;
  page_record_count = SlotValue(*map_page.Page(), slot);
  return slot;
}

// ---- row-begin walks --------------------------------------------------------------

int32_t TVLRTablePageMapsManager::FindRowStart(int32_t session_id, int32_t entry, int32_t from_slot,
                                               bool descending) {
  const TMapPageHold map_page = GetMapPage(session_id, entry);
  const int32_t last = LastSlot(entry);
  // Clamped only when descending; an ascending walk that starts past the last slot finds nothing
  // and returns -1.
  if (descending) from_slot = std::min(from_slot, last);
  for (int32_t slot = from_slot; slot >= 0 && slot <= last; slot += descending ? -1 : 1) {
    if (SlotValue(*map_page.Page(), slot) == kPageNotInTable) continue;
    if (SlotType(*map_page.Page(), slot) == tptRowStart) return slot;
  }
  return -1;
}

// Goes from range to range in either direction and returns the page number of the first row-begin
// page, or -1. A range whose total is not positive is skipped without reading its map page.
int32_t TVLRTablePageMapsManager::WalkRowStarts(int32_t session_id, int32_t entry, int32_t from_slot,
                                                bool descending, bool check_counts) {
  const int32_t whole_from = descending ? FPFSItemsPerPage - 1 : 0;
  for (; entry >= 0 && entry < FTablePFSPageCount; entry += descending ? -1 : 1) {
    const TVLRTablePFSPageMapItem& item = FTablePFSPageMapItems[entry];
    if (item.PageRecordCount > 0) {
      const int32_t slot = FindRowStart(session_id, entry, from_slot, descending);
      if (slot >= 0) return entry * FPFSItemsPerPage + slot;
      // Only a range searched from its very end can prove its total wrong. A walk that starts in
      // the middle may find nothing because the counted records lie behind it, which is normal.
      if (check_counts && from_slot == whole_from) {
        RaiseVLR(20270, SInvalidTablePageMap, {FPageCount, FTablePFSPageCount, item.PageNo});
      }
    }
    // Only the first range starts in the middle; the ones after it are searched whole.
    from_slot = whole_from;
  }
  return -1;
}

int32_t TVLRTablePageMapsManager::GetFirstRowBeginPageNo(int32_t session_id, bool check_counts) {
  return WalkRowStarts(session_id, 0, 0, false, check_counts);
}

int32_t TVLRTablePageMapsManager::GetLastRowBeginPageNo(int32_t session_id, bool check_counts) {
  return WalkRowStarts(session_id, FTablePFSPageCount - 1, FPFSItemsPerPage - 1, true, check_counts);
}

// A negative page_no starts from the first page. With 1800 slots, page 1799 gives start slot 1800,
// past the range's end, so the walk moves on to slot 0 of the next range.
int32_t TVLRTablePageMapsManager::GetNextRowBeginPageNo(int32_t session_id, int32_t page_no, bool check_counts) {
  if (page_no < 0) return GetFirstRowBeginPageNo(session_id, check_counts);
  const int32_t entry = EntryOf(page_no);
  if (entry < 0) return -1;
  return WalkRowStarts(session_id, entry, page_no % FPFSItemsPerPage + 1, false, check_counts);
}

// Page 1800 is slot 0 of entry 1, so the start slot is -1; nothing is searched there and the walk
// goes on at slot 1799 of entry 0.
int32_t TVLRTablePageMapsManager::GetPriorRowBeginPageNo(int32_t session_id, int32_t page_no, bool check_counts) {
  const int32_t entry = EntryOf(page_no);
  if (entry < 0) return -1;
  return WalkRowStarts(session_id, entry, page_no % FPFSItemsPerPage - 1, true, check_counts);
}

// ---- record numbers ------------------------------------------------------------

int64_t TVLRTablePageMapsManager::GetRecNoByRecordID(int32_t session_id, const TVLRRecordID& record_id) {
  const int32_t entry = EntryOf(record_id.PageNo);
  if (entry < 0) return -1;
  int64_t rec_no = 0;
  for (int32_t i = 0; i < entry; ++i) rec_no += FTablePFSPageMapItems[i].PageRecordCount;
  if (FTablePFSPageMapItems[entry].PageRecordCount <= 0) return rec_no;
  const TMapPageHold map_page = GetMapPage(session_id, entry);
  const int32_t end = std::min(record_id.PageNo % FPFSItemsPerPage, LastSlot(entry) + 1);
  for (int32_t slot = 0; slot < end; ++slot) {
    const uint16_t value = SlotValue(*map_page.Page(), slot);
    if (value != kPageNotInTable && SlotType(*map_page.Page(), slot) == tptRowStart) rec_no += value;
  }
  return rec_no;
}

// rec_no is 0-based. With range totals 100 and 50 and rec_no 120, the first range is skipped; if
// the second begins with pages of 15 and 30 records, 120 is past 115 but below 145, so the result
// is the second page, position 5.
TVLRRecordID TVLRTablePageMapsManager::GetRecordIDByRecNo(int32_t session_id, int64_t rec_no) {
  const TVLRRecordID none{-1, 0};
  if (rec_no < 0) return none;
  int64_t total = 0;
  for (int32_t entry = 0; entry < FTablePFSPageCount; ++entry) {
    const int32_t in_entry = FTablePFSPageMapItems[entry].PageRecordCount;
    if (in_entry <= 0 || rec_no >= total + in_entry) {
      total += std::max(in_entry, 0);
      continue;
    }
    const TMapPageHold map_page = GetMapPage(session_id, entry);
    const int32_t last = LastSlot(entry);
    for (int32_t slot = 0; slot <= last; ++slot) {
      const uint16_t value = SlotValue(*map_page.Page(), slot);
      if (value == kPageNotInTable || SlotType(*map_page.Page(), slot) != tptRowStart) continue;
      if (rec_no < total + value) {
        return {entry * FPFSItemsPerPage + slot, static_cast<uint16_t>(rec_no - total)};
      }
      total += value;
    }
    // The slots hold fewer records than the entry counts.
    return none;
  }
  return none;
}

// Sums the totals in memory, so no map page is read.
int64_t TVLRTablePageMapsManager::GetRecordCount() const {
  int64_t count = 0;
  for (const TVLRTablePFSPageMapItem& item : FTablePFSPageMapItems) count += item.PageRecordCount;
  return count;
}

// ---- emptying and the stored form ---------------------------------------------------

bool TVLRTablePageMapsManager::IsOwnPage(int32_t session_id, int32_t page_no, TVLRTablePageType page_type) {
  try {
    const TVLRDiskTablePageHold page(*LTableData, LTableData->GetPage(session_id, page_no, StateTypeOf(page_type),
                                                                     LTableData->PageState(), true, false, false));
    return IsPageOfTable(page->PageHeader(), LTableData->TableID(), page_type);
  } catch (const Exception&) {
    return false;
  }
}

void TVLRTablePageMapsManager::Empty(int32_t session_id) {
  PutKeptMapPages(0);
  if (FTablePFSPageCount == 0) return;
  // A page goes only when its own header says it is the table's: a damaged
  // map page may show every page of its range in use, another table's, a
  // free one or a system page among them. A map page that is not the
  // table's, its range, and a page that cannot be read stay allocated: lost
  // to the file, never handed to another table.
  std::set<int32_t> numbers;
  for (int32_t entry = 0; entry < FTablePFSPageCount; ++entry) {
    try {
      const TMapPageHold map_page = GetMapPage(session_id, entry);
      if (!IsPageOfTable(map_page->PageHeader(), LTableData->TableID(), std::nullopt)) continue;
      numbers.insert(map_page->PageNo());
      const int32_t last = LastSlot(entry);
      for (int32_t slot = 0; slot <= last; ++slot) {
        if (SlotValue(*map_page.Page(), slot) == kPageNotInTable) continue;
        const int32_t page_no = entry * FPFSItemsPerPage + slot;
        if (IsOwnPage(session_id, page_no, SlotType(*map_page.Page(), slot))) numbers.insert(page_no);
      }
    } catch (const Exception&) {
      // The map page cannot be read: its range stays allocated.
    }
  }
  // All pages go in one call, and the set has already made each number unique.
  if (!numbers.empty()) {
    TVLRPageArray pages(0, 1, static_cast<int32_t>(numbers.size()));
    for (const int32_t page_no : numbers) pages.Insert(page_no, false);
    LTableData->RemovePages(pages, session_id, dbstData, LTableData->PageState(), 0);
  }
  // The map is forgotten only after the pages were removed, so if RemovePages throws, the entries
  // are still there.
  FTablePFSPageMapItems.clear();
  FRoomHints.clear();
  FTablePFSPageCount = 0;
  FPageCount = 0;
}

// Appends after what bytes already holds: page count, map page count, then 8 bytes per map page,
// all little-endian. Three map pages take 8 + 24 = 32 bytes. LoadFileFromStream reads the same
// layout.
void TVLRTablePageMapsManager::AppendFileTo(std::vector<uint8_t>& bytes) const {
  const size_t start = bytes.size();
  bytes.resize(start + 8 + FTablePFSPageMapItems.size() * kStoredMapItemSize);
  uint8_t* out = bytes.data() + start;
  PutLE<int32_t>(out, FPageCount);
  PutLE<int32_t>(out + 4, FTablePFSPageCount);
  out += 8;
  for (const TVLRTablePFSPageMapItem& item : FTablePFSPageMapItems) {
    PutLE<int32_t>(out, item.PageNo);
    PutLE<int32_t>(out + 4, item.PageRecordCount);
    out += kStoredMapItemSize;
  }
}

void TVLRTablePageMapsManager::SaveFileToStream(TStream& stream) const {
  std::vector<uint8_t> bytes;
  AppendFileTo(bytes);
  // Written in three parts so that a failure in either count or in the items raises its own code.
  SaveBufferToStream(bytes.data(), 4, stream, 11770);
  SaveBufferToStream(bytes.data() + 4, 4, stream, 11771);
  SaveBufferToStream(bytes.data() + 8, static_cast<int32_t>(bytes.size() - 8), stream, 11772);
}

// Everything is read and checked in local variables first, so a failing load leaves the present
// map unchanged. With 1800 slots per page, 4000 pages with 2 map pages are rejected, since these
// cover only 3600.
void TVLRTablePageMapsManager::LoadFileFromStream(TStream& stream) {
  uint8_t bytes[4];
  LoadBufferFromStream(bytes, 4, stream, 11773);
  const int32_t page_count = GetLE<int32_t>(bytes);
  LoadBufferFromStream(bytes, 4, stream, 11774);
  const int32_t map_page_count = GetLE<int32_t>(bytes);
  // Counts are checked before anything that large is allocated; a map that
  // does not cover the table's pages would fail every later step on them.
  if (page_count < 0 || map_page_count < 0 ||
      int64_t{page_count} > int64_t{map_page_count} * FPFSItemsPerPage) {
    RaiseVLR(20270, SInvalidTablePageMap, {page_count, map_page_count, -1});
  }
  // A stream too short for the claimed items raises here, before the buffers for them are
  // allocated.
  RequireStreamBytes(stream, int64_t{map_page_count} * kStoredMapItemSize, 11775);
  std::vector<uint8_t> stored(static_cast<size_t>(map_page_count) * kStoredMapItemSize);
  LoadBufferFromStream(stored.data(), static_cast<int32_t>(stored.size()), stream, 11775);
  std::vector<TVLRTablePFSPageMapItem> items(static_cast<size_t>(map_page_count));
  std::set<int32_t> map_pages;
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].PageNo = GetLE<int32_t>(&stored[i * kStoredMapItemSize]);
    items[i].PageRecordCount = GetLE<int32_t>(&stored[i * kStoredMapItemSize + 4]);
    // Two ranges on one map page would write each other's slots.
    if (items[i].PageNo < 0 || !map_pages.insert(items[i].PageNo).second) {
      RaiseVLR(20270, SInvalidTablePageMap, {page_count, map_page_count, items[i].PageNo});
    }
  }
  // The kept pages belong to the old map's entry numbers, so they are put back before the new
  // entries take those numbers.
  PutKeptMapPages(0);
  FPageCount = page_count;
  FTablePFSPageCount = map_page_count;
  FTablePFSPageMapItems = std::move(items);
  // The map pages may hold anything now.
  FRoomHints.clear();
}

}  // namespace vlr
