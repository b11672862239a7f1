// TVLRAdvancedTableData: LockTable and UnlockTable, and the table and row
// locks of the lock manager they take.
#include "dbengine/tables/vlr_advanced_table_data.h"

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/tables/vlr_advanced_table_data_internal.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/clock.h"

namespace vlr {

namespace {

// Raised in place of the caller's error_code, so that a second writer can be told from a lock the
// lock manager refused.
constexpr int32_t kAnotherWriterCode = 11943;

// The session guards of every table that this thread holds through
// LockTable.
thread_local int32_t t_sessions_guards = 0;

}  // namespace

// The thread's first guard is waited for; with another one held the thread polls and gives up with
// false, which breaks a cycle of two threads that each want the other's guard. Both callers turn
// false into an error.
bool TVLRAdvancedTableData::EnterSessionsGuard() {
  if (t_sessions_guards == 0) {
    FSessionsSync.WaitAndLockForWrite();
  } else if (!FSessionsSync.TryLock()) {
    // Holding another table's guard: its holder may be waiting for that one.
    const uint32_t start = GetTickCount();
    const uint32_t budget = GetMaxWaitLockTime();
    do {
      // The test is strict: with a budget of 1000 ms, 1000 elapsed still retries and 1001 gives
      // up.
      if (GetTickCountDiff(GetTickCount(), start) > budget) return false;
      Sleep(1);
    } while (!FSessionsSync.TryLock());
  }
  // Counted once the lock is in hand, so a false return must not be followed by
  // LeaveSessionsGuard.
  ++t_sessions_guards;
  return true;
}

// Must run on the thread that entered: the count is per thread and decides whether that thread's
// next guard waits or polls.
void TVLRAdvancedTableData::LeaveSessionsGuard() {
  --t_sessions_guards;
  FSessionsSync.Unlock();
}

// ---- LockTable / UnlockTable ---------------------------------------------------------

TVLRAdvancedTableData::TTableLockTaken TVLRAdvancedTableData::TakeTableLock(bool b_write_mode,
                                                                             TVLRBaseSession* session,
                                                                             int32_t error_code) {
  // The result tells the caller what to give back if a later step fails: OwnLock with HoldsOwnLock
  // for a lock of this call alone, Joined when this call brought the table into the session's
  // transaction. A lock taken for a transaction is not reported as the call's own.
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
    // Looking up the holder and claiming the writer happen under one lock, because
    // ClaimTransactionWriter reads and stores in two steps; two sessions could otherwise both see
    // -1 and both become the writer.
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
      // FLockSync is taken inside FTransactionSync here; code that needs both must keep that
      // order.
      ++FTransactionCount;
      // The transaction's own hold, released by Commit or Rollback.
      TVLRLockGuard lock_guard(FLockSync, true);
      ++FLockCount;
    }
    FTransactionHolders.push_back(session_id);
    writer = ClaimTransactionWriter(session_id, b_write_mode);
  }
  // writer is the value from before the claim. If session 3 writes, a write by session 5 is
  // refused here while a read by 5 passes; -1 means that no session was writing and a write call
  // has just claimed the place. The refused session keeps its IRW and its place in the
  // transaction.
  if (writer != -1 && writer != session_id && b_write_mode) {
    RaiseVLR(kAnotherWriterCode, SAnotherTransactionWritesTable, {FTableName, BoolText(FInMemory), writer, session_id});
  }
  return taken;
}

// Call with FTransactionSync held. Returns the writer found, not the new one: with -1 stored, a
// write by session 7 stores 7 and returns -1; a later write by 9 returns 7 and changes nothing.
int32_t TVLRAdvancedTableData::ClaimTransactionWriter(int32_t session_id, bool b_write_mode) {
  const int32_t writer = FTransactionSessionID.load();
  if (writer == -1 && b_write_mode) FTransactionSessionID.store(session_id);
  return writer;
}

// Brings the table state and the MUD up to date for this session and counts the call in
// FLockCount. The count and the cached state change together under FLockSync.
void TVLRAdvancedTableData::EnterLockedTable(int32_t session_id, bool joined) {
  TVLRLockGuard guard(FLockSync, true);
  // The first holder checks the stored state (unless the database is opened
  // exclusively: nobody else can have changed it).
  if (FLockCount - (joined ? 1 : 0) == 0) {
    TVLRPageManager* page_manager = PageManager();
    if (page_manager == nullptr || !page_manager->Exclusive()) FTableState = LoadTableState();
    // The MUD is loaded again only if there is none yet or the table state has moved since it was
    // loaded.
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
    // After writer 7 has loaded its view, a read by session 9 finds the flag true but its own view
    // false, and loads the committed MUD; the next call of 7 switches back.
    if (writer_view != FTransactionMUD) {
      LoadMostUpdatedData(session_id);
      FTransactionMUD = writer_view;
    }
  } catch (...) {
    // The caller does not run UnlockTable after a throw, so the count is lowered here.
    --FLockCount;
    throw;
  }
}

void TVLRAdvancedTableData::LockTable(bool b_write_mode, TVLRBaseSession* session, int32_t error_code,
                                      bool do_not_lock_thread) {
  LockTableTaking(b_write_mode, session, error_code, do_not_lock_thread);
}

