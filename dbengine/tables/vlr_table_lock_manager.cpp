/*
 * Decides which session may hold which lock on one table, and makes a refused request poll until
 * it is granted or its time runs out. LockTable loops over TryLock, which finds or creates the
 * session's record, tests it with IsLockCovered, CanGrantLock and MustYieldToWaiter, asks the lock
 * file if there is one, and books the result through GrantLock. Releases meet in
 * ReleaseSessionLock, which hands each type to ReleaseLockType and drops a record left with
 * neither IS nor X. Per-session counts and the table-wide totals in FTableLockInfo describe the
 * same grants, so both change together under FThreadSync. In file-server mode the hooks must be
 * set before the first request that memory alone cannot cover.
 */
#include "dbengine/tables/vlr_table_lock_manager.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_table_data_interface.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/format.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

constexpr int32_t kNoTableDataCode = 11944;

// Shared by all managers of the process, so it sits outside the class and is atomic instead of
// being guarded by a manager's mutex.
std::atomic<int64_t> gRequests{0};

const char16_t* LockTypeName(TVLRLockType type) {
  switch (type) {
    case ltIS:
      return u"IS";
    case ltS:
      return u"S";
    case ltIRW:
      return u"IRW";
    case ltRW:
      return u"RW";
    case ltU:
      return u"U";
    case ltX:
      return u"X";
  }
  return u"?";
}

// U and X have no hold flag, so they fall to the default and are never reported as held for a
// transaction.
bool HoldsTransactionLock(const TVLRTransactionLockInfo& info, TVLRLockType type) {
  switch (type) {
    case ltIS:
      return info.HoldIS;
    case ltS:
      return info.HoldS;
    case ltIRW:
      return info.HoldIRW;
    case ltRW:
      return info.HoldRW;
    default:
      return false;
  }
}

bool KeptForTransaction(TVLRLockType type) { return type == ltIS || type == ltS || type == ltIRW || type == ltRW; }

}  // namespace

// The delays and the wait budget are written only here, which lets GetWaitDelay and LockTable read
// them later without a mutex.
TVLRTableLockManager::TVLRTableLockManager(IVLRAdvancedTableData* table_data, bool file_server)
    : FFileServer(file_server), LTableData(table_data) {
  // The null test on table_data comes first, so DatabaseData() is only called on a real object.
  if (!table_data || !table_data->DatabaseData()) RaiseVLR(kNoTableDataCode, SNilPointerOccured);
  const TVLRLockParams& params = table_data->DatabaseData()->LockParams();
  FMaxWaitLockTime = GetLockWaitTime(params);
  // Delay is signed but stored unsigned; without this test -1 would turn into a sleep of about 49
  // days.
  if (params.Delay < 0) throw ERangeError(SRangeError);
  FNormalDelay = static_cast<uint32_t>(params.Delay);
  if (FFileServer) {
    // Between processes a zero wait would spin on the lock file.
    if (FNormalDelay == 0) FNormalDelay = 1;
    FShortDelay = std::max<uint32_t>(FNormalDelay / 2, 1);
    FMinDelay = 1;
  }
}

TVLRTableLockManager::~TVLRTableLockManager() {
  // The ids are copied first because ReleaseSessionLock erases records from FSessionLocks, which
  // would invalidate an iteration over that list.
  std::vector<int32_t> sessions;
  {
    std::lock_guard<std::recursive_mutex> guard(FThreadSync);
    for (const auto& record : FSessionLocks) sessions.push_back(record->SessionID);
  }
  // With all set to true the type argument picks nothing to release; it only appears in a log
  // message if the release fails.
  for (int32_t session_id : sessions) ReleaseSessionLock(session_id, true, ltIS);
  std::lock_guard<std::recursive_mutex> guard(FThreadSync);
  FWaitingSessionLocks.clear();
  FSessionLocks.clear();
}

// The hooks are swapped under FThreadSync because TryLock and the release path call them while
// holding it, so a hook is not replaced in the middle of a call.
void TVLRTableLockManager::SetLockTableInFileServer(TVLRLockTableInFileServer hook) {
  std::lock_guard<std::recursive_mutex> guard(FThreadSync);
  FLockTableInFileServer = std::move(hook);
}

