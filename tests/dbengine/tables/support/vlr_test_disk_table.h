// A disk database and a disk table object for the tests of the page maps and
// the disk record storage, until the engine's own disk table exists: the
// database is a real TVLRDiskPageManager on a file the test names, the table
// a table object whose table cache works over it and which implements
// IVLRDiskTable. Page operations can be made to fail (OnPageOperation);
// Commit writes the change set as a disk table's commit does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_disk_table_interface.h"
#include "tests/dbengine/tables/support/vlr_test_table_data.h"

namespace vlr::test_support {

class TTestDiskDatabase : public TVLRDatabaseData {
 public:
  // A new database at path (a file there is replaced), open exclusively and
  // writable.
  static std::unique_ptr<TTestDiskDatabase> Create(const WideString& path, uint16_t page_size = 4096);
  // The database at path, opened exclusively and writable.
  static std::unique_ptr<TTestDiskDatabase> Open(const WideString& path);
  // Frees the table objects it lists, then closes the file.
  ~TTestDiskDatabase() override;

  const char* ClassName() const override { return "TTestDiskDatabase"; }
  void LoadDatabaseFromStream(TVLRBaseSession*, TStream&) override;
  void SaveDatabaseToStream(TVLRBaseSession*, TStream&, TVLRCompressionAlgorithm, uint8_t, int32_t) override;
  IVLRTableData* CreateTableData(TVLRCursor& cursor) override;

  TVLRDiskPageManager& DiskPageManager() const { return static_cast<TVLRDiskPageManager&>(*FPageManager); }

 private:
  TTestDiskDatabase();
};

class TTestDiskTableData : public TTestEngineTableData, public IVLRDiskTable {
 public:
  // A table of the database with table_id, its pages stamped with
  // table_state (keep it across a reopen so that pages read again match).
  TTestDiskTableData(TTestDiskDatabase& database, int32_t table_id, uint32_t table_state = 1,
                     WideStringView table_name = u"T");

  const char* ClassName() const override { return "TTestDiskTableData"; }

  // ---- IVLRDiskTable ----
  TVLRTableData& TableData() override { return *this; }
  TVLRPageManager* PageManager() override { return TTestEngineTableData::PageManager(); }
  int32_t TableID() const override { return FTableID; }
  uint32_t PageState() const override { return FTableState.TableState; }
  int32_t RandomSearchRetryCount() const override { return FRandomSearchRetryCount; }
  TVLRPage* AddPage(int32_t session_id, TVLRDBStateType state_type, uint32_t state, bool do_not_use) override;
  void AddPages(TVLRPageArray& pages, uint32_t num_pages_to_add, bool consecutive_order, int32_t session_id,
                TVLRDBStateType state_type, uint32_t state, bool do_not_use) override;
  void RemovePage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state) override;
  void RemovePages(const TVLRPageArray& pages, int32_t session_id, TVLRDBStateType state_type, uint32_t state,
                   uint32_t num_pages_from_end) override;
  TVLRPage* GetPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state, bool read_page,
                    bool update_page, bool make_copy) override;
  void PutPage(TVLRPage* page) override { TTestEngineTableData::PutPage(page); }
  void UpdatePage(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                  bool make_copy) override;
  void UpdatePageRanges(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                        std::span<const TVLRPageRange> ranges) override;

  // Writes the change set to the file under the next TableState, which the
  // table then has.
  void Commit();
  // Drops the change set.
  void Rollback() { CancelChanges(); }

  void SetRandomSearchRetryCount(int32_t value) { FRandomSearchRetryCount = value; }
  // Runs before every page operation with its name ("AddPage", "GetPage",
  // ...) and page number (-1 for none or several); a test throws from it to
  // make the operation fail.
  std::function<void(std::string_view operation, int32_t page_no)> OnPageOperation;

 private:
  void BeforePageOperation(std::string_view operation, int32_t page_no = -1) {
    if (OnPageOperation) OnPageOperation(operation, page_no);
  }

  int32_t FTableID;
  int32_t FRandomSearchRetryCount = 10;
};

}  // namespace vlr::test_support
