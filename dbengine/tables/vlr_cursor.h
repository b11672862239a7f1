// TVLRCursor: one open view of one table (or view) for one session. It
// holds the table's definitions as the caller sees them, the record buffers,
// the position, the current index, filters and ranges, and declares every
// table, navigation, editing, search and BLOB operation; the local engine
// and the SQL processor implement the abstract ones.
//
// Cursor record buffer (S = the record image's size, vlr_field_def.h):
//   offset   size   meaning
//   0        S      record image (NULL flags, then the fields)
//   S        6      bookmark: the record's TVLRRecordID (PageNo Int32,
//                   PageItemNo UInt16)
//   S + 6    1      bookmark flag: 3 while the record is being inserted
//   S + 7    ...    the dataset's calculated fields
// BookmarkOffset = KeyOffset = S; KeyBufferSize = S + 6; RecordSize =
// CalculatedFieldsOffset = S + 7; RecordBufferSize adds the calculated area.
// A key buffer holds, at KeyOffset, the dataset's key state: Modified UInt8,
// Exclusive UInt8, FieldCount Int32.
//
// Saved position (SavePosition; a memory-manager block of 8 bytes):
// FirstPosition UInt8 (1 / 0), LastPosition UInt8, PageNo Int32,
// PageItemNo UInt16.
//
// Ownership: the cursor owns its definition collections, its BLOB streams
// and the spare record buffer; the implementation owns the record, key and
// range buffers it sets, the record bitmap and the filter expressions. The
// session, the dataset and the record-filter callback are not owned.
//
// Not thread-safe: a cursor serves one caller at a time; the table objects
// behind it do the locking.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <span>
#include <vector>

#include "dbengine/codecs/vlr_compressed_blob_stream.h"
#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/foundation/vlr_navigation_info.h"
#include "dbengine/foundation/vlr_record_id_array.h"
#include "dbengine/foundation/vlr_scan_search_condition.h"
#include "dbengine/tables/vlr_constraint_def.h"
#include "dbengine/tables/vlr_expression_interface.h"
#include "dbengine/tables/vlr_field_def.h"
#include "dbengine/tables/vlr_index_def.h"
#include "dbengine/tables/vlr_table_types.h"
#include "platform/rtl/variant.h"

namespace vlr {

class IVLRExpression;
class TVLRBaseSession;
class TVLRCursor;
struct TVLRKeptScanChoice;
struct TVLRKeptSearchRoom;
class TVLRVariant;
class TVLRWideStringList;

enum TVLRBLOBOpenMode : uint8_t { bomWrite, bomRead, bomReadWrite };

// Bookmark flag of a record being inserted.
inline constexpr uint8_t kBookmarkFlagInserting = 3;
// Bytes of the bookmark: the record id and the flag.
inline constexpr int32_t kBookmarkSize = 7;
inline constexpr int32_t kSavedPositionSize = 8;
// ErrorCode of an edit whose row was gone by the time its lock was granted.
inline constexpr int32_t kCursorRowGoneCode = -12;
// ErrorCode of a post refused because the row stored is no longer the one
// the edit read.
inline constexpr int32_t kCursorRowChangedCode = -13;

// What a cursor asks of the dataset component it serves.
class IVLRCursorDataset {
 public:
  // Zero-fills the calculated-field area of record_buffer and computes the
  // dataset's calculated and lookup fields into it.
  virtual void ClearAndGetCalcFields(void* record_buffer) = 0;
  // Applies the dataset's filter text, options and record-filter event to
  // its cursor again.
  virtual void ActivateFilters() = 0;
  // Rebuilds the dataset's index definitions from the cursor's.
  virtual void UpdateIndexDefinitions(TVLRCursor& cursor) = 0;

 protected:
  ~IVLRCursorDataset() = default;
};

// Whether a record passes the dataset's record filter.
using TVLRFilterRecordEvent = std::function<bool(void* record_buffer, IVLRCursorDataset* dataset)>;

// Works out the values a bulk update sets in one row from the row as stored
// (its record buffer), before any of them is set.
using TVLRRowValues = std::function<void(const uint8_t* row)>;

class TVLRCursor {
 public:
  TVLRCursor();
  virtual ~TVLRCursor();
  TVLRCursor(const TVLRCursor&) = delete;
  TVLRCursor& operator=(const TVLRCursor&) = delete;

