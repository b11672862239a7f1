// TVLRDiskPageManager: the lock bytes of the file that guard its free-space
// maps, table list and stored functions between processes.
#include "dbengine/storage/vlr_disk_page_manager.h"

#include <algorithm>

#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_free_space_manager.h"
#include "platform/rtl/clock.h"

namespace vlr {

bool TVLRDiskPageManager::WaitForLockByte(int32_t lock_byte) {
  const uint32_t limit = std::max(GetLockWaitTime(FLockParams), kMinLockByteWaitMs);
  const int64_t offset = FLayout.OffsetToLockedBytes + lock_byte;
  const uint32_t start = GetTickCountMs();
  for (;;) {
    if (FDatabaseFile.LockByte(offset, 1, true)) return true;
    if (GetTickCountDiff(GetTickCountMs(), start) > limit) return false;
    // A holder keeps a lock byte for one short operation; spinning without a
    // pause would burn a core for the whole wait.
    Sleep(1);
  }
}

bool TVLRDiskPageManager::ReleaseLockByte(int32_t lock_byte) {
  return FDatabaseFile.UnlockByte(FLayout.OffsetToLockedBytes + lock_byte, 1, true);
}

template <class AfterLock>
bool TVLRDiskPageManager::LockHeaderByte(int32_t lock_byte, TVLRReadWriteThreadSyncByCriticalSections& thread_sync,
                                         bool exclusive, AfterLock after_lock) {
  if (FExclusive) {
    thread_sync.Lock(exclusive);
    return true;
  }
  if (!WaitForLockByte(lock_byte)) return false;
  try {
    thread_sync.Lock(exclusive);
  } catch (...) {
    ReleaseLockByte(lock_byte);
    throw;
  }
  try {
    after_lock();
  } catch (...) {
    ReleaseLockByte(lock_byte);
    thread_sync.Unlock();
    throw;
  }
  return true;
}

bool TVLRDiskPageManager::UnlockHeaderByte(int32_t lock_byte, TVLRReadWriteThreadSyncByCriticalSections& thread_sync) {
  const bool released = FExclusive || ReleaseLockByte(lock_byte);
  thread_sync.Unlock();
  return released;
}

bool TVLRDiskPageManager::LockFreeSpaceManager(bool exclusive) {
  return LockHeaderByte(kFSMLockByte, FFSMThreadSync, exclusive, [this] {
    // Another process may have changed the maps since.
    if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->SetHeader(ReadFSMHeader());
  });
}

bool TVLRDiskPageManager::UnlockFreeSpaceManager() { return UnlockHeaderByte(kFSMLockByte, FFSMThreadSync); }

bool TVLRDiskPageManager::LockTableList(bool exclusive) {
  return LockHeaderByte(kTableListLockByte, FTLThreadSync, exclusive, [] {});
}

bool TVLRDiskPageManager::UnlockTableList() { return UnlockHeaderByte(kTableListLockByte, FTLThreadSync); }

bool TVLRDiskPageManager::LockStoredFunctionManager() {
  return FExclusive || WaitForLockByte(kStoredFunctionsLockByte);
}

bool TVLRDiskPageManager::UnlockStoredFunctionManager() {
  return FExclusive || ReleaseLockByte(kStoredFunctionsLockByte);
}

}  // namespace vlr
