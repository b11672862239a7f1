// TVLRCache: the commit of the change set to the store, with the undo of a
// failed commit's writes, and the cancel that throws the change set away.
#include "dbengine/storage/vlr_cache.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "dbengine/storage/vlr_page_manager.h"
#include "platform/rtl/clock.h"

namespace vlr {

// The pages go to the store in page-number order, kCommitBatchPages at a
// time, so that the store can write runs of consecutive pages at once; each
// page is committed as soon as it is stored, so a failed write leaves the
// pages before it committed and the others in the change set. The committed
// pages leave the change set together at the end (ShareCommittedPages), not
// one at a time from its front: that moved the rest of the list for every
// page, time quadratic in a large transaction's pages.
void TVLRCache::CommitChangedPages(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) {
  constexpr size_t kCommitBatchPages = 64;
  // Nothing of this commit is in the store yet (set false before each write).
  FCommitUndone.store(true);
  std::vector<TVLRPage*> batch;
  size_t stored = 0;
  const std::function<void(TVLRPage*)> commit = [&](TVLRPage* page) {
    CheckAndSetState(*page, state1, state_type2, state2);
    page->SetLastAccessTime(GetCoarseTickCount());
    page->SetUpdated(false);
    ++stored;
  };
  const std::function<void()> writing = [this] { FCommitUndone.store(false); };
  bool undo = FUndoFailedWrites.load();
  std::vector<TStoredImage> images;
  // The numbers the change set allocated: no reader knows their old bytes.
  std::vector<int32_t> added;
  if (undo) {
    added.reserve(static_cast<size_t>(FAddedPages.Count()));
    for (int32_t i = 0; i < FAddedPages.Count(); ++i) added.push_back(FAddedPages.GetItem(i));
    std::sort(added.begin(), added.end());
    images.reserve(static_cast<size_t>(FUpdatedPages.Count()));
  }
  batch.reserve(kCommitBatchPages);
  // Every page of the change set before done is committed or removed.
  int32_t done = 0;
  PrepareCommitLocked();
  try {
    while (done < FUpdatedPages.Count()) {
      batch.clear();
      int32_t next = done;
      for (; next < FUpdatedPages.Count() && batch.size() < kCommitBatchPages; ++next) {
        TVLRPage* page = FUpdatedPages.GetValue(next);
        if (!page->Deleted()) batch.push_back(page);
      }
      stored = 0;
      if (undo) undo = KeepStoredImages(batch, added, images);
      // A failure before the store's first transfer leaves it as it was.
      if (!batch.empty()) LPageManager.DirectWritePages(batch, commit, writing);
      done = next;
    }
  } catch (const std::exception&) {
    if (undo && PutStoredImagesBack(images)) {
      // The store holds what it held before the commit: the whole change set
      // stays unshared, for the caller to cancel.
      FCommitUndone.store(true);
      throw;
    }
    // The pages stored before the failed one are committed; the lists have
    // not changed since the batch was taken.
    if (stored < batch.size()) done = FUpdatedPages.IndexOf(batch[stored]->PageNo());
    ShareCommittedPages(done);
    throw;
  }
  ShareCommittedPages(done);
}

void TVLRCache::PrepareCommit() {
  if (FActiveSessionID.load() == kNoSession) return;
  TVLRLockGuard active(FActiveSync, true);
  PrepareCommitLocked();
}

void TVLRCache::PrepareCommitLocked() {
  if (FActiveSessionID.load() == kNoSession) return;
  std::vector<int32_t> fresh;
  fresh.reserve(static_cast<size_t>(FAddedPages.Count()));
  for (int32_t i = 0; i < FAddedPages.Count(); ++i) fresh.push_back(FAddedPages.GetItem(i));
  std::sort(fresh.begin(), fresh.end());
  std::vector<int32_t> overwritten;
  overwritten.reserve(static_cast<size_t>(FUpdatedPages.Count()));
  for (int32_t i = 0; i < FUpdatedPages.Count(); ++i) {
    const TVLRPage* page = FUpdatedPages.GetValue(i);
    if (page->Deleted() || std::binary_search(fresh.begin(), fresh.end(), page->PageNo())) continue;
    overwritten.push_back(page->PageNo());
  }
  LPageManager.PrepareOverwrite(overwritten, fresh);
}

bool TVLRCache::KeepStoredImages(const std::vector<TVLRPage*>& batch, const std::vector<int32_t>& added,
                                 std::vector<TStoredImage>& images) {
  for (TVLRPage* page : batch) {
    if (std::binary_search(added.begin(), added.end(), page->PageNo())) continue;
    TStoredImage image{page->PageNo(), nullptr, {}};
    image.Bytes = LPageManager.ReadStoredImage(image.PageNo, image.Read);
    if (image.Bytes == nullptr) {
      images.clear();
      return false;
    }
    // Moved, Read keeps its block: Bytes stays good.
    images.push_back(std::move(image));
  }
  return true;
}

bool TVLRCache::PutStoredImagesBack(const std::vector<TStoredImage>& images) {
  try {
    for (const TStoredImage& image : images) LPageManager.WriteStoredImage(image.PageNo, image.Bytes);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void TVLRCache::ShareCommittedPages(int32_t count) {
  // The pages are in the store: this cannot fail. Without the memory to
  // share them the cache lets them go, and readers read them again.
  std::vector<TVLRPage*> shared;
  bool share = true;
  try {
    shared.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    share = false;
  }
  for (int32_t i = 0; i < count; ++i) {
    TVLRPage* page = FUpdatedPages.GetValue(i);
    if (page->Deleted()) continue;
    // The committed page replaces an older copy of its number.
    ReleaseNumber(FSharedPages, page->PageNo());
    if (share) shared.push_back(page);
  }
  if (share) {
    try {
      FSharedPages.MergeSorted(shared);
    } catch (const std::bad_alloc&) {
      share = false;
    }
  }
  // Holders keep their holds: a page stays theirs until they put it back.
  for (int32_t i = 0; i < count; ++i) {
    TVLRPage* page = FUpdatedPages.GetValue(i);
    if (share && !page->Deleted()) {
      page->SetParent(&FSharedPages);
      continue;
    }
    page->SetParent(nullptr);
    page->DropListing();
  }
  FUpdatedPages.DeleteFirst(count);
}

void TVLRCache::ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) {
  if (FActiveSessionID.load() == kNoSession) return;
  // The change set may refer to pages handed out pending: they last first.
  LPageManager.SettlePendingChanges();
  TVLRLockGuard active(FActiveSync, true);
  TVLRLockGuard shared(FSharedSync, true);
  if (FActiveSessionID.load() == kNoSession) return;
  NoteListChange();
  CommitChangedPages(state1, state_type2, state2);
  if (FDeletedPages.Count() > 0) {
    try {
      LPageManager.InternalRemovePages(FDeletedPages, 0);
    } catch (const std::exception&) {
      // The pages are written; a number the store cannot free stays used.
    }
    for (int32_t i = 0; i < FDeletedPages.Count(); ++i) ReleaseNumber(FSharedPages, FDeletedPages.GetItem(i));
  }
  FDeletedPages.SetSize(0);
  FAddedPages.SetSize(0);
  FAddedPagesBound = kNoPage;
  FSavepoints.clear();
  FSavepointDepth.store(0);
  ClearUndoLog();
  for (int32_t i = FSharedPages.Count() - 1; i >= 0; --i) {
    TVLRPage* page = FSharedPages.GetValue(i);
    if (CheckAndSetState(*page, state1, state_type2, state2)) {
      page->SetUpdated(false);
    } else {
      Release(FSharedPages, i);
    }
  }
  FActiveSessionID.store(kNoSession);
}

void TVLRCache::CancelChanges() {
  if (FActiveSessionID.load() == kNoSession && FSavepointDepth.load() == 0) return;
  TVLRLockGuard active(FActiveSync, true);
  TVLRLockGuard shared(FSharedSync, true);
  CancelChangesLocked();
}

void TVLRCache::CancelChangesLocked() {
  FSavepoints.clear();
  FSavepointDepth.store(0);
  ClearUndoLog();
  if (FActiveSessionID.load() == kNoSession) return;
  NoteListChange();
  FActiveSessionID.store(kNoSession);
  try {
    TVLRChangeSetPages change_set;
    LPageManager.InternalRemovePages(FAddedPages, 0);
  } catch (const std::exception&) {
    // A number the store cannot free stays used.
  }
  FAddedPages.SetSize(0);
  FAddedPagesBound = kNoPage;
  FDeletedPages.SetSize(0);
  while (FUpdatedPages.Count() > 0) Release(FUpdatedPages, FUpdatedPages.Count() - 1);
}

}  // namespace vlr
