#include "dbengine/tables/vlr_advanced_table_data.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_index_def.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "dbengine/tables/vlr_transaction.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// A commit's writes of the table's pages are put back when one fails.
class TUndoFailedWrites {
 public:
  explicit TUndoFailedWrites(TVLRCache* cache) : FCache(cache) {
    if (FCache) FCache->SetUndoFailedWrites(true);
  }
  ~TUndoFailedWrites() {
    if (FCache) FCache->SetUndoFailedWrites(false);
  }
  TUndoFailedWrites(const TUndoFailedWrites&) = delete;
  TUndoFailedWrites& operator=(const TUndoFailedWrites&) = delete;

 private:
  TVLRCache* FCache;
};

constexpr int32_t kNotLocalSessionCode = 11909;
constexpr int32_t kAnotherWriterCode = 11943;
constexpr int32_t kConstraintErrorCode = -8;

WideString BoolText(bool value) { return WideString(value ? u"True" : u"False"); }

// A copy of a field taken under the lock that guards it.
template <class T>
T ReadGuarded(TVLRReadWriteThreadSync& sync, const T& field) {
  TVLRLockGuard guard(sync, true);
  return field;
}

// A nested write operation outside a transaction whose changes wait for the
// outermost operation of the thread to be written.
struct TDeferredWrite {
  TVLRAdvancedTableData* Table;
  TVLRBaseSession* Session;
  TVLRLastTableOperation Operation;
  bool BumpState;
};

// The write operations of this thread in progress, and the nested ones
// waiting for the outermost to be written.
thread_local int32_t t_write_depth = 0;
thread_local std::vector<TDeferredWrite> t_deferred_writes;

}  // namespace

// One write operation of a session on the table: LockTable(True) at the
// start and UnlockTable at the end; in a transaction a cache savepoint from
// the first change on; outside one, the write-through when it succeeded
// (deferred while it is nested in another write operation of the thread).
class TVLRAdvancedTableData::TWriteOperation {
 public:
  TWriteOperation(TVLRAdvancedTableData& table, TVLRBaseSession* session, int32_t error_code)
      : FTable(table), FSession(session), FSessionID(session->SessionID()) {
    table.LockTable(true, session, error_code, false);
    try {
      FRecordMark = table.BeginRecordChanges();
    } catch (...) {
      table.UnlockTable(true, session, false);
      throw;
    }
    FInTransaction = session->InTransaction();
    FNested = t_write_depth > 0;
    FDeferredMark = t_deferred_writes.size();
    ++t_write_depth;
  }
  ~TWriteOperation() {
    --t_write_depth;
    if (FSavepoint || (!FNested && t_deferred_writes.size() > FDeferredMark)) Failed();
    if (!FRecordChangesEnded) EndRecordChanges(false);
    // A nested operation keeps its lock until its changes are written.
    if (!FUnlockDeferred) FTable.UnlockTable(true, FSession, false);
  }
  TWriteOperation(const TWriteOperation&) = delete;
  TWriteOperation& operator=(const TWriteOperation&) = delete;

  int32_t SessionID() const { return FSessionID; }
  bool InTransaction() const { return FInTransaction; }

  // The operation starts changing pages.
  void BeginChanges() {
    if (!FInTransaction) return;
    FTable.BeginOperationSavepoint(FSessionID);
    FSavepoint = true;
  }

  // The changes stay: outside a transaction they are written now (after them
  // the nested operations' changes), or after the outermost operation's.
  void Succeeded(TVLRLastTableOperation operation, bool bump_state = true) {
    if (FSavepoint) {
      FSavepoint = false;
      FTable.ReleaseOperationSavepoint(FSessionID);
    }
    if (FInTransaction) return;
    if (FNested) {
      t_deferred_writes.push_back({&FTable, FSession, operation, bump_state});
      FUnlockDeferred = true;
      return;
    }
    FTable.WriteThrough(operation, bump_state);
    WriteDeferred();
  }

  // The operation's changes go: back to the savepoint in a transaction, else
  // the session's changes; the nested operations' waiting changes with them.
  void Failed() {
    if (!FRecordChangesEnded) EndRecordChanges(true);
    try {
      if (FSavepoint) {
        FSavepoint = false;
        FTable.RollbackOperationSavepoint(FSessionID);
        FTable.LoadMostUpdatedData(FSessionID);
      } else {
        FTable.DiscardSessionChanges(FSessionID);
      }
    } catch (const std::exception& e) {
      LogError(u"Undoing a failed table operation", e);
    }
    DropDeferred();
  }

 private:
  void WriteDeferred() {
    std::exception_ptr failure;
    while (t_deferred_writes.size() > FDeferredMark) {
      const TDeferredWrite write = t_deferred_writes[FDeferredMark];
      t_deferred_writes.erase(t_deferred_writes.begin() + static_cast<std::ptrdiff_t>(FDeferredMark));
      try {
        write.Table->WriteThrough(write.Operation, write.BumpState);
      } catch (...) {
        if (!failure) failure = std::current_exception();
        DiscardQuietly(write);
      }
      write.Table->UnlockTable(true, write.Session, false);
    }
    if (failure) std::rethrow_exception(failure);
  }

