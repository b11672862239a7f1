// The caches' shared pages: their eviction, and the database and table
// caches between which a table's pages move when the table opens and closes.
#include "dbengine/storage/vlr_cache.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_cache_manager_thread.h"
#include "dbengine/storage/vlr_storage_messages.h"

namespace vlr {

// ---- shared pages and eviction -------------------------------------------------------

bool TVLRCache::CanBeRemoved(const TVLRPage& page) {
  if (page.UseCount() > 0) return false;
  // The access time is read before the clock: a page put back just now
  // never looks a wrap old (its coarse stamp is never ahead of the clock).
  const uint32_t last_access = page.LastAccessTime();
  if (GetTickCountDiff(GetTickCountMs(), last_access) > kCachePageIdleLimitMs) return true;
  return CacheMemoryTotal() >= kCacheMemoryLimit;
}

void TVLRCache::ClearSharedCache() {
  TVLRLockGuard guard(FSharedSync, true);
  int32_t i = 0;
  while (i < FSharedPages.Count()) {
    const TVLRPage* page = FSharedPages.GetValue(i);
    if (page == nullptr || CanBeRemoved(*page)) {
      Release(FSharedPages, i);
    } else {
      ++i;
    }
  }
}

void TVLRCache::ClearAllSharedPages() {
  TVLRLockGuard guard(FSharedSync, true);
  while (FSharedPages.Count() > 0) Release(FSharedPages, FSharedPages.Count() - 1);
}

void TVLRCache::MovePages(TVLRCache& from, TVLRCache& to, int32_t table_id, bool keep_target_copies) {
  from.NoteListChange();
  to.NoteListChange();
  // The pages join to in one merge and leave from in one pass: a table's
  // pages move in time linear in them (one insertion each cost their count
  // squared for a table of many pages). Nothing leaves from before to has
  // grown, which alone can fail.
  TVLRSortedPageArray& source = from.FSharedPages;
  TVLRSortedPageArray& target = to.FSharedPages;
  std::vector<TVLRPage*> moving, dropped;
  for (int32_t i = 0; i < source.Count(); ++i) {
    TVLRPage* page = source.GetValue(i);
    if (table_id != -1 && page->TableID() != table_id) continue;
    const int32_t present = target.IndexOf(page->PageNo());
    if (present >= 0 && keep_target_copies) {
      dropped.push_back(page);
      continue;
    }
    if (present >= 0) to.Release(target, present);
    moving.push_back(page);
  }
  target.MergeSorted(moving);
  int32_t kept = 0;
  for (int32_t i = 0; i < source.Count(); ++i) {
    TVLRPage* page = source.GetValue(i);
    if (table_id != -1 && page->TableID() != table_id) {
      source.SetKey(kept, source.GetKey(i));
      source.SetValue(kept++, page);
    }
  }
  source.SetSize(kept);
  for (TVLRPage* page : moving) {
    page->SetParent(&target);
    page->SetCache(&to);
  }
  for (TVLRPage* page : dropped) {
    page->SetParent(nullptr);
    page->DropListing();
  }
}

// ---- database and table caches -------------------------------------------------------

TVLRDatabaseCache::TVLRDatabaseCache(TVLRPageManager& page_manager)
    : TVLRCache(page_manager, nullptr, "TVLRDatabaseCache", true) {}

TVLRDatabaseCache::~TVLRDatabaseCache() { UnregisterCacheFromManagerThread(this); }

void TVLRDatabaseCache::AddChildren(TVLRCache* cache) {
  TVLRLockGuard guard(FChildrenSync, true);
  if (std::find(FChildren.begin(), FChildren.end(), cache) == FChildren.end()) FChildren.push_back(cache);
}

void TVLRDatabaseCache::DeleteChildren(TVLRCache* cache) {
  TVLRLockGuard guard(FChildrenSync, true);
  std::erase(FChildren, cache);
}

int32_t TVLRDatabaseCache::ChildCount() {
  TVLRLockGuard guard(FChildrenSync, false);
  return static_cast<int32_t>(FChildren.size());
}

std::vector<TVLRCache*> TVLRDatabaseCache::Children() {
  TVLRLockGuard guard(FChildrenSync, false);
  return FChildren;
}

TVLRTableCache::TVLRTableCache(TVLRPageManager& page_manager, TVLRCache* parent_cache)
    : TVLRCache(page_manager, parent_cache, "TVLRTableCache", false) {}

TVLRTableCache::~TVLRTableCache() {
  UnregisterCacheFromManagerThread(this);
  try {
    CancelChanges();
  } catch (const std::exception&) {
    // Nothing pending can be kept; the base frees what is left.
  }
  try {
    ExportPagesToParent();
  } catch (const std::exception&) {
    // The pages go with this cache instead.
  }
}

std::unique_ptr<TVLRPage> TVLRTableCache::CreatePage(int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                                                     TVLRSortedPageArray* parent) {
  auto page = TVLRCache::CreatePage(page_no, state_type, state, parent);
  page->SetTableID(FTableID.load());
  return page;
}

void TVLRTableCache::ImportPagesFromParent() {
  if (LParentCache == nullptr) return;
  const int32_t table_id = FTableID.load();
  if (table_id == -1) RaiseVLR(11865, SInvalidTableID, {table_id});
  TVLRLockGuard own(FSharedSync, true);
  if (auto* database_cache = dynamic_cast<TVLRDatabaseCache*>(LParentCache)) {
    database_cache->AddChildren(this);
    FAddedToParentCache = true;
  }
  TVLRLockGuard parent(SharedSyncOf(*LParentCache), true);
  MovePages(*LParentCache, *this, table_id, true);
}

void TVLRTableCache::ExportPagesToParent() {
  if (LParentCache == nullptr || FTableID.load() == -1) return;
  if (FAddedToParentCache) {
    if (auto* database_cache = dynamic_cast<TVLRDatabaseCache*>(LParentCache)) database_cache->DeleteChildren(this);
    FAddedToParentCache = false;
  }
  TVLRLockGuard own(FSharedSync, true);
  TVLRLockGuard parent(SharedSyncOf(*LParentCache), true);
  MovePages(*this, *LParentCache, -1, false);
}

}  // namespace vlr
