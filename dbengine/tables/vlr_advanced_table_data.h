// TVLRAdvancedTableData: the table object of the transactional engines (disk
// and memory tables derive from it). It adds to TVLRTableData the rules that
// let several sessions and threads share a table:
// - every record operation runs between LockTable and UnlockTable, which
//   take table locks from the table's lock manager and hold the table's
//   session guard, so operations of different threads run one after the
//   other;
// - the table's most-updated data (MUD: its sequences and page maps) is
//   reloaded when the stored table state shows that someone else committed;
// - outside a transaction every change is written when its operation
//   returns, inside the failure-flag bracket:
//     IncTableState(operation); bit 0 of TableFailureFlags set; SaveTableState;
//     ApplyChanges(TableState, dbstNone, 0); bit 0 cleared; SaveTableState
//   inside a transaction the changes wait in the table cache until Commit,
//   or are dropped by Rollback;
// - one session at a time writes the table inside a transaction
//   (TransactionSessionID; another one's write is refused with 11943).
//
// Which table lock LockTable takes:
//   table opened exclusively     none (and no guard, no state check)
//   the transaction's writer     none (it holds IRW already)
//   in a transaction             IRW, held until Commit / Rollback; the
//                                table joins the transaction when granted,
//                                and the transaction's later operations on
//                                it take nothing more and check no state
//                                (IRW keeps every other writer out)
//   write outside a transaction  RW, for the one operation
//   read outside a transaction   S, for the one operation
// A refused lock raises the caller's code (11894 .. 11906 by operation).
//
// Failures: an operation that fails outside a transaction cancels the table
// cache's changes and reloads the MUD (DiscardSessionChanges). Inside a
// transaction, a failure after the operation began changing pages puts the
// change set back as it stood before the operation (a cache savepoint per
// operation) and reloads the MUD; a constraint failure, found before any
// change, leaves the transaction as it is. A write operation nested in
// another one of the same thread (a foreign-key action on another table)
// outside a transaction is written only after the outer operation's own
// write succeeded, and dropped when the outer operation fails.
//
// Rows read ahead (engines that allow it, RowReadAheadSize): a FindKey or
// Locate that finds a row, for a session outside any transaction, also
// reads that row under its read lock. The cursor's next GetRecordBuffer of
// that row (grmCurrent, no filter or range) takes it without a lock round
// when nothing can have changed it since: no change of this object
// (FChangeCount, raised by every write, commit, rollback and reload) and
// the stored table state, which every other writer's commit changes before
// it writes a page, as it was under the read lock. Otherwise it reads as
// usual.
//
// Rows a cursor holds (TVLRCursor::HeldRow): every row a read, insert or
// update leaves in a cursor's buffer is noted with the table state of that
// moment. When the state has moved since, the row at the cursor's id may be
// another one by now (deleted, and its place taken by a new row): a step
// along an index then goes on from the key the cursor holds when the row at
// that id is gone or has another key, and a BLOB value is read only once
// the row is confirmed (ConfirmStoredRow; a memory table confirms it for
// every read, as its rows change in place).
//
// Locks, outermost first: the lock manager's table and record locks (which
// may wait), FSessionsSync (held by a thread from LockTable to UnlockTable;
// recursive), FLockSync (FLockCount and the MUD flags). A thread may hold the
// guards of two tables: an operation on one checks or changes the other
// through a foreign key (a child's insert reads its parent, a parent's
// delete its children), in either order. Table locks keep two sessions'
// threads from closing that cycle, but not two threads under one session
// id (a shared session; memory-database sessions connected on one thread):
// so the second guard is waited for only as long as a table lock, and a
// wait that runs out fails as a refused table lock does. FTransactionSync
// (FTransactionCount and the writer's changes) is taken alone or before
// FLockSync. FReadAheadSync (the row read ahead) is taken alone or inside
// FSessionsSync.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dbengine/foundation/vlr_read_write_thread_sync.h"
#include "dbengine/tables/vlr_table_data.h"
#include "dbengine/tables/vlr_table_data_interface.h"
#include "dbengine/tables/vlr_table_lock_manager.h"

namespace vlr {

class TVLRTransaction;

// What the transactional tables ask of the local engine's session: its open
// transaction. A session of another kind cannot take part in transactions
// (11909).
class IVLRLocalSession {
 public:
  // The open transaction; null when none.
  virtual TVLRTransaction* Transaction() const = 0;

 protected:
  ~IVLRLocalSession() = default;
};

class TVLRAdvancedTableData : public TVLRTableData, public IVLRAdvancedTableData {
 public:
  explicit TVLRAdvancedTableData(TVLRDatabaseData* database_data);
  ~TVLRAdvancedTableData() override;

