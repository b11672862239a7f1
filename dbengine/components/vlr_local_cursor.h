// TVLRLocalCursor: the engine's cursor over one table (or view) of a local
// database. It opens the table through the database object's shared table
// object, keeps its own copies of the table's field, index and constraint
// definitions, lays out its record buffer, and carries out the table-level
// operations (vlr_local_cursor.cpp: create, open, close, drop, empty,
// rename, indexes, foreign keys, table streams; vlr_local_cursor_repair.cpp:
// repair by copying) and the record-level ones (vlr_local_cursor_records.cpp:
// editing reported by result codes, projections, filters, ranges, searches,
// BLOB streams, auto-increment values, table locks).
//
// Record layout (E = memory offset of the last field + its size):
// BookmarkOffset = KeyOffset = E, KeyBufferSize = E + 6, RecordSize =
// RecordBufferSize = CalculatedFieldsOffset = E + 7; the bookmark is the
// row's 6-byte record id and a flag byte.
//
// Editing never raises for a refused row: InternalPost and InternalDelete
// leave ErrorCode 0 (success), -1 (insert failed), -2 (update failed), -3
// (delete failed) or -8 (a constraint or a view's check option refused the
// row) and a text in ErrorMessage; on a query result table InternalEdit,
// InternalDelete and InternalCancel leave -9, -10 and -11 without touching
// the table. InternalEdit reads the row again once its lock is granted and
// leaves kCursorRowGoneCode, the lock given back, when the row is gone;
// InternalPost leaves kCursorRowChangedCode when the row stored is no longer
// the one the edit read.
// Failures outside the exception family propagate.
//
// BLOB streams: one writer per field and any number of readers. A stream a
// dataset-level stream wraps (IVLRUserBLOBStream) is ended through it: its
// close step writes a written value into the record, it is detached, and
// its creator frees it; the cursor never frees a stream it did not make.
//
// Ownership: the cursor owns its definition copies, its BLOB streams, the
// record bitmap and the text filter; the table object belongs to the
// database, the SQL filter and the range buffers to the caller.
// Not thread-safe: a cursor serves one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/tables/disk/vlr_disk_table_data.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_table_data.h"

namespace vlr {

class TVLRLocalBLOBStream;

class TVLRLocalCursor : public TVLRCursor, public IVLRLocalCursor {
 public:
  // No table open, IndexID -1, MemoryTableAllocBy 1000.
  TVLRLocalCursor();
  // Closes the table and frees the saved position; never raises.
  ~TVLRLocalCursor() override;

  // ---- tables and definitions (vlr_local_cursor.cpp) ----
  // In memory or temporary, a table of the name is dropped first; 10523
  // without a table object. With CreateNewTableOnly a table (or a memory
  // database's view) of the name raises 30394 and stays as it was.
  void CreateTable(TVLRFieldDefs* field_defs, TVLRIndexDefs* index_defs,
                   TVLRConstraintDefs* constraint_defs) override;
  // 10838 for a disk table inside a transaction; 10027 when neither a table
  // nor (in memory) a view has the name.
  void DeleteTable(bool cascade) override;
  // 10073 without a table.
  void EmptyTable() override;
  // 10839 for a disk table inside a transaction; 10151 without a table.
  void RenameTable(WideStringView new_table_name) override;
  // 11165 for a disk table inside a transaction; 11166 without a table.
  void RenameField(WideStringView field_name, WideStringView new_field_name) override;
  // True at once for a memory or temporary table; 11165 unless exclusive.
  // Copies every readable row into a new table, which then takes the old
  // one's name; failures of the copy are logged. Within one session a copy
  // that raises drops the new table and keeps the old one.
  bool RepairTable(AnsiString& log, TVLRBaseSession* new_session, TVLRConstraintDefs* constraint_defs) override;
  // Of the open table: 11582 / 11484 without one, 11583 / 11486 unless
  // exclusive.
  void AddForeignKey(TVLRConstraintDefForeignKey& constraint_def) override;
  void DeleteConstraint(WideStringView name, bool cascade, bool fk_partial_delete) override;
  // A disk cursor refuses (11668) before anything changes. Otherwise the
  // stream loads under a scratch name and replaces the table the stream
  // names only once it has loaded whole.
  void LoadTableFromStream(TStream& stream) override;
  // 11762 without a session, 11761 without its database object, 10154
  // without the table.
  void SaveTableToStream(TStream& stream, TVLRCompressionAlgorithm compression_algorithm, uint8_t compression_mode,
                         int32_t block_size, bool skip_check_is_table_opened, bool do_not_close_table) override;
  // The table's (or view's) script, then its foreign keys when asked
  // (vlr_sql_script_export.h); kTableNotOpenCode for a closed table.
  WideString ExportTableToSQL(bool export_structure, bool add_drop_table_command, bool export_indexes,
                              bool add_drop_index_command, bool export_data, bool export_blob_fields,
                              bool use_brackets_for_names, bool export_foreign_keys) override;
  void InternalInitFieldDefs() override;
  // A view cursor or an open one returns at once. A memory table missing is
  // created from non-empty field_defs; 12434 for another missing table. In
  // design mode a memory table without rows is made anew when the given
  // definitions differ from its own.
  void OpenTableByFieldDefs(TVLRFieldDefs* field_defs, TVLRIndexDefs* index_defs,
                            TVLRConstraintDefs* constraint_defs) override;
  void UpdateTableDefinitions() override;
  void CloseTable() override;
  TVLRIndexDefs& GetIndexDefs() override;
  // 20022 for a name in use.
  void AddIndex(TVLRIndexDef& index_def) override;
  // 20021 for an unknown name.
  void DeleteIndex(WideStringView name) override;
  void DeleteAllIndexes() override;
  WideString FindIndex(const TVLRWideStringList* field_names, const TVLRWideStringList* asc_desc_list,
                       const TVLRWideStringList* case_sensitivity_list) override;
  bool IsTemporaryTable() override;
  bool IsMemoryTable() override;
  bool IsRecordExists() override;
  int64_t GetRecordCount() override;
  TVLRGetRecordResult GetRecordBuffer(TVLRGetRecordMode get_record_mode) override;
  void SetRecNo(int64_t value) override;
  int64_t GetRecNo() override;

