// TVLRTableData: the one object behind every cursor and session that works
// on one table of one database. It owns the table's definition managers
// (fields, indexes, constraints, sequences), its record manager, its page
// cache and two search caches, and keeps the table's state counters, which
// tell other sessions and processes that the table or its definition
// changed. This base implements the engine-independent part; the disk,
// memory and temporary engines derive from it.
//
// State counters (only FTableState changes here; SaveTableState and the
// commit make a change visible):
//   TableState          data and index changes; 4,294,967,295 wraps to 0
//   TableMetaDataState  definition changes; 255 wraps to 0
//   operation           TableState  TableMetaDataState  LastTableOperation
//   RenameTable                      +1                  ltoRename
//   RenameField                      +1                  ltoRenameField
//   AddIndex            +1           +1                  ltoAddIndex
//   DeleteIndex         +1           +1                  ltoDeleteIndex
//   EmptyIndex          +1                               ltoEmptyIndex
// A new table starts both counters at random values.
//
// Building a table's definitions (the engines, at creation or loading;
// BuildDefinitions runs the whole row):
// CreateSequenceManager, CreateFieldManager, CreateIndexManager,
// CreateConstraintManager, CreateAutoincSequences, CreateRecordManager,
// InitCursorRecordLayout, in this order, after the creation checks
// ValidateFieldDefs, ValidateIndexDefs and ValidateConstraintDefs.
//
// Life: the database object makes the table object on the first opening of
// the table and keeps it in its table list. Cursors register with OpenTable
// and leave with CloseTable; the two search caches live from the first
// OpenTable to the CloseTable of the last cursor.
//
// Locks, outermost first: FThreadSync (the object's own, plain mode: a
// thread holding it must not take it again; LockTableData), the database's
// table-list lock, FCursorListThreadSync (guards FCursorList and
// FExclusive; OpenTable and CloseTable run inside it). The other operations
// take no lock; their callers hold FThreadSync. Nothing is rolled back here
// after a failure: the engines undo through the table cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dbengine/codecs/vlr_compressed_blob_stream.h"
#include "dbengine/foundation/vlr_read_write_thread_sync.h"
#include "dbengine/foundation/vlr_table_info.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/tables/vlr_base_field_manager.h"
#include "dbengine/tables/vlr_base_record_manager.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_find_record_cache.h"
#include "dbengine/tables/vlr_record_bitmap.h"
#include "dbengine/tables/vlr_record_buffer_cache.h"
#include "dbengine/tables/vlr_table_data_interface.h"
#include "dbengine/tables/vlr_table_manager_interfaces.h"
#include "platform/rtl/streams.h"

namespace vlr {

class IVLRExpression;
class TVLRBaseSession;
class TVLRCursor;
class TVLRCursorBLOBStream;
struct TVLRBLOBEngineStream;
class TVLRPage;
class TVLRPageArray;
class TVLRPageManager;
class TVLRVariant;
class TVLRWideStringList;

class TVLRTableData : public virtual IVLRTableData, public IVLRBitmapTable {
 public:
  // Makes the table cache (over the database's page manager, under its
  // database cache) when the database has a page manager.
  explicit TVLRTableData(TVLRDatabaseData* database_data);
  // Frees the managers, then leaves the database's table list (without its
  // lock when DoNotLockDatabaseData is set).
  ~TVLRTableData() override;

  virtual const char* ClassName() const { return "TVLRTableData"; }

