// TVLRAdvancedTableData: construction, the most-updated data, the record
// operations and the diagnostics.
#include "dbengine/tables/vlr_advanced_table_data.h"

#include <cstdint>
#include <exception>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/tables/vlr_advanced_table_data_internal.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// Left in the cursor when a constraint or the view's check option refuses a row. The exception
// that is raised carries its own code.
constexpr int32_t kConstraintErrorCode = -8;

// A copy of a field taken under the lock that guards it.
template <class T>
T ReadGuarded(TVLRReadWriteThreadSync& sync, const T& field) {
  TVLRLockGuard guard(sync, true);
  // The returned copy is made before the guard is destroyed, so the field is still locked while it
  // is read.
  return field;
}

}  // namespace

TVLRAdvancedTableData::TVLRAdvancedTableData(TVLRDatabaseData* database_data) : TVLRTableData(database_data) {}

TVLRAdvancedTableData::~TVLRAdvancedTableData() {
  // The lock manager releases what sessions still hold while this object is
  // whole.
  FLockManager.reset();
}

// ---- most-updated data ---------------------------------------------------------------

void TVLRAdvancedTableData::LoadMostUpdatedData(int32_t /*session_id*/) {
  NoteChange();
  TVLRLockGuard guard(FLockSync, true);
  // The loaded data is taken to belong to the table's current state. State and flag change under
  // one hold of FLockSync, the lock through which the diagnostics at the end read them.
  FMUDState = FTableState.TableState;
  FMUDLoaded = true;
}

void TVLRAdvancedTableData::ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) {
  // The base applies the pages first. If it raises, the fields below keep their old values and do
  // not claim a state that was not reached.
  TVLRTableData::ApplyChanges(state1, state_type2, state2);
  NoteChange();
  TVLRLockGuard guard(FLockSync, true);
  // The state comes from the caller, not from FTableState; WriteThrough passes the table's current
  // state, so there the two agree.
  FMUDState = state1;
  FMUDLoaded = true;
  FTransactionMUD = false;
}

void TVLRAdvancedTableData::SetMUDLoaded(bool loaded, bool transaction_mud) {
  NoteChange();
  TVLRLockGuard guard(FLockSync, true);
  FMUDLoaded = loaded;
  // The current state is recorded even when loaded is false.
  FMUDState = FTableState.TableState;
  FTransactionMUD = transaction_mud;
}

// The state is saved twice around the page writes, first with the failure flag and then without
// it. If work stops between the two saves, the stored state still carries the flag and shows that
// the pages may be incomplete. The number is raised before the first save, so both saves carry the
// same one.
void TVLRAdvancedTableData::WriteThrough(TVLRLastTableOperation operation, bool bump_state) {
  // What the file holds: the writer's lock read it, and nobody else writes
  // the table meanwhile.
  const TVLRTableState before = FTableState;
  // The state, the pages and the state again reach the file as one change.
  TVLRAtomicChange change(PageManager());
  if (bump_state) IncTableState(operation);
  // This comes before the flag is set and saved, so a failure while preparing leaves no failure
  // mark in the file.
  if (FCache) FCache->PrepareCommit();
  SetTableFailureFlag(true, false);
  // Tells the handler below whether the flagged state got as far as being saved.
  bool state_saved = false;
  try {
    SaveTableState();
    state_saved = true;
    // Pairs with CommitUndone in the handler. If pages did reach the file, nothing is put back
    // there and the failure flag stays.
    if (FCache) FCache->WatchCommit();
    ApplyChanges(FTableState.TableState, dbstNone, 0);
  } catch (...) {
    // A change none of whose pages reached the file (its memory ran out
    // first) leaves the table as before it, not marked as being written.
    if (!state_saved || (FCache && FCache->CommitUndone())) PutBackTableState(before, before);
    throw;
  }
  SetTableFailureFlag(false, false);
  try {
    SaveTableState();
  } catch (const std::exception& e) {
    // A store that keeps the change puts everything back: the change fails.
    if (change.Active()) throw;
    // Every page is written: the change stands, and the stored state keeps
    // the bit of pages being written until the next change clears it.
    LogError(u"Clearing the failure bit of table '" + FTableName + u"' after a change", e);
  }
  // Reached also when only the clearing of the flag failed outside an active change, since the
  // pages are written by then.
  change.Commit();
}

