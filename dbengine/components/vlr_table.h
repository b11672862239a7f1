// TVLRTable: the dataset component of one table of a database. It opens its
// cursor on TableName (vlr_table.cpp: properties, opening, definitions,
// index selection, table information) and searches and restricts it by the
// current index (vlr_table_keys.cpp: key editing, FindKey / FindNearest /
// GotoKey / GotoNearest, ranges, the master-detail link).
//
// Index selection: IndexName names an index; IndexFieldNames names the
// fields of one (";"-separated) and the index found for them is used. The
// two exclude each other: setting one clears the other.
//
// Structure operations (vlr_table_structure.cpp, the restructure in
// vlr_table_rebuild.cpp): create, delete, empty and
// rename the table, rename a column, add and drop foreign keys, constraints
// and indexes. Each works through a maintenance cursor of its own, made
// exclusive and writable on TableName and freed when it ends (also on
// failure), while usage flag 3 (index operations: 5) holds the database.
// They run on a closed table, except the index operations, which also take
// an open one (its own cursor, exclusive unless the table lives in memory
// or is temporary).
//
// Key editing: SetKey, EditKey, SetRangeStart / End and EditRangeStart /
// End put the dataset in the key-editing state on one of the key buffers
// (vlr_data_set.h), where only the current index's fields can be written;
// Post commits the key and returns to browsing.
//
// Ownership, threads: as TVLRDataSet; the master link is the table's own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/components/vlr_component_types.h"
#include "dbengine/components/vlr_compression_algorithm.h"
#include "dbengine/components/vlr_data_set.h"
#include "platform/db/data_link.h"
#include "platform/db/index_defs.h"
#include "platform/rtl/variant.h"

class TDataSource;
class TStringList;

namespace vlr {

class TVLRTable;
enum TVLRBatchMode : uint8_t;

using TVLRTableProgress =
    std::function<void(TVLRTable& sender, double progress, TVLRTableOperation operation, bool& abort)>;

class TVLRTable : public TVLRDataSet {
 public:
  // IsTable, not temporary, MemoryTableAllocBy 1000. A constructor that is
  // given an owner expects to be inserted into it (TVLRTable::Create).
  explicit TVLRTable(TComponent* owner = nullptr);
  ~TVLRTable() override;
  // A table made on and owned by owner.
  static TVLRTable& Create(TComponent& owner);
  const char* ClassName() const override { return "TVLRTable"; }

  // ---- properties ----
  const WideString& GetTableName() const { return FTableName; }
  // While read or designed only stored; otherwise CheckInactive when it
  // differs.
  void SetTableName(WideStringView value);
  const WideString& GetComment() const { return FComment; }
  void SetComment(WideStringView value) { FComment = WideString(value); }
  bool GetExclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  // CheckInactive; true also sets DatabaseName "TEMP_" + the thread's id.
  void SetTemporary(bool value);
  int32_t GetMemoryTableAllocBy() const { return FMemoryTableAllocBy; }
  void SetMemoryTableAllocBy(int32_t value) { FMemoryTableAllocBy = value; }
  // Empty when the index was chosen by its fields.
  WideString GetIndexName() const { return FFieldsIndex ? WideString() : FIndexName; }
  void SetIndexName(WideStringView value);
  WideString GetIndexFieldNames() const { return FFieldsIndex ? FIndexName : WideString(); }
  void SetIndexFieldNames(WideStringView value);
  // "Circular datalinks are not allowed" for a source that leads back here.
  void SetMasterSource(TDataSource* value);
  TDataSource* GetMasterSource() const { return FMasterLink.DataSource(); }
  const WideString& GetMasterFields() const { return FMasterLink.FieldNames(); }
  void SetMasterFields(WideStringView value) { FMasterLink.SetFieldNames(value); }
  // The cursor is open, or the database has the table.
  bool Exists();

  // ---- index fields ----
  // "Field index out of range" outside 0 .. IndexFieldCount - 1; "Cannot
  // access index field '%s'" when the dataset has no field object for it.
  TField& GetIndexField(int32_t index);
  void SetIndexField(int32_t index, const TField& value) { GetIndexField(index).Assign(value); }
  void GetIndexNames(TStringList& list);
  void GetTableNames(TStringList& list);
  // The name of an index over the fields (11382 without a cursor).
  WideString FindIndex(const TVLRWideStringList& field_names, const TVLRWideStringList& asc_desc_list,
                       const TVLRWideStringList& case_sensitivity_list);