  void DropDeferred() {
    while (t_deferred_writes.size() > FDeferredMark) {
      const TDeferredWrite write = t_deferred_writes.back();
      t_deferred_writes.pop_back();
      DiscardQuietly(write);
      write.Table->UnlockTable(true, write.Session, false);
    }
  }

  void EndRecordChanges(bool undo) {
    FRecordChangesEnded = true;
    try {
      FTable.EndRecordChanges(FRecordMark, undo);
    } catch (const std::exception& e) {
      LogError(u"Ending the record changes of a table operation", e);
    }
  }

  static void DiscardQuietly(const TDeferredWrite& write) {
    try {
      write.Table->DiscardSessionChanges(write.Session->SessionID());
    } catch (const std::exception& e) {
      LogError(u"Dropping the changes of a nested table operation", e);
    }
  }

  TVLRAdvancedTableData& FTable;
  TVLRBaseSession* FSession;
  int32_t FSessionID;
  bool FInTransaction = false;
  bool FNested = false;
  bool FSavepoint = false;
  bool FUnlockDeferred = false;
  size_t FDeferredMark = 0;
  int64_t FRecordMark = 0;
  bool FRecordChangesEnded = false;
};

// The read lock of one operation: LockTable(False) and UnlockTable.
class TVLRAdvancedTableData::TReadOperation {
 public:
  TReadOperation(TVLRAdvancedTableData& table, TVLRBaseSession* session, int32_t error_code)
      : FTable(table), FSession(session) {
    table.LockTable(false, session, error_code, false);
  }
  ~TReadOperation() { FTable.UnlockTable(false, FSession, false); }
  TReadOperation(const TReadOperation&) = delete;
  TReadOperation& operator=(const TReadOperation&) = delete;

 private:
  TVLRAdvancedTableData& FTable;
  TVLRBaseSession* FSession;
};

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
  FMUDState = FTableState.TableState;
  FMUDLoaded = true;
}

void TVLRAdvancedTableData::ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) {
  TVLRTableData::ApplyChanges(state1, state_type2, state2);
  NoteChange();
  TVLRLockGuard guard(FLockSync, true);
  FMUDState = state1;
  FMUDLoaded = true;
  FTransactionMUD = false;
}

void TVLRAdvancedTableData::SetMUDLoaded(bool loaded, bool transaction_mud) {
  NoteChange();
  TVLRLockGuard guard(FLockSync, true);
  FMUDLoaded = loaded;
  FMUDState = FTableState.TableState;
  FTransactionMUD = transaction_mud;
}

void TVLRAdvancedTableData::WriteThrough(TVLRLastTableOperation operation, bool bump_state) {
  if (bump_state) IncTableState(operation);
  SetTableFailureFlag(true, false);
  SaveTableState();
  ApplyChanges(FTableState.TableState, dbstNone, 0);
  SetTableFailureFlag(false, false);
  SaveTableState();
}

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
  if (session_id == FTransactionSessionID.load()) return;
  if (FCache) CancelChanges();
  LoadMostUpdatedData(session_id);
}

// ---- transactions ----------------------------------------------------------------------

TVLRTransaction* TVLRAdvancedTableData::SessionTransaction(TVLRBaseSession* session) {
  const auto* local = dynamic_cast<const IVLRLocalSession*>(session);
  if (local == nullptr) RaiseVLR(kNotLocalSessionCode, SNotLocalSession, {AnsiString(session->ClassName())});
  return local->Transaction();
}

bool TVLRAdvancedTableData::IsInSessionTransaction(TVLRBaseSession* session) const {
  const TVLRTransaction* transaction = SessionTransaction(session);
  if (transaction == nullptr) return false;
  const auto& tables = transaction->Tables();
  return std::find(tables.begin(), tables.end(), static_cast<const IVLRAdvancedTableData*>(this)) != tables.end();
}

bool TVLRAdvancedTableData::HeldRowMayHaveChanged(TVLRBaseSession* session) const {
  if (Exclusive()) return false;
  return !session->InTransaction() || !IsInSessionTransaction(session);
}

bool TVLRAdvancedTableData::HoldsCurrentRow(const TVLRCursor& cursor) {
  return cursor.HeldRow.Buffer != nullptr && cursor.HeldRow.Buffer == cursor.CurrentRecordBuffer() &&
         cursor.HeldRow.RecordID == cursor.CurrentRecordID;
}

bool TVLRAdvancedTableData::HeldRowUnchanged(const TVLRCursor& cursor) const {
  return HoldsCurrentRow(cursor) && cursor.HeldRow.TableState == FTableState.TableState;
}

void TVLRAdvancedTableData::NoteHeldRow(TVLRCursor& cursor) const {
  cursor.HeldRow = {cursor.CurrentRecordBuffer(), cursor.CurrentRecordID, FTableState.TableState};
}