// The three savepoint methods pass no session on to the cache, and a table without a cache has
// nothing to do in them.
void TVLRAdvancedTableData::BeginOperationSavepoint(int32_t /*session_id*/) {
  if (FCache) FCache->BeginSavepoint();
}

void TVLRAdvancedTableData::ReleaseOperationSavepoint(int32_t /*session_id*/) {
  if (FCache) FCache->ReleaseSavepoint();
}

void TVLRAdvancedTableData::RollbackOperationSavepoint(int32_t /*session_id*/) {
  if (FCache) FCache->RollbackToSavepoint();
}

void TVLRAdvancedTableData::DiscardSessionChanges(int32_t session_id) {
  NoteChange();
  // Within the transaction that owns the table, the cache may also hold changes from its earlier
  // operations. Cancelling here because one row was refused would lose those too.
  if (session_id == FTransactionSessionID.load()) return;
  if (FCache) CancelChanges();
  // Once the pages are cancelled, the recorded state is brought back in line with the table's.
  LoadMostUpdatedData(session_id);
}

// ---- record operations --------------------------------------------------------------------

void TVLRAdvancedTableData::CheckCursorOnRow(const TVLRCursor& cursor, int32_t bof_code, int32_t eof_code) const {
  // The cursor must have a session. The two position flags decide, not the record id, and the
  // caller supplies the codes so that a delete, an update and an edit can be told apart.
  const int32_t session_id = cursor.Session()->SessionID();
  if (cursor.FirstPosition) RaiseVLR(bof_code, SCursorOnBOF, {FTableName, BoolText(FInMemory), session_id});
  if (cursor.LastPosition) RaiseVLR(eof_code, SCursorOnEOF, {FTableName, BoolText(FInMemory), session_id});
}

// The code separates a refused delete (10562) from a refused edit (10583). The row is named by its
// page and its item on that page.
void TVLRAdvancedTableData::RaiseRecordLockRefused(int32_t code, const TVLRCursor& cursor) const {
  RaiseVLR(code, SCannotLockRecord,
           {WideString(u"U"), FTableName, BoolText(FInMemory), cursor.Session()->SessionID(),
            cursor.CurrentRecordID.PageNo, static_cast<int32_t>(cursor.CurrentRecordID.PageItemNo)});
}

// Insert and update both call this before BeginChanges, so a refused row has changed neither the
// records nor the indexes.
void TVLRAdvancedTableData::CheckRecordConstraints(TVLRCursor& cursor, bool to_insert) {
  const int32_t session_id = cursor.Session()->SessionID();
  try {
    CheckConstraints(cursor, session_id, cursor.CurrentRecordBuffer(), cursor.EditRecordBuffer(), to_insert,
                     cursor.CurrentRecordID, false);
    // With the check option, a row that the view itself would not show is refused: 12578 for an
    // insert, 12579 for an update.
    if (cursor.IsViewWithCheckOption() && !IsRecordVisible(cursor)) {
      RaiseVLR(to_insert ? 12578 : 12579, to_insert ? SCannotInsertThroughView : SViewCheckOptionViolated,
               {FTableName, cursor.ViewName()});
    }
  } catch (...) {
    DiscardSessionChanges(session_id);
    cursor.SetErrorCode(kConstraintErrorCode);
    throw;
  }
}

