// TVLRAdvancedTableData: the sessions' transactions on the table, the rows
// a cursor holds across them, and Commit and Rollback.
#include "dbengine/tables/vlr_advanced_table_data.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/tables/vlr_advanced_table_data_internal.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "dbengine/tables/vlr_transaction.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// A commit's writes of the table's pages are put back when one fails.
class TUndoFailedWrites {
 public:
  // A null cache is accepted, as a table can commit without one; both ends of the scope then do
  // nothing.
  explicit TUndoFailedWrites(TVLRCache* cache) : FCache(cache) {
    if (FCache) FCache->SetUndoFailedWrites(true);
  }
  // Runs whether ApplyChanges returns or throws. On a throw it runs before Commit's catch block,
  // which therefore asks CommitUndone with the flag already cleared.
  ~TUndoFailedWrites() {
    if (FCache) FCache->SetUndoFailedWrites(false);
  }
  // A copy's destructor would clear the flag while the first object still needs it.
  TUndoFailedWrites(const TUndoFailedWrites&) = delete;
  TUndoFailedWrites& operator=(const TUndoFailedWrites&) = delete;

 private:
  TVLRCache* FCache;
};

constexpr int32_t kNotLocalSessionCode = 11909;

}  // namespace

// ---- transactions ----------------------------------------------------------------------

TVLRTransaction* TVLRAdvancedTableData::SessionTransaction(TVLRBaseSession* session) {
  // The transaction is reached through IVLRLocalSession; a session without that interface raises
  // 11909. The result can be null, which the callers take as no transaction.
  const auto* local = dynamic_cast<const IVLRLocalSession*>(session);
  if (local == nullptr) RaiseVLR(kNotLocalSessionCode, SNotLocalSession, {AnsiString(session->ClassName())});
  return local->Transaction();
}

bool TVLRAdvancedTableData::IsInSessionTransaction(TVLRBaseSession* session) const {
  const TVLRTransaction* transaction = SessionTransaction(session);
  if (transaction == nullptr) return false;
  const auto& tables = transaction->Tables();
  // Compares addresses, so this very table object has to be in the list; a second object for the
  // same table does not count.
  return std::find(tables.begin(), tables.end(), static_cast<const IVLRAdvancedTableData*>(this)) != tables.end();
}

// False under exclusive use and while this table takes part in the session's running transaction,
// true otherwise. InTransaction is asked first, so SessionTransaction, which raises for a
// non-local session, is reached only inside a transaction.
bool TVLRAdvancedTableData::HeldRowMayHaveChanged(TVLRBaseSession* session) const {
  if (Exclusive()) return false;
  return !session->InTransaction() || !IsInSessionTransaction(session);
}

// Compares the buffer's address and the record id, not the row's content. The id catches a cursor
// that moved on within the same buffer, the address one that switched buffers.
bool TVLRAdvancedTableData::HoldsCurrentRow(const TVLRCursor& cursor) {
  return cursor.HeldRow.Buffer != nullptr && cursor.HeldRow.Buffer == cursor.CurrentRecordBuffer() &&
         cursor.HeldRow.RecordID == cursor.CurrentRecordID;
}

// A test by state alone: a row noted at state 7 fails once the table is at 8, even if that row was
// not touched.
bool TVLRAdvancedTableData::HeldRowUnchanged(const TVLRCursor& cursor) const {
  return HoldsCurrentRow(cursor) && cursor.HeldRow.TableState == FTableState.TableState;
}

// Keeps the address, id and state, no row bytes. Call it only when the buffer is known to match
// the stored row at the current FTableState, since HeldRowUnchanged relies on that later.
void TVLRAdvancedTableData::NoteHeldRow(TVLRCursor& cursor) const {
  cursor.HeldRow = {cursor.CurrentRecordBuffer(), cursor.CurrentRecordID, FTableState.TableState};
}