  // ---- records (vlr_local_cursor_records.cpp) ----
  void InternalEdit() override;
  void InternalCancel(bool to_insert) override;
  void InternalPost(bool to_insert) override;
  void InternalDelete() override;
  int64_t DeleteVisibleRecords() override;
  bool IsCurrentRecordVisible() override;
  int64_t UpdateVisibleRecords(const TVLRWideStringList& field_names, std::span<TVLRVariant* const> values,
                               bool skip_fk_check, const TVLRRowValues& row_values = {}) override;
  void DisableRecordBitmap() override;
  // Whether a row passes the cursor's filters and range, found without
  // moving the cursor (TVLRTableData::HasVisibleRecord).
  bool HasVisibleRecord();
  // Empties the open temporary table this cursor alone has open, keeping
  // the cursor open on it: 11301 for any other table.
  void EmptyOpenTemporaryTable();
  // 10321 for lists of different lengths, 10322 without names, 10323 for an
  // unknown field, in which case the visible fields stay as they were.
  void ApplyProjection(const TVLRWideStringList& field_names, const TVLRWideStringList& aliases) override;
  // A new text filter parsed on the session (the old one goes); the
  // options reach the parser's options of the same names.
  void ActivateFilters(WideStringView filter_text, bool case_insensitive, bool partial_key) override;
  // Nothing while an SQL filter is set.
  void DeactivateFilters() override;
  bool Locate(WideStringView key_fields, const Variant& key_values, bool case_insensitive, bool partial_key) override;
  bool FindKey(TVLRSearchCondition search_condition) override;
  void ResetRange() override;
  void ApplyRange(void* start_buffer, void* end_buffer, int32_t start_key_field_count, int32_t end_key_field_count,
                  bool start_exclusive, bool end_exclusive) override;
  // The caller keeps the expression (and clears it before freeing it).
  void SetSQLFilter(IVLRExpression* filter_expr) override;
  // field_no is a visible field number: 10110 outside them, 10113 while the
  // table is closed, 10115 for a second writer of a field.
  TVLRStream* InternalCreateBlobStream(bool to_insert, int32_t field_no, TVLRBLOBOpenMode open_mode) override;
  // Every stream of the field: a writer's value goes into the current
  // record, a wrapping stream is detached, the stream is freed. 10118 for a
  // bad field number, 10119 while the table is closed.
  void InternalCloseBLOB(int32_t field_no) override;
  // As the two above, by the number in FieldDefs (10110, 10113 or 10118,
  // 10119), reading a field a projection hides as well.
  TVLRStream* CreateBlobReaderOfDef(int32_t full_field_no) override;
  void CloseBLOBOfDef(int32_t full_field_no) override;
  // Ends every stream (with write_only, every writer): a wrapped one
  // through its wrapper, a bare one discarded.
  void ClearBLOBStreams(bool write_only) override;
  int64_t LastAutoincValue(int32_t field_no) override;
  void SetLastAutoincValue(int64_t value, int32_t field_no) override;
  // A disk table's state as the file has it; zeros without a table.
  TVLRTableState GetTableState() override;
  // Table locks of the session without the thread lock (11892 refused).
  void LockTable(bool write_mode) override;
  void UnlockTable(bool write_mode) override;

