// TVLRDataSet: the base of the engine's dataset components (the table and
// the query). It turns the framework's record-buffer protocol
// (platform/db/data_set.h) into operations on one engine cursor, which it
// gets through a database component (TVLRDatabase) of a session.
//
// Files of the class: vlr_data_set.cpp (life, the database, opening and
// closing, definitions), vlr_data_set_records.cpp (record and key buffers,
// fetching, field data in the framework's forms, values by field number,
// sizes), vlr_data_set_editing.cpp (insert, edit, post, cancel, delete and the
// database's record events), vlr_data_set_navigation.cpp (moving, record
// numbers, bookmarks, searches, filters, projection, visible records, BLOB
// fields).
//
// Record buffer (the cursor allocates it; S = the record image's size):
//   offset      size              meaning
//   0           S                 record image: NULL flags, then the fields
//                                 in the cursor's layout
//   S           6                 bookmark: TVLRRecordID (PageNo Int32,
//                                 PageItemNo UInt16)
//   S + 6       1                 bookmark flag: 0 current, 1 before first,
//                                 2 after last, 3 inserted
//   S + 7       CalcFieldsSize    calculated and lookup fields: per field a
//                                 value-present byte at its Offset, then the
//                                 value in the field's buffer form
// BookmarkSize is 7. A record made by InitRecord carries flag 3 and the
// record id -1 / 0xFFFF until it is posted.
//
// Key buffer: the record image, then at the cursor's KeyOffset Modified
// (UInt8), Exclusive (UInt8) and FieldCount (Int32, 0 = all index columns).
// The six key buffers: lookup key, range start, range end, current range
// start, current range end, saved copy (TVLRKeyIndex).
//
// Usage flags: a flag names a reason why the dataset needs its database (0
// the cursor is open, 1 a query is prepared, 2 a query runs, 3 a table
// operation runs, 5 index definitions are read or changed, 10 a provider
// operation runs). The first flag set attaches the database, clearing the
// last one hands it back to its session.
//
// Buffer forms of the data fields (GetFieldData / SetFieldData), where the
// engine's differ from the framework's: date = day count, 1 January of year 1
// being day 1; time = milliseconds since midnight; date-time = milliseconds
// since 1 January of year 1 as a double; time-stamp = TSQLTimeStamp; single
// and extended columns = double (a single is narrowed through its shortest
// decimal text, "." whatever the locale); integer columns of another width
// than their field = the field's width.
//
// Ownership: the dataset owns the cursor it makes (not one handed in from
// outside), its record, edit and key buffers through the cursor, its
// definitions and the record-event value arrays. The database component
// belongs to its session.
//
// Thread safety: a dataset serves one thread at a time (a hand-over between
// uses is allowed); only the process's dataset list (vlr_data_set_list.h) is
// shared.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_component_types.h"
#include "dbengine/components/vlr_data_set_interface.h"
#include "dbengine/components/vlr_foreign_key_def.h"
#include "dbengine/tables/vlr_constraint_def.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_field_def.h"
#include "dbengine/tables/vlr_index_def.h"
#include "platform/db/data_set.h"
#include "platform/db/index_defs.h"

namespace vlr {

class IVLRExpression;
class TVLRBaseSession;
class TVLRDatabase;
class TVLRSession;
class TVLRVariant;
class TVLRWideStringList;

// Usage flags (bits of FDBFlags).
inline constexpr int32_t kDBFlagOpen = 0;
inline constexpr int32_t kDBFlagPrepared = 1;
inline constexpr int32_t kDBFlagExecuting = 2;
inline constexpr int32_t kDBFlagTableOperation = 3;
inline constexpr int32_t kDBFlagIndexDefs = 5;
inline constexpr int32_t kDBFlagProvider = 10;

enum TVLRKeyIndex : int32_t { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
inline constexpr int32_t kKeyBufferCount = 6;

// The key header behind a key buffer's record image.
struct TVLRKeyHeader {
  bool Modified = false;
  bool Exclusive = false;
  int32_t FieldCount = 0;
};

// Whether a data field's buffer form differs from its column's form in the
// cursor's record: its values are converted on the way in and out.
bool FieldFormDiffersFromColumn(const TVLRFieldDef& def, const TField& field);

class TVLRDataSet : public TDataSet, public IVLRCursorDataset, public IVLRDataSet {
 public:
  // Not in memory, not temporary; joins the process's dataset list. With
  // an owner that is being designed the process's design-mode flag is set.
  // A constructor that is given an owner expects to be inserted into it.
  explicit TVLRDataSet(TComponent* owner = nullptr);
  // Frees the edit copy, closes, leaves the dataset list. Never raises.
  ~TVLRDataSet() override;
  const char* ClassName() const override { return "TVLRDataSet"; }