// The write operation spans the whole method. BeginChanges opens the changing part, and Succeeded
// or Failed closes it.
bool TVLRAdvancedTableData::InsertRecord(TVLRCursor& cursor) {
  if (!FRecordManager) RaiseVLR(10531, SNilPointerOccured);
  if (cursor.CurrentRecordBuffer() == nullptr) RaiseVLR(10532, SNilPointerOccured);
  TVLRBaseSession* session = cursor.Session();
  TWriteOperation operation(*this, session, 11897);
  // On the stack: a memory-manager block for every row cost a heap round.
  uint8_t position[kSavedPositionSize];
  // Taken before AddRecord overwrites the cursor's record id, because the visibility update needs
  // the old position.
  cursor.SavePositionTo(position);
  bool stored = false;
  if (FInMemory) SetBLOBValuesModified(false, cursor);
  // The automatic values go into the buffer before the checks, so that the constraints see the row
  // as it will be stored. A cursor that sets them directly keeps its own.
  if (!cursor.DirectSetAutoInc()) FFieldManager->ApplyAutoIncValuesToRecordBuffer(session, cursor.CurrentRecordBuffer());
  CheckRecordConstraints(cursor, true);
  operation.BeginChanges();
  try {
    stored = FRecordManager->AddRecord(cursor.CurrentRecordBuffer(), cursor.CurrentRecordID, operation.SessionID());
    if (stored) {
      // AddRecord fills in CurrentRecordID, which the index entries need, so the indexes come
      // second.
      if (FIndexManager && FIndexManager->IndexDefs().Count() > 0) FIndexManager->InsertRecord(cursor);
      SaveMostUpdatedData(operation.SessionID());
      operation.Succeeded(ltoInsert);
      FRecordManager->ApplyStoredValues(cursor.CurrentRecordBuffer());
      cursor.FirstPosition = false;
      cursor.LastPosition = false;
      NoteHeldRow(cursor);
      if (cursor.RecordBitmap() != nullptr && cursor.RecordBitmap()->Active()) {
        UpdateVisibilityAfterInsert(cursor, position);
      }
    } else {
      // A row that was not stored without an exception still ends the changes as failed, and the
      // caller gets false.
      operation.Failed();
    }
  } catch (...) {
    operation.Failed();
    throw;
  }
  return stored;
}

// Lets delete and update skip ExecuteForeignKeyActions when no foreign key defines an action for
// them. A table without a constraint manager has none.
bool TVLRAdvancedTableData::ForeignKeyActionsExist(bool to_update) const {
  if (!FConstraintManager) return false;
  const TVLRConstraintDefs& defs = FConstraintManager->ConstraintDefs();
  return to_update ? defs.ForeignKeysActionsUpdateExists() : defs.ForeignKeysActionsDeleteExists();
}

