// TVLRAdvancedTableData::TWriteOperation: one write operation of a session,
// and the nested ones whose changes wait for the outermost.
#include "dbengine/tables/vlr_advanced_table_data.h"

#include <exception>
#include <vector>

#include "dbengine/tables/vlr_advanced_table_data_internal.h"
#include "support/log_calls.h"

namespace vlr {

// A nested write operation outside a transaction whose changes wait for the
// outermost operation of the thread to be written.
struct TDeferredWrite {
  // While an entry waits, its table is still locked for writing; WriteDeferred or DropDeferred
  // gives the lock back. Table and Session are plain pointers and must outlive the outermost
  // operation.
  TVLRAdvancedTableData* Table;
  TVLRBaseSession* Session;
  TVLRLastTableOperation Operation;
  bool BumpState;
};

namespace {

// The write operations of this thread in progress, and the nested ones
// waiting for the outermost to be written.
thread_local int32_t t_write_depth = 0;
// Each operation answers for the entries from its FDeferredMark on, in the order in which the
// nested operations succeeded.
thread_local std::vector<TDeferredWrite> t_deferred_writes;

}  // namespace

TVLRAdvancedTableData::TWriteOperation::TWriteOperation(TVLRAdvancedTableData& table, TVLRBaseSession* session,
                                                        int32_t error_code)
    : FTable(table), FSession(session), FSessionID(session->SessionID()) {
  table.LockTable(true, session, error_code, false);
  try {
    // If this throws, the destructor won't run, so the lock is given back here.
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

TVLRAdvancedTableData::TWriteOperation::~TWriteOperation() {
  --t_write_depth;
  // A savepoint still open means that neither Succeeded nor Failed was reached; entries still
  // waiting at the outermost level have nobody left to write them. Both are undone before the lock
  // goes.
  if (FSavepoint || (!FNested && t_deferred_writes.size() > FDeferredMark)) Failed();
  if (!FRecordChangesEnded) EndRecordChanges(false);
  // A nested operation keeps its lock until its changes are written.
  if (!FUnlockDeferred) FTable.UnlockTable(true, FSession, false);
}

void TVLRAdvancedTableData::TWriteOperation::BeginChanges() {
  if (!FInTransaction) return;
  FTable.BeginOperationSavepoint(FSessionID);
  // Set after the savepoint exists, so a throw leaves nothing to roll back.
  FSavepoint = true;
}

void TVLRAdvancedTableData::TWriteOperation::Succeeded(TVLRLastTableOperation operation, bool bump_state) {
  if (FSavepoint) {
    FSavepoint = false;
    FTable.ReleaseOperationSavepoint(FSessionID);
  }
  if (FInTransaction) return;
  if (FNested) {
    // The lock is now the entry's, and the destructor must not release it: unwritten changes would
    // be open to other sessions.
    t_deferred_writes.push_back({&FTable, FSession, operation, bump_state});
    FUnlockDeferred = true;
    return;
  }
  // The operation's own table goes first. If this throws, the nested entries stay in the list for
  // Failed to drop.
  FTable.WriteThrough(operation, bump_state);
  WriteDeferred();
}

void TVLRAdvancedTableData::TWriteOperation::Failed() {
  // Exceptions derived from std::exception are logged and not passed on, so that the caller's
  // rethrow delivers the original error.
  if (!FRecordChangesEnded) EndRecordChanges(true);
  try {
    if (FSavepoint) {
      FSavepoint = false;
      FTable.RollbackOperationSavepoint(FSessionID);
      // The MUD in memory still describes the undone changes and has to follow the pages back.
      FTable.LoadMostUpdatedData(FSessionID);
    } else {
      FTable.DiscardSessionChanges(FSessionID);
    }
  } catch (const std::exception& e) {
    LogError(u"Undoing a failed table operation", e);
  }
  DropDeferred();
}

void TVLRAdvancedTableData::TWriteOperation::WriteDeferred() {
  std::exception_ptr failure;
  // A failure does not stop the loop, since each entry holds a lock. With three waiting and the
  // second failing, the first and third are written, the second is discarded, all three are
  // unlocked, and then the second's error is raised.
  while (t_deferred_writes.size() > FDeferredMark) {
    const TDeferredWrite write = t_deferred_writes[FDeferredMark];
    // Removed before the write, so no later DropDeferred can unlock the same entry again.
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

void TVLRAdvancedTableData::TWriteOperation::DropDeferred() {
  while (t_deferred_writes.size() > FDeferredMark) {
    const TDeferredWrite write = t_deferred_writes.back();
    t_deferred_writes.pop_back();
    DiscardQuietly(write);
    write.Table->UnlockTable(true, write.Session, false);
  }
}

void TVLRAdvancedTableData::TWriteOperation::EndRecordChanges(bool undo) {
  // Set first, so that Failed followed by the destructor ends the record changes once.
  FRecordChangesEnded = true;
  try {
    FTable.EndRecordChanges(FRecordMark, undo);
  } catch (const std::exception& e) {
    LogError(u"Ending the record changes of a table operation", e);
  }
}

void TVLRAdvancedTableData::TWriteOperation::DiscardQuietly(const TDeferredWrite& write) {
  try {
    write.Table->DiscardSessionChanges(write.Session->SessionID());
  } catch (const std::exception& e) {
    LogError(u"Dropping the changes of a nested table operation", e);
  }
}

}  // namespace vlr
