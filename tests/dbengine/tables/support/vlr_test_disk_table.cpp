#include "tests/dbengine/tables/support/vlr_test_disk_table.h"

#include <stdexcept>

namespace vlr::test_support {

// Makes the page manager only; no database is open in it until Create or Open has run.
TTestDiskDatabase::TTestDiskDatabase() {
  FPageManager = std::make_unique<TVLRDiskPageManager>(TVLRLockParams{});
}

// The body runs before members are destroyed, so the page manager is still there for the caches.
TTestDiskDatabase::~TTestDiskDatabase() {
  // Table objects keep caches over the page manager: they go first.
  FreeAllTableData();
}

std::unique_ptr<TTestDiskDatabase> TTestDiskDatabase::Create(const WideString& path, uint16_t page_size) {
  // Held by the pointer from the start, so the object is freed if creating the database throws.
  std::unique_ptr<TTestDiskDatabase> database(new TTestDiskDatabase());
  database->SetDatabaseNameUnicode(path);
  database->DiskPageManager().CreateAndOpenDatabase("", path, 1, page_size, 8, true);
  return database;
}

std::unique_ptr<TTestDiskDatabase> TTestDiskDatabase::Open(const WideString& path) {
  std::unique_ptr<TTestDiskDatabase> database(new TTestDiskDatabase());
  database->SetDatabaseNameUnicode(path);
  bool read_only = false;
  database->DiskPageManager().OpenDatabase("", path, read_only, true, false);
  return database;
}

void TTestDiskDatabase::LoadDatabaseFromStream(TVLRBaseSession*, TStream&) { throw std::logic_error("not here"); }

void TTestDiskDatabase::SaveDatabaseToStream(TVLRBaseSession*, TStream&, TVLRCompressionAlgorithm, uint8_t, int32_t) {
  throw std::logic_error("not here");
}

// Tables do not come from a cursor here; tests build TTestDiskTableData directly.
IVLRTableData* TTestDiskDatabase::CreateTableData(TVLRCursor&) { throw std::logic_error("not here"); }

TTestDiskTableData::TTestDiskTableData(TTestDiskDatabase& database, int32_t table_id, uint32_t table_state,
                                       WideStringView table_name)
    : TTestEngineTableData(&database, table_name), FTableID(table_id) {
  FTableState.TableState = table_state;
  // The cache is given the same id as FTableID; the two have to agree.
  FCache->SetTableID(table_id);
}

// As in the other page calls, the hook comes first: if it throws, the operation has not begun and
// no page is touched.
TVLRPage* TTestDiskTableData::AddPage(int32_t session_id, TVLRDBStateType state_type, uint32_t state,
                                      bool do_not_use) {
  BeforePageOperation("AddPage");
  return TTestEngineTableData::AddPage(session_id, state_type, state, do_not_use);
}

// The hook runs once for the whole batch, not once for each page.
void TTestDiskTableData::AddPages(TVLRPageArray& pages, uint32_t num_pages_to_add, bool consecutive_order,
                                  int32_t session_id, TVLRDBStateType state_type, uint32_t state, bool do_not_use) {
  BeforePageOperation("AddPages");
  TTestEngineTableData::AddPages(pages, num_pages_to_add, consecutive_order, session_id, state_type, state,
                                 do_not_use);
}

void TTestDiskTableData::RemovePage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type,
                                    uint32_t state) {
  BeforePageOperation("RemovePage", page_no);
  TTestEngineTableData::RemovePage(session_id, page_no, state_type, state);
}

void TTestDiskTableData::RemovePages(const TVLRPageArray& pages, int32_t session_id, TVLRDBStateType state_type,
                                     uint32_t state, uint32_t num_pages_from_end) {
  BeforePageOperation("RemovePages");
  TTestEngineTableData::RemovePages(pages, session_id, state_type, state, num_pages_from_end);
}

TVLRPage* TTestDiskTableData::GetPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type,
                                      uint32_t state, bool read_page, bool update_page, bool make_copy) {
  BeforePageOperation("GetPage", page_no);
  return TTestEngineTableData::GetPage(session_id, page_no, state_type, state, read_page, update_page, make_copy);
}

void TTestDiskTableData::UpdatePage(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                                    bool make_copy) {
  // The page number is read from the page itself, so page must not be null, even if the hook is
  // going to throw.
  BeforePageOperation("UpdatePage", page->PageNo());
  TTestEngineTableData::UpdatePage(session_id, page, state_type, state, make_copy);
}

void TTestDiskTableData::UpdatePageRanges(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type,
                                          uint32_t state, std::span<const TVLRPageRange> ranges) {
  BeforePageOperation("UpdatePageRanges", page->PageNo());
  TTestEngineTableData::UpdatePageRanges(session_id, page, state_type, state, ranges);
}

// Going from state 7, the changes are applied with 8 and only then does the table's own state
// become 8. If ApplyChanges throws, the state stays at 7, so another commit uses 8 again.
void TTestDiskTableData::Commit() {
  const uint32_t next_state = FTableState.TableState + 1;
  ApplyChanges(next_state, dbstNone, 0);
  FTableState.TableState = next_state;
}

}  // namespace vlr::test_support
