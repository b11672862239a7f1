/*
 * Owns database objects in a vector while DatabaseDataList refers to the same objects by plain
 * pointer. Adopting enters an object in both, and freeing destroys it, newest first at shut-down.
 * Every change runs under the list's lock, so the two stay in step.
 */
#include "dbengine/components/vlr_local_databases.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace vlr {

namespace {

// Guarded by DatabaseDataList's lock.
std::vector<std::unique_ptr<TVLRDatabaseData>>& OwnedDatabases() {
  static std::vector<std::unique_ptr<TVLRDatabaseData>> owned;
  return owned;
}

class TListLock {
 public:
  TListLock() { DatabaseDataList().Lock(); }
  ~TListLock() { DatabaseDataList().Unlock(); }
  TListLock(const TListLock&) = delete;
  TListLock& operator=(const TListLock&) = delete;
};

}  // namespace

TVLRDatabaseData* AdoptLocalDatabase(std::unique_ptr<TVLRDatabaseData> database_data) {
  TListLock lock;
  TVLRDatabaseData* result = database_data.get();
  OwnedDatabases().push_back(std::move(database_data));
  DatabaseDataList().Add(result);
  return result;
}

bool FreeLocalDatabase(TVLRDatabaseData* database_data) {
  // Declared before the lock and thus destroyed after it. The explicit reset below is what keeps
  // the object's end inside the lock.
  std::unique_ptr<TVLRDatabaseData> freed;
  TListLock lock;
  auto& owned = OwnedDatabases();
  auto found = std::find_if(owned.begin(), owned.end(), [&](const auto& item) { return item.get() == database_data; });
  if (found == owned.end()) return false;
  freed = std::move(*found);
  owned.erase(found);
  // The object leaves the list as it goes, still under the lock.
  freed.reset();
  return true;
}

void FreeAllLocalDatabases() {
  TListLock lock;
  auto& owned = OwnedDatabases();
  while (!owned.empty()) {
    // Taken out of the vector before it is destroyed, so the vector never holds a dying object.
    std::unique_ptr<TVLRDatabaseData> last = std::move(owned.back());
    owned.pop_back();
    last.reset();
  }
}

}  // namespace vlr
