// TVLRDataSet: new records, edit, post, cancel, delete and refresh on the
// cursor, with the database's record events.
//
// The record events get the dataset's LogComponent as sender, the cursor's
// table name ("Unknown table" without a cursor) and the value arrays, one
// value per field. The arrays are read only when the database has a handler
// of the operation's kind, and emptied again on every way out of it.
// Refusals: a Before handler's abort raises the blocked text; a cursor that
// refuses raises its message (or its code when it has none), so that the
// framework never believes a refused edit began or a refused row went. An
// edit starts from the row as the cursor reads it again under its lock. A
// straight row is written by the fields' setters into the spare buffer and
// inserted by the cursor alone; its refusals are worded as the post's.
#include <atomic>
#include <cstring>
#include <exception>
#include <utility>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_data_set.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "platform/db/database_error.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"

namespace vlr {

namespace data_set_editing {

// Empties the value arrays when the operation ends, whichever way.
class TClearValuesOnExit {
 public:
  explicit TClearValuesOnExit(std::vector<std::unique_ptr<TVLRVariant>>& values) : FValues(values) {}
  ~TClearValuesOnExit() {
    for (auto& value : FValues) value->Clear(bftUnknown);
  }
  TClearValuesOnExit(const TClearValuesOnExit&) = delete;
  TClearValuesOnExit& operator=(const TClearValuesOnExit&) = delete;

 private:
  std::vector<std::unique_ptr<TVLRVariant>>& FValues;
};

const char16_t* FlagText(bool value) { return value ? u"-1" : u"0"; }

std::atomic<int64_t> gPostedInserts{0};

}  // namespace data_set_editing

// ---- value arrays and events ------------------------------------------------------------------

void TVLRDataSet::ReadFieldValues(std::vector<std::unique_ptr<TVLRVariant>>& values) {
  const int32_t count = std::min(static_cast<int32_t>(values.size()), FHandle->FieldDefs().Count());
  FFieldValuesUsed = true;
  for (int32_t i = 0; i < count; ++i) GetFieldValue(*values[static_cast<size_t>(i)], i, true, true);
  FValuesChangedByEventHandler = false;
}

void TVLRDataSet::ClearFieldValues(std::vector<std::unique_ptr<TVLRVariant>>& values) {
  for (auto& value : values) value->Clear(bftUnknown);
}

TVLRArrayOfTVLRVariant TVLRDataSet::ValuePointers(std::vector<std::unique_ptr<TVLRVariant>>& values) {
  FFieldValuesUsed = true;
  TVLRArrayOfTVLRVariant pointers;
  pointers.reserve(values.size());
  for (auto& value : values) pointers.push_back(value.get());
  return pointers;
}

WideString TVLRDataSet::EventTableName() const {
  return FHandle != nullptr ? FHandle->TableName() : WideString(SUnknownTable);
}

bool TVLRDataSet::DoBeforeInsertRecord() {
  bool abort = false;
  if (FDatabase != nullptr) {
    FDatabase->DoBeforeInsertRecord(*FLogComponent, EventTableName(), ValuePointers(FNewFieldValues), abort);
  }
  return !abort;
}

void TVLRDataSet::DoAfterInsertRecord() {
  if (FDatabase != nullptr) FDatabase->DoAfterInsertRecord(*FLogComponent, EventTableName(), ValuePointers(FNewFieldValues));
}

bool TVLRDataSet::DoBeforeUpdateRecord() {
  bool abort = false;
  if (FDatabase != nullptr) {
    FDatabase->DoBeforeUpdateRecord(*FLogComponent, EventTableName(), ValuePointers(FOldFieldValues),
                                    ValuePointers(FNewFieldValues), abort);
  }
  return !abort;
}

void TVLRDataSet::DoAfterUpdateRecord() {
  if (FDatabase != nullptr) {
    FDatabase->DoAfterUpdateRecord(*FLogComponent, EventTableName(), ValuePointers(FOldFieldValues),
                                   ValuePointers(FNewFieldValues));
  }
}

bool TVLRDataSet::DoBeforeDeleteRecord() {
  bool abort = false;
  if (FDatabase != nullptr) {
    FDatabase->DoBeforeDeleteRecord(*FLogComponent, EventTableName(), ValuePointers(FOldFieldValues), abort);
  }
  return !abort;
}

void TVLRDataSet::DoAfterDeleteRecord() {
  if (FDatabase != nullptr) FDatabase->DoAfterDeleteRecord(*FLogComponent, EventTableName(), ValuePointers(FOldFieldValues));
}

void TVLRDataSet::RaiseCursorError(WideStringView prefix) {
  const WideString message = FHandle->ErrorMessage().empty() ? Format(SCursorErrorCode, {FHandle->ErrorCode()})
                                                              : FHandle->ErrorMessage();
  DatabaseError(WideString(prefix) + message, this);
}

// ---- new records ----------------------------------------------------------------------------

void TVLRDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  SetBookmarkFlag(buffer, bfInserted);
  uint8_t* bookmark = buffer + FHandle->BookmarkOffset();
  PutLE(bookmark, int32_t{-1});
  PutLE(bookmark + 4, uint16_t{0xFFFF});
}