void TVLRTableLockManager::SetUnlockTableInFileServer(TVLRUnlockTableInFileServer hook) {
  std::lock_guard<std::recursive_mutex> guard(FThreadSync);
  FUnlockTableInFileServer = std::move(hook);
}

void TVLRTableLockManager::SetClearWaitLevelInFileServer(TVLRClearWaitLevelInFileServer hook) {
  std::lock_guard<std::recursive_mutex> guard(FThreadSync);
  FClearWaitLevelInFileServer = std::move(hook);
}

TVLRTableLockInfo TVLRTableLockManager::TableLockInfo() {
  std::lock_guard<std::recursive_mutex> guard(FThreadSync);
  return FTableLockInfo;
}

// Returns a copy, since the record itself may change or be freed as soon as the mutex is let go.
std::optional<TVLRSessionLockInfo> TVLRTableLockManager::SessionLockInfo(int32_t session_id) {
  std::lock_guard<std::recursive_mutex> guard(FThreadSync);
  const TVLRSessionLockInfo* record = FindSessionLocks(session_id);
  if (!record) return std::nullopt;
  return *record;
}

std::optional<TVLRTransactionLockInfo> TVLRTableLockManager::TransactionLockInfo(int32_t session_id) {
  std::lock_guard<std::mutex> guard(FThreadSyncTransactions);
  for (const auto& info : FTransactionLocks) {
    if (info->SessionID == session_id) return *info;
  }
  return std::nullopt;
}

int32_t TVLRTableLockManager::WaitingCount() {
  std::lock_guard<std::recursive_mutex> guard(FThreadSync);
  return static_cast<int32_t>(FWaitingSessionLocks.size());
}

uint64_t TVLRTableLockManager::WaitsBegun() {
  std::lock_guard<std::recursive_mutex> guard(FThreadSync);
  return FWaitsBegun;
}

// The pointer stays valid while FSessionLocks grows, because the vector owns the records through
// unique_ptr; it dies when FreeSessionLocks erases the record. FWaitingSessionLocks relies on the
// same stability.
TVLRSessionLockInfo* TVLRTableLockManager::FindSessionLocks(int32_t session_id) {
  for (const auto& record : FSessionLocks) {
    if (record->SessionID == session_id) return record.get();
  }
  return nullptr;
}

// Harmless for a record that is not waiting: the flag is already false and the search finds
// nothing.
void TVLRTableLockManager::LeaveWaitingList(TVLRSessionLockInfo& record) {
  record.IsWaiting = false;
  auto it = std::find(FWaitingSessionLocks.begin(), FWaitingSessionLocks.end(), &record);
  if (it != FWaitingSessionLocks.end()) FWaitingSessionLocks.erase(it);
}

// The waiting list holds raw pointers, so the record must leave it before it is destroyed. The
// reference passed in is dead afterwards.
void TVLRTableLockManager::FreeSessionLocks(TVLRSessionLockInfo& record) {
  LeaveWaitingList(record);
  auto it = std::find_if(FSessionLocks.begin(), FSessionLocks.end(),
                         [&record](const auto& entry) { return entry.get() == &record; });
  if (it != FSessionLocks.end()) FSessionLocks.erase(it);
}

// Looks only at what this session already holds, so a covered request cannot conflict with another
// session and skips both the waiter check and the lock file. IS is not implied by S, IRW or RW
// here; a session holding only those goes through CanGrantLock for it.
bool TVLRTableLockManager::IsLockCovered(const TVLRSessionLockInfo& record, TVLRLockType lock_type) const {
  if (record.LockX) return true;
  switch (lock_type) {
    case ltRW:
      return record.LockRW;
    case ltIRW:
      return record.LockRW || record.NumLocksIRW > 0;
    case ltS:
      return record.LockRW || record.NumLocksIRW > 0 || record.NumLocksS > 0;
    case ltIS:
      return record.NumLocksIS > 0;
    case ltU:
    case ltX:
      return false;
  }
  return false;
}