TVLRAdvancedTableData::TTableLockTaken TVLRAdvancedTableData::LockTableTaking(bool b_write_mode,
                                                                               TVLRBaseSession* session,
                                                                               int32_t error_code,
                                                                               bool do_not_lock_thread) {
  // Noted before any lock is asked for, so that a row read ahead earlier is already stale when the
  // write begins.
  if (b_write_mode) NoteChange();
  // With exclusive use no lock, guard or count is taken, and UnlockTableReleasing returns early to
  // match. A transaction still has the table and its writer recorded.
  if (Exclusive()) {
    if (session->InTransaction()) {
      TVLRLockGuard guard(FTransactionSync, true);
      if (FTransactionCount == 0 && AddTableToTransaction(session)) FTransactionCount = 1;
      if (b_write_mode) FTransactionSessionID.store(session->SessionID());
    }
    return {};
  }
  // The lock manager comes before the guard, so that this call does not wait for a table lock
  // while holding the guard other sessions need.
  const TTableLockTaken taken = TakeTableLock(b_write_mode, session, error_code);
  if (!EnterSessionsGuard()) {
    // This call's lock goes; a transaction's stays.
    if (taken.HoldsOwnLock) FLockManager->UnlockTable(session->SessionID(), taken.OwnLock);
    const char16_t* mode = session->InTransaction() ? u"IRW" : (b_write_mode ? u"RW" : u"S");
    RaiseVLR(error_code, SCannotLockTableInMode,
             {WideString(mode), FTableName, BoolText(FInMemory), session->SessionID()});
  }
  try {
    EnterLockedTable(session->SessionID(), taken.Joined);
  } catch (...) {
    // This call's guard and lock go; a transaction's stay.
    LeaveSessionsGuard();
    if (taken.HoldsOwnLock) FLockManager->UnlockTable(session->SessionID(), taken.OwnLock);
    throw;
  }
  // The guard goes but the table lock and the count stay. UnlockTable must get the same flag, or
  // the guard would be left twice or not at all.
  if (do_not_lock_thread) LeaveSessionsGuard();
  return taken;
}

void TVLRAdvancedTableData::UnlockTable(bool b_write_mode, TVLRBaseSession* session, bool do_not_lock_thread) {
  UnlockTableReleasing(b_write_mode, session, do_not_lock_thread, true);
}

void TVLRAdvancedTableData::UnlockTableReleasing(bool b_write_mode, TVLRBaseSession* session,
                                                 bool do_not_lock_thread, bool own_lock) {
  if (Exclusive()) return;
  const int32_t session_id = session->SessionID();
  // Mirrors TakeTableLock, but from the session's state now: in a transaction, or as its writer,
  // the lock stays to the transaction's end. A covered read passes own_lock false, since the S
  // belongs to the cursor.
  if (own_lock && !session->InTransaction() && session_id != FTransactionSessionID.load()) {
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
  // Noted a second time at the end, so that a count read while the write was running no longer
  // matches either.
  if (b_write_mode) NoteChange();
  if (!do_not_lock_thread) LeaveSessionsGuard();
}

// ---- a cursor's own lock and the reads it covers --------------------------------------------

void TVLRAdvancedTableData::LockTableForCursor(TVLRCursor& cursor, bool b_write_mode, int32_t error_code) {
  const TTableLockTaken taken = LockTableTaking(b_write_mode, cursor.Session(), error_code, true);
  // Counts just the S of the session itself; RW and the locks of a transaction don't make later
  // reads covered.
  if (taken.HoldsOwnLock && taken.OwnLock == ltS) ++cursor.HeldReadLocks;
}

void TVLRAdvancedTableData::UnlockTableForCursor(TVLRCursor& cursor, bool b_write_mode) {
  // The mark goes where UnlockTable gives the session's S back.
  TVLRBaseSession* session = cursor.Session();
  if (!b_write_mode && cursor.HeldReadLocks > 0 && !Exclusive() && !session->InTransaction() &&
      session->SessionID() != FTransactionSessionID.load()) {
    --cursor.HeldReadLocks;
  }
  UnlockTable(b_write_mode, session, true);
}

bool TVLRAdvancedTableData::CursorLockCoversRead(const TVLRCursor& cursor) const {
  // A session that has since entered a transaction takes the full way, because its read has to
  // obtain IRW and join the table.
  if (cursor.HeldReadLocks == 0 || Exclusive()) return false;
  TVLRBaseSession* session = cursor.Session();
  return !session->InTransaction() && session->SessionID() != FTransactionSessionID.load();
}

void TVLRAdvancedTableData::LockCoveredRead(TVLRBaseSession* session, int32_t error_code) {
  // Skips the lock manager but still raises FLockCount, so it must be paired with
  // UnlockTableReleasing with own_lock false.
  if (!EnterSessionsGuard()) {
    RaiseVLR(error_code, SCannotLockTableInMode,
             {WideString(u"S"), FTableName, BoolText(FInMemory), session->SessionID()});
  }
  try {
    EnterLockedTable(session->SessionID(), false);
  } catch (...) {
    // TReadOperation calls this from its constructor, and a throw there means its destructor won't
    // run; the guard has to go here.
    LeaveSessionsGuard();
    throw;
  }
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
  // The one lock here that names a record; the others pass nullptr for the whole table.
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

}  // namespace vlr
