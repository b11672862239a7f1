/*
 * Keeps one key path per session in a small vector searched linearly. GetKeyPath must come before
 * SetKeyPath: a miss there creates the session's item, while SetKeyPath only overwrites an
 * existing one.
 */
#include "dbengine/index/vlr_key_path_cache.h"

#include <algorithm>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/index/vlr_btree_messages.h"

namespace vlr {

TVLRKeyPathCache::TItem* TVLRKeyPathCache::Find(int32_t session_id) {
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](const TItem& item) { return item.SessionID == session_id; });
  return it == FItems.end() ? nullptr : &*it;
}

TVLRKeyPath TVLRKeyPathCache::GetKeyPath(int32_t session_id, const TVLRRecordID& record_id, bool clear,
                                         uint32_t state) {
  const auto guard = Lock();
  TItem* item = Find(session_id);
  if (item == nullptr) {
    FItems.push_back({session_id, record_id, TVLRKeyPath()});
    NoteCount();
    return TVLRKeyPath();
  }
  if (!clear && item->RecordID == record_id && static_cast<uint32_t>(item->KeyPath.IndexState) == state) {
    // The path is copied out while the guard is held, so the caller's copy is unaffected by later
    // changes to the item.
    return item->KeyPath;
  }
  // Only the path is emptied; the item stays, so the SetKeyPath that follows finds it.
  item->KeyPath.Clear();
  return TVLRKeyPath();
}

void TVLRKeyPathCache::SetKeyPath(int32_t session_id, const TVLRRecordID& record_id, const TVLRKeyPath& path,
                                  uint32_t state) {
  const auto guard = Lock();
  TItem* item = Find(session_id);
  if (item == nullptr) {
    RaiseVLR(11630, SCannotFindKeyPath, {session_id, record_id.PageNo, static_cast<int32_t>(record_id.PageItemNo),
                                         static_cast<int32_t>(FItems.size())});
  }
  item->RecordID = record_id;
  item->KeyPath = path;
  // The stamp must follow the assignment, which also copies the IndexState that path brought
  // along.
  item->KeyPath.IndexState = static_cast<int32_t>(state);
}

void TVLRKeyPathCache::Clear(int32_t session_id) {
  if (FItemCount.load(std::memory_order_acquire) == 0) return;
  const auto guard = Lock();
  if (session_id == -1) {
    FItems.clear();
  } else {
    std::erase_if(FItems, [&](const TItem& item) { return item.SessionID == session_id; });
  }
  // Still under the guard, so the count that the check at the top reads without a lock matches the
  // vector.
  NoteCount();
}

int32_t TVLRKeyPathCache::Count() const {
  const auto guard = Lock();
  return static_cast<int32_t>(FItems.size());
}

}  // namespace vlr