  // ---- virtual operations, in slot order ----
  virtual TVLRPageManager* PageManager() = 0;
  virtual int32_t TableID() const { return -1; }
  virtual TVLRTableState LoadTableState() { return FTableState; }
  // The disk table writes FTableState to its catalog slot.
  virtual void SaveTableState() {}
  virtual TVLRLastTableOperation LastTableOperation() const { return FTableState.LastTableOperation; }
  virtual void IncTableState(TVLRLastTableOperation operation);
  virtual void IncTableMetaDataState(TVLRLastTableOperation operation);
  virtual void CreateRecordManager() = 0;
  // Replaces the index manager by one holding index_defs, whose definitions
  // take new object ids first.
  virtual void CreateIndexManager(TVLRIndexDefs& index_defs);
  virtual void InitCursorRecordLayout(TVLRCursor& cursor);
  virtual void LockTableData(bool b_write_mode);
  virtual void UnlockTableData();
  virtual void SaveMetaData(int32_t /*session_id*/) {}
  virtual void FreeIfNoSessionsConnected() {}
  virtual void LockTable(bool /*b_write_mode*/, TVLRBaseSession* /*session*/, int32_t /*error_code*/,
                         bool /*do_not_lock_thread*/) {}
  virtual void UnlockTable(bool /*b_write_mode*/, TVLRBaseSession* /*session*/, bool /*do_not_lock_thread*/) {}
  // A cursor's own LockTable and UnlockTable, which hold the lock across
  // the cursor's calls (the thread is not held); a table may note in the
  // cursor what the lock already covers.
  virtual void LockTableForCursor(TVLRCursor& cursor, bool b_write_mode, int32_t error_code);
  virtual void UnlockTableForCursor(TVLRCursor& cursor, bool b_write_mode);
  virtual void CreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                           TVLRConstraintDefs& constraint_defs) = 0;
  // 20017 outside design mode while cursors have the table open; 11481
  // without cascade when the table has foreign keys. With a session, the
  // mirror definitions in the referenced tables are removed first.
  virtual void DeleteTable(TVLRBaseSession* session, bool cascade, bool design_mode);
  // 10072 while cursors have the table open; 11887 without a cursor. Empties
  // the indexes; the engines then empty the rows.
  virtual void EmptyTable(TVLRCursor* cursor, bool skip_fk_check);
  // 10150 while cursors have the table open.
  virtual void RenameTable(TVLRCursor* cursor, WideStringView new_table_name);
  // 10152 while cursors have the table open.
  virtual void LoadTableFromStream(TVLRCursor* cursor, TStream& stream);
  // 10153 while cursors have the table open, unless skip_check_is_table_opened.
  virtual void SaveTableToStream(TStream& stream, TVLRCompressionAlgorithm compression_algorithm,
                                 uint8_t compression_mode, int32_t block_size, bool skip_check_is_table_opened);
  virtual void OpenTable(TVLRCursor& cursor);
  // 11631 for a cursor without a session (after it left the list).
  virtual void CloseTable(TVLRCursor& cursor);
  // 30343 / 30344 for the names; 11489 when an index, 11488 when a foreign
  // key uses the field.
  virtual void RenameField(TVLRCursor* cursor, WideStringView field_name, WideStringView new_field_name);
  virtual void AddIndex(TVLRIndexDef& index_def, TVLRCursor& cursor);
  // 11888 without a cursor.
  virtual void DeleteIndex(int32_t index_id, TVLRCursor* cursor);
  virtual void EmptyIndex(int32_t index_id, int32_t session_id);
  virtual void DeleteAllIndexes(TVLRCursor& cursor);
  virtual void EmptyAllIndexes(int32_t session_id);
  virtual int64_t LastAutoincValue(int32_t /*field_no*/, TVLRBaseSession* /*session*/) { return 0; }
  virtual void SetLastAutoincValue(int64_t /*value*/, int32_t /*field_no*/, TVLRCursor* /*cursor*/) {}
  virtual void ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2);

  // ---- constraints and foreign keys (vlr_table_data_constraints.cpp) ----
  // A foreign key is a pair of definitions: ctFK in the referencing (child)
  // table, and its mirror ctFKAction, which says what a change of a parent
  // row does to the children, in the referenced (parent) table. Work on the
  // other table goes through an auxiliary cursor opened on it in the same
  // database, closed and freed on every path. Nothing here is undone after
  // a failure: the engines cancel through their table caches.
  //
  // The child adds a foreign key: 11588 for a name in use, 11587 for a
  // column without field, ValidateForeignKeyDef, every existing row must
  // have its parent (11586); then the parent's action, then the key. A key
  // that fails leaves neither half behind.
  virtual void AddForeignKey(TVLRCursor& cursor, TVLRConstraintDefForeignKey& constraint_def);
  // 11482 when there is no constraint of that name. A primary key: 11483
  // without cascade while children refer to the table, else every action
  // definition (and with it the children's keys) goes, then the primary
  // index. A foreign key or action: its mirror goes first (unless
  // fk_partial_delete, which the other half's deletion uses).
  virtual void DeleteConstraint(TVLRCursor& cursor, WideStringView name, bool cascade, bool fk_partial_delete);
  // Foreign keys and actions naming old_name (without case) name new_name;
  // every foreign-key name loses the temporary prefix.
  virtual void RenameReferenceTableName(TVLRCursor& cursor, WideStringView old_name, WideStringView new_name);
  // On the parent: a new action definition mirroring constraint_def (owned
  // by the constraint manager); 11875 when none was made.
  virtual TVLRConstraintDefForeignKeyAction* AddForeignKeyAction(TVLRCursor& cursor,
                                                                 const TVLRConstraintDefForeignKeyAction& constraint_def,
                                                                 WideStringView referenced_table_name,
                                                                 int32_t referenced_table_object_id);
  // A row before it is stored (see IVLRConstraintManager::CheckConstraints),
  // then against every unique index no constraint checks (CheckUniqueIndexes).
  // The row stays unstored after a violation; a transaction around it stays
  // open.
  virtual void CheckConstraints(TVLRCursor& cursor, int32_t session_id, const void* new_record_buffer,
                                const void* old_record_buffer, bool to_insert, const TVLRRecordID& current_record_id,
                                bool skip_fk_check);
  // Removes, in the table the definition references, the mirror definition
  // (its ReferencedFKName) through an auxiliary cursor of session.
  virtual void DeleteReferencedForeignKey(TVLRBaseSession* session,
                                          const TVLRConstraintDefForeignKeyAction& constraint_def);
  // Every table linked to this one by foreign keys takes new_table_name
  // where it names this table (RenameForeignKeyReferences); 11506 without
  // a cursor.
  virtual void RenameReferencesToTable(TVLRCursor* cursor, WideStringView new_table_name);
  // This table is the parent of every action definition: before the
  // cursor's current row is deleted (or, to_update, changed: its edit
  // buffer holds the old values) each action runs on the children. Every
  // refusal (cfkaDefault with children: 11454 update, 11455 delete) and
  // every invalid action (11456) is found before any child is changed.
  virtual void ExecuteForeignKeyActions(TVLRCursor& cursor, bool to_update);

  // ---- records, navigation, searches and BLOB values (vlr_table_records.cpp,
  // searches in vlr_table_search.cpp), in slot order ----
  // The 1-based place of a row in the engine's own numbering of rows, and
  // back.
  virtual int64_t GetBitmapRecNoByRecordID(const TVLRRecordID& record_id) = 0;
  virtual TVLRRecordID GetRecordIDByBitmapRecNo(int64_t record_no) = 0;
  // The next (go_forward) or previous row from the cursor's current one, or
  // the first or last with restart, in the cursor's order, that meets the
  // search expression, the key condition and the cursor's filters and range;
  // its id into result_record_id. With a record_bitmap every such row is
  // made visible there instead, and the answer is false. An empty table
  // answers false. internal_call is for the engines that lock.
  virtual bool FindRecord(TVLRCursor& cursor, IVLRExpression* search_expression,
                          const TVLRScanSearchCondition* key_condition, bool restart, bool go_forward,
                          TVLRRecordID* result_record_id, TVLRRecordBitmap* record_bitmap, bool internal_call,
                          bool stop_at_first_found_record);
  virtual bool IsRecordExists(TVLRCursor& cursor);
  // Whether the cursor sees a row at all, found by a search that stops at
  // the first one (no list of every visible row is made); the cursor's
  // position and current row stay.
  bool HasVisibleRecord(TVLRCursor& cursor);
  // -1, 0 or 1 in the engine's storage order.
  virtual int32_t CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) = 0;
  // Reads the current row or moves to the next or prior one in the
  // cursor's order, among the visible rows when the view is restricted.
  // grrEOF for an empty table; a failure answers grrError.
  virtual TVLRGetRecordResult GetRecordBuffer(TVLRCursor& cursor, TVLRGetRecordMode get_record_mode);
  // A stream on the BLOB field field_no (of the field definitions) of the
  // cursor's current buffer; an empty one for bomWrite or a NULL field.
  // 10420 for a field of block size 0, 10112 for a value without a block.
  virtual std::unique_ptr<TVLRCursorBLOBStream> InternalCreateBlobStream(TVLRCursor& cursor, bool to_insert,
                                                                         int32_t field_no,
                                                                         TVLRBLOBOpenMode open_mode);
  // A changed stream's value into the current buffer's slot, marked
  // modified; an empty value makes the field NULL.
  virtual void WriteBLOBFieldToRecordBuffer(TVLRCursor& cursor, int32_t field_no, TVLRCursorBLOBStream& blob_stream);
  // Frees the value's block and makes the field NULL (10118 for a non-NULL
  // slot without a block).
  virtual void ClearBLOBFieldInRecordBuffer(void* record_buffer, int32_t field_no);
  virtual bool InsertRecord(TVLRCursor& cursor) = 0;
  virtual bool DeleteRecord(TVLRCursor& cursor) = 0;
  virtual bool UpdateRecord(TVLRCursor& cursor) = 0;
  virtual void EditRecord(TVLRCursor& /*cursor*/) {}
  // Frees the BLOB values changed during the abandoned edit.
  virtual void CancelRecord(TVLRCursor& cursor, bool to_insert);
  // Every row the cursor sees is deleted (11466 for a row that cannot be
  // read); the count of rows deleted. The rows are collected first, so none
  // is skipped or met twice, by the filter and range as the rows are now (a
  // list of visible rows made before the table changed is made again).
  virtual int64_t DeleteVisibleRecords(TVLRCursor& cursor);
  // Every row the cursor sees takes the values for the named fields, one
  // value per name (11448); 11447 for an unknown field, 11449 for a row
  // that cannot be read, 12608 when a view with check option would lose the
  // row; the count of rows changed. The rows are collected first, as for
  // DeleteVisibleRecords. row_values, when given, is called for each row
  // with the row as stored before any value is set, and gives the row's
  // values in values' variants.
  virtual int64_t UpdateVisibleRecords(TVLRCursor& cursor, const TVLRWideStringList& field_names,
                                       std::span<TVLRVariant* const> values, bool skip_fk_check,
                                       const TVLRRowValues& row_values = {});
  // The rows the cursor sees.
  virtual int64_t GetRecordCount(TVLRCursor& cursor, bool internal_call);
  virtual void SetRecNo(TVLRCursor& cursor, int64_t rec_no);
  // -1 at the first or last position or in an empty view.
  virtual int64_t GetRecNo(TVLRCursor& cursor);
  virtual void InternalSetRecNo(TVLRCursor& cursor, int64_t rec_no) = 0;
  virtual int64_t InternalGetRecNo(TVLRCursor& cursor) = 0;

  // ---- records: searches, visibility and BLOB values ----
  // The first row whose key in the cursor's index stands to the cursor's
  // key buffer as search_condition says becomes current (read by the next
  // GetRecordBuffer); not found: the position is kept.
  bool FindKey(TVLRCursor& cursor, TVLRSearchCondition search_condition);
  // The first row meeting the expression becomes current and is read;
  // 11375 without an expression.
  bool Locate(TVLRCursor& cursor, IVLRExpression* search_expression);
  int64_t InternalGetRecordCount() const { return FRecordManager ? FRecordManager->GetRecordCount() : 0; }
  // Reads or moves as info says: in an index's order (info.IndexID not -1,
  // a move) or through the record manager. 10015 without a record manager,
  // 10380 without an index manager, 10016 without a record buffer.
  void ReadRecordByNavigationInfo(int32_t session_id, TVLRNavigationInfo& info);
  // A navigation step in the cursor's own order, the cursor taking the
  // reached id and position flags.
  void InternalGetRecordBuffer(TVLRCursor& cursor, TVLRGetRecordMode get_record_mode, TVLRNavigationInfo& info);
  // The cursor's current buffer within its range, then through its filter,
  // SQL filter and record filter.
  bool IsRecordInRange(TVLRCursor& cursor);
  bool IsRecordVisible(TVLRCursor& cursor);
  // Fills the cursor's bitmap with the rows it sees and activates it; the
  // cursor's position and buffer are kept.
  void BuildRecordBitmap(TVLRCursor& cursor);
  // Builds the cursor's record bitmap again when the cursor is filtered or
  // ranged and the bitmap is inactive or older than the table's state.
  void RefreshRecordBitmap(TVLRCursor& cursor);
  // Puts the current row into the cursor's visible set at its place in the
  // cursor's index.
  void ShowRecord(TVLRCursor& cursor);
  // The bitmap's upkeep after the cursor inserted (saved_position: its
  // place before the insert, a SavePosition block) or updated its row.
  void UpdateVisibilityAfterInsert(TVLRCursor& cursor, const void* saved_position);
  void UpdateVisibilityAfterUpdate(TVLRCursor& cursor);
  // The modified marker of a BLOB slot: 0x0F0F changed in memory.
  static bool IsBLOBModified(const void* record_buffer, const TVLRFieldDef& field_def);
  static void SetBLOBModified(bool modified, void* record_buffer, const TVLRFieldDef& field_def);
  void ClearBLOBFieldsInRecordBuffer(void* record_buffer);
  // Frees the values changed in the cursor's current buffer.
  void ClearTemporaryBLOBValues(TVLRCursor& cursor);
  // The marker of every non-NULL BLOB field of the current buffer.
  void SetBLOBValuesModified(bool modified, TVLRCursor& cursor);

  // A unique or primary index that no PRIMARY KEY or UNIQUE constraint
  // checks (a table made with its index definitions alone, or whose
  // constraint was dropped) refuses a row whose key it holds already, as
  // the constraint would: 30319 for a primary index, 30320 otherwise, with
  // the index's name. An update that keeps the row's key passes; two NULL
  // keys are equal. A cursor that KeepsIndexDuplicates takes the row and
  // notes the index instead. constraints_checked: the constraint manager
  // has checked the row (an index it names is skipped).
  void CheckUniqueIndexes(TVLRCursor& cursor, int32_t session_id, const void* new_record_buffer,
                          const void* old_record_buffer, bool to_insert, bool constraints_checked);
  // A table without rows never fails; else the unique index index_id
  // decides (CanInsertRecord / CanUpdateRecord).
  bool IsUniqueConstraintFailed(int32_t session_id, int32_t index_id, const void* new_record_buffer,
                                const void* old_record_buffer, bool to_insert, const TVLRRecordID& current_record_id);
  // Whether the cursor's current row lacks its parent: the match type
  // decides from the NULLs of the key columns whether the parent is looked
  // up (11421, 11422); 11423 when the parent cannot be opened.
  bool IsForeignKeyConstraintFailed(TVLRCursor& cursor, const TVLRConstraintDefForeignKey& constraint_def);
  // The cursor's current buffer and its edit buffer differ in the primary
  // key; false without a primary index.
  bool IsPrimaryKeyUpdated(TVLRCursor& cursor);
  // A new table's foreign keys get their mirror actions in their parents;
  // each parent saves and applies its definitions when all were linked.
  void LinkForeignKeys(TVLRCursor& cursor);
  // This table is renamed from old_name to new_name: every table linked to
  // it, and then this one, renames its references.
  void RenameForeignKeyReferences(TVLRCursor& cursor, WideStringView old_name, WideStringView new_name);
  // 11442 to 11446: the parent has a primary key of as many columns as the
  // key, each key column a field whose type meets the primary-key field's.
  void ValidateForeignKeyDef(const TVLRConstraintDefForeignKeyAction& constraint_def, TVLRCursor& parent_cursor,
                             bool self_reference);
  // 11586 for the first row of the cursor's table without its parent; the
  // cursor's position and current buffer are kept.
  void CheckForeignKeyRows(TVLRCursor& cursor, TVLRCursor& parent_cursor,
                           const TVLRConstraintDefForeignKeyAction& constraint_def);
  // True when the parent need not be looked up for the cursor's current
  // row; invalid when the NULLs break the match type (cfkmtFull).
  bool EvaluateForeignKeyNulls(TVLRCursor& cursor, const TVLRConstraintDefForeignKeyAction& constraint_def,
                               bool& invalid);
  // name without the temporary prefix "VLRFKTNP_" (any case); 11585 when
  // nothing follows the prefix.
  static WideString StripTemporaryFKName(WideStringView name);

  // ---- the name and the state ----
  void SetTableName(WideStringView value);
  // The starting counters of a new table.
  static uint32_t NewTableStateValue();
  static uint8_t NewMetaDataStateValue();
  // Bit 0 of TableFailureFlags := failed, unless skip.
  void SetTableFailureFlag(bool failed, bool skip);

  // ---- building the definitions ----
  // 11429 without fields, 11432 for an unnamed field, 11430 for a
  // duplicate name (without case).
  void ValidateFieldDefs(const TVLRFieldDefs& field_defs) const;
  // 11433 unnamed, 11434 without columns, 11428 duplicate name, then 11427
  // for more than one primary index.
  void ValidateIndexDefs(const TVLRIndexDefs& index_defs) const;
  // 11431 for two named constraints whose names differ only in case.
  void ValidateConstraintDefs(const TVLRConstraintDefs& constraint_defs) const;
  // Each definition, in order, takes a new object id of the database.
  void AssignNewObjectIDs(TVLRMetaObjectDefs& defs);
  void CreateSequenceManager();
  // A field manager holding a copy of field_defs (which take new object ids
  // first), laid out. 10421 for a BLOB field of block size 0, in which case
  // the previous manager stays.
  void CreateFieldManager(TVLRFieldDefs& field_defs);
  void CreateConstraintManager(TVLRConstraintDefs& constraint_defs);
  // One sequence per auto-increment field, linked to it.
  void CreateAutoincSequences();
  // The managers and the cursor's record layout from the definitions, in the
  // engines' order (the creation checks come before it).
  void BuildDefinitions(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                        TVLRConstraintDefs& constraint_defs);
  // 10131 without fields; the record image's size.
  int32_t GetRecordBufferSize() const;
  // The sequences of the auto-increment fields: a count (10205), then each
  // sequence once, in field order.
  void SaveSequencesToStream(TStream& stream) const;
  // The bytes SaveSequencesToStream writes, after those bytes already holds.
  void AppendSequencesTo(std::vector<uint8_t>& bytes) const;
  // 10218 for the count.
  void LoadSequencesFromStream(TStream& stream);

  // ---- cursors ----
  void LockCursorList(bool b_write_mode) { FCursorListThreadSync.Lock(b_write_mode); }
  void UnlockCursorList() { FCursorListThreadSync.Unlock(); }
  // Whether an exclusive cursor cannot open because another session has the
  // table open.
  bool CheckCannotOpenExclusive(const TVLRCursor* cursor);
  // The name of the index over those columns, or empty. 11384 when the
  // manager names an id no definition has.
  WideString FindIndex(TVLRCursor* cursor, const TVLRWideStringList* field_names,
                       const TVLRWideStringList* asc_desc_list, const TVLRWideStringList* case_sensitivity_list);

  // ---- page hooks: the table cache's own operations ----
  TVLRPage* AddPage(int32_t session_id, TVLRDBStateType state_type, uint32_t state, bool do_not_use);
  void RemovePage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state);
  void AddPages(TVLRPageArray& pages, uint32_t num_pages_to_add, bool consecutive_order, int32_t session_id,
                TVLRDBStateType state_type, uint32_t state, bool do_not_use);
  void RemovePages(const TVLRPageArray& pages, int32_t session_id, TVLRDBStateType state_type, uint32_t state,
                   uint32_t num_pages_from_end);
  TVLRPage* GetPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                    bool read_page, bool update_page, bool make_copy);
  void PutPage(TVLRPage* page);
  void UpdatePage(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state, bool make_copy);
  void UpdatePageRanges(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                        std::span<const TVLRPageRange> ranges);
  void UpdatePagesRanges(int32_t session_id, uint32_t state, std::span<const TVLRPageRanges> pages);
  virtual void CancelChanges();

  // ---- IVLRTableData ----
  TVLRDatabaseData* DatabaseData() const override { return FDatabaseData; }
  const WideString& TableName() const override { return FTableName; }
  uint32_t TableNameCRC() const override { return FTableNameCRC; }
  WideString Comment() const override { return FComment; }
  TVLRTableState TableState() const override { return FTableState; }
  TDateTime CreationDate() const override { return FCreationDate; }
  void SetDoNotLockDatabaseData(bool value) override { FDoNotLockDatabaseData = value; }

  // ---- IVLRBitmapTable ----
  bool InMemory() const override { return FInMemory; }
  bool Temporary() const override { return FTemporary; }
  int64_t BitmapRecordCount() override { return FRecordManager ? FRecordManager->GetRecordCount() : 0; }

  void SetComment(WideStringView value) { FComment = WideString(value); }
  void SetCreationDate(TDateTime value) { FCreationDate = value; }
  TVLRTableState& MutableTableState() { return FTableState; }
  bool BLOBFieldsPresent() const { return FBLOBFieldsPresent; }
  bool Repair() const { return FRepair; }
  void SetRepair(bool value) { FRepair = value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }
  TVLRBaseFieldManager* FieldManager() const { return FFieldManager.get(); }
  TVLRBaseRecordManager* RecordManager() const { return FRecordManager.get(); }
  IVLRIndexManager* IndexManager() const { return FIndexManager.get(); }
  IVLRConstraintManager* ConstraintManager() const { return FConstraintManager.get(); }
  IVLRSequenceManager* SequenceManager() const { return FSequenceManager.get(); }
  TVLRTableCache* Cache() const { return FCache.get(); }
  TVLRRecordBufferCache* RecordBufferCache() const { return FRecordBufferCache.get(); }
  TVLRFindRecordCache* FindRecordCache() const { return FFindRecordCache.get(); }
  // REQUIRES: the cursor-list lock, or no other thread using the table.
  const std::vector<TVLRCursor*>& CursorList() const { return FCursorList; }

 protected:
  // A search from the first row in the cursor's order into a scratch row
  // buffer, the cursor's position and current row kept.
  bool SearchFromFirstInScratch(TVLRCursor& cursor, TVLRRecordBitmap* record_bitmap,
                                bool stop_at_first_found_record);
  // ---- records: helpers of the bulk changes and BLOB values ----
  // The ids of the rows the cursor sees: its bitmap's (built first for a
  // restricted view), else every row in storage order; error_code for a
  // row that cannot be read.
  std::vector<TVLRRecordID> CollectVisibleRecordIDs(TVLRCursor& cursor, int32_t error_code);
  // The row into the cursor's current buffer, which it makes current;
  // error_code when it cannot be read.
  void ReadRowForChange(TVLRCursor& cursor, const TVLRRecordID& record_id, int32_t error_code,
                        const std::vector<bool>* values_read = nullptr);
  // The varchar values an update of the named fields reads into each row,
  // by number in the table's definitions: those the cursor reads, the
  // named fields' and every index column's. Empty (every value) when the
  // cursor reads every value, or a check, a foreign key or a view's check
  // option may test any column of the row.
  std::vector<bool> ValuesReadForUpdate(TVLRCursor& cursor, const TVLRWideStringList& field_names);
  // The values an UPDATE of the cursor's visible fields field_numbers may
  // change, by number in the table's definitions: those it sets among those
  // read (values_read, empty for every value). The stored values of the
  // others stand without being read again. Empty (every value compared with
  // its stored one) when a check or a foreign key is on the table.
  std::vector<bool> ValuesChangedByUpdate(TVLRCursor& cursor, const std::vector<int32_t>& field_numbers,
                                          const std::vector<bool>& values_read);
  // The object ids of the indexes with a column among the cursor's visible
  // fields field_numbers (every index whose columns cannot be told).
  std::vector<int32_t> IndexesOverFields(TVLRCursor& cursor, const std::vector<int32_t>& field_numbers);
  // The field definition field_no (10317 outside the definitions).
  const TVLRFieldDef& BLOBFieldDef(int32_t field_no) const;
  // A value of the BLOB field as its definition stores it (block size,
  // algorithm, mode), from position 0, with no blocks yet.
  static TVLRBLOBDescriptor BLOBFieldDescriptor(const TVLRFieldDef& field);
  // The engine stream of InternalCreateBlobStream: the value's block in the
  // cursor's current buffer copied into a temporary stream under a
  // compressed BLOB stream (10420, 10112 as there).
  std::unique_ptr<TVLRBLOBEngineStream> NewBLOBEngineStream(TVLRCursor& cursor, int32_t field_no,
                                                           TVLRBLOBOpenMode open_mode);

  // The managers of the layers above, which the engines make.
  virtual std::unique_ptr<IVLRSequenceManager> NewSequenceManager() = 0;
  virtual std::unique_ptr<IVLRIndexManager> NewIndexManager() = 0;
  virtual std::unique_ptr<IVLRConstraintManager> NewConstraintManager() = 0;

  // Every open cursor takes a copy of the index definitions.
  void RefreshCursorsIndexDefs();
  // Takes back an index AddIndex made (and its constraint, with_constraint),
  // while the change set still holds its pages; a failure is logged.
  void DropFailedIndex(const TVLRIndexDef& index_def, TVLRCursor& cursor, bool with_constraint);
  // The sequences SaveSequencesToStream writes, in its order.
  std::vector<const TVLRSequenceDef*> SavedSequences() const;

  TVLRReadWriteThreadSyncByCriticalSections FThreadSync;
  bool FDoNotLockDatabaseData = false;
  bool FRepair = false;
  TVLRDatabaseData* FDatabaseData;
  std::unique_ptr<TVLRTableCache> FCache;
  std::unique_ptr<TVLRRecordBufferCache> FRecordBufferCache;
  std::unique_ptr<TVLRFindRecordCache> FFindRecordCache;
  WideString FTableName;
  WideString FComment;
  TDateTime FCreationDate = 0;
  uint32_t FTableNameCRC = 0;
  TVLRCompression FBLOBCompression;  // carried only
  bool FActive = false;              // carried only
  std::unique_ptr<TVLRBaseFieldManager> FFieldManager;
  std::unique_ptr<IVLRConstraintManager> FConstraintManager;
  std::unique_ptr<IVLRIndexManager> FIndexManager;
  std::unique_ptr<TVLRBaseRecordManager> FRecordManager;
  std::unique_ptr<IVLRSequenceManager> FSequenceManager;
  std::vector<TVLRCursor*> FCursorList;  // guarded by FCursorListThreadSync; not owned
  TVLRReadWriteThreadSyncByCriticalSections FCursorListThreadSync;
  bool FBLOBFieldsPresent = false;
  bool FInMemory = false;
  bool FTemporary = false;
  TVLRTableState FTableState;
  // Written under FCursorListThreadSync; read without it (the lock manager
  // asks it while holding its own lock).
  std::atomic<bool> FExclusive{false};
};

// Holds a table object's lock for writing for one scope.
class TVLRTableDataLock {
 public:
  explicit TVLRTableDataLock(TVLRTableData& table) : FTable(table) { FTable.LockTableData(true); }
  ~TVLRTableDataLock() { FTable.UnlockTableData(); }
  TVLRTableDataLock(const TVLRTableDataLock&) = delete;
  TVLRTableDataLock& operator=(const TVLRTableDataLock&) = delete;

 private:
  TVLRTableData& FTable;
};

}  // namespace vlr