// Tests a request against the table-wide state only; waiters and the lock file are checked by
// TryLock afterwards. An id of -1 means that nobody holds that lock.
bool TVLRTableLockManager::CanGrantLock(const TVLRSessionLockInfo& record, TVLRLockType lock_type) const {
  const TVLRTableLockInfo& info = FTableLockInfo;
  switch (lock_type) {
    case ltIS:
      return record.NumLocksIS > 0 || info.LockXSessionID == -1;
    case ltS:
      // IRW is not tested, so readers carry on beside a session that is writing; only RW shuts new
      // readers out.
      return record.NumLocksS > 0 || info.LockRWSessionID == -1;
    case ltIRW:
      return record.NumLocksIRW > 0 || (info.LockIRWSessionID == -1 && info.LockRWSessionID == -1);
    case ltRW: {
      if (info.LockRWSessionID != -1) return false;
      // The session's own IRW does not block it, which is what lets a writer move up to RW at
      // commit.
      if (info.LockIRWSessionID != -1 && info.LockIRWSessionID != record.SessionID) return false;
      if (info.NumLockS == 0) return true;
      // Some S grant exists and none is ours, so another session must hold it and no scan is
      // needed.
      if (record.NumLocksS == 0) return false;
      return std::none_of(FSessionLocks.begin(), FSessionLocks.end(), [&record](const auto& other) {
        return other.get() != &record && other->NumLocksS > 0;
      });
    }
    case ltX:
      // Compares the table's IS total with the session's own share. With 2 own grants and a total
      // of 2 the lock is free to take; a total of 3 means another session has the table open, and
      // X is refused.
      return info.LockXSessionID == -1 && info.NumLockIS <= record.NumLocksIS;
    case ltU:
      // Compares record ids, so TryLock must store the wanted id in LockedRecordID before it calls
      // this.
      return std::none_of(FSessionLocks.begin(), FSessionLocks.end(), [&record](const auto& other) {
        return other.get() != &record && other->LockU && other->LockedRecordID == record.LockedRecordID;
      });
  }
  return false;
}

// Only a strictly higher wait level makes the request step back. Two waiters on the same level do
// not yield to each other, so they cannot block one another here.
bool TVLRTableLockManager::MustYieldToWaiter(const TVLRSessionLockInfo& record) const {
  const uint8_t level = GetWaitLevel(record.WaitTime, FMaxWaitLockTime);
  for (const TVLRSessionLockInfo* waiter : FWaitingSessionLocks) {
    if (waiter == &record) continue;
    if (HasWaitPrecedence(record, *waiter) || IsWaitCompatible(record, *waiter)) continue;
    if (level < GetWaitLevel(waiter->WaitTime, FMaxWaitLockTime)) return true;
  }
  return false;
}

// Books a grant that has already been decided and checks nothing itself. IS, S and U add to a
// table total, while IRW, RW and X record the single holder's id. IRW also counts per session, so
// its id must stay until that count is back to 0.
void TVLRTableLockManager::GrantLock(TVLRSessionLockInfo& record, TVLRLockType lock_type) {
  switch (lock_type) {
    case ltIS:
      ++record.NumLocksIS;
      ++FTableLockInfo.NumLockIS;
      break;
    case ltS:
      ++record.NumLocksS;
      ++FTableLockInfo.NumLockS;
      break;
    case ltIRW:
      ++record.NumLocksIRW;
      FTableLockInfo.LockIRWSessionID = record.SessionID;
      break;
    case ltRW:
      record.LockRW = true;
      FTableLockInfo.LockRWSessionID = record.SessionID;
      break;
    case ltX:
      record.LockX = true;
      FTableLockInfo.LockXSessionID = record.SessionID;
      break;
    case ltU:
      record.LockU = true;
      ++FTableLockInfo.NumLockU;
      break;
  }
}