  const char* ClassName() const override { return "TVLRAdvancedTableData"; }

  // ---- virtual operations added, in slot order ----
  // The MUD of the session's view (the engines read it); the base notes
  // that the MUD of the current table state is loaded.
  virtual void LoadMostUpdatedData(int32_t session_id);
  // The engines write the MUD into the table's pages.
  virtual void SaveMostUpdatedData(int32_t /*session_id*/) {}
  // Removes every row at once (memory tables).
  virtual void EmptyRecords(int32_t session_id) = 0;

  // ---- operations of TVLRTableData provided here ----
  void LockTable(bool b_write_mode, TVLRBaseSession* session, int32_t error_code, bool do_not_lock_thread) override;
  void UnlockTable(bool b_write_mode, TVLRBaseSession* session, bool do_not_lock_thread) override;
  // A read lock taken outside a transaction is noted in the cursor
  // (HeldReadLocks) until its UnlockTableForCursor: the reads through the
  // cursor meanwhile take the guard and check the MUD, but ask the lock
  // manager for no S of their own, the cursor's covering them.
  void LockTableForCursor(TVLRCursor& cursor, bool b_write_mode, int32_t error_code) override;
  void UnlockTableForCursor(TVLRCursor& cursor, bool b_write_mode) override;
  // The reads of TVLRTableData under the read lock, with their codes:
  // FindRecord 11894 (none for an internal call), IsRecordExists 11895,
  // GetRecordBuffer 11896, GetRecordCount 11902 (none for an internal
  // call), SetRecNo 11903, GetRecNo 11904, LastAutoincValue 11905.
  bool FindRecord(TVLRCursor& cursor, IVLRExpression* search_expression, const TVLRScanSearchCondition* key_condition,
                  bool restart, bool go_forward, TVLRRecordID* result_record_id, TVLRRecordBitmap* record_bitmap,
                  bool internal_call, bool stop_at_first_found_record) override;
  bool IsRecordExists(TVLRCursor& cursor) override;
  TVLRGetRecordResult GetRecordBuffer(TVLRCursor& cursor, TVLRGetRecordMode get_record_mode) override;
  int64_t GetRecordCount(TVLRCursor& cursor, bool internal_call) override;
  void SetRecNo(TVLRCursor& cursor, int64_t rec_no) override;
  int64_t GetRecNo(TVLRCursor& cursor) override;
  // The session's last value of the field's sequence.
  int64_t LastAutoincValue(int32_t field_no, TVLRBaseSession* session) override;
  // 10531 / 10532 without a record manager or record buffer; the cursor's
  // record id receives the new row's. False when the record manager
  // refused the row (nothing is stored then).
  bool InsertRecord(TVLRCursor& cursor) override;
  // Deletes the cursor's current row (11921 / 11922 before the first or
  // after the last row, 10560 without a record manager, 10562 when its
  // update lock is refused, 11923 when it is gone). The row deleted is the
  // one stored, read into the current buffer once the lock is held (an edit
  // of the row in progress is dropped). The cursor moves to the
  // next row in its order, else the prior one, else before the first row.
  bool DeleteRecord(TVLRCursor& cursor) override;
  // The current buffer's values replace the stored row (its old values in
  // the edit buffer); 11917 / 11918 at the ends, 11916 when it is gone,
  // 20791 (the cursor's ErrorCode kCursorRowChangedCode) when the stored row
  // is no longer the one the edit buffer holds: a change of another session
  // that took no row lock (a change of all rows at once) would be undone.
  // Releases the row's update lock when stored.
  bool UpdateRecord(TVLRCursor& cursor) override;
  // Takes the update lock of the current row for the coming update or
  // delete (11919 / 11920 at the ends; outside a transaction 10552 when the
  // table could not be written now; 10583 when the row lock is refused).
  void EditRecord(TVLRCursor& cursor) override;
  // Abandons an edit (releasing the row's update lock) or an insert.
  void CancelRecord(TVLRCursor& cursor, bool to_insert) override;
  // Deletes the rows the cursor sees (11900), as they are once the table is
  // locked; all at once when it sees every row and no foreign key acts on
  // deletes; the count deleted. 11311 when the cursor sees more rows than
  // the table has. The cursor goes before the first row.
  int64_t DeleteVisibleRecords(TVLRCursor& cursor) override;
  int64_t UpdateVisibleRecords(TVLRCursor& cursor, const TVLRWideStringList& field_names,
                               std::span<TVLRVariant* const> values, bool skip_fk_check,
                               const TVLRRowValues& row_values = {}) override;
  // Sets the last value of the auto-increment field's sequence (11906).
  void SetLastAutoincValue(int64_t value, int32_t field_no, TVLRCursor* cursor) override;
  // The cache writes its changed pages; the loaded MUD is then the
  // committed one of state1.
  void ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) override;

