// What the parts of TVLRAdvancedTableData share: the write and read
// operations that bracket a session's call, and the texts of its messages.
#include "dbengine/tables/vlr_advanced_table_data.h"

#pragma once

#include <cstddef>
#include <cstdint>

#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"

namespace vlr {

inline WideString BoolText(bool value) { return WideString(value ? u"True" : u"False"); }

// A nested write operation waiting to be written (with TWriteOperation).
struct TDeferredWrite;

// One write operation of a session on the table: LockTable(True) at the
// start and UnlockTable at the end; in a transaction a cache savepoint from
// the first change on; outside one, the write-through when it succeeded
// (deferred while it is nested in another write operation of the thread).
class TVLRAdvancedTableData::TWriteOperation {
 public:
  TWriteOperation(TVLRAdvancedTableData& table, TVLRBaseSession* session, int32_t error_code);
  ~TWriteOperation();
  TWriteOperation(const TWriteOperation&) = delete;
  TWriteOperation& operator=(const TWriteOperation&) = delete;

  int32_t SessionID() const { return FSessionID; }
  bool InTransaction() const { return FInTransaction; }

  // The operation starts changing pages.
  void BeginChanges();

  // The changes stay: outside a transaction they are written now (after them
  // the nested operations' changes), or after the outermost operation's.
  void Succeeded(TVLRLastTableOperation operation, bool bump_state = true);

  // The operation's changes go: back to the savepoint in a transaction, else
  // the session's changes; the nested operations' waiting changes with them.
  void Failed();

 private:
  void WriteDeferred();
  void DropDeferred();
  void EndRecordChanges(bool undo);
  static void DiscardQuietly(const TDeferredWrite& write);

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

// The read lock of one operation: LockTable(False) and UnlockTable. A read
// through a cursor whose own read lock covers it takes the guard and the
// MUD check only.
class TVLRAdvancedTableData::TReadOperation {
 public:
  TReadOperation(TVLRAdvancedTableData& table, TVLRBaseSession* session, int32_t error_code)
      : FTable(table), FSession(session) {
    table.LockTable(false, session, error_code, false);
  }
  TReadOperation(TVLRAdvancedTableData& table, const TVLRCursor& cursor, int32_t error_code)
      : FTable(table), FSession(cursor.Session()), FCovered(table.CursorLockCoversRead(cursor)) {
    if (FCovered) {
      table.LockCoveredRead(FSession, error_code);
    } else {
      table.LockTable(false, FSession, error_code, false);
    }
  }
  ~TReadOperation() { FTable.UnlockTableReleasing(false, FSession, false, !FCovered); }
  TReadOperation(const TReadOperation&) = delete;
  TReadOperation& operator=(const TReadOperation&) = delete;

 private:
  TVLRAdvancedTableData& FTable;
  TVLRBaseSession* FSession;
  bool FCovered = false;
};

}  // namespace vlr