  // ---- the new virtual operations, in this order ----
  // Closes the dataset (IVLRDataSet: the database lets it go).
  void CloseConnection() override;
  // Sets or clears one usage flag (0 .. 15); the first flag attaches the
  // database (11245 when it cannot be opened, silent inside a form still
  // being created), the last one detaches it.
  virtual void SetUsageFlag(int32_t flag, bool value);
  // The cursor to open on: the outside cursor when one is set; none in this
  // class. A descendant's new cursor goes through AdoptCursorHandle.
  virtual TVLRCursor* CreateCursorHandle();
  // Frees the cursor unless it came from outside; Handle is null after.
  virtual void FreeCursorHandle();
  // Runs at the end of InternalOpen; nothing here.
  virtual void PrepareOpenedCursor() {}

  // ---- the database ----
  // The session named SessionName (made on demand) opens the database
  // named DatabaseName; null when it cannot.
  TVLRDatabase* OpenDatabase();
  // Hands the database back to its session.
  void CloseDatabase(TVLRDatabase* database);
  // The attached database's engine session; null without one.
  TVLRBaseSession* GetBaseSession() const;
  // Stores the name only.
  void ChangeCurrentDatabaseName(AnsiStringView value) { FDatabaseName = AnsiString(value); }
  // InternalClose, and the cursor is forgotten without being freed: a
  // cursor the dataset made goes to the caller, an outside one stays its
  // giver's (null returned).
  std::unique_ptr<TVLRCursor> ResetHandle();
  // 11352 without a cursor.
  TVLRRecordID GetCurrentRecordID() const;
  // CheckActive, then the cursor's table lock.
  void LockTable(bool write_mode);
  void UnlockTable(bool write_mode);

  // ---- values by field number (0-based), sizes, definitions ----
  // The current record's field (a whole BLOB read through a dataset BLOB
  // stream); 10315 without a cursor.
  void GetFieldValue(TVLRVariant& value, int32_t field_no, bool direct_access, bool copy_flag);
  // A value into the current record's field (a BLOB written through a
  // dataset BLOB stream); 10316 without a cursor.
  void SetFieldValue(TVLRVariant& value, int32_t field_no, bool direct_access);
  // The record GetFieldValue reads (null when there is none), for a caller
  // that copies a plain field's bytes as GetFieldValue would give them.
  TRecordBuffer ValueRecordBuffer() { return GetActiveRecordBuffer(); }
  // The UTF-16 text of a wide memo field ("Field %s is not a wide memo
  // field" for another; 11233 without a cursor, 11234 for a bad number).
  WideString GetWideMemoField(TField& field);
  void SetWideMemoField(TField& field, WideStringView value);
  // The largest multiple of the disk record size not above 65514 (the
  // record size itself when larger), plus 21. 11623, 11624, 11626.
  int32_t GetOptimalPageSize();
  // The cursor's stored record size: 11627 closed, 11628 without a cursor,
  // 11629 when not positive.
  int32_t GetDiskRecordSize();
  // Every definition of the component from the cursor's.
  void GetTableDefinitions(TVLRCursor& cursor);
  // IVLRCursorDataset: the index definitions from the cursor's.
  void UpdateIndexDefinitions(TVLRCursor& cursor) override;
  void ClearDefinitions();
  void AssignDefinitions(TVLRDataSet& source);
  // The collection, then each item's descending and case-insensitive lists
  // when they are not empty.
  static void IndexDefsAssign(const TIndexDefs& source, TIndexDefs& dest);
  // IVLRCursorDataset: zero-fills the calculated-field area of buffer and
  // computes the calculated and lookup fields there.
  void ClearAndGetCalcFields(void* buffer) override;