void TVLRAdvancedTableData::ConfirmStoredRow(TVLRCursor& cursor, const uint8_t* stored, int32_t field_no) {
  const int32_t session_id = cursor.Session()->SessionID();
  const TVLRRecordID record_id = cursor.CurrentRecordID;
  const uint8_t* held = cursor.CurrentRecordBuffer();
  bool same = false;
  if (stored != nullptr) {
    same = SameStoredRow(stored, held);
    if (same) {
      NoteHeldRow(cursor);
    } else {
      // An edit in progress changes the buffer; the row itself is kept from
      // other sessions' changes by the update lock.
      const std::optional<TVLRSessionLockInfo> locks = LockManager().SessionLockInfo(session_id);
      const int32_t slot = BLOBFieldDef(field_no).MemoryOffset();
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
    if (blob && IsBLOBModified(held, def)) continue;
    const bool is_null = IsFieldNull(held, i);
    if (IsFieldNull(stored, i) != is_null) return false;
    if (is_null) continue;
    const uint8_t* a = stored + def.MemoryOffset();
    const uint8_t* b = held + def.MemoryOffset();
    if (blob) {
      if (!SameStoredBLOB(a, b)) return false;
    } else if (IsVarcharBaseFieldType(def.BaseFieldType())) {
      const bool wide = def.BaseFieldType() == bftWideVarchar;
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

bool TVLRAdvancedTableData::SameStoredBLOB(const uint8_t* stored_slot, const uint8_t* held_slot) const {
  return GetBLOBSlotRecordID(stored_slot) == GetBLOBSlotRecordID(held_slot);
}

bool TVLRAdvancedTableData::IsTransactionHolder(int32_t session_id) const {
  return std::find(FTransactionHolders.begin(), FTransactionHolders.end(), session_id) != FTransactionHolders.end();
}

void TVLRAdvancedTableData::ForgetTransactionHolder(int32_t session_id) {
  FTransactionHolders.erase(std::remove(FTransactionHolders.begin(), FTransactionHolders.end(), session_id),
                            FTransactionHolders.end());
}

bool TVLRAdvancedTableData::AddTableToTransaction(TVLRBaseSession* session) {
  TVLRTransaction* transaction = SessionTransaction(session);
  return transaction != nullptr && transaction->AddTableData(this);
}

// ---- LockTable / UnlockTable ---------------------------------------------------------

TVLRAdvancedTableData::TTableLockTaken TVLRAdvancedTableData::TakeTableLock(bool b_write_mode,
                                                                             TVLRBaseSession* session,
                                                                             int32_t error_code) {
  const int32_t session_id = session->SessionID();
  TTableLockTaken taken;
  // The transaction's writer holds IRW already.
  if (session_id == FTransactionSessionID.load()) return taken;
  auto refuse = [&](const char16_t* mode) {
    RaiseVLR(error_code, SCannotLockTableInMode, {WideString(mode), FTableName, BoolText(FInMemory), session_id});
  };
  if (!session->InTransaction()) {
    taken.OwnLock = b_write_mode ? ltRW : ltS;
    taken.HoldsOwnLock = b_write_mode ? TryToLockTableRW(session_id) : TryToLockTableS(session_id, false);
    if (!taken.HoldsOwnLock) refuse(b_write_mode ? u"RW" : u"S");
    return taken;
  }
  // In a transaction: IRW, taken by the transaction's first operation on the
  // table and kept to its end; the later ones only note a writer.
  int32_t writer = -1;
  bool held = false;
  {
    TVLRLockGuard guard(FTransactionSync, true);
    held = IsTransactionHolder(session_id);
    if (held) writer = ClaimTransactionWriter(session_id, b_write_mode);
  }
  if (!held) {
    // The table joins the transaction only once IRW is granted, so that a
    // refusal leaves nothing of this call behind.
    if (!IsInSessionTransaction(session)) {
      if (!TryToLockTableIRW(session_id, true)) refuse(u"IRW");
      taken.Joined = AddTableToTransaction(session);
    }
    TVLRLockGuard guard(FTransactionSync, true);
    if (taken.Joined) {
      ++FTransactionCount;
      // The transaction's own hold, released by Commit or Rollback.
      TVLRLockGuard lock_guard(FLockSync, true);
      ++FLockCount;
    }
    FTransactionHolders.push_back(session_id);
    writer = ClaimTransactionWriter(session_id, b_write_mode);
  }
  if (writer != -1 && writer != session_id && b_write_mode) {
    RaiseVLR(kAnotherWriterCode, SAnotherTransactionWritesTable, {FTableName, BoolText(FInMemory), writer, session_id});
  }
  return taken;
}

int32_t TVLRAdvancedTableData::ClaimTransactionWriter(int32_t session_id, bool b_write_mode) {
  const int32_t writer = FTransactionSessionID.load();
  if (writer == -1 && b_write_mode) FTransactionSessionID.store(session_id);
  return writer;
}

void TVLRAdvancedTableData::EnterLockedTable(int32_t session_id, bool joined) {
  TVLRLockGuard guard(FLockSync, true);
  // The first holder checks the stored state (unless the database is opened
  // exclusively: nobody else can have changed it).
  if (FLockCount - (joined ? 1 : 0) == 0) {
    TVLRPageManager* page_manager = PageManager();
    if (page_manager == nullptr || !page_manager->Exclusive()) FTableState = LoadTableState();
    if (!FMUDLoaded || FMUDState != FTableState.TableState) {
      LoadMostUpdatedData(session_id);
      FMUDLoaded = true;
      FMUDState = FTableState.TableState;
    }
    FTransactionMUD = session_id == FTransactionSessionID.load();
  }
  ++FLockCount;
  try {
    // A session alternating between the writer's view and the committed one
    // gets the matching MUD.
    const bool writer_view = session_id == FTransactionSessionID.load();
    if (writer_view != FTransactionMUD) {
      LoadMostUpdatedData(session_id);
      FTransactionMUD = writer_view;
    }
  } catch (...) {
    --FLockCount;
    throw;
  }
}

void TVLRAdvancedTableData::LockTable(bool b_write_mode, TVLRBaseSession* session, int32_t error_code,
                                      bool do_not_lock_thread) {
  if (b_write_mode) NoteChange();
  if (Exclusive()) {
    if (session->InTransaction()) {
      TVLRLockGuard guard(FTransactionSync, true);
      if (FTransactionCount == 0 && AddTableToTransaction(session)) FTransactionCount = 1;
      if (b_write_mode) FTransactionSessionID.store(session->SessionID());
    }
    return;
  }
  const TTableLockTaken taken = TakeTableLock(b_write_mode, session, error_code);
  FSessionsSync.WaitAndLockForWrite();
  try {
    EnterLockedTable(session->SessionID(), taken.Joined);
  } catch (...) {
    // This call's guard and lock go; a transaction's stay.
    FSessionsSync.Unlock();
    if (taken.HoldsOwnLock) FLockManager->UnlockTable(session->SessionID(), taken.OwnLock);
    throw;
  }
  if (do_not_lock_thread) FSessionsSync.Unlock();
}

void TVLRAdvancedTableData::UnlockTable(bool b_write_mode, TVLRBaseSession* session, bool do_not_lock_thread) {
  if (Exclusive()) return;
  const int32_t session_id = session->SessionID();
  if (!session->InTransaction() && session_id != FTransactionSessionID.load()) {
    if (b_write_mode) {
      TryToUnlockTableRW(session_id);
    } else {
      TryToUnlockTableS(session_id);
    }
  }
  {
    TVLRLockGuard guard(FLockSync, true);
    if (FLockCount > 0) --FLockCount;
  }
  if (b_write_mode) NoteChange();
  if (!do_not_lock_thread) FSessionsSync.Unlock();
}

// ---- Commit / Rollback ------------------------------------------------------------------

void TVLRAdvancedTableData::Commit(int32_t session_id) {
  if (session_id == FTransactionSessionID.load()) {
    bool reload = false;
    {
      TVLRLockGuard guard(FLockSync, true);
      reload = !FTransactionMUD && FIsTableOpened.load();
    }
    if (reload) LoadMostUpdatedData(session_id);
    const TVLRTableState before = FTableState;
    const TVLRTableState stored = LoadTableState();
    SetTableFailureFlag(true, false);
    IncTableState(ltoCommit);
    bool state_saved = false;
    try {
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
      // Every page is written: the commit stands, and the stored state keeps
      // the bit of pages being written until the next change clears it.
      LogError(u"Clearing the failure bit of table '" + FTableName + u"' after its commit", e);
    }
    TVLRLockGuard guard(FLockSync, true);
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
      TVLRLockGuard lock_guard(FLockSync, true);
      FTransactionSessionID.store(-1);
      if (FTransactionMUD && FIsTableOpened.load()) {
        LoadMostUpdatedData(session_id);
        FTransactionMUD = false;
      }
    }
    FLockManager->FinishTransaction(session_id);
    if (FTransactionCount > 0) --FTransactionCount;
  }
  {
    TVLRLockGuard guard(FLockSync, true);
    if (FLockCount > 0) --FLockCount;
  }
  NoteChange();
}

// ---- the lock manager's locks ------------------------------------------------------------

bool TVLRAdvancedTableData::TryToLockTableS(int32_t session_id, bool in_transaction) {
  return FLockManager->LockTable(session_id, ltS, nullptr, in_transaction);
}

bool TVLRAdvancedTableData::TryToLockTableIRW(int32_t session_id, bool in_transaction) {
  return FLockManager->LockTable(session_id, ltIRW, nullptr, in_transaction);
}

bool TVLRAdvancedTableData::TryToLockTableRW(int32_t session_id) {
  return FLockManager->LockTable(session_id, ltRW, nullptr, false);
}

bool TVLRAdvancedTableData::TryToLockTableX(int32_t session_id) {
  return FLockManager->LockTable(session_id, ltX, nullptr, false);
}

bool TVLRAdvancedTableData::TryToLockTableIS(int32_t session_id) {
  return FLockManager->LockTable(session_id, ltIS, nullptr, false);
}

bool TVLRAdvancedTableData::TryToLockRecordU(int32_t session_id, const TVLRRecordID& record_id) {
  return FLockManager->LockTable(session_id, ltU, &record_id, false);
}

void TVLRAdvancedTableData::TryToUnlockTableS(int32_t session_id) { FLockManager->UnlockTable(session_id, ltS); }
void TVLRAdvancedTableData::TryToUnlockTableIRW(int32_t session_id) { FLockManager->UnlockTable(session_id, ltIRW); }
void TVLRAdvancedTableData::TryToUnlockTableRW(int32_t session_id) { FLockManager->UnlockTable(session_id, ltRW); }
void TVLRAdvancedTableData::TryToUnlockTableX(int32_t session_id) { FLockManager->UnlockTable(session_id, ltX); }
void TVLRAdvancedTableData::TryToUnlockTableIS(int32_t session_id) { FLockManager->UnlockTable(session_id, ltIS); }
void TVLRAdvancedTableData::TryToUnlockRecordU(int32_t session_id) { FLockManager->UnlockTable(session_id, ltU); }

void TVLRAdvancedTableData::RemoveAllSessionLocks(int32_t session_id) { FLockManager->UnlockSessionAll(session_id); }

bool TVLRAdvancedTableData::TryToLockRWForCommit(int32_t session_id) {
  return FLockManager->TryToLockRWForCommit(session_id);
}

uint32_t TVLRAdvancedTableData::GetMaxWaitLockTime() const { return FLockManager->MaxWaitLockTime(); }

// ---- record operations --------------------------------------------------------------------

void TVLRAdvancedTableData::CheckCursorOnRow(const TVLRCursor& cursor, int32_t bof_code, int32_t eof_code) const {
  const int32_t session_id = cursor.Session()->SessionID();
  if (cursor.FirstPosition) RaiseVLR(bof_code, SCursorOnBOF, {FTableName, BoolText(FInMemory), session_id});
  if (cursor.LastPosition) RaiseVLR(eof_code, SCursorOnEOF, {FTableName, BoolText(FInMemory), session_id});
}

void TVLRAdvancedTableData::RaiseRecordLockRefused(int32_t code, const TVLRCursor& cursor) const {
  RaiseVLR(code, SCannotLockRecord,
           {WideString(u"U"), FTableName, BoolText(FInMemory), cursor.Session()->SessionID(),
            cursor.CurrentRecordID.PageNo, static_cast<int32_t>(cursor.CurrentRecordID.PageItemNo)});
}

void TVLRAdvancedTableData::CheckRecordConstraints(TVLRCursor& cursor, bool to_insert) {
  const int32_t session_id = cursor.Session()->SessionID();
  try {
    CheckConstraints(cursor, session_id, cursor.CurrentRecordBuffer(), cursor.EditRecordBuffer(), to_insert,
                     cursor.CurrentRecordID, false);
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

bool TVLRAdvancedTableData::InsertRecord(TVLRCursor& cursor) {
  if (!FRecordManager) RaiseVLR(10531, SNilPointerOccured);
  if (cursor.CurrentRecordBuffer() == nullptr) RaiseVLR(10532, SNilPointerOccured);
  TVLRBaseSession* session = cursor.Session();
  TWriteOperation operation(*this, session, 11897);
  // On the stack: a memory-manager block for every row cost a heap round.
  uint8_t position[kSavedPositionSize];
  cursor.SavePositionTo(position);
  bool stored = false;
  if (FInMemory) SetBLOBValuesModified(false, cursor);
  if (!cursor.DirectSetAutoInc()) FFieldManager->ApplyAutoIncValuesToRecordBuffer(session, cursor.CurrentRecordBuffer());
  CheckRecordConstraints(cursor, true);
  operation.BeginChanges();
  try {
    stored = FRecordManager->AddRecord(cursor.CurrentRecordBuffer(), cursor.CurrentRecordID, operation.SessionID());
    if (stored) {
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
      operation.Failed();
    }
  } catch (...) {
    operation.Failed();
    throw;
  }
  return stored;
}

bool TVLRAdvancedTableData::ForeignKeyActionsExist(bool to_update) const {
  if (!FConstraintManager) return false;
  const TVLRConstraintDefs& defs = FConstraintManager->ConstraintDefs();
  return to_update ? defs.ForeignKeysActionsUpdateExists() : defs.ForeignKeysActionsDeleteExists();
}

bool TVLRAdvancedTableData::FindRowAfterDelete(TVLRCursor& cursor, TVLRRecordID& target) {
  uint8_t* const current_buffer = cursor.CurrentRecordBuffer();
  uint8_t* scratch = cursor.AllocateRecordBuffer();
  void* position = cursor.SavePosition();
  bool found = false;
  auto restore = [&] {
    cursor.RestorePosition(position);
    cursor.SetCurrentRecordBuffer(current_buffer);
    cursor.FreePosition(position);
    cursor.FreeRecordBuffer(scratch);
  };
  try {
    cursor.SetCurrentRecordBuffer(scratch);
    for (TVLRGetRecordMode mode : {grmNext, grmPrior}) {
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
  if (!TryToLockRecordU(session_id, cursor.CurrentRecordID)) RaiseRecordLockRefused(10562, cursor);
  bool deleted = false;
  try {
    TWriteOperation operation(*this, session, 11898);
    TVLRRecordID record_id = cursor.CurrentRecordID;
    try {
      if (!FRecordManager->IsRecordExists(record_id, session_id)) {
        RaiseVLR(11923, STableRecordDoesNotExist,
                 {FTableName, BoolText(FInMemory), record_id.PageNo, static_cast<int32_t>(record_id.PageItemNo),
                  session_id});
      }
      ClearBLOBFieldsInRecordBuffer(cursor.CurrentRecordBuffer());
      TVLRRecordID target;
      const bool has_target = FindRowAfterDelete(cursor, target);
      cursor.CurrentRecordID = record_id;
      operation.BeginChanges();
      if (FIndexManager && FIndexManager->IndexDefs().Count() > 0) FIndexManager->DeleteRecord(cursor);
      deleted = FRecordManager->DeleteRecord(record_id, session_id);
      if (deleted) {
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
    TryToUnlockRecordU(session_id);
    throw;
  }
  TryToUnlockRecordU(session_id);
  return deleted;
}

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
  CheckRecordConstraints(cursor, false);
  operation.BeginChanges();
  bool updated = false;
  try {
    if (FIndexManager && FIndexManager->IndexDefs().Count() > 0) FIndexManager->UpdateRecord(cursor);
    updated = FRecordManager->UpdateRecord(cursor.CurrentRecordBuffer(), cursor.CurrentRecordID, session_id);
    if (updated) {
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

void TVLRAdvancedTableData::EditRecord(TVLRCursor& cursor) {
  CheckCursorOnRow(cursor, 11919, 11920);
  TVLRBaseSession* session = cursor.Session();
  const int32_t session_id = session->SessionID();
  if (!session->InTransaction()) {
    // Whether the table could be written now.
    if (!TryToLockTableIRW(session_id, false)) {
      RaiseVLR(10552, SCannotLockTableForEdit, {WideString(u"IRW"), FTableName, session_id});
    }
    TryToUnlockTableIRW(session_id);
  }
  if (!TryToLockRecordU(session_id, cursor.CurrentRecordID)) RaiseRecordLockRefused(10583, cursor);
}

void TVLRAdvancedTableData::CancelRecord(TVLRCursor& cursor, bool to_insert) {
  TVLRTableData::CancelRecord(cursor, to_insert);
  if (!to_insert) TryToUnlockRecordU(cursor.Session()->SessionID());
}

void TVLRAdvancedTableData::SetLastAutoincValue(int64_t value, int32_t field_no, TVLRCursor* cursor) {
  TWriteOperation operation(*this, cursor->Session(), 11906);
  operation.BeginChanges();
  try {
    const TVLRFieldDef* field_def = FFieldManager->FieldDefs().GetDef(field_no);
    auto* sequence_def = field_def == nullptr ? nullptr
                                              : static_cast<TVLRSequenceDef*>(FSequenceManager->SequenceDefs().GetDefByObjectId(
                                                    field_def->SequenceDefObjectId()));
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

// ---- reads and bulk changes -------------------------------------------------------------------

bool TVLRAdvancedTableData::FindRecord(TVLRCursor& cursor, IVLRExpression* search_expression,
                                       const TVLRScanSearchCondition* key_condition, bool restart, bool go_forward,
                                       TVLRRecordID* result_record_id, TVLRRecordBitmap* record_bitmap,
                                       bool internal_call, bool stop_at_first_found_record) {
  auto find = [&] {
    return TVLRTableData::FindRecord(cursor, search_expression, key_condition, restart, go_forward, result_record_id,
                                     record_bitmap, internal_call, stop_at_first_found_record);
  };
  if (internal_call) return find();
  TReadOperation operation(*this, cursor.Session(), 11894);
  const uint64_t change_count = FChangeCount.load();
  const bool found = find();
  // FindKey and Locate: the caller reads the row found next.
  if (found && result_record_id != nullptr && record_bitmap == nullptr && restart && go_forward &&
      !stop_at_first_found_record) {
    ReadRowAhead(cursor, *result_record_id, change_count);
  }
  return found;
}

bool TVLRAdvancedTableData::IsRecordExists(TVLRCursor& cursor) {
  TReadOperation operation(*this, cursor.Session(), 11895);
  return TVLRTableData::IsRecordExists(cursor);
}

TVLRGetRecordResult TVLRAdvancedTableData::GetRecordBuffer(TVLRCursor& cursor, TVLRGetRecordMode get_record_mode) {
  if (get_record_mode == grmCurrent && TakeRowReadAhead(cursor)) return grrOK;
  TReadOperation operation(*this, cursor.Session(), 11896);
  TVLRGetRecordResult result = grrError;
  try {
    result = HeldRowLeftItsPlace(cursor, get_record_mode) ? StepFromHeldKey(cursor, get_record_mode)
                                                          : TVLRTableData::GetRecordBuffer(cursor, get_record_mode);
  } catch (const Exception&) {
    result = grrError;
  }
  // A read or step that fails leaves the buffer as it was: a step from a
  // row found deleted that way still goes on from the key it held.
  if (result == grrOK) NoteHeldRow(cursor);
  return result;
}

bool TVLRAdvancedTableData::HeldRowLeftItsPlace(TVLRCursor& cursor, TVLRGetRecordMode mode) {
  if (mode == grmCurrent || !cursor.IsIndexApplied() || cursor.IsViewRestricted() || cursor.FirstPosition ||
      cursor.LastPosition || !HoldsCurrentRow(cursor) || cursor.HeldRow.TableState == FTableState.TableState) {
    return false;
  }
  const int32_t session_id = cursor.Session()->SessionID();
  TVLRRecordID record_id = cursor.CurrentRecordID;
  if (!FRecordManager || !FIndexManager || !FRecordManager->IsRecordExists(record_id, session_id)) return true;
  std::vector<uint8_t> stored(static_cast<size_t>(GetRecordBufferSize()));
  TVLRNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = record_id;
  info.RecordBuffer = stored.data();
  ReadRecordByNavigationInfo(session_id, info);
  if (info.GetRecordResult != grrOK) return true;
  return FIndexManager->CompareRecordBuffersByIndex(cursor.IndexID(), stored.data(), cursor.CurrentRecordBuffer(),
                                                    0) != 0;
}

TVLRGetRecordResult TVLRAdvancedTableData::StepFromHeldKey(TVLRCursor& cursor, TVLRGetRecordMode mode) {
  const bool forward = mode == grmNext;
  const int32_t index_id = cursor.IndexID();
  const int32_t session_id = cursor.Session()->SessionID();
  const auto* def = static_cast<const TVLRIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(index_id));
  if (def == nullptr) return grrError;
  const TVLRScanSearchCondition bound{forward ? scGreater : scLower, cursor.CurrentRecordBuffer(), def->ColumnCount(),
                                      index_id, nullptr};
  std::unique_ptr<TVLRIndexSearchInfo> search = FIndexManager->CreateSearchInfo(index_id);
  TVLRRecordID found;
  if (!FIndexManager->FindRecord(index_id, session_id, true, forward, &bound, nullptr, cursor.CurrentRecordBuffer(),
                                 found, search.get())) {
    cursor.FirstPosition = !forward;
    cursor.LastPosition = forward;
    return forward ? grrEOF : grrBOF;
  }
  TVLRNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = found;
  info.RecordBuffer = cursor.CurrentRecordBuffer();
  ReadRecordByNavigationInfo(session_id, info);
  if (info.GetRecordResult == grrOK) {
    cursor.CurrentRecordID = found;
    cursor.FirstPosition = false;
    cursor.LastPosition = false;
  }
  return info.GetRecordResult;
}

// ---- rows read ahead ----------------------------------------------------------------------------

bool TVLRAdvancedTableData::ReadsCommittedView(TVLRBaseSession* session) const {
  return session != nullptr && !session->InTransaction() && session->SessionID() != FTransactionSessionID.load();
}

void TVLRAdvancedTableData::ReadRowAhead(TVLRCursor& cursor, const TVLRRecordID& record_id, uint64_t change_count) {
  std::lock_guard<std::mutex> guard(FReadAheadSync);
  FReadAhead.Cursor = nullptr;
  if (Exclusive() || FRepair || !ReadsCommittedView(cursor.Session())) return;
  try {
    const int32_t size = RowReadAheadSize();
    if (size <= 0) return;
    // No other writer commits while this read lock is held, so the state
    // read now is the one the row belongs to.
    FReadAhead.StoredState = LoadTableState();
    FReadAhead.Row.resize(static_cast<size_t>(size));
    TVLRNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.IndexID = -1;
    info.RecordID = record_id;
    info.RecordBuffer = FReadAhead.Row.data();
    ReadRecordByNavigationInfo(cursor.Session()->SessionID(), info);
    if (info.GetRecordResult != grrOK) return;
  } catch (const std::exception&) {
    // The caller's own read meets the failure again, with its own code.
    return;
  }
  FReadAhead.Cursor = &cursor;
  FReadAhead.RecordID = record_id;
  FReadAhead.ChangeCount = change_count;
}

bool TVLRAdvancedTableData::TakeRowReadAhead(TVLRCursor& cursor) {
  // Not under FSessionsSync: a write of this process that began after the
  // search raised FChangeCount when it began.
  std::lock_guard<std::mutex> guard(FReadAheadSync);
  if (FReadAhead.Cursor != &cursor) return false;
  FReadAhead.Cursor = nullptr;
  if (cursor.CurrentRecordID != FReadAhead.RecordID || cursor.FirstPosition || cursor.LastPosition ||
      cursor.IsViewRestricted() || cursor.CurrentRecordBuffer() == nullptr || !ReadsCommittedView(cursor.Session()) ||
      FChangeCount.load() != FReadAhead.ChangeCount) {
    return false;
  }
  try {
    // A commit of another process changes the stored state before its
    // first page; one that has not begun yet leaves this read before it.
    if (LoadTableState() != FReadAhead.StoredState) return false;
  } catch (const std::exception&) {
    return false;
  }
  std::memcpy(cursor.CurrentRecordBuffer(), FReadAhead.Row.data(), FReadAhead.Row.size());
  cursor.HeldRow = {cursor.CurrentRecordBuffer(), cursor.CurrentRecordID, FReadAhead.StoredState.TableState};
  return true;
}

int64_t TVLRAdvancedTableData::GetRecordCount(TVLRCursor& cursor, bool internal_call) {
  if (internal_call) return TVLRTableData::GetRecordCount(cursor, internal_call);
  TReadOperation operation(*this, cursor.Session(), 11902);
  return TVLRTableData::GetRecordCount(cursor, internal_call);
}

void TVLRAdvancedTableData::SetRecNo(TVLRCursor& cursor, int64_t rec_no) {
  TReadOperation operation(*this, cursor.Session(), 11903);
  TVLRTableData::SetRecNo(cursor, rec_no);
}

int64_t TVLRAdvancedTableData::GetRecNo(TVLRCursor& cursor) {
  TReadOperation operation(*this, cursor.Session(), 11904);
  return TVLRTableData::GetRecNo(cursor);
}

int64_t TVLRAdvancedTableData::LastAutoincValue(int32_t field_no, TVLRBaseSession* session) {
  TReadOperation operation(*this, session, 11905);
  const TVLRFieldDef* field_def = FFieldManager->FieldDefs().GetDef(field_no);
  if (field_def == nullptr) RaiseVLR(11905, SNilPointerOccured);
  return FSequenceManager->GetLastVal(session, field_def->SequenceDefObjectId());
}

void TVLRAdvancedTableData::DeleteVisibleRecords(TVLRCursor& cursor) {
  TWriteOperation operation(*this, cursor.Session(), 11900);
  const int32_t session_id = operation.SessionID();
  try {
    const int64_t count = FRecordManager ? FRecordManager->GetRecordCount() : 0;
    TVLRRecordBitmap* bitmap = cursor.RecordBitmap();
    const int64_t visible = bitmap != nullptr && bitmap->Active() ? bitmap->GetRecordCount() : count;
    if (visible == 0) return;
    if (count < visible) RaiseVLR(11311, SInvalidRecordCountLimit, {visible, count});
    operation.BeginChanges();
    if (visible < count || ForeignKeyActionsExist(false)) {
      TVLRTableData::DeleteVisibleRecords(cursor);
    } else {
      if (FInMemory) {
        EmptyRecords(session_id);
      } else {
        FRecordManager->Empty(session_id);
      }
      if (FIndexManager) FIndexManager->EmptyAllIndexes(session_id);
    }
    SaveMostUpdatedData(session_id);
    operation.Succeeded(ltoDelete);
  } catch (...) {
    operation.Failed();
    throw;
  }
  cursor.FirstPosition = true;
  cursor.LastPosition = false;
}

void TVLRAdvancedTableData::UpdateVisibleRecords(TVLRCursor& cursor, const TVLRWideStringList& field_names,
                                                 std::span<TVLRVariant* const> values, bool skip_fk_check) {
  TWriteOperation operation(*this, cursor.Session(), 11901);
  operation.BeginChanges();
  try {
    TVLRTableData::UpdateVisibleRecords(cursor, field_names, values, skip_fk_check);
    SaveMostUpdatedData(operation.SessionID());
    operation.Succeeded(ltoUpdate);
  } catch (...) {
    operation.Failed();
    throw;
  }
}

// ---- diagnostics ---------------------------------------------------------------------------

uint32_t TVLRAdvancedTableData::LockCount() { return ReadGuarded(FLockSync, FLockCount); }
uint32_t TVLRAdvancedTableData::TransactionCount() { return FTransactionCount.load(); }
bool TVLRAdvancedTableData::MUDLoaded() { return ReadGuarded(FLockSync, FMUDLoaded); }
uint32_t TVLRAdvancedTableData::MUDState() { return ReadGuarded(FLockSync, FMUDState); }
bool TVLRAdvancedTableData::TransactionMUD() { return ReadGuarded(FLockSync, FTransactionMUD); }

}  // namespace vlr
