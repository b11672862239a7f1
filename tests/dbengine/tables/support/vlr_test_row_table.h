// Tables that keep their rows in memory, for the tests of constraint checks
// and foreign keys: a table object of a test engine (TTestRowTable) with the
// real constraint manager, an index manager that answers uniqueness and key
// comparisons from the rows, and the row operations of a transactional
// table in their order (checks, then the actions on the children, then the
// row); a cursor (TTestRowCursor) that opens a table of its database by
// name, as the auxiliary cursors of the foreign keys do, and reads rows in
// physical order through its SQL filter; and TTestRowTables, which installs
// that cursor and the test expressions as the engine's factories.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_table_data.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_database_data.h"
#include "tests/dbengine/tables/support/vlr_test_expression.h"
#include "tests/dbengine/tables/support/vlr_test_sequence_manager.h"

namespace vlr::test_support {

class TTestRowTable;

// Index definitions; uniqueness and comparisons by the key columns of the
// rows (two NULLs are equal, as in the B-tree).
class TTestRowIndexManager : public IVLRIndexManager {
 public:
  explicit TTestRowIndexManager(TTestRowTable& table) : FTable(table) {}

  TVLRIndexDefs& IndexDefs() override { return FIndexDefs; }
  void CreateIndexDefs(const TVLRIndexDefs& index_defs) override { FIndexDefs.Assign(index_defs); }
  int32_t CreateIndex(TVLRCursor& cursor, TVLRIndexDef& index_def) override;
  void DropIndex(int32_t session_id, int32_t index_id) override;
  void EmptyIndex(int32_t, int32_t) override {}
  void EmptyAllIndexes(int32_t) override {}
  void ClearIndexCache(int32_t) override {}
  int32_t FindIndex(const TVLRWideStringList*, const TVLRWideStringList*, const TVLRWideStringList*) const override {
    return -1;
  }
  bool CanInsertRecord(int32_t index_id, int32_t session_id, const void* record_buffer) override;
  bool CanUpdateRecord(int32_t index_id, int32_t session_id, const void* old_record_buffer,
                       const void* new_record_buffer) override;
  int32_t CompareRecordBuffersByIndex(int32_t index_id, const void* buffer1, const void* buffer2,
                                      int32_t index_field_count) override;
  // The rows live in the table: nothing to keep in step.
  void InsertRecord(TVLRCursor&) override {}
  void UpdateRecord(TVLRCursor&, const std::vector<int32_t>*) override {}
  void DeleteRecord(TVLRCursor&) override {}
  // Navigation and scans in index order are not offered.
  void GetRecordBuffer(int32_t, TVLRNavigationInfo&) override { NotHere(); }
  std::unique_ptr<TVLRIndexSearchInfo> CreateSearchInfo(int32_t) override { NotHere(); }
  bool FindRecord(int32_t, int32_t, bool, bool, const TVLRScanSearchCondition*, const TVLRScanSearchCondition*,
                  const void*, TVLRRecordID&, TVLRIndexSearchInfo*) override {
    NotHere();
  }
  int32_t CompareConditions(int32_t, const TVLRScanSearchCondition&, const TVLRScanSearchCondition&) override {
    NotHere();
  }
  int64_t GetApproxRangeRecordCount(int32_t, int32_t, int64_t, const TVLRScanSearchCondition&,
                                    const TVLRScanSearchCondition&) override {
    NotHere();
  }
  std::unique_ptr<TVLRIndexPosition> CreateIndexPosition(int32_t) override { NotHere(); }
  bool GetIndexPosition(int32_t, int32_t, const TVLRRecordID&, const void*, TVLRIndexPosition&) override { NotHere(); }
  int32_t CompareRecordPositionsInIndex(int32_t, const TVLRIndexPosition*, const TVLRIndexPosition*) override {
    NotHere();
  }
  int64_t GetRecNoByRecordID(int32_t, int32_t, const TVLRRecordID&, const void*, const IVLRVisibleRecords*) override {
    NotHere();
  }
  TVLRRecordID GetRecordIDByRecNo(int32_t, int32_t, int64_t, const IVLRVisibleRecords*) override { NotHere(); }