void TVLRDataSet::InternalInitRecord(TRecordBuffer buffer) {
  TVLRCursor& cursor = RequireHandle(10054);
  if (cursor.HeldRow.Buffer == buffer) cursor.HeldRow = {};
  // The buffer held another record: none of its bytes (BLOB slots among
  // them) may pass into the new one.
  std::memset(buffer, 0, static_cast<size_t>(cursor.BookmarkOffset()));
  cursor.InternalInitRecord(buffer, true);
}

void TVLRDataSet::InternalInsert() {
  if (FReadOnly || FHandle == nullptr) return;
  FHandle->InternalInsert();
}

// ---- edit, cancel ---------------------------------------------------------------------------

void TVLRDataSet::InternalEdit() {
  if (FReadOnly) return;
  TVLRCursor& cursor = RequireHandle(10065);
  TRecordBuffer active = ActiveBuffer();
  if (active == nullptr) RaiseVLR(10067, SCompNilPointerOccured);
  // The cursor reads the row again into the active record once it holds
  // the row's lock: the edit starts from the row as stored.
  cursor.SetCurrentRecordBuffer(active);
  try {
    cursor.InternalEdit();
  } catch (const std::exception& e) {
    DatabaseError(WideString(SErrorEditingRecord) + ExceptionMessage(e), this);
  }
  switch (cursor.ErrorCode()) {
    case 0: break;
    case -9: DatabaseError(SCannotUpdateInTemporaryMode, this);
    default: RaiseCursorError(SErrorEditingRecord);
  }
  FreeEditRecordBuffer();
  FEditRecordBuffer = static_cast<uint8_t*>(MemoryManager()->GetMem(cursor.RecordBufferSize()));
  std::memcpy(FEditRecordBuffer, active, static_cast<size_t>(cursor.RecordBufferSize()));
  if (IsBeforeUpdateRecordAssigned() || IsAfterUpdateRecordAssigned()) ReadFieldValues(FOldFieldValues);
}

void TVLRDataSet::InternalCancel() {
  TVLRCursor& cursor = RequireHandle(10066);
  if (State() == dsEdit && (IsBeforeUpdateRecordAssigned() || IsAfterUpdateRecordAssigned())) {
    ClearFieldValues(FOldFieldValues);
  }
  FreeEditRecordBuffer();
  if (TRecordBuffer active = ActiveBuffer()) cursor.SetCurrentRecordBuffer(active);
  // A result table's -11 changes nothing here: the edit ends either way.
  cursor.InternalCancel(State() == dsInsert);
}

// ---- post, add --------------------------------------------------------------------------------

void TVLRDataSet::InternalPost() {
  if (!GetActive()) RaiseVLR(10029, SDataSetIsNotOpened);
  if (State() != dsEdit && State() != dsInsert) RaiseVLR(10030, SDataSetNotInInsertOrEditMode);
  if (FReadOnly) RaiseVLR(10032, SDataSetInReadOnlyMode);
  TVLRCursor& cursor = RequireHandle(10048);
  cursor.SetCurrentRecordBuffer(ActiveBuffer());
  PostRecord(State() == dsInsert, false);
}

void TVLRDataSet::InternalAddRecord(TRecordBuffer buffer, bool /*append*/) {
  if (!GetActive()) RaiseVLR(10075, SDataSetIsNotOpened);
  if (State() != dsInsert) RaiseVLR(10076, SDataSetNotInInsertOrEditMode);
  if (FReadOnly) RaiseVLR(10077, SDataSetInReadOnlyMode);
  TVLRCursor& cursor = RequireHandle(10078);
  cursor.SetCurrentRecordBuffer(buffer);
  PostRecord(true, true);
}

void TVLRDataSet::PostRecord(bool insert, bool add_record) {
  if (insert) data_set_editing::gPostedInserts.fetch_add(1, std::memory_order_relaxed);
  TVLRCursor& cursor = *FHandle;
  if (!insert) cursor.SetEditRecordBuffer(FEditRecordBuffer);
  const data_set_editing::TClearValuesOnExit clear_new(FNewFieldValues);
  const data_set_editing::TClearValuesOnExit clear_old(insert ? FNewFieldValues : FOldFieldValues);
  const bool before = insert ? IsBeforeInsertRecordAssigned() : IsBeforeUpdateRecordAssigned();
  const bool after = insert ? IsAfterInsertRecordAssigned() : IsAfterUpdateRecordAssigned();
  if (before || after) ReadFieldValues(FNewFieldValues);
  if (insert && !DoBeforeInsertRecord()) DatabaseError(SInsertBlockedByEvent, this);
  if (!insert && !DoBeforeUpdateRecord()) DatabaseError(SUpdateBlockedByEvent, this);
  try {
    cursor.InternalPost(insert);
  } catch (const std::exception& e) {
    DatabaseError(WideString(insert ? SErrorInsertingRecord : SErrorUpdatingRecord) + ExceptionMessage(e), this);
  }
  if (!insert && cursor.ErrorCode() == 0) FreeEditRecordBuffer();
  if (cursor.ErrorCode() != 0) {
    if (add_record && cursor.ErrorCode() == -1) {
      DatabaseError(Format(SErrorAddingRecord, {cursor.TableName(), data_set_editing::FlagText(cursor.InMemory()),
                                                data_set_editing::FlagText(cursor.Temporary())}),
                    this);
    }
    RaiseCursorError(u"");
  }
  FInsertOrEditComplete = true;
  if (!after) return;
  if (FValuesChangedByEventHandler) ReadFieldValues(FNewFieldValues);
  if (insert) {
    DoAfterInsertRecord();
  } else {
    DoAfterUpdateRecord();
  }
}

