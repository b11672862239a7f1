// TVLRDiskTableData: the page operations of the table cache and of the
// indexes.
#include "dbengine/tables/disk/vlr_disk_table_data.h"

#include <cstdint>
#include <span>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/tables/vlr_database_data.h"

namespace vlr {

// ---- IVLRDiskTable: the table cache's page operations ---------------------------------------------

TVLRPage* TVLRDiskTableData::AddPage(int32_t session_id, TVLRDBStateType state_type, uint32_t state,
                                     bool do_not_use) {
  // Runs before the base class allocates the page, here and in AddIndexPage, the two calls that
  // add a single page.
  TakePagesAhead();
  return TVLRTableData::AddPage(session_id, state_type, state, do_not_use);
}

// Goes straight to TVLRTableData without TakePagesAhead. The remove, get, put and update calls
// that follow do the same: they add no step of their own and pass the state type and the state on
// unchanged.
void TVLRDiskTableData::AddPages(TVLRPageArray& pages, uint32_t num_pages_to_add, bool consecutive_order,
                                 int32_t session_id, TVLRDBStateType state_type, uint32_t state, bool do_not_use) {
  TVLRTableData::AddPages(pages, num_pages_to_add, consecutive_order, session_id, state_type, state, do_not_use);
}

void TVLRDiskTableData::RemovePage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state) {
  TVLRTableData::RemovePage(session_id, page_no, state_type, state);
}

void TVLRDiskTableData::RemovePages(const TVLRPageArray& pages, int32_t session_id, TVLRDBStateType state_type,
                                    uint32_t state, uint32_t num_pages_from_end) {
  TVLRTableData::RemovePages(pages, session_id, state_type, state, num_pages_from_end);
}

TVLRPage* TVLRDiskTableData::GetPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                                     bool read_page, bool update_page, bool make_copy) {
  return TVLRTableData::GetPage(session_id, page_no, state_type, state, read_page, update_page, make_copy);
}

void TVLRDiskTableData::PutPage(TVLRPage* page) { TVLRTableData::PutPage(page); }

void TVLRDiskTableData::UpdatePage(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                                   bool make_copy) {
  TVLRTableData::UpdatePage(session_id, page, state_type, state, make_copy);
}

void TVLRDiskTableData::UpdatePageRanges(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type,
                                         uint32_t state, std::span<const TVLRPageRange> ranges) {
  TVLRTableData::UpdatePageRanges(session_id, page, state_type, state, ranges);
}

// One call covers several pages, and no state type is passed for them, unlike in UpdatePageRanges.
void TVLRDiskTableData::UpdatePagesRanges(int32_t session_id, uint32_t state, std::span<const TVLRPageRanges> pages) {
  TVLRTableData::UpdatePagesRanges(session_id, state, pages);
}

// ---- IVLRIndexTable ------------------------------------------------------------------------------------

const TVLRFieldDefs* TVLRDiskTableData::IndexFieldDefs() const {
  // Null as long as there is no field manager. The pointer leads into FFieldManager, so it must
  // not be kept past a reset of that manager.
  return FFieldManager ? &FFieldManager->FieldDefs() : nullptr;
}

int32_t TVLRDiskTableData::IndexPageSize() const { return LPageManager->PageSize(); }

// The id comes from the database object, not from the table, so the tables of one database draw on
// one source.
int32_t TVLRDiskTableData::GetNewObjectId() { return FDatabaseData->GetNewObjectId(); }

TVLRPage* TVLRDiskTableData::AddIndexPage(int32_t session_id) {
  TakePagesAhead();
  // The caller names no state: index pages go under dbstIndex with the table's current TableState.
  // The other index calls below do likewise, so a change of TableState shows in the next call.
  return TVLRTableData::AddPage(session_id, dbstIndex, FTableState.TableState, false);
}

std::vector<int32_t> TVLRDiskTableData::AddIndexPages(int32_t session_id, int32_t count) {
  TVLRPageArray pages(0, 1, 100);
  // Consecutive order is not asked for, so callers must use the returned numbers and not count on
  // from the first. The pages are added with do_not_use set, where AddIndexPage passes false and
  // hands out the page itself. The count must not be negative, as the cast would turn -1 into
  // 4294967295.
  TVLRTableData::AddPages(pages, static_cast<uint32_t>(count), false, session_id, dbstIndex, FTableState.TableState,
                          true);
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < pages.Count(); ++i) numbers.push_back(pages.GetItem(i));
  return numbers;
}

TVLRPage* TVLRDiskTableData::GetIndexPage(int32_t session_id, int32_t page_no) {
  // Asks for the page to be read, but neither for an update nor for a copy; UpdateIndexPage is the
  // separate call for a changed page.
  return TVLRTableData::GetPage(session_id, page_no, dbstIndex, FTableState.TableState, true, false, false);
}

void TVLRDiskTableData::RemoveIndexPage(int32_t session_id, int32_t page_no) {
  TVLRTableData::RemovePage(session_id, page_no, dbstIndex, FTableState.TableState);
}

void TVLRDiskTableData::UpdateIndexPage(int32_t session_id, TVLRPage* page) {
  TVLRTableData::UpdatePage(session_id, page, dbstIndex, FTableState.TableState, false);
}

bool TVLRDiskTableData::UpdateIndexPageRanges(int32_t session_id, TVLRPage* page,
                                              std::span<const TVLRPageRange> ranges) {
  TVLRTableData::UpdatePageRanges(session_id, page, dbstIndex, FTableState.TableState, ranges);
  // The result is false whatever the ranges are; a failure in the base class leaves as an
  // exception.
  return false;
}

// One more than the page count at the time of the call: 500 pages give 501. A kept value is out of
// date once the count changes.
int32_t TVLRDiskTableData::IndexPageLimit() { return LPageManager->GetPageCount() + 1; }

uint64_t TVLRDiskTableData::IndexPagesGeneration() {
  const TVLRTableCache* cache = Cache();
  // Without a table cache there is no generation to compare, so the caller gets the reserved value
  // kNoIndexPagesGeneration.
  return cache == nullptr ? kNoIndexPagesGeneration : cache->ReshapeGeneration();
}

TVLRPageManager& TVLRDiskTableData::IndexPageManager() { return *LPageManager; }

void TVLRDiskTableData::GetRecordBuffer(TVLRNavigationInfo& info) {
  // There is no record manager while the table's objects are freed, so this is checked before the
  // call goes through the pointer.
  if (!FRecordManager) RaiseVLR(10015, SNilPointerOccured);
  FRecordManager->GetRecordBuffer(info);
}

}  // namespace vlr