// Accepts the held row when all its stored fields match, or when this session has the row under an
// update lock and the BLOB field field_no still points to the same item. Anything else, a null
// stored included, raises 20790.
void TVLRAdvancedTableData::ConfirmStoredRow(TVLRCursor& cursor, const uint8_t* stored, int32_t field_no) {
  const int32_t session_id = cursor.Session()->SessionID();
  const TVLRRecordID record_id = cursor.CurrentRecordID;
  const uint8_t* held = cursor.CurrentRecordBuffer();
  bool same = false;
  if (stored != nullptr) {
    same = SameStoredRow(stored, held);
    if (same) {
      // The row is now known to match at the current state, so HeldRowUnchanged can answer true
      // again. The lock path below leaves the note alone, because there the buffer differs from
      // the stored row.
      NoteHeldRow(cursor);
    } else {
      // An edit in progress changes the buffer; the row itself is kept from
      // other sessions' changes by the update lock.
      const std::optional<TVLRSessionLockInfo> locks = LockManager().SessionLockInfo(session_id);
      const int32_t slot = BLOBFieldDef(field_no).MemoryOffset();
      // The null test comes before the slot comparison, as the slot of a null field says nothing
      // about an item.
      same = locks && locks->LockU && locks->LockedRecordID == record_id && !IsFieldNull(stored, field_no) &&
             SameStoredBLOB(stored + slot, held + slot);
    }
  }
  if (!same) {
    RaiseVLR(20790, STableRecordDoesNotExist,
             {FTableName, BoolText(FInMemory), record_id.PageNo, static_cast<int32_t>(record_id.PageItemNo),
              session_id});
  }
}

bool TVLRAdvancedTableData::SameStoredRow(const uint8_t* stored, const uint8_t* held) const {
  const TVLRFieldDefs& defs = FFieldManager->FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRFieldDef& def = *defs.GetDef(i);
    const bool blob = IsBLOBBaseFieldType(def.BaseFieldType());
    // The slot of a modified BLOB no longer holds the stored item's record id, so comparing it
    // would report a change made by this cursor itself.
    if (blob && IsBLOBModified(held, def)) continue;
    const bool is_null = IsFieldNull(held, i);
    if (IsFieldNull(stored, i) != is_null) return false;
    // Both are null here; the bytes left in the two fields may differ without meaning.
    if (is_null) continue;
    const uint8_t* a = stored + def.MemoryOffset();
    const uint8_t* b = held + def.MemoryOffset();
    if (blob) {
      if (!SameStoredBLOB(a, b)) return false;
    } else if (IsVarcharBaseFieldType(def.BaseFieldType())) {
      const bool wide = def.BaseFieldType() == bftWideVarchar;
      // Only the text counts: bytes behind it may differ between two equal values. The sizes are
      // compared first, so memcmp covers the same length on both sides.
      const int32_t size = FieldTextSize(a, def.MemoryDataSize(), wide);
      if (size != FieldTextSize(b, def.MemoryDataSize(), wide) || std::memcmp(a, b, static_cast<size_t>(size)) != 0) {
        return false;
      }
    } else if (std::memcmp(a, b, static_cast<size_t>(def.MemoryDataSize())) != 0) {
      return false;
    }
  }
  return true;
}

// Equal record ids mean the same stored item; the BLOB's content is not read.
bool TVLRAdvancedTableData::SameStoredBLOB(const uint8_t* stored_slot, const uint8_t* held_slot) const {
  return GetBLOBSlotRecordID(stored_slot) == GetBLOBSlotRecordID(held_slot);
}

bool TVLRAdvancedTableData::IsTransactionHolder(int32_t session_id) const {
  return std::find(FTransactionHolders.begin(), FTransactionHolders.end(), session_id) != FTransactionHolders.end();
}

// Removes every entry of the session and does nothing when there is none. Commit and Rollback call
// it holding FTransactionSync.
void TVLRAdvancedTableData::ForgetTransactionHolder(int32_t session_id) {
  FTransactionHolders.erase(std::remove(FTransactionHolders.begin(), FTransactionHolders.end(), session_id),
                            FTransactionHolders.end());
}

bool TVLRAdvancedTableData::AddTableToTransaction(TVLRBaseSession* session) {
  TVLRTransaction* transaction = SessionTransaction(session);
  return transaction != nullptr && transaction->AddTableData(this);
}

// ---- Commit / Rollback ------------------------------------------------------------------