  // Virtual operations in slot order.
  virtual void SetCaseInsensitive(bool value) { FCaseInsensitive = value; }
  virtual void CreateTable(TVLRFieldDefs* field_defs, TVLRIndexDefs* index_defs,
                           TVLRConstraintDefs* constraint_defs) = 0;
  virtual void DeleteTable(bool cascade) = 0;
  virtual void EmptyTable() = 0;
  virtual void RenameTable(WideStringView new_table_name) = 0;
  // Renames a field of FieldDefs: 30345 when there is none of that name,
  // 30346 when new_field_name is taken.
  virtual void RenameField(WideStringView field_name, WideStringView new_field_name);
  virtual bool RepairTable(AnsiString& log, TVLRBaseSession* new_session, TVLRConstraintDefs* constraint_defs) = 0;
  virtual void AddForeignKey(TVLRConstraintDefForeignKey& constraint_def) = 0;
  virtual void DeleteConstraint(WideStringView name, bool cascade, bool fk_partial_delete) = 0;
  virtual void LoadTableFromStream(TStream& stream) = 0;
  virtual void SaveTableToStream(TStream& stream, TVLRCompressionAlgorithm compression_algorithm,
                                 uint8_t compression_mode, int32_t block_size, bool skip_check_is_table_opened,
                                 bool do_not_close_table) = 0;
  virtual WideString ExportTableToSQL(bool export_structure, bool add_drop_table_command, bool export_indexes,
                                      bool add_drop_index_command, bool export_data, bool export_blob_fields,
                                      bool use_brackets_for_names, bool export_foreign_keys) = 0;
  // Fills FieldDefs, VisibleFieldDefs (with field-number references) and
  // the buffer geometry from the open table.
  virtual void InternalInitFieldDefs() = 0;
  // Opens the table TableName; each collection may be null.
  virtual void OpenTableByFieldDefs(TVLRFieldDefs* field_defs, TVLRIndexDefs* index_defs,
                                    TVLRConstraintDefs* constraint_defs) = 0;
  virtual void UpdateTableDefinitions() {}
  virtual void CloseTable() = 0;
  // Marks every field NULL; when inserting into a table that is not
  // temporary, writes the fields' defaults. Field bytes are left alone.
  virtual void InternalInitRecord(void* record_buffer, bool insert_mode);
  virtual TVLRIndexDefs& GetIndexDefs() { return FIndexDefs; }
  virtual void AddIndex(TVLRIndexDef& index_def) = 0;
  virtual void DeleteIndex(WideStringView name) = 0;
  virtual void DeleteAllIndexes() = 0;
  // The name of an index over those columns, empty when none.
  virtual WideString FindIndex(const TVLRWideStringList* field_names, const TVLRWideStringList* asc_desc_list,
                               const TVLRWideStringList* case_sensitivity_list) = 0;
  virtual bool IsTemporaryTable() = 0;
  virtual bool IsMemoryTable() = 0;
  virtual bool IsRecordExists() = 0;
  virtual int64_t GetRecordCount() = 0;
  // Reads the current, next or prior record into CurrentRecordBuffer and
  // moves CurrentRecordID; grrOK when a record was read.
  virtual TVLRGetRecordResult GetRecordBuffer(TVLRGetRecordMode get_record_mode) = 0;
  virtual void SetRecNo(int64_t value) = 0;
  virtual int64_t GetRecNo() = 0;
  // Re-applies the filters, then stays on the current record when it still
  // exists, else moves to the next, else to the prior one, else before the
  // first.
  virtual void InternalRefresh();
  virtual void InternalInsert() {}
  // Takes the current row's lock and reads the row again into
  // CurrentRecordBuffer, so that an edit starts from the row as stored.
  virtual void InternalEdit() = 0;
  virtual void InternalCancel(bool to_insert) = 0;
  virtual void InternalPost(bool to_insert) = 0;
  virtual void InternalDelete() = 0;
  // The count of rows deleted or changed.
  virtual int64_t DeleteVisibleRecords() = 0;
  // Whether the row in CurrentRecordBuffer passes the cursor's range and
  // filters (a row read again after another session changed it may not).
  virtual bool IsCurrentRecordVisible() { return true; }
  // One value per name; row_values, when given, works the values out
  // anew for each row from the row as stored.
  virtual int64_t UpdateVisibleRecords(const TVLRWideStringList& field_names, std::span<TVLRVariant* const> values,
                                       bool skip_fk_check, const TVLRRowValues& row_values = {}) = 0;
  virtual void DisableRecordBitmap() = 0;
  virtual void ApplyProjection(const TVLRWideStringList& field_names, const TVLRWideStringList& aliases) = 0;
  virtual void ActivateFilters(WideStringView filter_text, bool case_insensitive, bool partial_key) = 0;
  virtual void DeactivateFilters() = 0;
  // key_values holds one value or an array of values.
  virtual bool Locate(WideStringView key_fields, const Variant& key_values, bool case_insensitive,
                      bool partial_key) = 0;
  virtual bool FindKey(TVLRSearchCondition search_condition) = 0;
  virtual void ResetRange() = 0;
  virtual void ApplyRange(void* start_buffer, void* end_buffer, int32_t start_key_field_count,
                          int32_t end_key_field_count, bool start_exclusive, bool end_exclusive) = 0;
  virtual void SetSQLFilter(IVLRExpression* filter_expr) = 0;
  // A stream on a BLOB field of the current (or edited) record; the cursor's
  // BLOBStreams own it.
  virtual TVLRStream* InternalCreateBlobStream(bool to_insert, int32_t field_no, TVLRBLOBOpenMode open_mode) = 0;
  virtual void InternalCloseBLOB(int32_t field_no) = 0;
  // A reader of BLOB field full_field_no of FieldDefs and the closing of its
  // streams, whether a projection shows the field or not: a condition reads
  // the columns it names. By default through the visible number.
  virtual TVLRStream* CreateBlobReaderOfDef(int32_t full_field_no);
  virtual void CloseBLOBOfDef(int32_t full_field_no);
  virtual void ClearBLOBStreams(bool write_only) = 0;
  virtual int64_t LastAutoincValue(int32_t field_no) = 0;
  virtual void SetLastAutoincValue(int64_t value, int32_t field_no) = 0;
  virtual TVLRTableState GetTableState() = 0;
  virtual void LockTable(bool write_mode) = 0;
  virtual void UnlockTable(bool write_mode) = 0;