// ---- rows inserted straight -----------------------------------------------------------------

bool TVLRDataSet::CanInsertStraight() const {
  if (FHandle == nullptr || !GetActive() || State() != dsBrowse || FHandle->Temporary() || !CanModify() ||
      IsBeforeInsertRecordAssigned() || IsAfterInsertRecordAssigned()) {
    return false;
  }
  if (BeforeInsert || AfterInsert || BeforePost || AfterPost || BeforeCancel || AfterCancel || BeforeScroll ||
      AfterScroll || OnNewRecord || OnCalcFields || OnPostError || GetDataSource() != nullptr) {
    return false;
  }
  for (int32_t i = 0; i < Fields().Count(); ++i) {
    const TField& field = *Fields().Fields(i);
    if (field.FieldKind() != fkData || field.OnValidate || field.OnChange) return false;
  }
  return true;
}

void TVLRDataSet::BeginStraightRow() {
  RequireHandle(10054);
  TRecordBuffer row = TempBuffer();
  InitRecord(row);
  FStraightRow = row;
}

void TVLRDataSet::PostStraightRow() {
  TVLRCursor& cursor = RequireHandle(10048);
  if (FStraightRow == nullptr) RaiseVLR(10030, SDataSetNotInInsertOrEditMode);
  // The cursor leaves the record the window thinks it stands on.
  CursorPosChanged();
  cursor.SetCurrentRecordBuffer(FStraightRow);
  // The refusals as PostRecord words them.
  try {
    cursor.InternalPost(true);
  } catch (const std::exception& e) {
    DatabaseError(WideString(SErrorInsertingRecord) + ExceptionMessage(e), this);
  }
  if (cursor.ErrorCode() != 0) RaiseCursorError(u"");
  FStraightRow = nullptr;
}

int64_t TVLRDataSet::PostedInsertCount() { return data_set_editing::gPostedInserts.load(std::memory_order_relaxed); }

void TVLRDataSet::CancelStraightRow() {
  if (FStraightRow == nullptr || FHandle == nullptr) return;
  TRecordBuffer row = std::exchange(FStraightRow, nullptr);
  FHandle->SetCurrentRecordBuffer(row);
  FHandle->InternalCancel(true);
}

// ---- delete, refresh --------------------------------------------------------------------------

void TVLRDataSet::InternalDelete() {
  if (!GetActive()) RaiseVLR(10068, SDataSetIsNotOpened);
  if (FReadOnly) RaiseVLR(10069, SDataSetInReadOnlyMode);
  TVLRCursor& cursor = RequireHandle(10070);
  TRecordBuffer active = ActiveBuffer();
  if (active == nullptr) RaiseVLR(10071, SCompNilPointerOccured);
  if (State() == dsEdit) {
    // The edit ends in the delete of its row, which keeps the row's lock
    // from the edit: nobody changes the row in between. The cursor deletes
    // the row as stored, not as edited.
    if (IsBeforeUpdateRecordAssigned() || IsAfterUpdateRecordAssigned()) ClearFieldValues(FOldFieldValues);
    FreeEditRecordBuffer();
    cursor.ClearBLOBStreams(true);
  }
  const data_set_editing::TClearValuesOnExit clear_old(FOldFieldValues);
  cursor.SetCurrentRecordBuffer(active);
  if (IsBeforeDeleteRecordAssigned() || IsAfterDeleteRecordAssigned()) ReadFieldValues(FOldFieldValues);
  if (!DoBeforeDeleteRecord()) DatabaseError(SDeleteBlockedByEvent, this);
  cursor.SetCurrentRecordBuffer(active);
  try {
    cursor.InternalDelete();
  } catch (const std::exception& e) {
    DatabaseError(WideString(SErrorDeletingRecord) + ExceptionMessage(e), this);
  }
  switch (cursor.ErrorCode()) {
    case 0: break;
    case -10: DatabaseError(SCannotDeleteInTemporaryMode, this);
    default: RaiseCursorError(SErrorDeletingRecord);
  }
  FDeleteRecordFlag = true;
  DoAfterDeleteRecord();
}

void TVLRDataSet::InternalRefresh() {
  FDeleteRecordFlag = false;
  FInsertOrEditComplete = false;
  if (!GetActive()) return;
  DataEvent(deDataSetChange, 0);
  TVLRCursor& cursor = RequireHandle(10041);
  // The cursor reads into the spare buffer: the window is read again
  // afterwards.
  cursor.SetCurrentRecordBuffer(TempBuffer());
  cursor.InternalRefresh();
}

}  // namespace vlr
