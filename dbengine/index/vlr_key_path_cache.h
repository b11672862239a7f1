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
  // Removes the session's item; -1: every item.
  void Clear(int32_t session_id);
  int32_t Count() const;

 private:
  struct TItem {
    int32_t SessionID = 0;
    TVLRRecordID RecordID;
    TVLRKeyPath KeyPath;
  };
  TItem* Find(int32_t session_id);  // REQUIRES: FItemsLock held

  mutable std::mutex FItemsLock;
  std::vector<TItem> FItems;  // guarded by FItemsLock
};

}  // namespace vlr