  // True when a database is attached and has that handler.
  bool IsBeforeInsertRecordAssigned() const;
  bool IsAfterInsertRecordAssigned() const;
  bool IsBeforeUpdateRecordAssigned() const;
  bool IsAfterUpdateRecordAssigned() const;
  bool IsBeforeDeleteRecordAssigned() const;
  bool IsAfterDeleteRecordAssigned() const;
  bool IsBeforeExecuteSQLAssigned() const;
  bool IsAfterExecuteSQLAssigned() const;

  // ---- searching, filters, projection, visible records, BLOB fields ----
  // Searches with the cursor's Locate over the temporary buffer (10271).
  bool LocateRecord(WideStringView key_fields, const Variant& key_values, TLocateOptions options);
  // Moves to source's current record: both open ("...tables are not
  // opened"), the same table of the same database ("...tables are
  // different"; names compared by their upper-cased CRC, then text).
  void GotoCurrent(TVLRDataSet& source);
  // IVLRCursorDataset: the Filter text (empty: none) and the record filter
  // event applied to the cursor (10269).
  void ActivateFilters() override;
  void DeactivateFilters();
  void SetFilterData(WideStringView text, TFilterOptions options);
  // Accept for the record in buffer as OnFilterRecord decides.
  bool InternalFilterRecord(TRecordBuffer buffer);
  // The cursor's record callback.
  static bool FilterRecord(void* buffer, IVLRCursorDataset* data_set);
  // An SQL condition the cursor applies beside the filter (10300).
  void SetSQLFilter(IVLRExpression* filter_expr);
  // Restricts and renames the visible columns (10320); the dataset opens
  // again on its cursor unless the names are already those.
  // Whether the visible columns changed.
  bool ApplyProjection(const TVLRWideStringList& field_names, const TVLRWideStringList& aliases);
  // Every record the filter and range let through as the rows are when the
  // table is locked for the change (11304-11306); the count deleted.
  int64_t DeleteVisibleRecords();
  // One value per name (11463-11465), or the values row_values works out
  // from each row as stored; the count of records changed.
  int64_t UpdateVisibleRecords(const TVLRWideStringList& field_names, std::span<TVLRVariant* const> values,
                               const TVLRRowValues& row_values = {});
  // The cursor's BLOB stream on field for the current state's record; the
  // cursor owns it. 10108 without a cursor, 10111 for writing outside edit
  // and insert.
  TVLRStream* CreateCursorBlobStream(TField& field, TBlobStreamMode mode);

  // ---- framework operations ----
  void SetActive(bool value) override;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  void DataConvert(TField* field, const void* source, void* dest, bool to_native) override;
  bool GetIsIndexField(const TField& field) const override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int32_t CompareBookmarks(const TBookmark& b1, const TBookmark& b2) override;
  bool GetCurrentRecord(TRecordBuffer buffer) override;
  bool Locate(WideStringView key_fields, const Variant& key_values, TLocateOptions options) override;
  // Does not move the dataset.
  Variant Lookup(WideStringView key_fields, const Variant& key_values, WideStringView result_fields) override;
  // A TVLRBlobStream; 10107 for writing on a read-only dataset.
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  // The cursor closes the field's BLOB for the current state's record
  // (10108).
  void CloseBlob(TField* field) override;