  // ---- table and record locks of the lock manager ----
  bool TryToLockTableS(int32_t session_id, bool in_transaction);
  bool TryToLockTableIRW(int32_t session_id, bool in_transaction);
  bool TryToLockTableRW(int32_t session_id);
  bool TryToLockTableX(int32_t session_id);
  bool TryToLockTableIS(int32_t session_id);
  bool TryToLockRecordU(int32_t session_id, const TVLRRecordID& record_id);
  void TryToUnlockTableS(int32_t session_id);
  void TryToUnlockTableIRW(int32_t session_id);
  void TryToUnlockTableRW(int32_t session_id);
  void TryToUnlockTableX(int32_t session_id);
  void TryToUnlockTableIS(int32_t session_id);
  void TryToUnlockRecordU(int32_t session_id);
  uint32_t GetMaxWaitLockTime() const;

  // Drops the session's changes and reloads the MUD, unless the session is
  // the transaction's writer (whose changes wait for its commit or rollback).
  virtual void DiscardSessionChanges(int32_t session_id);

  // ---- IVLRAdvancedTableData ----
  int32_t TransactionSessionID() const override { return FTransactionSessionID.load(); }
  bool Exclusive() const override { return TVLRTableData::Exclusive(); }
  // REQUIRES: the engine made the lock manager (SetLockManager).
  TVLRTableLockManager& LockManager() override { return *FLockManager; }
  bool TryToLockRWForCommit(int32_t session_id) override;
  // One table of a committing transaction (the transaction holds its commit
  // lock): the writer's changes are written inside the failure-flag
  // bracket with the state bumped (ltoCommit); the session's transaction
  // locks and counts end. A write that fails raises: when the pages it had
  // written could be put back, the stored state goes back as well and the
  // file holds the table as before (the caller rolls back). A failure to
  // clear the bit once every page is written is only logged.
  void Commit(int32_t session_id) override;
  // The session's changes are dropped (only the writer has any); its
  // transaction locks and counts end.
  void Rollback(int32_t session_id) override;
  void RemoveAllSessionLocks(int32_t session_id) override;

  // ---- set by the engines ----
  void SetLockManager(std::unique_ptr<TVLRTableLockManager> lock_manager) { FLockManager = std::move(lock_manager); }
  bool IsTableOpened() const { return FIsTableOpened.load(); }
  void SetIsTableOpened(bool value) { FIsTableOpened.store(value); }
  // For engines that load and unload their definitions themselves: the MUD
  // of the current table state is loaded (the transaction writer's view
  // when transaction_mud), or is no longer loaded.
  void SetMUDLoaded(bool loaded, bool transaction_mud);

  // ---- for diagnostics and tests ----
  uint32_t LockCount();
  uint32_t TransactionCount();
  bool MUDLoaded();
  uint32_t MUDState();
  bool TransactionMUD();

