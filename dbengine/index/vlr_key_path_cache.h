// The positions sessions reached last in one index (TVLRKeyPathCache): per
// session the row and its key path, so that stepping a cursor to the next
// or prior row in index order needs no search.
//
// A path is only valid while the tree is unchanged. Each path carries the
// table's state counter of the moment it was stored (TVLRKeyPath::
// IndexState); a path asked for under another value is dropped, so a commit
// by another session or process makes it stale instead of leading a step
// into moved or freed pages.
//
// Thread-safe: a cursor that leaves the table forgets its session's item under
// the table's cursor-list lock only, while other sessions step and write
// under the table's guard, so the cache guards its items itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "dbengine/foundation/vlr_record_id_array.h"
#include "dbengine/index/vlr_key_path.h"

namespace vlr {

class TVLRKeyPathCache {
 public:
  // The session's path when it was stored for record_id under state and
  // clear is false; else an empty path, and the session's path is emptied
  // (a session without an item gets one, for record_id, with an empty path).
  TVLRKeyPath GetKeyPath(int32_t session_id, const TVLRRecordID& record_id, bool clear, uint32_t state);
  // The session's item takes record_id and path, stamped with state. 11630
  // for a session without an item.
  void SetKeyPath(int32_t session_id, const TVLRRecordID& record_id, const TVLRKeyPath& path, uint32_t state);
  // Removes the session's item; -1: every item. A cache without items
  // takes no lock: every row changed clears every index's cache, which
  // mostly holds nothing.
  void Clear(int32_t session_id);
  int32_t Count() const;
  // How often the items' lock was taken: tests tell by it which calls
  // needed it.
  int64_t Locks() const { return FLocks.load(std::memory_order_relaxed); }

 private:
  struct TItem {
    int32_t SessionID = 0;
    TVLRRecordID RecordID;
    TVLRKeyPath KeyPath;
  };
  TItem* Find(int32_t session_id);  // REQUIRES: FItemsLock held
  // The lock, counted.
  std::unique_lock<std::mutex> Lock() const {
    FLocks.fetch_add(1, std::memory_order_relaxed);
    return std::unique_lock(FItemsLock);
  }
  // FItems' size, stored under FItemsLock after every change. A Clear that
  // reads 0 without the lock is ordered before any item added at the same
  // time, as a Clear that waited for the lock could have been.
  void NoteCount() { FItemCount.store(static_cast<int32_t>(FItems.size()), std::memory_order_release); }

  mutable std::mutex FItemsLock;
  std::vector<TItem> FItems;  // guarded by FItemsLock
  std::atomic<int32_t> FItemCount{0};
  mutable std::atomic<int64_t> FLocks{0};
};

}  // namespace vlr