  // Field data through the visible field numbers (10005 / 10006 out of
  // range); see GetFieldDataFromRecordBuffer.
  bool GetFieldData(int32_t field_no, void* buffer, const void* record_buffer) const;
  void SetFieldData(int32_t field_no, const void* buffer, void* record_buffer);
  // A field of CurrentRecordBuffer into value. With direct_access field_no
  // counts FieldDefs (10317), else VisibleFieldDefs (10737). A NULL field
  // gives a null of the field's type; a BLOB field is read whole
  // (GetBLOBValue); other fields take the field's bytes, copied with
  // copy_flag, else referring to the record buffer (the value must not
  // outlive it).
  void GetFieldValue(TVLRVariant& value, int32_t field_no, bool direct_access, bool copy_flag);
  // value into a field of record_buffer (CurrentRecordBuffer when null).
  // Field numbers as in GetFieldValue (10318 / 10738). A null value sets
  // the NULL flag; a BLOB field is refused (11589 / 11591) and left alone;
  // otherwise value is converted in place to the field's type and copied,
  // text cut to the field keeping its terminator.
  void SetFieldValue(TVLRVariant& value, int32_t field_no, bool direct_access, void* record_buffer);
  // The whole BLOB of field field_no (of FieldDefs) in the current record;
  // an empty BLOB gives a null of the field's type. The value's size is the
  // BLOB's; zero bytes after it end the text it holds.
  // The field's stream is closed afterwards, also on failure.
  void GetBLOBValue(TVLRVariant& value, int32_t field_no);
  // The position in VisibleFieldDefs of field full_field_no; -1 when hidden.
  int32_t VisibleFieldNoOf(int32_t full_field_no) const;

  // RecordBufferSize bytes of the memory manager; the first call also makes
  // the spare buffer.
  uint8_t* AllocateRecordBuffer();
  // The spare buffer the first AllocateRecordBuffer makes, for a caller
  // that reuses a record buffer of its own instead.
  void MakeSpareRecordBuffer();
  void FreeRecordBuffer(uint8_t*& buffer);
  uint8_t* AllocateKeyRecordBuffer();
  // Zero-fills KeyBufferSize bytes, then InternalInitRecord(buffer, false).
  void InternalInitKeyBuffer(void* record_buffer);

