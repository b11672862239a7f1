// TVLRTableLockManager: the table and record locks of one transactional
// table object. It grants the sessions of the process the table locks IS, S,
// IRW, RW and X and an update lock (U) on one record, makes a conflicting
// request wait, lets older waiters go first, keeps a transaction's locks to
// its end, and in file-server mode (a disk database shared between
// processes) mirrors every grant and release in the table's lock file
// through three hooks.
//
// Which held lock covers a request (granted at once, counted once more):
//   X covers everything; RW covers RW, IRW, S; IRW covers IRW, S; S covers
//   S; IS covers IS. Nothing but X covers U or X.
// When a request that is not covered is granted:
//   IS   the session holds IS, or nobody holds X
//   S    the session holds S, or nobody holds RW
//   IRW  the session holds IRW, or nobody holds IRW or RW
//   RW   nobody holds RW; IRW is free or the session's; no S grant exists,
//        or the session holds S and no other session does
//   X    nobody holds X and no other session holds IS
//   U    no other session holds U on the same record (the session's own
//        U on the record is granted again at once, released with it)
// A request that may be granted still yields to a waiter that has waited
// longer and stands in its way (IsWaitCompatible, HasWaitPrecedence), and in
// file-server mode the lock file must grant it too.
//
// Waiting: a request that memory grants while nobody waits is granted at
// once and begins no wait (no waiting-list entry, no clock read); one that
// is refused, meets a waiter or must ask the lock file begins a wait, and
// LockTable retries, sleeping GetWaitDelay and 1 ms alternately,
// until the wait budget (GetLockWaitTime of the database's lock parameters)
// is spent. With the default 1000 ms budget a waiter sleeps 4 ms and 1 ms
// alternately up to 511 ms, the normal delay and 1 ms up to 771 ms, then the
// minimum delay and 1 ms.
//
// Transactions: a lock taken inside a transaction is noted in the session's
// transaction record and asked for again at no cost; the last IS release
// inside a transaction is put off; FinishTransaction releases RW, IRW, S and
// IS in this order.
//
// Failures: a release never raises; a failed or missing lock-file release is
// logged. A grant in file-server mode without the lock hook raises 10844:
// cross-process locking is never switched off.
//
// Thread safety: FThreadSync (one recursive mutex) guards the session
// records, both session lists and FTableLockInfo; the lock hook runs inside
// it. FThreadSyncTransactions guards FTransactionLocks. The two are never
// held together. No lock is held while LockTable sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "dbengine/foundation/vlr_session_lock_info.h"

namespace vlr {

class IVLRAdvancedTableData;

// The table-wide view of all grants.
struct TVLRTableLockInfo {
  int32_t LockXSessionID = -1;
  int32_t LockIRWSessionID = -1;
  int32_t LockRWSessionID = -1;
  uint32_t NumLockIS = 0;
  uint32_t NumLockS = 0;
  uint32_t NumLockU = 0;
};

// The locks a session keeps for its running transaction.
struct TVLRTransactionLockInfo {
  int32_t SessionID = 0;
  bool HoldIS = false;
  bool HoldS = false;
  bool HoldIRW = false;
  bool HoldRW = false;
};

// Asks the lock file for the lock being granted.
using TVLRLockTableInFileServer = std::function<bool(const TVLRSessionLockInfo&)>;
// Tells the lock file that the session gave up a lock type; false: it failed.
using TVLRUnlockTableInFileServer = std::function<bool(const TVLRSessionLockInfo&)>;
// Tells the lock file that the session stopped waiting.
using TVLRClearWaitLevelInFileServer = std::function<void(const TVLRSessionLockInfo&)>;

inline constexpr int32_t kLockHookMissingCode = 10844;

class TVLRTableLockManager {
 public:
  // 11944 without a table object (or its database object); ERangeError for
  // a negative Delay.
  TVLRTableLockManager(IVLRAdvancedTableData* table_data, bool file_server);
  // Releases every session's locks (telling the lock file).
  ~TVLRTableLockManager();
  TVLRTableLockManager(const TVLRTableLockManager&) = delete;
  TVLRTableLockManager& operator=(const TVLRTableLockManager&) = delete;