  // ---- rows inserted straight (vlr_data_set_editing.cpp) ----
  // A new row may go straight to the cursor instead of through Insert and
  // Post: the fields' setters write it into a record of its own and the
  // cursor inserts it, without the window's insert and re-read and the
  // state and field events, where that protocol adds nothing to the row or
  // its refusal: the dataset open in browse mode and able to change, its
  // cursor not a temporary table's, no master (a new record takes its
  // values), no events of the dataset, its fields or the database's record
  // inserts, and every field a data field. A BLOB field is written through
  // the dataset's insert, never in a straight row.
  bool CanInsertStraight() const;
  // A fresh record as Insert makes it (the defaults) in the spare buffer;
  // SetFieldData writes there, without field events, until the row is
  // posted or cancelled.
  void BeginStraightRow();
  // The cursor inserts the row and a refusal raises as Post raises it; the
  // caller cancels a refused row. The window is not read again: the
  // dataset only learns that its cursor stands on another record.
  void PostStraightRow();
  // Drops the row as Cancel drops an inserted record; nothing without one.
  void CancelStraightRow();
  // How many rows datasets of this process inserted through Post or
  // AppendRecord: tests tell by it whether rows went in straight.
  static int64_t PostedInsertCount();
  // How many key buffers and event values opens of this process set to
  // their empty state: tests tell by it whether a re-open redid them.
  static int64_t OpenBufferResetCount();

  // ---- provider support (vlr_data_set_provider.cpp) ----
  // The translated statement runs in a new query on this dataset's
  // database (usage flag 10 meanwhile); the rows it affected. With
  // result_set the caller owns the query afterwards, else it goes.
  int32_t PSExecuteStatement(WideStringView sql, const TParams& params,
                             std::unique_ptr<TDataSet>* result_set) override;
  // Names between " @ " (vlr_provider_statement.h).
  WideString PSGetQuoteChar() override { return u" @ "; }
  // Usage flag 10 is set while a provider transaction runs.
  void PSStartTransaction() override;
  void PSEndTransaction(bool commit) override;
  // The cursor's session, else the attached database, else the default
  // session's database of this name and kind; false without one.
  bool PSInTransaction() override;
  bool PSIsSQLBased() override { return true; }
  bool PSIsSQLSupported() override { return true; }
  // OnUpdateRecord's verdict: true when it set the action to uaApplied.
  bool PSUpdateRecord(TUpdateKind update_kind, TDataSet& delta) override;
  WideString TranslateProviderStatement(WideStringView text) const;

  std::function<void(TDataSet& delta, TUpdateKind update_kind, TUpdateAction& action)> OnUpdateRecord;

  // ---- properties ----
  TVLRCursor* Handle() const { return FHandle; }
  TVLRDatabase* Database() const { return FDatabase; }
  // The attached database's session, else the session named SessionName,
  // else the default session.
  TVLRSession* DBSession() const;
  const AnsiString& GetDatabaseName() const { return FDatabaseName; }
  // While read: stored. Otherwise, when it differs: CheckInactive, "Cannot
  // perform this operation on an open database 1" while a database is
  // attached, stored.
  void SetDatabaseName(AnsiStringView value);
  const AnsiString& GetSessionName() const override { return FSessionName; }
  void SetSessionName(AnsiStringView value) override;
  bool GetInMemory() const { return FInMemory; }
  // CheckInactive; true also sets DatabaseName "MEMORY".
  void SetInMemory(bool value);
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  bool GetCaseInsensitive() const { return FCaseInsensitive; }
  // Stored and passed to an open cursor.
  void SetCaseInsensitive(bool value) override;
  bool GetStoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool value) { FStoreDefs = value; }
  bool IsTable() const { return FIsTable; }
  TVLRDataSet* LogComponent() const { return FLogComponent; }
  void SetLogComponent(TVLRDataSet* value) { FLogComponent = value; }
  bool ValuesChangedByEventHandler() const { return FValuesChangedByEventHandler; }
  void SetValuesChangedByEventHandler(bool value) { FValuesChangedByEventHandler = value; }
  // The engine version text ("6.00 ").
  WideString GetCurrentVersion() const;
  // The definition lists, handed out: what they hold after that is never
  // kept for a later open (FDefinitionsReached).
  TIndexDefs& IndexDefs() { return Reached(*FIndexDefs); }
  // Copied with IndexDefsAssign.
  void SetIndexDefs(const TIndexDefs& value) { IndexDefsAssign(value, IndexDefs()); }
  TVLRIndexDefs& AdvIndexDefs() { return Reached(FAdvIndexDefs); }
  TVLRAdvFieldDefs& AdvFieldDefs() { return Reached(FAdvFieldDefs); }
  TVLRForeignKeyDefs& ForeignKeyDefs() { return Reached(FForeignKeyDefs); }
  TVLRFieldDefs& VLRFieldDefs() { return Reached(FVLRFieldDefs); }
  TVLRConstraintDefs& VLRConstraintDefs() { return Reached(FVLRConstraintDefs); }
  int32_t KeySize() const { return FKeySize; }
  int32_t IndexFieldCount() const { return FIndexFieldCount; }
  // The 1-based field numbers of the current index's columns.
  const std::vector<uint16_t>& IndexFieldMap() const { return FIndexFieldMap; }
  bool IsProjectionSet() const { return FIsProjectionSet; }
  // A cursor handed in from outside (never freed by the dataset).
  TVLRCursor* ExternalHandle() const { return FExternalHandle; }
  void SetExternalHandle(TVLRCursor* value) { FExternalHandle = value; }
  bool GetTemporary() const { return FTemporary; }
  bool Repair() const { return FRepair; }
  void SetRepair(bool value) { FRepair = value; }
  // In repair mode, one line per row or page the reads passed because it
  // could not be read; taking them empties the list.
  WideString TakeRepairPassed() { return std::exchange(FRepairPassed, WideString()); }