 private:
  [[noreturn]] static void NotHere();

  TTestRowTable& FTable;
  TVLRIndexDefs FIndexDefs;
  int32_t FNextID = 5000;
};

// Keeps the row count of the table's rows.
class TTestRowRecordManager : public TVLRBaseRecordManager {
 public:
  void SetRecordCount(int64_t count) { FRecordCount = count; }
  void Empty(int32_t) override { FRecordCount = 0; }
  bool AddRecord(const void*, TVLRRecordID&, int32_t) override { return false; }
  bool IsRecordExists(TVLRRecordID&, int32_t) override { return false; }
  void GetRecordBuffer(TVLRNavigationInfo& info) override { info.GetRecordResult = grrError; }
  int64_t GetApproximateRecNo(const TVLRRecordID& record_id, int32_t) override { return record_id.PageNo + 1; }
};

class TTestRowTable : public TVLRTableData {
 public:
  TTestRowTable(TVLRDatabaseData* database_data, WideStringView table_name);

  TVLRPageManager* PageManager() override { return nullptr; }
  void CreateRecordManager() override { FRecordManager = std::make_unique<TTestRowRecordManager>(); }
  // The checks, then the definitions built in the engines' order (the
  // foreign keys are not linked: see LinkForeignKeys).
  void CreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                   TVLRConstraintDefs& constraint_defs) override;
  // Fails once when FailNextMetaDataChange is set, as a save of the
  // definitions that goes wrong.
  void IncTableMetaDataState(TVLRLastTableOperation operation) override;
  void SaveMetaData(int32_t session_id) override { SavedMetaData.push_back(session_id); }
  void ApplyChanges(uint32_t, TVLRDBStateType state_type2, uint32_t) override { AppliedChanges.push_back(state_type2); }

  // Row operations of a transactional table, each on the cursor's buffers.
  // Insert: the current buffer's row after the checks.
  void InsertRow(TVLRCursor& cursor);
  // Update: the current buffer holds the new values, the edit buffer the
  // row as stored.
  void UpdateRow(TVLRCursor& cursor);
  // Delete: the row CurrentRecordID.
  void DeleteRow(TVLRCursor& cursor);
  bool InsertRecord(TVLRCursor& cursor) override;
  bool DeleteRecord(TVLRCursor& cursor) override;
  bool UpdateRecord(TVLRCursor& cursor) override;
  // The rows the cursor shows, collected first, each deleted or changed as
  // the single-row operations do.
  int64_t DeleteVisibleRecords(TVLRCursor& cursor) override;
  int64_t UpdateVisibleRecords(TVLRCursor& cursor, const TVLRWideStringList& field_names,
                               std::span<TVLRVariant* const> values, bool skip_fk_check,
                               const TVLRRowValues& row_values = {}) override;
  // Row numbers are the rows' places; record numbers are not offered.
  int32_t CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) override;
  int64_t GetBitmapRecNoByRecordID(const TVLRRecordID& record_id) override { return record_id.PageNo + 1; }
  TVLRRecordID GetRecordIDByBitmapRecNo(int64_t record_no) override {
    return TVLRRecordID{static_cast<int32_t>(record_no - 1), 0};
  }
  void InternalSetRecNo(TVLRCursor&, int64_t) override { throw std::logic_error("not offered by the test row table"); }
  int64_t InternalGetRecNo(TVLRCursor&) override { throw std::logic_error("not offered by the test row table"); }

  // Record images (NULL flags and fields), nullopt for a deleted row; the
  // row number is the record id's PageNo.
  std::vector<std::optional<std::vector<uint8_t>>> Rows;
  // The live rows, in order.
  std::vector<std::vector<uint8_t>> LiveRows() const;
  int32_t RecordImageSize() const;

  bool FailNextMetaDataChange = false;
  std::vector<int32_t> SavedMetaData;
  std::vector<TVLRDBStateType> AppliedChanges;

 protected:
  std::unique_ptr<IVLRSequenceManager> NewSequenceManager() override;
  std::unique_ptr<IVLRIndexManager> NewIndexManager() override;
  std::unique_ptr<IVLRConstraintManager> NewConstraintManager() override;

 private:
  void UpdateRecordCount();
  // The rows the cursor's filter accepts, read through a scratch cursor
  // state before anything changes.
  std::vector<int32_t> VisibleRows(TVLRCursor& cursor);
};