  // ---- structure operations (vlr_table_structure.cpp) ----
  // Creates the table from the definitions: AdvFieldDefs (filled from
  // FieldDefs when empty, else FieldDefs follow them), IndexDefs (when not
  // empty, else AdvIndexDefs) and ForeignKeyDefs; a temporary table takes
  // the name the temporary database gives it and outlives the maintenance
  // cursor. A table of the name is replaced, unless new_table_only: then a
  // table of the name raises EVLRException kTableAlreadyExistsCode (30394)
  // and stays as it was. 10919 without a cursor; "Missing TableName
  // property"; "Error - database is in read only mode".
  void CreateTable(bool new_table_only = false);
  // The stored table goes (10920; 10838 for a disk table inside a
  // transaction), cascading to what references it when asked.
  void DeleteTable(bool cascade = false);
  // Every row goes (10921).
  void EmptyTable();
  // The table and TableName take the new name (10922; 10839 for a disk
  // table inside a transaction).
  void RenameTable(WideStringView new_table_name);
  // 10959; 11165 for a disk table inside a transaction.
  void RenameField(WideStringView field_name, WideStringView new_field_name);
  // A foreign key added to, or a constraint dropped from, the stored table
  // ("Table '%s' does not exist"; 11580 / 11579 without a cursor).
  void AddForeignKey(const TVLRForeignKeyDef& foreign_key_def);
  void DeleteConstraint(WideStringView name, bool cascade);
  // Indexes of the open or closed table: 11617 (add), 11618 (drop one),
  // 11619 (drop all) "Error - table '%s' is not opened in exclusive mode"
  // for an open disk table opened shared. AddIndex: 20046 for an empty
  // name, 20047 for an empty field list (both with an empty argument); the
  // lists are ";"- or ","-separated field names.
  void AddIndex(WideStringView name, WideStringView fields, TIndexOptions options,
                WideStringView desc_fields = u"", WideStringView case_ins_fields = u"");
  void DeleteIndex(WideStringView name);
  void DeleteAllIndexes();

  // ---- streams and files (vlr_table_streams.cpp) ----
  // A memory or temporary table as a stream (a disk table refuses: 11668 /
  // 11669). A load takes the name the stream stores (TableName follows) and
  // replaces a table of that name only once loaded whole (10923 without a
  // cursor); a save closes the table afterwards (10924).
  void LoadTableFromStream(TStream& stream);
  void SaveTableToStream(TStream& stream, TCompressionAlgorithm compression_algorithm, uint8_t compression_mode,
                         int32_t block_size);
  // The ANSI file name when given, else the Unicode one. A load reads the
  // file while others may not write it; a save writes a new file beside the
  // target and renames it over the target once complete, a failure leaving
  // the target as it was and nothing beside it (20662 for the file's own
  // failures).
  void LoadTableFromFile(AnsiStringView file_name, WideStringView file_name_unicode);
  void SaveTableToFile(AnsiStringView file_name, TCompressionAlgorithm compression_algorithm,
                       uint8_t compression_mode, int32_t block_size, WideStringView file_name_unicode);
  // Several tables through the database component, attached for the call
  // (11341 / 11608 / 11340 when it cannot be): the Int32 count, then each
  // table's stream.
  void LoadAllTablesFromStream(TStream& stream);
  void SaveTablesToStream(const TVLRWideStringList* table_list, TStream& stream,
                          TCompressionAlgorithm compression_algorithm, uint8_t compression_mode, int32_t block_size);
  void SaveAllTablesToStream(TStream& stream, TCompressionAlgorithm compression_algorithm, uint8_t compression_mode,
                             int32_t block_size);
  void LoadAllTablesFromFile(AnsiStringView file_name, WideStringView file_name_unicode);
  void SaveTablesToFile(const TVLRWideStringList* table_list, AnsiStringView file_name,
                        TCompressionAlgorithm compression_algorithm, uint8_t compression_mode, int32_t block_size,
                        WideStringView file_name_unicode);
  void SaveAllTablesToFile(AnsiStringView file_name, TCompressionAlgorithm compression_algorithm,
                           uint8_t compression_mode, int32_t block_size, WideStringView file_name_unicode);