 protected:
  // The auto-commit bracket of a change made outside a transaction; with
  // bump_state false the state was raised already.
  void WriteThrough(TVLRLastTableOperation operation, bool bump_state = true);
  // The savepoint of one write operation inside a transaction, from its
  // first change: the base keeps it in the table cache; an engine that keeps
  // rows outside pages adds its own undo.
  virtual void BeginOperationSavepoint(int32_t session_id);
  virtual void ReleaseOperationSavepoint(int32_t session_id);
  // Puts the session's changes back as they stood at the savepoint; the MUD
  // is reloaded afterwards.
  virtual void RollbackOperationSavepoint(int32_t session_id);
  // The undo of an engine that keeps rows outside pages (memory tables),
  // around every write operation: BeginRecordChanges right after its
  // LockTable returns a mark; EndRecordChanges(mark, true) first when the
  // operation fails (its changes go back to the mark, before its pages are
  // dropped), EndRecordChanges(mark, false) when it ends otherwise.
  virtual int64_t BeginRecordChanges() { return 0; }
  virtual void EndRecordChanges(int64_t /*mark*/, bool /*undo*/) {}
  // The guard LockTable holds from its return to UnlockTable. A change of
  // rows that runs outside an operation (a memory table's rollback puts its
  // rows back in place) takes it, so that no operation of another thread
  // is reading them meanwhile.
  TVLRReadWriteThreadSync& SessionsSync() { return FSessionsSync; }
  // The bytes a read of one row writes into a record buffer, for an engine
  // whose rows may be read ahead; 0: never read ahead.
  virtual int32_t RowReadAheadSize() { return 0; }
  // Whether a row that a cursor of the session read before this operation
  // may have been changed since by another session or process: never on a
  // table opened exclusively, nor inside the session's transaction once the
  // table is part of it (its lock keeps every other writer out).
  bool HeldRowMayHaveChanged(TVLRBaseSession* session) const;
  // The cursor's current buffer holds the row it stands on, as the table
  // left it there (TVLRCursor::HeldRow); unchanged: and the table state has
  // not moved since. REQUIRES: the table's lock.
  static bool HoldsCurrentRow(const TVLRCursor& cursor);
  bool HeldRowUnchanged(const TVLRCursor& cursor) const;
  // The cursor's current buffer now holds its current row as stored.
  // REQUIRES: the table's lock.
  void NoteHeldRow(TVLRCursor& cursor) const;
  // Before a BLOB value is read through the row a cursor holds: 20790
  // unless stored, the row at the cursor's record id as stored now (null:
  // none), is the row the cursor's current buffer holds (SameStoredRow), or
  // the session edits that row under its update lock and the field's stored
  // value is the same in both. REQUIRES: the read lock.
  void ConfirmStoredRow(TVLRCursor& cursor, const uint8_t* stored, int32_t field_no);
  // Before an update: 20791 unless the row stored at the cursor's record id
  // is the one its edit buffer holds (none: nothing to compare).
  void CheckRowAsEditRead(TVLRCursor& cursor, int32_t session_id);
  // Whether the record image held shows the values of the stored one: the
  // same NULL flags and values field by field (text up to its terminator, a
  // BLOB by SameStoredBLOB); a BLOB changed in held is not compared.
  bool SameStoredRow(const uint8_t* stored, const uint8_t* held) const;
  // Whether two BLOB slots that are not changed in memory name one stored
  // value: by the stored item's record id.
  virtual bool SameStoredBLOB(const uint8_t* stored_slot, const uint8_t* held_slot) const;

 private:
  // After a failed commit: the stored state written back (a failure to
  // write it is logged), the held one in memory again.
  void PutBackTableState(const TVLRTableState& held, const TVLRTableState& stored);
  class TWriteOperation;
  class TReadOperation;

