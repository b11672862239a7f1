// TVLRCache: savepoints inside a change set, the before-images noted while
// one is open, and the rollback that puts them back.
#include "dbengine/storage/vlr_cache.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/storage/vlr_storage_messages.h"

namespace vlr {

namespace {

void SetItems(TVLRPageArray& pages, const std::vector<int32_t>& items) {
  pages.SetSize(0);
  for (int32_t item : items) pages.Append(item);
}

// The numbers of pages as a savepoint saw them.
std::vector<int32_t> SavedItems(const TVLRPageArray& pages, int32_t count) {
  std::vector<int32_t> items(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) items[static_cast<size_t>(i)] = pages.GetItem(i);
  return items;
}

}  // namespace

void TVLRCache::BeginSavepoint() {
  TVLRLockGuard active(FActiveSync, true);
  // Made in place: every row operation in a transaction begins one.
  TSavepoint& savepoint = FSavepoints.emplace_back();
  savepoint.ActiveSessionID = FActiveSessionID.load();
  savepoint.State1 = FState1;
  savepoint.State2 = FState2;
  savepoint.Added.Count = FAddedPages.Count();
  savepoint.Deleted.Count = FDeletedPages.Count();
  savepoint.FirstImage = FUndoImages.size();
  savepoint.FirstByte = FUndoBytes.size();
  savepoint.Generation = ++FSavepointGeneration;
  FSavepointDepth.store(static_cast<int32_t>(FSavepoints.size()));
}

void TVLRCache::KeepForSavepoints(TSavedNumbers TSavepoint::*numbers, const TVLRPageArray& list) {
  for (TSavepoint& savepoint : FSavepoints) {
    TSavedNumbers& saved = savepoint.*numbers;
    if (saved.Copied) continue;
    saved.Items = SavedItems(list, saved.Count);
    saved.Copied = true;
  }
}

void TVLRCache::RestoreNumbers(TVLRPageArray& list, const TSavedNumbers& saved) {
  // Uncopied, the list has only grown since the savepoint.
  if (saved.Copied) {
    SetItems(list, saved.Items);
  } else {
    list.SetSize(saved.Count);
  }
}

void TVLRCache::NoteBeforeChange(int32_t page_no) {
  if (FSavepoints.empty()) return;
  NoteBeforeChange(page_no, FUpdatedPages.Find(page_no));
}

void TVLRCache::NoteBeforeChange(int32_t page_no, TVLRPage* listed) {
  if (FSavepoints.empty()) return;
  const uint64_t generation = FSavepoints.back().Generation;
  if (listed == nullptr || listed->Deleted()) {
    TUndoImage image;
    image.PageNo = page_no;
    FUndoImages.push_back(image);
    return;
  }
  if (listed->FNotedAt >= generation) return;
  NoteImage(*listed, 0, 0, listed->PageSize());
  listed->FNotedAt = generation;
}

void TVLRCache::NoteImage(const TVLRPage& page, int32_t offset, int32_t moved, int32_t length) {
  // The buffer is copied without the page's lock: only the active session
  // changes a page of the change set, and its copies all run under
  // FActiveSync (write), as this one does.
  const uint8_t* from = page.PageBuffer() + offset + moved;
  const size_t data_at = FUndoBytes.size();
  FUndoBytes.insert(FUndoBytes.end(), from, from + length);
  // Made in place: a row operation notes several.
  TUndoImage& image = FUndoImages.emplace_back();
  image.PageNo = page.PageNo();
  image.Offset = offset;
  image.Moved = moved;
  image.Length = length;
  image.State = page.State();
  image.DataAt = data_at;
  image.SessionID = page.SessionID();
  image.StateType = page.StateType();
}

void TVLRCache::ClearUndoLog() {
  // What one large operation noted is not kept for the small ones after it.
  constexpr size_t kKeptUndoBytes = size_t{1} << 20;
  FUndoImages.clear();
  if (FUndoBytes.capacity() > kKeptUndoBytes) {
    std::vector<uint8_t>().swap(FUndoBytes);
  } else {
    FUndoBytes.clear();
  }
}

void TVLRCache::ReleaseSavepoint() {
  TVLRLockGuard active(FActiveSync, true);
  if (FSavepoints.empty()) RaiseVLR(20150, SNoSavepoint);
  FSavepoints.pop_back();
  FSavepointDepth.store(static_cast<int32_t>(FSavepoints.size()));
  if (FSavepoints.empty()) ClearUndoLog();
}

void TVLRCache::RestoreImages(const TSavepoint& savepoint) {
  // One page being rebuilt. Base: the change set's page the newest image
  // applies to, whose bytes a ranged image completes; none once an image
  // says the number was not in the change set.
  struct TRebuilt {
    int32_t PageNo;
    const TVLRPage* Base;
    std::unique_ptr<TVLRPage> Page;
  };
  std::vector<TRebuilt> rebuilt;
  std::unordered_map<int32_t, size_t> index_of;
  for (size_t i = FUndoImages.size(); i-- > savepoint.FirstImage;) {
    const TUndoImage& image = FUndoImages[i];
    auto [at, added] = index_of.try_emplace(image.PageNo, rebuilt.size());
    if (added) {
      const TVLRPage* listed = FUpdatedPages.Find(image.PageNo);
      rebuilt.push_back({image.PageNo, listed != nullptr && !listed->Deleted() ? listed : nullptr, nullptr});
    }
    TRebuilt& page = rebuilt[at->second];
    if (image.Length == kNotInChangeSet) {
      page.Base = nullptr;
      page.Page.reset();
      continue;
    }
    if (!page.Page) {
      page.Page = CreatePage(image.PageNo, image.StateType, image.State, &FUpdatedPages);
      const bool whole = image.Offset == 0 && image.Moved == 0 && image.Length >= page.Page->PageSize();
      // A ranged image always has a base: the page it was noted from leaves
      // the change set or changes object only after a whole image or the
      // note that the number was not in it, both newer.
      assert(whole || page.Base != nullptr);
      if (!whole && page.Base != nullptr && page.Base->PageBuffer() != page.Page->PageBuffer()) {
        std::memcpy(page.Page->PageBuffer(), page.Base->PageBuffer(), static_cast<size_t>(page.Page->PageSize()));
      }
      page.Base = nullptr;
    }
    // A move is undone first (the bytes moved lie Length bytes on), then
    // the bytes noted go back behind them. Noted images lie inside the page.
    uint8_t* to = page.Page->PageBuffer() + image.Offset;
    std::memmove(to, to + image.Length, static_cast<size_t>(image.Moved));
    std::memcpy(to + image.Moved, FUndoBytes.data() + image.DataAt,
                std::min(static_cast<size_t>(image.Length),
                         static_cast<size_t>(page.Page->PageSize() - image.Offset - image.Moved)));
    page.Page->SetState(image.State);
    page.Page->SetStateType(image.StateType);
    page.Page->SetSessionID(image.SessionID);
  }
  for (TRebuilt& page : rebuilt) {
    // The page now listed goes (at its last PutPage when held); a holder
    // that reports it again has it noted again.
    if (TVLRPage* listed = FUpdatedPages.Find(page.PageNo)) listed->FNotedAt = 0;
    ReleaseNumber(FUpdatedPages, page.PageNo);
    if (page.Page) Adopt(std::move(page.Page), FUpdatedPages);
  }
  FUndoImages.resize(savepoint.FirstImage);
  FUndoBytes.resize(savepoint.FirstByte);
}

void TVLRCache::RollbackToSavepoint() {
  TVLRLockGuard active(FActiveSync, true);
  TVLRLockGuard shared(FSharedSync, true);
  if (FSavepoints.empty()) RaiseVLR(20150, SNoSavepoint);
  NoteListChange();
  TSavepoint savepoint = std::move(FSavepoints.back());
  FSavepoints.pop_back();
  FSavepointDepth.store(static_cast<int32_t>(FSavepoints.size()));
  if (savepoint.ActiveSessionID == kNoSession) {
    // The savepoints around it began without a change set too: they stay
    // open (a cancel ends every savepoint), their images gone with it.
    std::vector<TSavepoint> outer = std::move(FSavepoints);
    CancelChangesLocked();
    for (TSavepoint& kept : outer) kept.FirstImage = kept.FirstByte = 0;
    FSavepoints = std::move(outer);
    FSavepointDepth.store(static_cast<int32_t>(FSavepoints.size()));
    return;
  }
  RestoreImages(savepoint);
  // Numbers allocated since the savepoint go back to the store.
  TVLRPageArray allocated_since(0, 1, 100);
  if (savepoint.Added.Copied) {
    const std::unordered_set<int32_t> kept(savepoint.Added.Items.begin(), savepoint.Added.Items.end());
    for (int32_t i = 0; i < FAddedPages.Count(); ++i) {
      if (!kept.contains(FAddedPages.GetItem(i))) allocated_since.Append(FAddedPages.GetItem(i));
    }
  } else {
    for (int32_t i = savepoint.Added.Count; i < FAddedPages.Count(); ++i) allocated_since.Append(FAddedPages.GetItem(i));
  }
  if (allocated_since.Count() > 0) {
    try {
      TVLRChangeSetPages change_set;
      LPageManager.InternalRemovePages(allocated_since, 0);
    } catch (const std::exception&) {
      // A number the store cannot free stays used.
    }
  }
  RestoreNumbers(FAddedPages, savepoint.Added);
  RestoreNumbers(FDeletedPages, savepoint.Deleted);
  FState1 = savepoint.State1;
  FState2 = savepoint.State2;
  if (FSavepoints.empty()) ClearUndoLog();
}

}  // namespace vlr