// A database whose tables are made by the test (AddTableData); a cursor on
// a table it has not got fails to open.
class TTestRowDatabase : public TTestDatabaseData {
 public:
  TTestRowDatabase() : TTestDatabaseData("rows", u"rows", true, false) {}
  ~TTestRowDatabase() override { FreeAllTableData(); }
  IVLRTableData* CreateTableData(TVLRCursor& cursor) override;
};

// A cursor on one TTestRowTable of its database: it registers with the
// table object, takes its definitions, and reads the live rows in physical
// order through its SQL filter (not owned). Exclusive opening is refused
// while another session has the table open (and the other way round).
class TTestRowCursor : public TTestCursorBase {
 public:
  explicit TTestRowCursor(TVLRDatabaseData& database) : FDatabase(database) {}
  ~TTestRowCursor() override;

  TTestRowTable& Table() const { return *FTable; }

  void OpenTableByFieldDefs(TVLRFieldDefs* field_defs, TVLRIndexDefs* index_defs,
                            TVLRConstraintDefs* constraint_defs) override;
  void InternalInitFieldDefs() override;
  void CloseTable() override;
  bool IsTemporaryTable() override { return false; }
  bool IsMemoryTable() override { return true; }
  bool IsRecordExists() override;
  int64_t GetRecordCount() override;
  TVLRGetRecordResult GetRecordBuffer(TVLRGetRecordMode get_record_mode) override;
  void SetSQLFilter(IVLRExpression* filter_expr) override { FSQLFilterExpression = filter_expr; }
  void DeactivateFilters() override { FSQLFilterExpression = nullptr; }
  void InternalPost(bool to_insert) override;
  void InternalDelete() override { FTable->DeleteRow(*this); }
  int64_t DeleteVisibleRecords() override { return FTable->DeleteVisibleRecords(*this); }
  int64_t UpdateVisibleRecords(const TVLRWideStringList& field_names, std::span<TVLRVariant* const> values,
                               bool skip_fk_check, const TVLRRowValues& row_values = {}) override {
    return FTable->UpdateVisibleRecords(*this, field_names, values, skip_fk_check, row_values);
  }
  void AddForeignKey(TVLRConstraintDefForeignKey& constraint_def) override {
    FTable->AddForeignKey(*this, constraint_def);
  }
  void DeleteConstraint(WideStringView name, bool cascade, bool fk_partial_delete) override {
    FTable->DeleteConstraint(*this, name, cascade, fk_partial_delete);
  }

  void ClearBLOBStreams(bool) override {}

  // Whether the row passes the SQL filter.
  bool RowVisible(int32_t row);

 private:
  TVLRDatabaseData& FDatabase;
  TTestRowTable* FTable = nullptr;
};

// Installs TTestRowCursor (on the database) and TTestExpression as the
// engine's factories for the scope.
class TTestRowTables {
 public:
  explicit TTestRowTables(TVLRDatabaseData& database);
  ~TTestRowTables();
  TTestRowTables(const TTestRowTables&) = delete;
  TTestRowTables& operator=(const TTestRowTables&) = delete;

 private:
  TVLRLocalCursorFactory FCursors;
  TVLRExpressionFactory FExpressions;
};

}  // namespace vlr::test_support