  void InternalFirst();
  void InternalLast();
  // A new saved position, owned by the caller (FreePosition).
  void* SavePosition() const;
  // The saved position written into kSavedPositionSize bytes of the
  // caller's, for an operation that keeps it on its stack.
  void SavePositionTo(uint8_t* position) const;
  void RestorePosition(const void* position);
  void FreePosition(void*& position) const;

  // Writes CurrentRecordID and the bookmark flag (3 when inserting) into
  // the current record buffer, then lets the dataset compute its
  // calculated fields there.
  void GetCalcFieldsAndBookMarkData(bool insert);
  // The stored record's size; 11625 without fields.
  int32_t GetDiskRecordSize() const;

  bool IsIndexApplied() const { return FIndexID != -1; }
  bool IsFilterApplied() const;
  bool IsRangeApplied() const { return FRangeStartBuffer != nullptr || FRangeEndBuffer != nullptr; }
  bool IsViewRestricted() const { return IsFilterApplied() || IsRangeApplied(); }
  void UpdateIndexDefinitions();
  // One Int32 per visible field into its FieldNoReference (11186).
  void ReceiveFieldNoReferences(TStream& stream);

  int32_t MemoryTableAllocBy() const { return FMemoryTableAllocBy; }
  void SetMemoryTableAllocBy(int32_t value) { FMemoryTableAllocBy = value; }
  const WideString& Comment() const { return FComment; }
  void SetComment(WideStringView value) { FComment = WideString(value); }
  const WideString& TableName() const { return FTableName; }
  void SetTableName(WideStringView value) { FTableName = WideString(value); }
  const WideString& IndexName() const { return FIndexName; }
  // The index of that name (IndexDefs) becomes current; IndexID is -1 when
  // there is none.
  void SetIndexName(WideStringView value);
  int32_t IndexID() const { return FIndexID; }
  void SetIndexID(int32_t value) { FIndexID = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool value) { FInMemory = value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool value) { FTemporary = value; }
  TVLRBaseSession* Session() const { return FSession; }
  void SetSession(TVLRBaseSession* value) { FSession = value; }
  bool IsOpen() const { return FIsOpen; }
  void SetIsOpen(bool value) { FIsOpen = value; }
  bool PhysicalOrder() const { return FPhysicalOrder; }
  // A held statement's result cursor, handed out again at each run with
  // the definitions it had: a stamp no other cursor of the process has, or
  // 0 for every other cursor. A dataset reopened on a cursor of the stamp
  // it closed on may keep what it built from those definitions.
  uint64_t HeldResultStamp() const { return FHeldResultStamp; }
  void StampAsHeldResult();
  void SetPhysicalOrder(bool value) { FPhysicalOrder = value; }
  void* CurrentRecordPositionInIndex() const { return FCurrentRecordPositionInIndex; }
  void SetCurrentRecordPositionInIndex(void* value) { FCurrentRecordPositionInIndex = value; }
  uint8_t* CurrentRecordBuffer() const { return FCurrentRecordBuffer; }
  void SetCurrentRecordBuffer(uint8_t* value) { FCurrentRecordBuffer = value; }
  uint8_t* EditRecordBuffer() const { return FEditRecordBuffer; }
  void SetEditRecordBuffer(uint8_t* value) { FEditRecordBuffer = value; }
  TVLRConstraintDefs& ConstraintDefs() { return FConstraintDefs; }
  const TVLRConstraintDefs& ConstraintDefs() const { return FConstraintDefs; }
  TVLRCompression& BLOBCompression() { return FBLOBCompression; }
  TVLRFieldDefs& FieldDefs() { return FFieldDefs; }
  const TVLRFieldDefs& FieldDefs() const { return FFieldDefs; }
  TVLRFieldDefs& VisibleFieldDefs() { return FVisibleFieldDefs; }
  const TVLRFieldDefs& VisibleFieldDefs() const { return FVisibleFieldDefs; }
  TVLRIndexDefs& IndexDefs() { return GetIndexDefs(); }
  int64_t RecordCount() { return GetRecordCount(); }
  std::vector<std::unique_ptr<TVLRStream>>& BLOBStreams() { return FBLOBStreams; }
  TVLRRecordBitmap* RecordBitmap() const { return FRecordBitmap; }
  void SetRecordBitmap(TVLRRecordBitmap* value) { FRecordBitmap = value; }
  bool IsClientCursor() const { return FIsClientCursor; }
  void SetIsClientCursor(bool value) { FIsClientCursor = value; }
  bool CreateTableStarted() const { return FCreateTableStarted; }
  void SetCreateTableStarted(bool value) { FCreateTableStarted = value; }
  // CreateTable makes a new table only: a table of the name raises 30394
  // instead of being replaced (a caller that tested for the name before
  // must not replace a table made meanwhile).
  bool CreateNewTableOnly() const { return FCreateNewTableOnly; }
  void SetCreateNewTableOnly(bool value) { FCreateNewTableOnly = value; }
  bool RandomOrder() const { return FRandomOrder; }
  void SetRandomOrder(bool value) { FRandomOrder = value; }
  bool SkipTableExistsCheck() const { return FSkipTableExistsCheck; }
  void SetSkipTableExistsCheck(bool value) { FSkipTableExistsCheck = value; }
  bool DirectSetAutoInc() const { return FDirectSetAutoInc; }
  void SetDirectSetAutoInc(bool value) { FDirectSetAutoInc = value; }
  // A low-level repair's copy keeps the rows its table holds that a unique
  // index without a constraint refuses now (a file written before such an
  // index refused them): the row is stored and the index's name noted
  // instead of the key violation.
  bool KeepsIndexDuplicates() const { return FKeepsIndexDuplicates; }
  void SetKeepsIndexDuplicates(bool value) { FKeepsIndexDuplicates = value; }
  void NoteKeptIndexDuplicate(WideStringView index_name) { FKeptIndexDuplicate = WideString(index_name); }
  // The index noted for the row stored last, emptied; empty for none.
  WideString TakeKeptIndexDuplicate() { return std::exchange(FKeptIndexDuplicate, WideString()); }
  bool CaseInsensitive() const { return FCaseInsensitive; }
  bool IsView() const { return FIsView; }
  void SetIsView(bool value) { FIsView = value; }
  bool IsViewWithCheckOption() const { return FIsViewWithCheckOption; }
  void SetIsViewWithCheckOption(bool value) { FIsViewWithCheckOption = value; }
  const WideString& ViewName() const { return FViewName; }
  void SetViewName(WideStringView value) { FViewName = WideString(value); }
  const WideString& ViewColumns() const { return FViewColumns; }
  void SetViewColumns(WideStringView value) { FViewColumns = WideString(value); }
  const WideString& ViewSelect() const { return FViewSelect; }
  void SetViewSelect(WideStringView value) { FViewSelect = WideString(value); }
  int32_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(int32_t value) { FErrorCode = value; }
  const WideString& ErrorMessage() const { return FErrorMessage; }
  void SetErrorMessage(WideStringView value) { FErrorMessage = WideString(value); }
  bool IsDesignMode() const { return FIsDesignMode; }
  void SetIsDesignMode(bool value) { FIsDesignMode = value; }
  int32_t RecordBufferSize() const { return FRecordBufferSize; }
  void SetRecordBufferSize(int32_t value) { FRecordBufferSize = value; }
  int32_t RecordSize() const { return FRecordSize; }
  void SetRecordSize(int32_t value) { FRecordSize = value; }
  int32_t KeyBufferSize() const { return FKeyBufferSize; }
  void SetKeyBufferSize(int32_t value) { FKeyBufferSize = value; }
  int32_t KeyOffset() const { return FKeyOffset; }
  void SetKeyOffset(int32_t value) { FKeyOffset = value; }
  int32_t KeyFieldCount() const { return FKeyFieldCount; }
  void SetKeyFieldCount(int32_t value) { FKeyFieldCount = value; }
  int32_t FieldValuesOffset() const { return FFieldValuesOffset; }
  void SetFieldValuesOffset(int32_t value) { FFieldValuesOffset = value; }
  int32_t CalculatedFieldsOffset() const { return FCalculatedFieldsOffset; }
  void SetCalculatedFieldsOffset(int32_t value) { FCalculatedFieldsOffset = value; }
  int32_t BookmarkOffset() const { return FBookmarkOffset; }
  void SetBookmarkOffset(int32_t value) { FBookmarkOffset = value; }
  IVLRExpression* FilterExpression() const { return FFilterExpression; }
  void SetFilterExpression(IVLRExpression* value) { FFilterExpression = value; }
  IVLRExpression* SQLFilterExpression() const { return FSQLFilterExpression; }
  // The cursor keeps its SQL filter alive once the filter's maker is gone
  // (a query served live by its table and handed out, as a view is).
  void KeepSQLFilter(std::unique_ptr<IVLRExpression> filter) { FKeptSQLFilter = std::move(filter); }
  // The kept filter while another SQL filter is set over it (a query over a
  // view): the view's own condition still holds, beside the query's.
  IVLRExpression* KeptSQLFilterBeneath() const {
    return FKeptSQLFilter != nullptr && FKeptSQLFilter.get() != FSQLFilterExpression ? FKeptSQLFilter.get() : nullptr;
  }
  void SetSQLFilterExpression(IVLRExpression* value) { FSQLFilterExpression = value; }
  // What the last search kept for the next one of the same conditions
  // (vlr_table_search.h), or null.
  std::unique_ptr<TVLRKeptScanChoice>& KeptScanChoice() { return FKeptScanChoice; }
  // What the last search left for the next one to take again instead of
  // allocating it (vlr_table_search.h), or null.
  std::unique_ptr<TVLRKeptSearchRoom>& KeptSearchRoom() { return FKeptSearchRoom; }
  uint8_t* KeyBuffer() const { return FKeyBuffer; }
  void SetKeyBuffer(uint8_t* value) { FKeyBuffer = value; }
  uint8_t* RangeStartBuffer() const { return FRangeStartBuffer; }
  void SetRangeStartBuffer(uint8_t* value) { FRangeStartBuffer = value; }
  uint8_t* RangeEndBuffer() const { return FRangeEndBuffer; }
  void SetRangeEndBuffer(uint8_t* value) { FRangeEndBuffer = value; }
  bool RangeStartExclusive() const { return FRangeStartExclusive; }
  void SetRangeStartExclusive(bool value) { FRangeStartExclusive = value; }
  bool RangeEndExclusive() const { return FRangeEndExclusive; }
  void SetRangeEndExclusive(bool value) { FRangeEndExclusive = value; }
  int32_t RangeStartKeyFieldCount() const { return FRangeStartKeyFieldCount; }
  void SetRangeStartKeyFieldCount(int32_t value) { FRangeStartKeyFieldCount = value; }
  int32_t RangeEndKeyFieldCount() const { return FRangeEndKeyFieldCount; }
  void SetRangeEndKeyFieldCount(int32_t value) { FRangeEndKeyFieldCount = value; }
  bool Repair() const { return FRepair; }
  void SetRepair(bool value) { FRepair = value; }
  // A projection is being set (the dataset reopens on the cursor meanwhile)
  // and one is in force.
  bool SettingProjection() const { return FSettingProjection; }
  void SetSettingProjection(bool value) { FSettingProjection = value; }
  bool ProjectionSet() const { return FIsProjectionSet; }
  void SetProjectionSet(bool value) { FIsProjectionSet = value; }