  // ---- IVLRLocalCursor ----
  bool DoNotUnlockTable() const override { return FDoNotUnlockTable; }
  void SetDoNotUnlockTable(bool value) { FDoNotUnlockTable = value; }

  // Binds the cursor to a table object another layer opened (query
  // results); the cursor never closes it. A view cursor is left alone.
  void OpenTable(TVLRTableData* table_data);
  void FreeSavedPosition();

  TVLRTableData* TableData() const { return FTableData; }
  TVLRDatabaseData* DatabaseData() const { return FDatabaseData; }
  void* SavedPosition() const { return FSavedPosition; }
  void SetSavedPosition(void* position, uint8_t* record_buffer);
  // The cursor's streams, for the dataset layer's checks.
  int32_t BLOBStreamCount() const { return static_cast<int32_t>(FBLOBStreams.size()); }

 private:
  // FDatabaseData := the session's database object (null without one).
  void TakeDatabaseData();
  // The database object or the code with "Nil pointer occured".
  TVLRDatabaseData& RequireDatabaseData(int32_t code);
  // The open table's object; kTableNotOpenCode while the cursor is closed.
  TVLRTableData& OpenTableData() const;
  bool IsMemoryOrTemporary() const { return FInMemory || FTemporary; }
  bool SessionInTransaction() const;
  // The table object of the cursor's name: found (memory, temporary) or
  // found-or-created and held (disk); null when there is none.
  TVLRTableData* FindTable(bool create_disk);
  // Gives back the hold on a disk table object (FindTable); the database
  // frees the object once nobody holds or uses it.
  void ReleaseTableObject(TVLRTableData* table);
  // Frees a memory table object the database lists (it leaves the list
  // first); a disk table object is released, for another thread may hold it.
  void FreeTableObject(TVLRTableData* table);
  void TakeIndexAndConstraintCopies();
  // Whether given differs from the open table's definitions as the design
  // mode's recreate check compares them.
  bool DefinitionsDiffer(const TVLRFieldDefs& field_defs, const TVLRIndexDefs* index_defs,
                         const TVLRConstraintDefs* constraint_defs) const;
  void FinishOpening(bool do_not_close_table_data);
  // LoadTableFromStream of a memory or temporary table.
  void LoadMemoryTableFromStream(TStream& stream);
  bool IsResultTable() const;
  // The record id in the bookmark of the current buffer.
  void TakeCurrentRecordIDFromBookmark();
  // The stream of FBLOBStreams at index as the cursor's own kind; 10114
  // (or code) for another entry.
  TVLRLocalBLOBStream& StreamAt(size_t index, int32_t code);
  // Ends the stream at index (no wrapper asked): a writer's value goes into
  // the record when write_value, a wrapper is detached, the stream goes.
  void EndStreamAt(size_t index, bool write_value);
  // A new stream of field full_field_no, listed in BLOBStreams.
  TVLRStream* AddBLOBStream(bool to_insert, int32_t full_field_no, TVLRBLOBOpenMode open_mode);
  // Ends every stream of field full_field_no, writing a writer's value.
  void EndStreamsOfField(int32_t full_field_no);
  // The repair's copy of every readable row into target.
  void CopyRecordsForRepair(TVLRLocalCursor& target, AnsiString& log);
  bool CopyOneRecordForRepair(TVLRLocalCursor& target, AnsiString& log, std::vector<int64_t>& autoinc_values,
                              bool& autoinc_set);
  // After the old table's drop failed: the copy target (new_name) goes when
  // the old table stays; otherwise, or when it cannot go, the log names it.
  void DropCopyOrNameIt(TVLRLocalCursor& target, WideStringView new_name, AnsiString& log);

  TVLRTableData* FTableData = nullptr;
  // The disk table object this cursor opened and holds until it closes.
  TVLRTableData* FHeldTableData = nullptr;
  TVLRDatabaseData* FDatabaseData = nullptr;
  void* FSavedPosition = nullptr;
  uint8_t* FSavedRecordBuffer = nullptr;
  bool FDoNotCloseTableData = false;
  bool FDoNotUnlockTable = false;
  // The BLOB-stream list exists from opening to closing.
  bool FHasBLOBStreamList = false;
  std::unique_ptr<TVLRRecordBitmap> FOwnedRecordBitmap;
  std::unique_ptr<IVLRExpression> FOwnedFilterExpression;
};

}  // namespace vlr
