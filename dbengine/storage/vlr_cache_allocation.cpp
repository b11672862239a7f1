// TVLRCache: adding pages to the change set and removing them, with numbers
// reused from the removed pages or new ones from the store.
#include "dbengine/storage/vlr_cache.h"

#include <algorithm>
#include <exception>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/storage/vlr_storage_messages.h"

namespace vlr {

TVLRPage* TVLRCache::AddChangedPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                                    bool do_not_use) {
  NoteBeforeChange(page_no);
  auto page = CreatePage(page_no, state_type, state, &FUpdatedPages);
  page->SetSessionID(session_id);
  MarkJoined(*page);
  TVLRPage* added = Adopt(std::move(page), FUpdatedPages);
  return do_not_use ? added : Hand(added);
}

bool TVLRCache::NumberFreeInChangeSet(int32_t page_no) {
  const int32_t index = FUpdatedPages.IndexOf(page_no);
  if (index < 0) return true;
  const TVLRPage* page = FUpdatedPages.GetValue(index);
  if (!page->Deleted() || page->UseCount() > 0) return false;
  // Removed while held, and since put back without the lock.
  Release(FUpdatedPages, index);
  return true;
}

TVLRPage* TVLRCache::AddPage(int32_t session_id, TVLRDBStateType state_type, uint32_t state, bool do_not_use) {
  TVLRLockGuard guard(FActiveSync, true);
  BeginModificationLocked(session_id, state_type, state);
  int32_t page_no = kNoPage;
  for (int32_t i = FDeletedPages.Count() - 1; i >= 0; --i) {
    if (!NumberFreeInChangeSet(FDeletedPages.GetItem(i))) continue;
    page_no = FDeletedPages.GetItem(i);
    KeepForSavepoints(&TSavepoint::Deleted, FDeletedPages);
    FDeletedPages.DeleteByPosition(i);
    break;
  }
  if (page_no == kNoPage) {
    {
      TVLRChangeSetPages change_set;
      page_no = LPageManager.DirectAddPage();
    }
    // A number the store hands out twice is refused (11812); one above every
    // listed number cannot be listed, so the list is searched only for the
    // others (a search for each new page made a transaction's new pages
    // cost time quadratic in their count).
    if (page_no > FAddedPagesBound) {
      FAddedPages.Append(page_no);
    } else {
      FAddedPages.Insert(page_no, false);
    }
    FAddedPagesBound = std::max(FAddedPagesBound, page_no);
  }
  return AddChangedPage(session_id, page_no, state_type, state, do_not_use);
}

void TVLRCache::RemoveChangedPage(int32_t page_no) {
  NoteBeforeChange(page_no);
  const int32_t index = FUpdatedPages.IndexOf(page_no);
  if (index < 0) return;
  TVLRPage* page = FUpdatedPages.GetValue(index);
  // Marked first: a holder putting the page back from now on takes the lock.
  page->SetDeleted(true);
  if (page->UseCount() == 0) Release(FUpdatedPages, index);
  // The number stays in the added list, so that a cancel still frees it.
}

void TVLRCache::RemovePage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state) {
  TVLRLockGuard guard(FActiveSync, true);
  BeginModificationLocked(session_id, state_type, state);
  const int32_t present = FDeletedPages.Find(page_no);
  if (present >= 0) RaiseVLR(11807, SPageAlreadyExists, {page_no, present});
  RemoveChangedPage(page_no);
  FDeletedPages.Append(page_no);
}

int32_t TVLRCache::ReuseDeletedNumbers(TVLRPageArray& pages, int32_t wanted, TVLRPageArray& reused, int32_t session_id,
                                       TVLRDBStateType state_type, uint32_t state, bool do_not_use) {
  TVLRPageArray taken(0, 1, 100);
  KeepForSavepoints(&TSavepoint::Deleted, FDeletedPages);
  taken.MoveFrom(FDeletedPages, wanted);
  int32_t i = 0;
  try {
    for (; i < taken.Count(); ++i) {
      const int32_t page_no = taken.GetItem(i);
      if (!NumberFreeInChangeSet(page_no)) {
        FDeletedPages.Append(page_no);
        continue;
      }
      reused.Append(page_no);
      pages.Append(page_no);
      AddChangedPage(session_id, page_no, state_type, state, do_not_use);
    }
  } catch (const std::exception&) {
    // The numbers not looked at yet go back; the caller returns the reused ones.
    for (++i; i < taken.Count(); ++i) FDeletedPages.Append(taken.GetItem(i));
    throw;
  }
  return reused.Count();
}