// A refused attempt leaves the session's record in the waiting list on purpose, so that the next
// attempt keeps its age. The caller must therefore retry, call AbandonWait or, after a commit
// attempt, call FinishTransaction.
bool TVLRTableLockManager::TryLock(int32_t session_id, TVLRLockType lock_type, const TVLRRecordID* record_id,
                                   uint32_t* wait_start) {
  std::lock_guard<std::recursive_mutex> guard(FThreadSync);
  TVLRSessionLockInfo* record = FindSessionLocks(session_id);
  if (!record) {
    FSessionLocks.push_back(std::make_unique<TVLRSessionLockInfo>());
    record = FSessionLocks.back().get();
    record->SessionID = session_id;
  }
  // The update lock the session holds on the record is granted again at no
  // cost (an edit's lock kept for the delete of its row); it goes with the
  // one release.
  if (lock_type == ltU && record_id != nullptr && record->LockU && !record->IsWaiting &&
      record->LockedRecordID == *record_id) {
    // LockU is a flag and not a count, so nothing is added here; counting again would leave
    // NumLockU too high after the one release.
    return true;
  }
  // A request that nobody waits ahead of and that memory alone grants is
  // granted at once: it begins no wait, so it reads no clock.
  if (!record->IsWaiting && FWaitingSessionLocks.empty()) {
    if (lock_type == ltU && record_id) record->LockedRecordID = *record_id;
    const bool covered = IsLockCovered(*record, lock_type);
    if (covered || (!FFileServer && CanGrantLock(*record, lock_type))) {
      record->WaitLockType = lock_type;
      GrantLock(*record, lock_type);
      return true;
    }
  }
  if (!record->IsWaiting) {
    ++FWaitsBegun;
    record->IsWaiting = true;
    record->WaitTime = GetTickCountMs();
    if (lock_type == ltU && record_id) record->LockedRecordID = *record_id;
    FWaitingSessionLocks.push_back(record);
  }
  // A retry keeps the wait's start, which gives the waiter its age.
  record->WaitLockType = lock_type;
  // Left unset when the request is granted on the fast path above; LockTable reads it only after a
  // refusal.
  if (wait_start) *wait_start = record->WaitTime;

  bool granted = IsLockCovered(*record, lock_type);
  if (!granted) {
    granted = CanGrantLock(*record, lock_type);
    // The request is in the list itself by now, so a size of 1 means that there is nobody else to
    // yield to.
    if (granted && FWaitingSessionLocks.size() > 1) granted = !MustYieldToWaiter(*record);
    if (granted && FFileServer) {
      if (!FLockTableInFileServer) {
        RaiseVLR(kLockHookMissingCode, SLockFileHookMissing, {WideString(LockTypeName(lock_type)), session_id});
      }
      // Asked last, once memory and the waiters agree, so the lock file is not locked for a
      // request this process would refuse anyway.
      granted = FLockTableInFileServer(*record);
    }
  }
  if (!granted) return false;
  // The record leaves the list before the grant is booked, so a session that has its lock no
  // longer holds others back.
  LeaveWaitingList(*record);
  GrantLock(*record, lock_type);
  return true;
}

int64_t TVLRTableLockManager::RequestCount() { return gRequests.load(std::memory_order_relaxed); }

// Picks the long sleep from the share of the budget already used, so old waiters poll more often
// when the normal delay is shorter than the first one. For a budget of 1000 ms the first step is
// (1000 >> 8) + 1 = 3 + 1 = 4 ms; the + 1 keeps it above zero for budgets under 256 ms.
uint32_t TVLRTableLockManager::GetWaitDelay(uint32_t start_tick) const {
  const uint8_t level = GetWaitLevel(start_tick, FMaxWaitLockTime);
  if (level <= 127) return (FMaxWaitLockTime >> 8) + 1;
  if (level <= 192) return FNormalDelay;
  return FMinDelay;
}

// Takes the session out of the waiting list so that others stop yielding to it. The record
// survives only if it has an IS grant or X.
void TVLRTableLockManager::AbandonWait(int32_t session_id) {
  std::lock_guard<std::recursive_mutex> guard(FThreadSync);
  TVLRSessionLockInfo* record = FindSessionLocks(session_id);
  if (!record) return;
  LeaveWaitingList(*record);
  if (record->NumLocksIS == 0 && !record->LockX) {
    FreeSessionLocks(*record);
    return;
  }
  ClearLockFileWaitLevel(*record);
}

void TVLRTableLockManager::ClearLockFileWaitLevel(const TVLRSessionLockInfo& record) {
  if (!FFileServer) return;
  if (!FClearWaitLevelInFileServer) {
    LogError(Format(SLockFileHookMissingOnRelease, {WideString(u"wait"), record.SessionID}));
    return;
  }
  // Exceptions stop here, because this runs while a wait is being given up or a transaction
  // finished, and the rest of that work must still be done.
  try {
    FClearWaitLevelInFileServer(record);
  } catch (const std::exception& e) {
    LogError(u"Clearing a wait level in the table's lock file", e);
  }
}