  // The fields (by number in FieldDefs) whose varchar values the rows this
  // cursor reads must hold; a disk table leaves out the values of the other
  // varchar fields, and reading such a field through the cursor raises
  // 20797 rather than give a value that was never read. Empty: every field.
  // An edit reads its row whole and ends the restriction.
  void SetStoredValuesRead(std::vector<bool> fields) { FStoredValuesRead = std::move(fields); }
  const std::vector<bool>* StoredValuesRead() const {
    return FStoredValuesRead.empty() ? nullptr : &FStoredValuesRead;
  }
  // 20797 when full_field_no's value is left out of the rows read.
  void CheckFieldRead(int32_t full_field_no) const {
    if (!FStoredValuesRead.empty() && !FStoredValuesRead[static_cast<size_t>(full_field_no)]) {
      RaiseFieldNotRead(full_field_no);
    }
  }

  // Used directly by the table objects and the dataset.
  TVLRRecordID CurrentRecordID;
  bool FirstPosition = false;
  bool LastPosition = false;
  // The row a transactional table last left in the current buffer, read
  // or written: the buffer, the row's id and the table state of that
  // moment. While the cursor stands on that row in that buffer and the
  // state has not moved, the buffer shows the stored row.
  struct THeldRow {
    const uint8_t* Buffer = nullptr;  // none: nothing known
    TVLRRecordID RecordID;
    uint32_t TableState = 0;
  };
  THeldRow HeldRow;
  // The session's read locks on a transactional table that this cursor's
  // own LockTable took outside a transaction and holds until its
  // UnlockTable: a read through the cursor meanwhile needs no lock of the
  // lock manager of its own.
  int32_t HeldReadLocks = 0;
  TVLRFilterRecordEvent FilterRecord;
  IVLRCursorDataset* Dataset = nullptr;