  // ---- import and export (vlr_table_import.cpp) ----
  // Creates the closed table (over one of its name) with the source's
  // definitions (an engine dataset's all, another's field definitions: BCD
  // as float, a fixed string as fixed char, Oracle BLOB and CLOB as BLOB and
  // memo) and copies every record into it; a failure adds a line to log and
  // the rows copied so far stay. True when log is unchanged.
  bool ImportTable(TDataSet& source_table, AnsiString& log);
  bool ImportTable(TDataSet& source_table);
  // Gives the destination this table's definitions, has
  // create_table_pointer create it, opens it and copies every record; a
  // table that was open returns to its record. True when log is unchanged.
  bool ExportTable(TDataSet& destination_table, const std::function<void()>& create_table_pointer,
                   AnsiString& log);
  bool ExportTable(TDataSet& destination_table, const std::function<void()>& create_table_pointer);
  // The table's SQL script; a closed table is opened for the call.
  WideString ExportTableToSQL(bool export_structure, bool add_drop_table_command, bool export_indexes,
                              bool add_drop_index_command, bool export_data, bool export_blob_fields,
                              bool use_brackets_for_names, bool export_foreign_keys);
  // A batch move of source's records into this table, reported through
  // OnProgress; the count of moved records.
  int64_t BatchMove(TVLRDataSet& source, TVLRBatchMode mode);

  // ---- restructure (vlr_table_rebuild.cpp) ----
  // What RestructureTable makes of the table: refilled from the table's
  // definitions whenever they are read, then edited by the caller.
  using TVLRDataSet::RestructureFieldDefs;
  using TVLRDataSet::RestructureForeignKeyDefs;
  using TVLRDataSet::RestructureIndexDefs;
  // Rebuilds the closed table with the restructure definitions: the rows
  // (BLOBs with them) are copied once, by column name, into a temporary
  // table "TEMP_TABLE_<name>_<unique>"; the table is then dropped and the
  // copy takes its name. Each failed step adds a line to log, and the
  // result is whether log is unchanged. A failure before the drop leaves
  // the table as it was and drops the copy; after the drop, the rows stay
  // under whichever name holds them (the line names it). Raises only for a
  // table that is open (CheckInactive) and, before any change, for a disk
  // table inside a transaction (10838).
  bool RestructureTable(AnsiString& log);
  bool RestructureTable();
  // Repairs the closed table: with low-level access the cursor copies every
  // row it can read into a new table that takes the name (11166 without a
  // cursor); otherwise the rebuild above with the table's own definitions,
  // the rows read in repair mode. With new_database the table is rebuilt
  // under its own name in that (open) database, the table itself untouched,
  // and its foreign keys go into fk_defs (when given) instead of the copy:
  // the caller adds them once every table exists. A copy into new_database
  // that logged failures keeps the rows it took; in place, a failed repair
  // leaves the table as it was. True when log is unchanged (low level: when
  // the cursor's repair completed).
  bool RepairTable(AnsiString& log, bool use_low_level_table_access, TVLRDatabase* new_database = nullptr,
                   TVLRForeignKeyDefs* fk_defs = nullptr);
  bool RepairTable(bool use_low_level_table_access);
  // The restructure (repair false) or repair through a copy: in the table's
  // own database under a temporary name that then takes the table's, or,
  // with new_database, under the table's name in that database (the foreign
  // keys into fk_defs, in both modes). Each failed step adds a line to log.
  bool RebuildTable(bool repair, AnsiString& log, TVLRForeignKeyDefs* fk_defs = nullptr,
                    TVLRDatabase* new_database = nullptr);

  // ---- keys and ranges (vlr_table_keys.cpp) ----
  // The lookup key set to values for the leading index columns, then
  // GotoKey / GotoNearest.
  bool FindKey(const std::vector<Variant>& values);
  void FindNearest(const std::vector<Variant>& values);
  // The record of the lookup key (10290); the scroll events only when found.
  bool GotoKey();
  // GotoKey with the lookup key's record image copied from key, a cursor
  // key buffer whose first field_count index columns hold the values as
  // the cursor writes them (TVLRCursor::SetFieldValue): no field objects
  // convert them.
  bool GotoKeyBuffer(const uint8_t* key, int32_t field_count);
  // The first record at (KeyExclusive: after) the lookup key, else the last
  // record (10291); no scroll events.
  void GotoNearest();
  void SetKey();
  void EditKey();
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void SetRange(const std::vector<Variant>& start_values, const std::vector<Variant>& end_values);
  // Moves to the first record when the range changed.
  void ApplyRange();
  void CancelRange();
  // Applies the range keys when they differ from the current range (10296).
  bool SetCursorRange();
  // The key buffer being edited: "Dataset not in edit or insert mode"
  // outside key editing (10282 - 10285 without a cursor).
  bool GetKeyExclusive();
  void SetKeyExclusive(bool value);
  int32_t GetKeyFieldCount();
  void SetKeyFieldCount(int32_t value);

  // ---- auto-increment values, table information ----
  // The cursor's last value of the field (-1 without a cursor).
  int64_t LastAutoincValue(int32_t field_index);
  int64_t LastAutoincValue(WideStringView field_name);
  // CheckActive without a cursor.
  void SetLastAutoincValue(int64_t value, int32_t field_index);
  void SetLastAutoincValue(int64_t value, WideStringView field_name);
  TVLRTableState GetTableState();
  // Only "TABLES", neither open nor existing.
  bool IsSystemTable();
  // OnProgress with the table as sender.
  void DoProgress(double progress, TVLRTableOperation operation, bool& abort);