bool TVLRTableLockManager::LockTable(int32_t session_id, TVLRLockType lock_type, const TVLRRecordID* record_id,
                                     bool in_transaction) {
  // Relaxed order is enough, as the counter is a plain tally and no other data is published
  // through it.
  gRequests.fetch_add(1, std::memory_order_relaxed);
  const bool kept = in_transaction && KeptForTransaction(lock_type);
  if (kept) {
    std::lock_guard<std::mutex> guard(FThreadSyncTransactions);
    for (const auto& info : FTransactionLocks) {
      // The transaction already holds this type to its end, so the request succeeds without a new
      // count and without touching FThreadSync.
      if (info->SessionID == session_id && HoldsTransactionLock(*info, lock_type)) return true;
    }
  }
  bool long_sleep = true;
  for (;;) {
    uint32_t wait_start = 0;
    bool granted;
    try {
      granted = TryLock(session_id, lock_type, record_id, &wait_start);
    } catch (...) {
      // Without this the failed request would stay in the waiting list and grow older, and other
      // sessions would keep yielding to it. The exception then goes on to the caller.
      AbandonWait(session_id);
      throw;
    }
    if (granted) break;
    // No mutex is held here, so holders can release meanwhile. Long and 1 ms sleeps take turns,
    // starting with the long one.
    Sleep(long_sleep ? GetWaitDelay(wait_start) : 1);
    long_sleep = !long_sleep;
    // The test follows the sleep, so a refused request sleeps at least once and may overrun the
    // budget by one sleep. With a budget of 1000 ms, an elapsed 1000 still gets another attempt
    // and 1001 gives up.
    if (GetTickCountDiff(GetTickCountMs(), wait_start) > FMaxWaitLockTime) {
      AbandonWait(session_id);
      return false;
    }
  }
  if (kept) {
    std::lock_guard<std::mutex> guard(FThreadSyncTransactions);
    auto it = std::find_if(FTransactionLocks.begin(), FTransactionLocks.end(),
                           [session_id](const auto& info) { return info->SessionID == session_id; });
    // This is the only place that creates a transaction record; NoteTransactionHold and
    // TryToLockRWForCommit only set flags in one that exists.
    if (it == FTransactionLocks.end()) {
      FTransactionLocks.push_back(std::make_unique<TVLRTransactionLockInfo>());
      FTransactionLocks.back()->SessionID = session_id;
      it = std::prev(FTransactionLocks.end());
    }
    TVLRTransactionLockInfo& info = **it;
    switch (lock_type) {
      case ltIS:
        info.HoldIS = true;
        break;
      case ltS:
        info.HoldS = true;
        break;
      case ltIRW:
        info.HoldIRW = true;
        break;
      // Only ltRW can get here, because KeptForTransaction has ruled out U and X.
      default:
        info.HoldRW = true;
        break;
    }
  }
  return true;
}

// Works on the type in record.WaitLockType, which ReleaseLockType sets beforehand.
void TVLRTableLockManager::ReleaseLockCounts(TVLRSessionLockInfo& record, bool all) {
  TVLRTableLockInfo& info = FTableLockInfo;
  auto release = [all](uint32_t& own, uint32_t& table) {
    if (all) {
      // Takes only this session's share off the total: with 2 own and 5 in the table, the table
      // keeps 3. The comparison stops the unsigned total from wrapping below zero.
      table = own >= table ? 0 : table - own;
      own = 0;
      return;
    }
    if (own > 0) --own;
    if (table > 0) --table;
  };
  switch (record.WaitLockType) {
    case ltIS:
      release(record.NumLocksIS, info.NumLockIS);
      break;
    case ltS:
      release(record.NumLocksS, info.NumLockS);
      break;
    case ltIRW:
      if (all) {
        record.NumLocksIRW = 0;
      } else if (record.NumLocksIRW > 0) {
        --record.NumLocksIRW;
      }
      // The id is given up only with the last count. Releasing one of two IRW grants leaves the
      // session as the holder.
      if (record.NumLocksIRW == 0) info.LockIRWSessionID = -1;
      break;
    case ltRW:
      record.LockRW = false;
      info.LockRWSessionID = -1;
      break;
    case ltX:
      record.LockX = false;
      info.LockXSessionID = -1;
      break;
    case ltU:
      record.LockU = false;
      if (info.NumLockU > 0) --info.NumLockU;
      break;
  }
}