  // What one LockTable call took for itself (released again when the call
  // fails) and whether the table joined the session's transaction.
  struct TTableLockTaken {
    TVLRLockType OwnLock = ltIS;
    bool HoldsOwnLock = false;
    bool Joined = false;
  };
  // The table lock a LockTable call needs (the caller's code when refused;
  // 11943 when another session writes the table in its transaction).
  TTableLockTaken TakeTableLock(bool b_write_mode, TVLRBaseSession* session, int32_t error_code);
  // LockTable, answering what it took.
  TTableLockTaken LockTableTaking(bool b_write_mode, TVLRBaseSession* session, int32_t error_code,
                                  bool do_not_lock_thread);
  // UnlockTable; own_lock false: the lock manager's lock stays (a read
  // that the cursor's held read lock covered took none).
  void UnlockTableReleasing(bool b_write_mode, TVLRBaseSession* session, bool do_not_lock_thread, bool own_lock);
  // Whether the cursor holds the session's read lock for a read through it
  // now: outside a transaction, the session not the transaction's writer.
  bool CursorLockCoversRead(const TVLRCursor& cursor) const;
  // The guard and the MUD check of a read that the cursor's lock covers.
  void LockCoveredRead(TVLRBaseSession* session, int32_t error_code);
  // FSessionsSync for LockTable. A thread that holds another table's guard
  // waits for this one at most a table lock's wait, then gets false.
  bool EnterSessionsGuard();
  void LeaveSessionsGuard();
  // Under FLockSync: the first holder reloads the state and MUD, the count
  // rises, the MUD follows the writer's or the committed view. A failure
  // leaves the count as it was.
  void EnterLockedTable(int32_t session_id, bool joined);
  // The session's transaction; 11909 for a session that is not local, null
  // when it has none.
  static TVLRTransaction* SessionTransaction(TVLRBaseSession* session);
  // The table joins the session's transaction when it is not listed yet;
  // whether it joined now.
  bool AddTableToTransaction(TVLRBaseSession* session);
  bool IsInSessionTransaction(TVLRBaseSession* session) const;
  // REQUIRES: FTransactionSync held (for the three below).
  // Whether the session's open transaction lists this table (as far as this
  // object has seen it join; Commit and Rollback forget it). Asking the
  // session's transaction costs a cross-cast and a list walk per operation.
  bool IsTransactionHolder(int32_t session_id) const;
  void ForgetTransactionHolder(int32_t session_id);
  // The session becomes the transaction's writer in write mode when there
  // is none; answers the writer there was.
  int32_t ClaimTransactionWriter(int32_t session_id, bool b_write_mode);
  // Whether a foreign key referencing this table acts on updates
  // (to_update) or deletes of its rows.
  bool ForeignKeyActionsExist(bool to_update) const;
  // The neighbour of the current row in the cursor's order that the cursor
  // moves to after a delete: next, else prior; false when neither can be read.
  bool FindRowAfterDelete(TVLRCursor& cursor, TVLRRecordID& target);
  // A row read ahead, with what it was read under.
  struct TRowReadAhead {
    const TVLRCursor* Cursor = nullptr;  // none: no row
    TVLRRecordID RecordID;
    uint64_t ChangeCount = 0;
    TVLRTableState StoredState;
    std::vector<uint8_t> Row;
    // The varchar values the row was read with (empty: all of them).
    std::vector<bool> StoredValuesRead;
  };
  // Under the read lock of the search that found record_id: the row is read
  // ahead for the cursor when the engine allows it; change_count as it was
  // before the search. Failures only leave no row.
  void ReadRowAhead(TVLRCursor& cursor, const TVLRRecordID& record_id, uint64_t change_count);
  // The row read ahead goes into the cursor's current buffer when it is
  // still what a read would give; false otherwise (the row is dropped).
  bool TakeRowReadAhead(TVLRCursor& cursor);
  // Whether the session reads what is committed (it is in no transaction).
  bool ReadsCommittedView(TVLRBaseSession* session) const;
  // A step along the cursor's index (mode grmNext or grmPrior) from a row
  // the cursor holds, when the table state moved since it was read: whether
  // the row at its id is gone or now has another key, so that the index
  // would place the step wrongly. REQUIRES: the read lock.
  bool HeldRowLeftItsPlace(TVLRCursor& cursor, TVLRGetRecordMode mode);
  // The step from the key the cursor's buffer holds: the first row of a
  // greater key (grmNext) or the last of a smaller one (grmPrior), read
  // into the buffer; grrEOF / grrBOF past the end. Other rows of the held
  // key are passed over: the index keeps no order among equal keys that
  // outlives the entry of the row gone.
  TVLRGetRecordResult StepFromHeldKey(TVLRCursor& cursor, TVLRGetRecordMode mode);
  void NoteChange() { FChangeCount.fetch_add(1); }
  // Raises code with the lock message of the row's U lock.
  [[noreturn]] void RaiseRecordLockRefused(int32_t code, const TVLRCursor& cursor) const;
  // 11917 .. 11922 for a cursor before the first or after the last row.
  void CheckCursorOnRow(const TVLRCursor& cursor, int32_t bof_code, int32_t eof_code) const;
  // The constraints of the cursor's new row (to_insert) or changed row, a
  // view WITH CHECK OPTION included. A failure sets the cursor's ErrorCode
  // to -8, discards the session's changes and is raised again.
  void CheckRecordConstraints(TVLRCursor& cursor, bool to_insert);

  TVLRReadWriteThreadSyncBySingleCriticalSection FLockSync;
  uint32_t FLockCount = 0;  // guarded by FLockSync
  TVLRReadWriteThreadSyncBySingleCriticalSection FSessionsSync;
  bool FMUDLoaded = false;      // guarded by FLockSync
  uint32_t FMUDState = 0;       // guarded by FLockSync
  bool FTransactionMUD = false;  // guarded by FLockSync
  std::atomic<bool> FIsTableOpened{false};
  TVLRReadWriteThreadSyncBySingleCriticalSection FTransactionSync;
  // Changed under FTransactionSync; read alone too (IsUnused of the
  // engines, under the database's lock).
  std::atomic<uint32_t> FTransactionCount{0};
  // The sessions whose open transaction lists this table; guarded by
  // FTransactionSync.
  std::vector<int32_t> FTransactionHolders;
  // Written under FTransactionSync; read without it.
  std::atomic<int32_t> FTransactionSessionID{-1};
  std::unique_ptr<TVLRTableLockManager> FLockManager;
  std::atomic<uint64_t> FChangeCount{0};
  std::mutex FReadAheadSync;
  TRowReadAhead FReadAhead;  // guarded by FReadAheadSync
};

}  // namespace vlr