// Picks the row the cursor will stand on after a delete: the next one, or else the previous one.
// With rows A, B and C, deleting B gives C, deleting C gives B, and deleting the only row gives
// false. The cursor's position and buffer are put back on every path.
bool TVLRAdvancedTableData::FindRowAfterDelete(TVLRCursor& cursor, TVLRRecordID& target) {
  uint8_t* const current_buffer = cursor.CurrentRecordBuffer();
  uint8_t* scratch = cursor.AllocateRecordBuffer();
  void* position = cursor.SavePosition();
  bool found = false;
  // The position and the scratch buffer are raw pointers, so both the normal and the failing path
  // have to come through here. The cursor gets its own buffer back before the scratch one is
  // freed.
  auto restore = [&] {
    cursor.RestorePosition(position);
    cursor.SetCurrentRecordBuffer(current_buffer);
    cursor.FreePosition(position);
    cursor.FreeRecordBuffer(scratch);
  };
  try {
    cursor.SetCurrentRecordBuffer(scratch);
    for (TVLRGetRecordMode mode : {grmNext, grmPrior}) {
      // The attempt with grmNext may have moved the cursor, so each attempt starts again from the
      // saved row.
      cursor.RestorePosition(position);
      if (TVLRTableData::GetRecordBuffer(cursor, mode) == grrOK) {
        target = cursor.CurrentRecordID;
        found = true;
        break;
      }
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return found;
}

bool TVLRAdvancedTableData::DeleteRecord(TVLRCursor& cursor) {
  TVLRBaseSession* session = cursor.Session();
  CheckCursorOnRow(cursor, 11921, 11922);
  if (!FRecordManager) RaiseVLR(10560, SNilPointerOccured);
  const int32_t session_id = session->SessionID();
  // The row lock is taken before the write operation begins and released after its scope ends, so
  // the row stays locked until the operation is finished.
  if (!TryToLockRecordU(session_id, cursor.CurrentRecordID)) RaiseRecordLockRefused(10562, cursor);
  bool deleted = false;
  try {
    TWriteOperation operation(*this, session, 11898);
    // A copy, because the search for a neighbour and the final positioning both change the
    // cursor's own id.
    TVLRRecordID record_id = cursor.CurrentRecordID;
    try {
      if (!FRecordManager->IsRecordExists(record_id, session_id)) {
        RaiseVLR(11923, STableRecordDoesNotExist,
                 {FTableName, BoolText(FInMemory), record_id.PageNo, static_cast<int32_t>(record_id.PageItemNo),
                  session_id});
      }
      // The row goes as it is stored now that its lock is held: the caller's
      // copy may be older (another session's change) or edited, and its
      // index keys and BLOB values are not the row's.
      ClearTemporaryBLOBValues(cursor);
      ReadRowForChange(cursor, record_id, 11923);
      ClearBLOBFieldsInRecordBuffer(cursor.CurrentRecordBuffer());
      TVLRRecordID target;
      // The search starts from the row being deleted, so it has to run while that row and its
      // index entries still exist.
      const bool has_target = FindRowAfterDelete(cursor, target);
      cursor.CurrentRecordID = record_id;
      operation.BeginChanges();
      // The index entries go while the buffer still holds the stored row, from which their keys
      // are taken.
      if (FIndexManager && FIndexManager->IndexDefs().Count() > 0) FIndexManager->DeleteRecord(cursor);
      deleted = FRecordManager->DeleteRecord(record_id, session_id);
      if (deleted) {
        // The actions run before the operation is marked as succeeded, so a failure in one of them
        // fails the delete too.
        if (ForeignKeyActionsExist(false)) ExecuteForeignKeyActions(cursor, false);
        SaveMostUpdatedData(session_id);
        operation.Succeeded(ltoDelete);
        if (cursor.RecordBitmap() != nullptr && cursor.RecordBitmap()->Active()) {
          cursor.RecordBitmap()->HideRecord(record_id);
        }
        if (FRecordManager->GetRecordCount() == 0 || !has_target) {
          // With rows left but neither neighbour readable the cursor has no
          // row to stand on: it goes before the first one.
          cursor.FirstPosition = true;
          cursor.LastPosition = false;
        } else {
          cursor.FirstPosition = false;
          cursor.LastPosition = false;
          cursor.CurrentRecordID = target;
        }
      } else {
        operation.Failed();
      }
    } catch (...) {
      operation.Failed();
      throw;
    }
  } catch (...) {
    // Covers every failure after the lock was taken, including a row that no longer exists.
    TryToUnlockRecordU(session_id);
    throw;
  }
  TryToUnlockRecordU(session_id);
  return deleted;
}

// The row lock was taken by EditRecord and is given up here only on success. After a failure it
// stays held, so the caller can correct the row and try again or leave through CancelRecord.
bool TVLRAdvancedTableData::UpdateRecord(TVLRCursor& cursor) {
  TVLRBaseSession* session = cursor.Session();
  CheckCursorOnRow(cursor, 11917, 11918);
  TWriteOperation operation(*this, session, 11899);
  const int32_t session_id = operation.SessionID();
  if (!FRecordManager || !FRecordManager->IsRecordExists(cursor.CurrentRecordID, session_id)) {
    RaiseVLR(11916, STableRecordDoesNotExist,
             {FTableName, BoolText(FInMemory), cursor.CurrentRecordID.PageNo,
              static_cast<int32_t>(cursor.CurrentRecordID.PageItemNo), session_id});
  }
  // A row changed since it was read for editing is refused first, before the constraints are
  // tested.
  CheckRowAsEditRead(cursor, session_id);
  CheckRecordConstraints(cursor, false);
  operation.BeginChanges();
  bool updated = false;
  try {
    if (FIndexManager && FIndexManager->IndexDefs().Count() > 0) FIndexManager->UpdateRecord(cursor, nullptr);
    updated = FRecordManager->UpdateRecord(cursor.CurrentRecordBuffer(), cursor.CurrentRecordID, session_id);
    if (updated) {
      // As in a delete, the actions belong to the same operation, so a failure in one fails the
      // update.
      if (ForeignKeyActionsExist(true)) ExecuteForeignKeyActions(cursor, true);
      if (FInMemory) SetBLOBValuesModified(false, cursor);
      SaveMostUpdatedData(session_id);
      operation.Succeeded(ltoUpdate);
      FRecordManager->ApplyStoredValues(cursor.CurrentRecordBuffer());
      NoteHeldRow(cursor);
      if (cursor.RecordBitmap() != nullptr && cursor.RecordBitmap()->Active()) UpdateVisibilityAfterUpdate(cursor);
      TryToUnlockRecordU(session_id);
    } else {
      operation.Failed();
    }
  } catch (...) {
    operation.Failed();
    throw;
  }
  return updated;
}

void TVLRAdvancedTableData::CheckRowAsEditRead(TVLRCursor& cursor, int32_t session_id) {
  const uint8_t* edit = cursor.EditRecordBuffer();
  // Without an edit image there is nothing to compare with, so the check passes.
  if (edit == nullptr) return;
  // The stored row is read into a buffer of its own, because the cursor's buffer holds the new
  // values.
  std::vector<uint8_t> stored(static_cast<size_t>(GetRecordBufferSize()));
  TVLRNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = cursor.CurrentRecordID;
  info.RecordBuffer = stored.data();
  ReadRecordByNavigationInfo(session_id, info);
  // A row that can no longer be read counts as changed, just like one whose contents differ.
  if (info.GetRecordResult == grrOK && SameStoredRow(stored.data(), edit)) return;
  cursor.SetErrorCode(kCursorRowChangedCode);
  RaiseVLR(20791, STableRecordChanged,
           {FTableName, BoolText(FInMemory), cursor.CurrentRecordID.PageNo,
            static_cast<int32_t>(cursor.CurrentRecordID.PageItemNo), session_id});
}

void TVLRAdvancedTableData::EditRecord(TVLRCursor& cursor) {
  CheckCursorOnRow(cursor, 11919, 11920);
  TVLRBaseSession* session = cursor.Session();
  const int32_t session_id = session->SessionID();
  // The table lock is only tried and given back at once, so a later update can still be refused.
  // Inside a transaction the trial is left out.
  if (!session->InTransaction()) {
    // Whether the table could be written now.
    if (!TryToLockTableIRW(session_id, false)) {
      RaiseVLR(10552, SCannotLockTableForEdit, {WideString(u"IRW"), FTableName, session_id});
    }
    TryToUnlockTableIRW(session_id);
  }
  // This lock outlives the call: UpdateRecord releases it on success and CancelRecord when the
  // edit is given up.
  if (!TryToLockRecordU(session_id, cursor.CurrentRecordID)) RaiseRecordLockRefused(10583, cursor);
}

void TVLRAdvancedTableData::CancelRecord(TVLRCursor& cursor, bool to_insert) {
  TVLRTableData::CancelRecord(cursor, to_insert);
  // Only an edit took a row lock, so a cancelled insert has none to release.
  if (!to_insert) TryToUnlockRecordU(cursor.Session()->SessionID());
}

// The cursor is required, since its session runs the operation.
void TVLRAdvancedTableData::SetLastAutoincValue(int64_t value, int32_t field_no, TVLRCursor* cursor) {
  TWriteOperation operation(*this, cursor->Session(), 11906);
  operation.BeginChanges();
  try {
    const TVLRFieldDef* field_def = FFieldManager->FieldDefs().GetDef(field_no);
    auto* sequence_def = field_def == nullptr ? nullptr
                                              : static_cast<TVLRSequenceDef*>(FSequenceManager->SequenceDefs().GetDefByObjectId(
                                                    field_def->SequenceDefObjectId()));
    // For an unknown field, or one without a sequence, no value is set, but the operation still
    // runs to its end.
    if (sequence_def != nullptr) sequence_def->SetLastValue(value);
    SaveMostUpdatedData(operation.SessionID());
    // Raised inside a transaction too: other sessions reload the sequences.
    IncTableState(ltoSetAutoInc);
    operation.Succeeded(ltoSetAutoInc, false);
  } catch (...) {
    operation.Failed();
    throw;
  }
}

// ---- diagnostics ---------------------------------------------------------------------------

uint32_t TVLRAdvancedTableData::LockCount() { return ReadGuarded(FLockSync, FLockCount); }
// This counter is read with an atomic load and needs no lock; the other diagnostics copy plain
// fields under FLockSync. Each result is a snapshot that another thread may already have changed.
uint32_t TVLRAdvancedTableData::TransactionCount() { return FTransactionCount.load(); }
bool TVLRAdvancedTableData::MUDLoaded() { return ReadGuarded(FLockSync, FMUDLoaded); }
uint32_t TVLRAdvancedTableData::MUDState() { return ReadGuarded(FLockSync, FMUDState); }
bool TVLRAdvancedTableData::TransactionMUD() { return ReadGuarded(FLockSync, FTransactionMUD); }

}  // namespace vlr