void TVLRTableLockManager::TellLockFileRelease(const TVLRSessionLockInfo& record) {
  if (!FFileServer) return;
  const WideString type = LockTypeName(record.WaitLockType);
  // The memory already counts the lock as released; a lock byte left behind
  // would keep other processes waiting, so it is never dropped silently.
  if (!FUnlockTableInFileServer) {
    LogError(Format(SLockFileHookMissingOnRelease, {type, record.SessionID}));
    return;
  }
  // Both a false result and an exception are logged and not passed on, so the caller can finish
  // its bookkeeping.
  try {
    if (!FUnlockTableInFileServer(record)) LogError(Format(SLockFileReleaseFailed, {type, record.SessionID}));
  } catch (const std::exception& e) {
    LogError(Format(SLockFileReleaseFailed, {type, record.SessionID}), e);
  }
}

void TVLRTableLockManager::ReleaseLockType(TVLRSessionLockInfo& record, TVLRLockType lock_type, bool all) {
  // Set first because ReleaseLockCounts, TellLockFileRelease and the unlock hook all learn the
  // type from this field. A type the session does not hold returns early below, without a call to
  // the hook.
  record.WaitLockType = lock_type;
  switch (lock_type) {
    case ltIS:
      if (record.NumLocksIS == 0) return;
      ReleaseLockCounts(record, all);
      // The lock file hears only about the last IS grant; going from 3 to 2 changes nothing for
      // other processes.
      if (record.NumLocksIS == 0) TellLockFileRelease(record);
      return;
    case ltS:
    case ltIRW: {
      const uint32_t held = lock_type == ltS ? record.NumLocksS : record.NumLocksIRW;
      if (held == 0) return;
      // For S, IRW and RW the hook runs before the counts change and still sees the lock in the
      // record; for IS, X and U it sees the record after the change. A hook that reads the counts
      // depends on this order.
      if (held == 1 || all) TellLockFileRelease(record);
      ReleaseLockCounts(record, all);
      return;
    }
    case ltRW:
      if (!record.LockRW) return;
      TellLockFileRelease(record);
      ReleaseLockCounts(record, all);
      return;
    case ltX:
    case ltU:
      if (lock_type == ltX ? !record.LockX : !record.LockU) return;
      ReleaseLockCounts(record, all);
      TellLockFileRelease(record);
      return;
  }
}

void TVLRTableLockManager::NoteTransactionHold(int32_t session_id, TVLRLockType lock_type) {
  std::lock_guard<std::mutex> guard(FThreadSyncTransactions);
  for (const auto& info : FTransactionLocks) {
    if (info->SessionID != session_id) continue;
    if (lock_type == ltIS) info->HoldIS = true;
    if (lock_type == ltS) info->HoldS = true;
    if (lock_type == ltIRW) info->HoldIRW = true;
    return;
  }
}

// Common path of every release. A session without a record is ignored, so releasing twice does no
// harm.
void TVLRTableLockManager::ReleaseSessionLock(int32_t session_id, bool all, TVLRLockType lock_type) {
  try {
    std::optional<TVLRTransactionLockInfo> transaction;
    // Copied before FThreadSync is taken, so the two mutexes are never nested. Only X and IS
    // behave differently inside a transaction.
    if (!all && (lock_type == ltX || lock_type == ltIS)) transaction = TransactionLockInfo(session_id);
    if (transaction && lock_type == ltX) {
      // Giving up X inside a transaction keeps what the transaction relies
      // on: the table open, and its writes or reads protected, to its end.
      if (!transaction->HoldIS && TryLock(session_id, ltIS, nullptr, nullptr)) NoteTransactionHold(session_id, ltIS);
      if (LTableData->TransactionSessionID() == session_id) {
        if (!transaction->HoldIRW && TryLock(session_id, ltIRW, nullptr, nullptr)) {
          NoteTransactionHold(session_id, ltIRW);
        }
      } else if (!transaction->HoldS && TryLock(session_id, ltS, nullptr, nullptr)) {
        NoteTransactionHold(session_id, ltS);
      }
    }
    if (transaction && lock_type == ltIS) {
      bool only_one = false;
      {
        std::lock_guard<std::recursive_mutex> guard(FThreadSync);
        const TVLRSessionLockInfo* record = FindSessionLocks(session_id);
        // With 2 IS grants one is released as usual; the last one stays and is flagged, so that
        // FinishTransaction gives it back.
        only_one = record && record->NumLocksIS == 1;
      }
      if (only_one) {
        NoteTransactionHold(session_id, ltIS);
        return;
      }
    }
    std::lock_guard<std::recursive_mutex> guard(FThreadSync);
    TVLRSessionLockInfo* record = FindSessionLocks(session_id);
    if (!record) return;
    if (all) {
      // IS may go first here because the record is freed only after the loop, so the later types
      // still find it.
      for (TVLRLockType type : {ltIS, ltS, ltIRW, ltRW, ltU, ltX}) ReleaseLockType(*record, type, true);
    } else {
      ReleaseLockType(*record, lock_type, false);
    }
    // IS or X keeps a record alive.
    if (record->NumLocksIS == 0 && !record->LockX) FreeSessionLocks(*record);
  } catch (const std::exception& e) {
    LogError(Format(SLockFileReleaseFailed, {WideString(LockTypeName(lock_type)), session_id}), e);
  }
}