  // IVLRDataSet.
  TDataSet& FrameworkDataSet() override { return *this; }

 protected:
  // PSExecuteStatement on the database named, in memory or not.
  int32_t ExecuteProviderStatement(WideStringView sql, const TParams& params, std::unique_ptr<TDataSet>* result_set,
                                   bool in_memory, AnsiStringView database_name);

  // ---- record-buffer protocol ----
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  void GetBookmarkData(TRecordBuffer buffer, void* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode get_mode, bool do_check) override;
  // The cursor's whole record size (10055 without a cursor).
  int32_t GetRecordSize() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalClose() override;
  void InternalDelete() override;
  void InternalFirst() override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalInitFieldDefs() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalLast() override;
  void InternalOpen() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
  void InternalCancel() override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalRefresh() override;
  void InitRecord(TRecordBuffer buffer) override;
  bool GetCanModify() const override { return !FReadOnly; }
  // 0 when closed or on an exception (logged).
  int32_t GetRecordCount() override;
  // -1 in insert state, for an unposted record and on an exception.
  int32_t GetRecNo() override;
  // 11622 for a value <= 0.
  void SetRecNoValue(int32_t value) override;
  bool FindRecord(bool restart, bool go_forward) override;
  void SetFiltered(bool value) override;
  void SetFilterText(WideStringView text) override;
  void SetFilterOptions(TFilterOptions options) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  void ClearCalcFields(TRecordBuffer buffer) override;

  // ---- for the descendants ----
  // The cursor, or code with "Nil pointer occured".
  TVLRCursor& RequireHandle(int32_t code) const;
  // Takes a cursor the descendant made; the dataset owns it from now on.
  TVLRCursor* AdoptCursorHandle(std::unique_ptr<TVLRCursor> cursor);
  // The record buffer of the current state (see the file head), or the
  // straight row while there is one; null when there is none.
  TRecordBuffer GetActiveRecordBuffer();
  // The index columns of the cursor's current index (10325 when it names
  // an index the cursor does not have).
  void BuildIndexFieldMap();
  // The six key buffers (10281), each initialised (10280).
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  // Every write to a key buffer takes its pointer here, so a buffer never
  // asked for since its open still holds the image the open gave it.
  TRecordBuffer KeyBuffers(TVLRKeyIndex index) const {
    FKeyBuffersHandedOut = true;
    return FKeyBuffers[static_cast<size_t>(index)];
  }
  TRecordBuffer KeyBuffer() const { return FKeyBuffer; }
  void SetKeyBufferPointer(TRecordBuffer value) { FKeyBuffer = value; }
  // A zero record image and header, initialised by the cursor as a record
  // (10280 without a cursor).
  void InitKeyBuffer(TRecordBuffer buffer);
  TVLRKeyHeader ReadKeyHeader(TRecordBuffer buffer) const;
  void WriteKeyHeader(TRecordBuffer buffer, const TVLRKeyHeader& header);
  // The owner is a form still being created: failures to open are silent.
  bool OwnerBeingCreated() const;
  bool DeleteRecordFlag() const { return FDeleteRecordFlag; }
  void SetDeleteRecordFlag(bool value) { FDeleteRecordFlag = value; }
  // Resets the cursor's current range (10287 without a cursor); true when
  // a range had been set.
  bool ClearRange();
  // The dataset's usage flags, bit n for flag n.
  uint16_t DBFlags() const { return FDBFlags; }
  // Whether a projection is in force, as the cursor opened says.
  void SetIsProjectionSet(bool value) { FIsProjectionSet = value; }

