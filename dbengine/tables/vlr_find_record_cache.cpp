/*
 * Drops cached search expressions and counts them under the cache's mutex; a partial clear keeps
 * each item whose UseCount is not zero.
 */
#include "dbengine/tables/vlr_find_record_cache.h"

#include <algorithm>

namespace vlr {

void TVLRFindRecordCache::Clear(bool clear_all) {
  TVLRLockGuard guard(FSync, true);
  std::erase_if(FItems, [&](const std::unique_ptr<TVLRFindRecordCacheItem>& item) {
    return clear_all || item->UseCount == 0;
  });
}

int32_t TVLRFindRecordCache::Count() {
  TVLRLockGuard guard(FSync, true);
  return static_cast<int32_t>(FItems.size());
}

}  // namespace vlr