 protected:
  // The buffer geometry (the layout above) of FieldDefs' record image, with
  // a calculated-field area of calculated_size bytes.
  // REQUIRES: FieldDefs' offsets computed.
  void SetBufferGeometry(int32_t calculated_size);

  int32_t FMemoryTableAllocBy = 1000;
  bool FSettingProjection = false;
  bool FIsProjectionSet = false;
  std::vector<bool> FStoredValuesRead;
  WideString FComment;
  WideString FTableName;
  WideString FIndexName;
  int32_t FIndexID = -1;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FInMemory = false;
  bool FTemporary = false;
  TVLRBaseSession* FSession = nullptr;
  bool FIsOpen = false;
  bool FPhysicalOrder = false;
  uint64_t FHeldResultStamp = 0;
  void* FCurrentRecordPositionInIndex = nullptr;
  uint8_t* FTempRecordBuffer = nullptr;  // owned
  uint8_t* FCurrentRecordBuffer = nullptr;
  uint8_t* FEditRecordBuffer = nullptr;
  TVLRConstraintDefs FConstraintDefs;
  TVLRCompression FBLOBCompression;
  TVLRFieldDefs FFieldDefs;
  TVLRFieldDefs FVisibleFieldDefs;
  TVLRIndexDefs FIndexDefs;
  std::vector<std::unique_ptr<TVLRStream>> FBLOBStreams;
  TVLRRecordBitmap* FRecordBitmap = nullptr;
  bool FIsClientCursor = false;
  bool FCreateTableStarted = false;
  bool FCreateNewTableOnly = false;
  bool FRandomOrder = false;
  bool FSkipTableExistsCheck = false;
  bool FDirectSetAutoInc = false;
  bool FKeepsIndexDuplicates = false;
  WideString FKeptIndexDuplicate;
  bool FCaseInsensitive = false;
  bool FIsView = false;
  bool FIsViewWithCheckOption = false;
  WideString FViewName;
  WideString FViewColumns;
  WideString FViewSelect;
  int32_t FErrorCode = 0;
  WideString FErrorMessage;
  bool FIsDesignMode = false;
  int32_t FRecordBufferSize = 0;
  int32_t FRecordSize = 0;
  int32_t FKeyBufferSize = 0;
  int32_t FKeyOffset = 0;
  int32_t FKeyFieldCount = 0;
  int32_t FFieldValuesOffset = 0;
  int32_t FCalculatedFieldsOffset = 0;
  int32_t FBookmarkOffset = 0;
  IVLRExpression* FFilterExpression = nullptr;
  IVLRExpression* FSQLFilterExpression = nullptr;
  std::unique_ptr<IVLRExpression> FKeptSQLFilter;
  std::unique_ptr<TVLRKeptScanChoice> FKeptScanChoice;
  std::unique_ptr<TVLRKeptSearchRoom> FKeptSearchRoom;
  uint8_t* FKeyBuffer = nullptr;
  uint8_t* FRangeStartBuffer = nullptr;
  uint8_t* FRangeEndBuffer = nullptr;
  bool FRangeStartExclusive = false;
  bool FRangeEndExclusive = false;
  int32_t FRangeStartKeyFieldCount = 0;
  int32_t FRangeEndKeyFieldCount = 0;
  bool FRepair = false;

 private:
  [[noreturn]] void RaiseFieldNotRead(int32_t full_field_no) const;
  // The definition that field_no names and its number in FieldDefs.
  const TVLRFieldDef& SelectField(int32_t field_no, bool direct_access, int32_t direct_code, int32_t visible_code,
                                  int32_t& full_field_no) const;
};

}  // namespace vlr