  TComponent* FOwnerComponent = nullptr;
  bool FIsTable = false;
  bool FTemporary = false;

 private:
  // ---- the database (vlr_data_set.cpp) ----
  // The named session's database differs from the default session's: the
  // database component moves to its own session.
  void CheckDatabaseSession();
  void AttachDatabase();
  void DetachDatabase();
  // A query's database object that a statement freed: the database's
  // local session closes without it and leaves the component.
  void ReleaseVanishedDatabase(TVLRDatabase& database);
  void AllocFieldValueArrays();
  void FreeFieldValueArrays();
  static void CountOpenBufferResets(int64_t count);
  void FreeEditRecordBuffer();

  // ---- field data (vlr_data_set_records.cpp) ----
  bool GetCalculatedFieldData(TField& field, TRecordBuffer record, void* buffer);
  void SetCalculatedFieldData(TField& field, TRecordBuffer record, const void* buffer);
  // The engine form of a data field's value into the framework's form and
  // back.
  void EngineToFieldForm(const TVLRFieldDef& def, const TField& field, const uint8_t* engine, void* buffer) const;
  void FieldToEngineForm(const TVLRFieldDef& def, const TField& field, const void* buffer, uint8_t* engine) const;
  // The cursor's visible definition of a data field (1-based number).
  const TVLRFieldDef& VisibleFieldDef(int32_t field_no) const;
  // The cursor no longer stands where the framework believes.
  void CursorMoved() { CursorPosChanged(); }
  void TakeRecordIDFromBuffer(TRecordBuffer buffer);

  // ---- editing (vlr_data_set_editing.cpp) ----
  void ReadFieldValues(std::vector<std::unique_ptr<TVLRVariant>>& values);
  void ClearFieldValues(std::vector<std::unique_ptr<TVLRVariant>>& values);
  TVLRArrayOfTVLRVariant ValuePointers(std::vector<std::unique_ptr<TVLRVariant>>& values);
  WideString EventTableName() const;
  bool DoBeforeInsertRecord();
  void DoAfterInsertRecord();
  bool DoBeforeUpdateRecord();
  void DoAfterUpdateRecord();
  bool DoBeforeDeleteRecord();
  void DoAfterDeleteRecord();
  // The cursor's post of the current buffer (insert or update) with the
  // record events; add_record: InternalAddRecord's texts.
  void PostRecord(bool insert, bool add_record);
  // A refusal of the cursor's: its message, else "error code %d".
  [[noreturn]] void RaiseCursorError(WideStringView prefix);