  // ---- provider support (vlr_table_provider.cpp) ----
  // The key fields the fields' provider flags give; else, for a table that
  // exists, those of the first unique index whose fields the dataset has
  // (any unique index while it has no field objects); else none.
  WideString PSGetKeyFields() override;
  WideString PSGetTableName() override { return FTableName; }
  // A text that is not empty becomes TableName.
  void PSSetCommandText(WideStringView command_text) override;
  // A copy of the index IndexName or IndexFieldNames names, else of the
  // first primary, else of the first unique index, each only when the
  // dataset has its fields; nullptr when none.
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
  std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions index_types) override;
  // With parameters, the table is opened and restricted to the range where
  // the fields they name (an unnamed one: the index field of its position)
  // hold their values; without, an open table's range goes.
  void PSSetParams(const TParams& params) override;

  // ---- framework operations ----
  void Post() override;
  void DataEvent(TDataEvent event, intptr_t info) override;
  void DefChanged() override { SetStoreDefs(true); }
  TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }
  void InitFieldDefs() override;
  // Reads the definitions through a cursor of their own while closed.
  void UpdateIndexDefs() override;

  TVLRTableProgress OnProgress;

 protected:
  void DoOnNewRecord() override;
  TVLRCursor* CreateCursorHandle() override;
  // Applies the master's range.
  void PrepareOpenedCursor() override { CheckMasterRange(); }

 private:
  // "Missing TableName property" for a table that is not temporary.
  void CheckTableName();
  // A new cursor of the database's session on TableName, opened.
  std::unique_ptr<TVLRCursor> OpenTableCursor();
  std::unique_ptr<TVLRCursor> CreateTableCursor(bool open_view = true);
  void ReadTableDefinitions();
  // The engine index of an index name or, by_fields, of a field list;
  // the index definitions are read first (from cursor when given).
  WideString ResolveIndexName(WideStringView name, bool by_fields, TVLRCursor* cursor);
  void SetIndex(WideStringView value, bool by_fields);
  void SelectCursorIndex(WideStringView index_name);
  // The key state on one key buffer.
  void SetKeyBuffer(TVLRKeyIndex key_index, bool clear);
  void SetKeyFields(TVLRKeyIndex key_index, const std::vector<Variant>& values);
  void CheckSetKeyMode();
  void SetLinkRange(const std::vector<TField*>& master_fields);
  void CheckMasterRange();
  void MasterChanged();
  void MasterDisabled();
  // Runs work while usage flag 3 holds the database.
  template <class Work>
  auto WithDatabase(Work work);
  // CheckInactive, then work on the database component attached for the
  // call (code when it cannot be), handed back afterwards.
  void WithAttachedDatabase(int32_t code, const std::function<void(TVLRDatabase&)>& work);
  // The dataset has a field object for every field of the index.
  bool HasFieldsOf(const TIndexDef& index_def) const;
  // Every data field object without a field definition gets one.
  void AddFieldDefsOfDataFields();
  // The steps around a maintenance cursor's operation (vlr_table_structure.cpp).
  struct TMaintenanceSteps {
    int32_t CursorCode;   // raised with "Error - cannot create cursor"
    bool CheckName;       // "Missing TableName property"
    bool CheckWritable;   // "Error - database is in read only mode"
    bool OpenView;        // the cursor may open a view of the name
  };
  void RunMaintenance(const TMaintenanceSteps& steps, const std::function<void(TVLRCursor&)>& work);
  // Every foreign key of another table that references this open table gets
  // a twin that references copy_name (11581 for a key the table's link names
  // that its table lacks).
  void RedirectReferencingForeignKeys(WideStringView copy_name);
  // "Table '%s' does not exist", else the cursor opened on the stored
  // definitions.
  void OpenForConstraints(TVLRCursor& cursor);
  // The framework's database error for a read-only database.
  void CheckDatabaseWritable();
  // Work on the open table's cursor or on one opened for it (exclusive);
  // exclusive_code for an open disk table opened shared.
  void RunIndexOperation(int32_t exclusive_code, const std::function<void(TVLRCursor&)>& work);

  WideString FTableName;
  WideString FComment;
  bool FExclusive = false;
  WideString FIndexName;
  bool FFieldsIndex = false;
  TMasterDataLink FMasterLink{this};
  int32_t FMemoryTableAllocBy = 1000;
};

}  // namespace vlr