void TVLRAdvancedTableData::Commit(int32_t session_id) {
  // Only the session named by FTransactionSessionID has changes to write; for another one Commit
  // just releases what it holds, further down.
  if (session_id == FTransactionSessionID.load()) {
    bool reload = false;
    {
      TVLRLockGuard guard(FLockSync, true);
      reload = !FTransactionMUD && FIsTableOpened.load();
    }
    if (reload) LoadMostUpdatedData(session_id);
    // Taken after the reload and before the state is raised: a failed commit needs both, the one
    // for memory and the other for the file.
    const TVLRTableState before = FTableState;
    const TVLRTableState stored = LoadTableState();
    // Inside the transaction's change when there is one: every table's
    // pages and state reach the file as one change.
    TVLRAtomicChange change(PageManager());
    // Set before the first save, so that the stored state carries the failure bit for as long as
    // pages are being written; the second save removes it.
    SetTableFailureFlag(true, false);
    IncTableState(ltoCommit);
    // Tells the catch block how far the commit came: while false, ApplyChanges has not started and
    // the old state can go back without asking the cache.
    bool state_saved = false;
    try {
      if (FCache) FCache->PrepareCommit();
      SaveTableState();
      state_saved = true;
      TUndoFailedWrites undo(FCache.get());
      ApplyChanges(FTableState.TableState, dbstTableMetaData, FTableState.TableMetaDataState);
    } catch (...) {
      // When the file holds no page of the change set, its state goes back
      // too: the table reads as before the transaction, which rolls back.
      if (!state_saved || (FCache && FCache->CommitUndone())) PutBackTableState(before, stored);
      throw;
    }
    SetTableFailureFlag(false, false);
    try {
      SaveTableState();
    } catch (const std::exception& e) {
      // A store that keeps the change puts everything back: the commit fails.
      if (change.Active()) throw;
      // Every page is written: the commit stands, and the stored state keeps
      // the bit of pages being written until the next change clears it.
      LogError(u"Clearing the failure bit of table '" + FTableName + u"' after its commit", e);
    }
    // A throw above leaves the scope without reaching this call, so the change is never confirmed
    // for a failed commit.
    change.Commit();
    TVLRLockGuard guard(FLockSync, true);
    // The state just written is the newest one, so it is noted as loaded without reading it again.
    FMUDState = FTableState.TableState;
    FMUDLoaded = true;
    FTransactionMUD = false;
  }
  if (!FIsTableOpened.load() && FCache) {
    try {
      FCache->ExportPagesToParent();
    } catch (const std::exception&) {
      // The pages stay in the table's cache.
    }
  }
  {
    TVLRLockGuard guard(FTransactionSync, true);
    // Reached only after a successful write. A commit that throws leaves the session a holder with
    // its locks, and Rollback does the release.
    ForgetTransactionHolder(session_id);
    FLockManager->FinishTransaction(session_id);
    if (session_id == FTransactionSessionID.load()) FTransactionSessionID.store(-1);
    if (FTransactionCount > 0) --FTransactionCount;
  }
  {
    TVLRLockGuard guard(FLockSync, true);
    if (FLockCount > 0) --FLockCount;
  }
  NoteChange();
}

void TVLRAdvancedTableData::PutBackTableState(const TVLRTableState& held, const TVLRTableState& stored) {
  // SaveTableState writes the member, so the file's former state passes through FTableState before
  // the one held in memory returns to it. A failed save is only logged, which lets Commit rethrow
  // the error that made the commit fail.
  FTableState = stored;
  try {
    SaveTableState();
  } catch (const std::exception& e) {
    LogError(u"Putting back the state of table '" + FTableName + u"' after a failed commit", e);
  }
  FTableState = held;
}

void TVLRAdvancedTableData::Rollback(int32_t session_id) {
  if (FCache) {
    try {
      CancelChanges();
    } catch (const std::exception&) {
      // What cannot be cancelled is dropped with the cache.
    }
  }
  if (!FIsTableOpened.load() && FCache) {
    try {
      FCache->ExportPagesToParent();
    } catch (const std::exception&) {
      // The pages stay in the table's cache.
    }
  }
  {
    TVLRLockGuard guard(FTransactionSync, true);
    ForgetTransactionHolder(session_id);
    if (session_id == FTransactionSessionID.load()) {
      // Taken while FTransactionSync is held; code that needs both locks must keep this order to
      // avoid a deadlock.
      TVLRLockGuard lock_guard(FLockSync, true);
      FTransactionSessionID.store(-1);
      if (FTransactionMUD && FIsTableOpened.load()) {
        LoadMostUpdatedData(session_id);
        FTransactionMUD = false;
      }
    }
    // Comes after the reload, so the session's locks still stand while the table's data is read
    // again.
    FLockManager->FinishTransaction(session_id);
    if (FTransactionCount > 0) --FTransactionCount;
  }
  {
    TVLRLockGuard guard(FLockSync, true);
    if (FLockCount > 0) --FLockCount;
  }
  NoteChange();
}

}  // namespace vlr