  // Waits until granted (true) or the budget is spent (false). record_id
  // matters for ltU only, in_transaction for IS, S, IRW and RW only.
  bool LockTable(int32_t session_id, TVLRLockType lock_type, const TVLRRecordID* record_id, bool in_transaction);
  // Releases one grant of the type (for ltU, the session's U lock).
  void UnlockTable(int32_t session_id, TVLRLockType lock_type);
  void UnlockSessionAll(int32_t session_id);
  // One attempt, without waiting, at RW for a commit of a transaction that
  // wrote (holds IRW); a table opened exclusively needs none.
  bool TryToLockRWForCommit(int32_t session_id);
  // Releases the locks kept for the session's transaction. A wait the
  // transaction left (a commit lock refused) is withdrawn first, in the
  // lock file too.
  void FinishTransaction(int32_t session_id);

  void SetLockTableInFileServer(TVLRLockTableInFileServer hook);
  void SetUnlockTableInFileServer(TVLRUnlockTableInFileServer hook);
  void SetClearWaitLevelInFileServer(TVLRClearWaitLevelInFileServer hook);
  bool FileServer() const { return FFileServer; }
  uint32_t MaxWaitLockTime() const { return FMaxWaitLockTime; }

  // Copies, for diagnostics and tests.
  TVLRTableLockInfo TableLockInfo();
  std::optional<TVLRSessionLockInfo> SessionLockInfo(int32_t session_id);
  std::optional<TVLRTransactionLockInfo> TransactionLockInfo(int32_t session_id);
  int32_t WaitingCount();
  // Requests that entered the waiting list (each reads the clock), since
  // construction.
  uint64_t WaitsBegun();
  // LockTable calls of every lock manager of the process so far (test seam).
  static int64_t RequestCount();

 private:
  using TRecords = std::vector<std::unique_ptr<TVLRSessionLockInfo>>;

  // REQUIRES for the helpers below taking a record: FThreadSync held.
  TVLRSessionLockInfo* FindSessionLocks(int32_t session_id);
  void LeaveWaitingList(TVLRSessionLockInfo& record);
  void FreeSessionLocks(TVLRSessionLockInfo& record);
  // One attempt; the wait's start in wait_start.
  bool TryLock(int32_t session_id, TVLRLockType lock_type, const TVLRRecordID* record_id, uint32_t* wait_start);
  bool IsLockCovered(const TVLRSessionLockInfo& record, TVLRLockType lock_type) const;
  bool CanGrantLock(const TVLRSessionLockInfo& record, TVLRLockType lock_type) const;
  bool MustYieldToWaiter(const TVLRSessionLockInfo& record) const;
  void GrantLock(TVLRSessionLockInfo& record, TVLRLockType lock_type);
  uint32_t GetWaitDelay(uint32_t start_tick) const;
  // A wait that ends without a grant (budget spent or a failed attempt).
  void AbandonWait(int32_t session_id);
  // The wait level the record's request left in the lock file goes back to
  // 0 (failures logged). REQUIRES: FThreadSync held.
  void ClearLockFileWaitLevel(const TVLRSessionLockInfo& record);
  void ReleaseLockCounts(TVLRSessionLockInfo& record, bool all);
  void TellLockFileRelease(const TVLRSessionLockInfo& record);
  void ReleaseLockType(TVLRSessionLockInfo& record, TVLRLockType lock_type, bool all);
  void ReleaseSessionLock(int32_t session_id, bool all, TVLRLockType lock_type);
  // Sets a hold flag of the session's transaction record, when it has one.
  void NoteTransactionHold(int32_t session_id, TVLRLockType lock_type);

  std::recursive_mutex FThreadSync;
  std::mutex FThreadSyncTransactions;
  bool FFileServer;
  uint32_t FMaxWaitLockTime = 0;
  uint32_t FNormalDelay = 0;
  uint32_t FShortDelay = 0;
  uint32_t FMinDelay = 0;
  IVLRAdvancedTableData* LTableData;
  TVLRLockTableInFileServer FLockTableInFileServer;            // guarded by FThreadSync
  TVLRUnlockTableInFileServer FUnlockTableInFileServer;        // guarded by FThreadSync
  TVLRClearWaitLevelInFileServer FClearWaitLevelInFileServer;  // guarded by FThreadSync
  TVLRTableLockInfo FTableLockInfo;                            // guarded by FThreadSync
  TRecords FSessionLocks;                                      // guarded by FThreadSync
  std::vector<TVLRSessionLockInfo*> FWaitingSessionLocks;      // guarded by FThreadSync
  uint64_t FWaitsBegun = 0;                                    // guarded by FThreadSync
  std::vector<std::unique_ptr<TVLRTransactionLockInfo>> FTransactionLocks;  // guarded by FThreadSyncTransactions
};

}  // namespace vlr
