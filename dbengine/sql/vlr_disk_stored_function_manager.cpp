/*
 * Keeps the routines held in memory in step with those in the database file. A change spans
 * several calls: BeforeChange takes the file lock and notes it in FFileLocked, and AfterChange or
 * ChangeFailed gives it back. FState holds the file's State as last read or stored, and FNotLoaded
 * forces a full read whatever State says.
 */
#include "dbengine/sql/vlr_disk_stored_function_manager.h"

#include <mutex>
#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_stored_function_messages.h"
#include "dbengine/tables/disk/vlr_disk_stored_function_file.h"

namespace vlr {

TVLRDiskStoredFunctionManager::TVLRDiskStoredFunctionManager(TVLRDatabaseData* database_data,
                                                             std::unique_ptr<TVLRDiskStoredFunctionFile> file)
    : TVLRStoredFunctionManager(database_data), FFile(std::move(file)) {}

TVLRDiskStoredFunctionManager::~TVLRDiskStoredFunctionManager() = default;

void TVLRDiskStoredFunctionManager::RefreshFromFile() {
  // Takes FLock itself, before the file lock, so the caller must not hold it.
  std::unique_lock lock(FLock);
  if (!FFile->LockFile()) RaiseVLR(12300, SSfCannotLock, {FFile->DatabaseFileName()});
  try {
    RefreshLocked();
  } catch (...) {
    FNotLoaded = true;
    FFile->UnlockFile();
    throw;
  }
  FFile->UnlockFile();
}

void TVLRDiskStoredFunctionManager::RefreshLocked() {
  const TVLRSFMHeader header = FFile->ReadHeader();
  if (FNotLoaded || header.State != FState) {
    FHeader = header;
    if (header.Count > 0) {
      LoadLocked(FFile->ReadContent(), true);
    } else {
      ClearFunctions();
    }
  }
  FHeader = header;
  // Set only after the load succeeded, so a load that throws is not taken for a current one.
  FState = header.State;
  FNotLoaded = false;
}

void TVLRDiskStoredFunctionManager::StoreToFile() {
  // Without this the next refresh would take our own store for another process's change.
  FState = FHeader.State;
  // Header first: a torn store is refused by the next load, never read as
  // routines.
  try {
    FFile->WriteHeader(FHeader);
    if (FHeader.Count <= 0) {
      FFile->EmptyContent();
    } else {
      TMemoryStream content;
      SaveToMemoryLocked(content, true);
      FFile->WriteContent(content);
    }
  } catch (...) {
    RestoreBeforeChange();
    throw;
  }
}

// Swallows its own failures so that StoreToFile can rethrow the one that began it.
void TVLRDiskStoredFunctionManager::RestoreBeforeChange() noexcept {
  try {
    FFile->WriteHeader(FHeaderBefore);
    if (FHeaderBefore.Count <= 0) {
      FFile->EmptyContent();
    } else {
      FFile->WriteContent(FContentBefore);
    }
  } catch (...) {
  }
}

void TVLRDiskStoredFunctionManager::UnlockFileIfLocked() {
  if (!FFileLocked) return;
  // Cleared first, so a throwing unlock is not tried twice.
  FFileLocked = false;
  FFile->UnlockFile();
}

void TVLRDiskStoredFunctionManager::BeforeChange(int32_t lock_code) {
  if (!FFile->LockFile()) RaiseVLR(lock_code, SSfCannotLock, {FFile->DatabaseFileName()});
  // Set before the refresh, so that ChangeFailed can release the lock if reading throws.
  FFileLocked = true;
  RefreshLocked();
  // What the file holds now, for a store that fails halfway.
  FHeaderBefore = FHeader;
  FContentBefore.Clear();
  if (FHeader.Count > 0) SaveToMemoryLocked(FContentBefore, true);
}

void TVLRDiskStoredFunctionManager::AfterChange() {
  StoreToFile();
  UnlockFileIfLocked();
}

void TVLRDiskStoredFunctionManager::ChangeFailed() {
  FNotLoaded = true;
  UnlockFileIfLocked();
}

void TVLRDiskStoredFunctionManager::RefreshForLookup() {
  if (FNotLoaded) RefreshFromFile();
}

void TVLRDiskStoredFunctionManager::RefreshForList() { RefreshFromFile(); }

}  // namespace vlr