  TVLRCursor* FHandle = nullptr;
  std::unique_ptr<TVLRCursor> FOwnedHandle;
  TVLRCursor* FExternalHandle = nullptr;
  AnsiString FSessionName;
  TRecordBuffer FFilterBuffer = nullptr;
  int32_t FIndexFieldCount = 0;
  std::vector<uint16_t> FIndexFieldMap;
  int32_t FKeySize = 0;
  uint16_t FDBFlags = 0;
  TVLRDatabase* FDatabase = nullptr;
  AnsiString FDatabaseName;
  bool FInMemory = false;
  bool FReadOnly = false;
  bool FStoreDefs = false;
  uint8_t* FEditRecordBuffer = nullptr;
  // The spare buffer while it holds a straight row, else null.
  TRecordBuffer FStraightRow = nullptr;
  TVLRConstraintDefs FVLRConstraintDefs;
  bool FInsertOrEditComplete = false;
  bool FIsProjectionSet = false;
  TVLRDataSet* FLogComponent;
  std::vector<std::unique_ptr<TVLRVariant>> FOldFieldValues;
  std::vector<std::unique_ptr<TVLRVariant>> FNewFieldValues;
  // Set once the event values were read into or handed to a handler since
  // they were last made empty.
  bool FFieldValuesUsed = false;
  bool FValuesChangedByEventHandler = false;
  bool FRepair = false;
  WideString FRepairPassed;
  bool FCaseInsensitive = false;
  std::unique_ptr<TIndexDefs> FIndexDefs;
  TVLRFieldDefs FVLRFieldDefs;
  TVLRIndexDefs FAdvIndexDefs;
  TVLRAdvFieldDefs FAdvFieldDefs;
  TVLRForeignKeyDefs FForeignKeyDefs;
  std::unique_ptr<TIndexDefs> FRestructureIndexDefs;
  TVLRAdvFieldDefs FRestructureFieldDefs;
  TVLRForeignKeyDefs FRestructureForeignKeyDefs;
  std::array<TRecordBuffer, kKeyBufferCount> FKeyBuffers{};
  TRecordBuffer FKeyBuffer = nullptr;
  mutable bool FKeyBuffersHandedOut = false;
  bool FDeleteRecordFlag = false;

 protected:
  // Sets a usage flag for its scope and clears it at the end (also on
  // failure) unless it was set before: operations built on others hold the
  // database once. A failed clear is logged.
  class TUsageFlagHold {
   public:
    TUsageFlagHold(TVLRDataSet& data_set, int32_t flag);
    ~TUsageFlagHold();
    TUsageFlagHold(const TUsageFlagHold&) = delete;
    TUsageFlagHold& operator=(const TUsageFlagHold&) = delete;

   private:
    TVLRDataSet& FDataSet;
    int32_t FFlag;
    bool FWasSet;
  };

  TIndexDefs& RestructureIndexDefs() { return Reached(*FRestructureIndexDefs); }
  TVLRAdvFieldDefs& RestructureFieldDefs() { return Reached(FRestructureFieldDefs); }
  TVLRForeignKeyDefs& RestructureForeignKeyDefs() { return Reached(FRestructureForeignKeyDefs); }

 private:
  template <typename T>
  T& Reached(T& list) {
    FDefinitionsReached = true;
    return list;
  }
  // A close on a held result's cursor (TVLRCursor::HeldResultStamp) keeps
  // what the open built from its definitions, unless the lists were handed
  // out: the next open on that cursor with the same stamp takes them
  // instead of building them again. Any other open lets them go. The
  // default fields go aside with them (TDataSet::DestroyFields).
  bool KeepsDefinitionsAtClose() const;
  bool TakeKeptDefinitions();
  void ForgetKeptDefinitions();

  bool FDefinitionsReached = false;
  // Set while a close keeps the definitions (InternalClose keeps the key
  // buffers then).
  bool FClosingKeepsDefinitions = false;
  uint64_t FKeptDefinitionsStamp = 0;
  TVLRAdvFieldDefs FKeptAdvFieldDefs;
  TVLRIndexDefs FKeptAdvIndexDefs;
  // Key buffers of the cursor's key geometry, zeroed again when taken.
  std::array<TRecordBuffer, kKeyBufferCount> FKeptKeyBuffers{};
  int32_t FKeptKeyBufferSize = 0;
  // Record buffers of the cursor's record size the close freed, zeroed
  // again when taken; room for the few an open takes, fixed so that a
  // close keeps them without taking memory.
  std::array<TRecordBuffer, 4> FKeptRecordBuffers{};
  size_t FKeptRecordBufferCount = 0;
  int32_t FKeptRecordBufferSize = 0;
};

}  // namespace vlr