void TVLRCache::AddNewNumbers(TVLRPageArray& pages, int32_t count, bool consecutive_order, int32_t session_id,
                              TVLRDBStateType state_type, uint32_t state, bool do_not_use) {
  const int32_t first_new = pages.Count();
  TVLRChangeSetPages change_set;
  try {
    LPageManager.InternalAddPages(pages, count, consecutive_order);
    for (int32_t i = first_new; i < pages.Count(); ++i) {
      AddChangedPage(session_id, pages.GetItem(i), state_type, state, do_not_use);
      FAddedPages.Append(pages.GetItem(i));
      FAddedPagesBound = std::max(FAddedPagesBound, pages.GetItem(i));
    }
  } catch (const std::exception&) {
    // The numbers allocated here go back to the store.
    KeepForSavepoints(&TSavepoint::Added, FAddedPages);
    for (int32_t i = pages.Count() - 1; i >= first_new; --i) {
      const int32_t page_no = pages.GetItem(i);
      ReleaseNumber(FUpdatedPages, page_no);
      FAddedPages.Delete(page_no);
      try {
        LPageManager.DirectRemovePage(page_no);
      } catch (const std::exception&) {
        // Lost to the store; nothing refers to it.
      }
    }
    pages.SetSize(first_new);
    throw;
  }
}

void TVLRCache::AddPages(TVLRPageArray& pages, uint32_t num_pages_to_add, bool consecutive_order, int32_t session_id,
                         TVLRDBStateType state_type, uint32_t state, bool do_not_use) {
  TVLRLockGuard guard(FActiveSync, true);
  BeginModificationLocked(session_id, state_type, state);
  const auto wanted = static_cast<int32_t>(num_pages_to_add);
  if (wanted <= 0) return;
  // Numbers reused from the deleted list, for the way back after a failure.
  TVLRPageArray reused(0, 1, 100);
  try {
    int32_t remaining = wanted;
    if (!consecutive_order && FDeletedPages.Count() > 0) {
      remaining -= ReuseDeletedNumbers(pages, wanted, reused, session_id, state_type, state, do_not_use);
    }
    if (remaining > 0) AddNewNumbers(pages, remaining, consecutive_order, session_id, state_type, state, do_not_use);
  } catch (const std::exception&) {
    for (int32_t i = 0; i < reused.Count(); ++i) {
      ReleaseNumber(FUpdatedPages, reused.GetItem(i));
      pages.Delete(reused.GetItem(i));
    }
    FDeletedPages.AppendFrom(reused, 0);
    throw;
  }
}

void TVLRCache::RemovePages(const TVLRPageArray& pages, int32_t session_id, TVLRDBStateType state_type, uint32_t state,
                            uint32_t num_pages_from_end) {
  if (pages.Count() == 0) return;
  TVLRLockGuard guard(FActiveSync, true);
  BeginModificationLocked(session_id, state_type, state);
  const int32_t count = pages.Count();
  const int32_t first = num_pages_from_end == 0 || num_pages_from_end >= static_cast<uint32_t>(count)
                            ? 0
                            : count - static_cast<int32_t>(num_pages_from_end);
  for (int32_t i = first; i < count; ++i) {
    const int32_t present = FDeletedPages.Find(pages.GetItem(i));
    if (present >= 0) RaiseVLR(11846, SPageAlreadyExists, {pages.GetItem(i), present});
  }
  for (int32_t i = first; i < count; ++i) RemoveChangedPage(pages.GetItem(i));
  FDeletedPages.AppendFrom(pages, count - first);
}

}  // namespace vlr
