// TVLRDiskStoredFunctionManager: the stored routines of a database file.
// The layout (without its 8-byte header) lives in the file's
// stored-function file, the header (Count, State) in the database file's
// header; processes sharing the file serialise their changes through lock
// byte 2 and learn of each other's changes from State.
//
// Every change takes lock byte 2 (12301 create, 12302 drop, 12303 alter,
// 12304 rename when it cannot be had), reads the file again when its State
// moved, changes, writes header then content, and gives the byte back; a
// store that fails writes the header and content read before the change
// back (the file is rewritten in place), and a failure anywhere leaves the
// manager to read the file again at the next operation. Lists, find and export read the header first (and the content
// when State moved); lookups and calls read the file only before the first
// read, so another process's change reaches them after the next list, find,
// export or change.
//
// Thread safety: as TVLRStoredFunctionManager.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dbengine/sql/vlr_stored_function_manager.h"

namespace vlr {

class TVLRDiskStoredFunctionFile;

class TVLRDiskStoredFunctionManager final : public TVLRStoredFunctionManager {
 public:
  TVLRDiskStoredFunctionManager(TVLRDatabaseData* database_data, std::unique_ptr<TVLRDiskStoredFunctionFile> file);
  ~TVLRDiskStoredFunctionManager() override;

  // 0 until the routines were read from the file: a look-up reads them.
  uint64_t Generation() const override { return FNotLoaded ? 0 : TVLRStoredFunctionManager::Generation(); }

 protected:
  void BeforeChange(int32_t lock_code) override;
  void AfterChange() override;
  void ChangeFailed() override;
  void RefreshForLookup() override;
  void RefreshForList() override;
 private:
  // Reads the header, and the content when State moved or nothing was read
  // yet, under the manager's exclusive lock and lock byte 2 (12300 when it
  // cannot be had).
  void RefreshFromFile();
  // REQUIRES: FLock held exclusively.
  void RefreshLocked();
  void StoreToFile();
  // Writes the header and layout of FBefore* back after a failed store; a
  // failure of its own leaves the torn store to be refused by the next load.
  void RestoreBeforeChange() noexcept;
  void UnlockFileIfLocked();

  std::unique_ptr<TVLRDiskStoredFunctionFile> FFile;
  std::atomic<bool> FNotLoaded{true};
  uint32_t FState = 0;        // guarded by FLock
  bool FFileLocked = false;   // guarded by FLock
  // The file's header and content as a change found them; guarded by FLock.
  TVLRSFMHeader FHeaderBefore{};
  TMemoryStream FContentBefore;
};

}  // namespace vlr