void TVLRTableLockManager::UnlockTable(int32_t session_id, TVLRLockType lock_type) {
  ReleaseSessionLock(session_id, false, lock_type);
}

void TVLRTableLockManager::UnlockSessionAll(int32_t session_id) { ReleaseSessionLock(session_id, true, ltIS); }

bool TVLRTableLockManager::TryToLockRWForCommit(int32_t session_id) {
  const std::optional<TVLRTransactionLockInfo> transaction = TransactionLockInfo(session_id);
  // Without IRW noted for the transaction no lock is attempted, and the answer is simply whether
  // the table is open exclusively.
  if (!transaction || !transaction->HoldIRW) return LTableData->Exclusive();
  bool granted = false;
  try {
    // A refusal leaves the session waiting, so a repeated commit attempt keeps its age.
    // FinishTransaction withdraws that wait if the commit is given up.
    granted = TryLock(session_id, ltRW, nullptr, nullptr);
  } catch (const std::exception&) {
    return false;
  }
  if (granted) {
    std::lock_guard<std::mutex> guard(FThreadSyncTransactions);
    for (const auto& info : FTransactionLocks) {
      if (info->SessionID == session_id) info->HoldRW = true;
    }
  }
  return granted;
}

void TVLRTableLockManager::FinishTransaction(int32_t session_id) {
  {
    std::lock_guard<std::recursive_mutex> guard(FThreadSync);
    if (TVLRSessionLockInfo* record = FindSessionLocks(session_id)) {
      // A commit that gave up its lock left its wait level in the lock
      // file: every later request of every process, whose level starts at
      // 0, would yield to that waiter who is gone until it spent its own
      // budget.
      const bool waited = record->IsWaiting;
      LeaveWaitingList(*record);
      if (waited) ClearLockFileWaitLevel(*record);
    }
  }
  std::unique_ptr<TVLRTransactionLockInfo> transaction;
  {
    std::lock_guard<std::mutex> guard(FThreadSyncTransactions);
    auto it = std::find_if(FTransactionLocks.begin(), FTransactionLocks.end(),
                           [session_id](const auto& info) { return info->SessionID == session_id; });
    if (it == FTransactionLocks.end()) return;
    // Moved out so that the releases below run without FThreadSyncTransactions. ReleaseSessionLock
    // takes that mutex again for IS, and it is not recursive.
    transaction = std::move(*it);
    FTransactionLocks.erase(it);
  }
  // The transaction record is gone, so the IS release below is not put off.
  if (transaction->HoldRW) ReleaseSessionLock(session_id, false, ltRW);
  if (transaction->HoldIRW) ReleaseSessionLock(session_id, false, ltIRW);
  if (transaction->HoldS) ReleaseSessionLock(session_id, false, ltS);
  // IS goes last because its release may free the session's record. Had it gone first, the
  // releases of RW, IRW and S could find no record and would leave their table-wide entries set.
  if (transaction->HoldIS) ReleaseSessionLock(session_id, false, ltIS);
}

}  // namespace vlr
