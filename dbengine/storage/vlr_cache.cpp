#include "dbengine/storage/vlr_cache.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_cache_manager_thread.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

namespace {

std::mutex g_memory_source_lock;
std::function<int64_t()> g_memory_source;

WideString AddressText(const void* object) {
  return IntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(object)), 8);
}

}  // namespace

int64_t CacheMemoryTotal() {
  {
    std::lock_guard<std::mutex> guard(g_memory_source_lock);
    if (g_memory_source) return g_memory_source();
  }
  const TVLRMemoryManager* manager = MemoryManager();
  return manager == nullptr ? 0 : manager->TotalMemAllocated();
}

void SetCacheMemoryTotalSource(std::function<int64_t()> source) {
  std::lock_guard<std::mutex> guard(g_memory_source_lock);
  g_memory_source = std::move(source);
}

// ---- construction ------------------------------------------------------------

TVLRCache::TVLRCache(TVLRPageManager& page_manager, TVLRCache* parent_cache, const char* class_name,
                     bool database_cache)
    : FSharedSync(this, class_name, "SharedSync"),
      LPageManager(page_manager),
      FActiveSync(this, class_name, "ActiveSync"),
      LParentCache(parent_cache) {
  RegisterCacheWithManagerThread(this, database_cache);
}

TVLRCache::~TVLRCache() {
  UnregisterCacheFromManagerThread(this);
  try {
    ClearAllSharedPages();
    CancelChanges();
  } catch (const std::exception&) {
    // A lock that timed out; the pages still listed go with the lists below.
  }
  for (TVLRSortedPageArray* list : {&FSharedPages, &FUpdatedPages}) {
    while (list->Count() > 0) Release(*list, list->Count() - 1);
  }
}

std::unique_ptr<TVLRPage> TVLRCache::CreatePage(int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                                                TVLRSortedPageArray* parent) {
  auto page = std::make_unique<TVLRPage>(&LPageManager, this);
  page->SetPageNo(page_no);
  LPageManager.InitPage(page.get());
  page->SetState(state);
  page->SetStateType(state_type);
  page->SetParent(parent);
  page->SetUpdated(parent != &FSharedPages);
  return page;
}

// ---- lists -------------------------------------------------------------------

TVLRPage* TVLRCache::Adopt(std::unique_ptr<TVLRPage> page, TVLRSortedPageArray& list) {
  list.Insert(page->PageNo(), page.get());
  page->SetParent(&list);
  page->MarkListed();
  return page.release();
}

TVLRPage* TVLRCache::AdoptReplacing(std::unique_ptr<TVLRPage> page, TVLRSortedPageArray& list) {
  ReleaseNumber(list, page->PageNo());
  return Adopt(std::move(page), list);
}

void TVLRCache::MoveListed(TVLRPage* page, TVLRSortedPageArray& from, TVLRSortedPageArray& to) {
  from.Delete(page->PageNo(), true);
  const int32_t index = to.IndexOf(page->PageNo());
  if (index >= 0) Release(to, index);
  to.Insert(page->PageNo(), page);
  page->SetParent(&to);
}

void TVLRCache::Release(TVLRSortedPageArray& list, int32_t index) {
  TVLRPage* page = list.GetValue(index);
  list.DeleteAt(index);
  if (page == nullptr) return;
  page->SetParent(nullptr);
  page->DropListing();
}

void TVLRCache::ReleaseNumber(TVLRSortedPageArray& list, int32_t page_no) {
  const int32_t index = list.IndexOf(page_no);
  if (index >= 0) Release(list, index);
}

TVLRPage* TVLRCache::Hand(TVLRPage* page) {
  // No access time here: eviction only weighs pages nobody holds, and the
  // last hold's PutPage stamps the time (a clock read per request was a
  // tenth of the cost of a cache hit).
  page->AddHold();
  return page;
}

bool TVLRCache::IsStale(const TVLRPage& page, bool read_page, TVLRDBStateType state_type, uint32_t state) {
  return read_page && (page.State() != state || page.StateType() != state_type);
}

void TVLRCache::CopyPage(TVLRPage& source, TVLRPage& dest) {
  source.Lock();
  // Pages of a memory page manager may share one slot.
  if (dest.PageBuffer() != source.PageBuffer()) {
    std::memcpy(dest.PageBuffer(), source.PageBuffer(), static_cast<size_t>(source.PageSize()));
  }
  dest.SetState(source.State());
  dest.SetStateType(source.StateType());
  dest.SetLastAccessTime(GetCoarseTickCount());
  source.Unlock();
}

namespace {

// The numbers a list holds, under its lock.
template <class List>
std::vector<int32_t> NumbersOf(const List& list, TVLRReadWriteThreadSync& sync) {
  TVLRLockGuard guard(sync, false);
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < list.Count(); ++i) {
    if constexpr (std::is_same_v<List, TVLRSortedPageArray>) {
      numbers.push_back(list.GetKey(i));
    } else {
      numbers.push_back(list.GetItem(i));
    }
  }
  return numbers;
}

}  // namespace

std::vector<int32_t> TVLRCache::SharedPageNumbers() { return NumbersOf(FSharedPages, FSharedSync); }
std::vector<int32_t> TVLRCache::ChangedPageNumbers() { return NumbersOf(FUpdatedPages, FActiveSync); }
std::vector<int32_t> TVLRCache::AddedPageNumbers() { return NumbersOf(FAddedPages, FActiveSync); }
std::vector<int32_t> TVLRCache::DeletedPageNumbers() { return NumbersOf(FDeletedPages, FActiveSync); }

// ---- modification ----------------------------------------------------------------

void TVLRCache::BeginModificationLocked(int32_t session_id, TVLRDBStateType state_type, uint32_t state) {
  const int32_t active = FActiveSessionID.load();
  if (active != kNoSession && active != session_id) {
    RaiseVLR(11828, SCacheModificationAlreadyStarted,
             {session_id, active, static_cast<int32_t>(state_type), state, ClassName(), AddressText(this)});
  }
  if (active == kNoSession) FActiveSessionID.store(session_id);
  if (state_type == dbstTableMetaData) {
    FState2 = state;
  } else {
    FState1 = state;
  }
}

bool TVLRCache::CheckAndSetState(TVLRPage& page, uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) const {
  const bool second = state_type2 != dbstNone && page.StateType() == state_type2;
  const uint32_t new_state = second ? state2 : state1;
  const uint32_t begun_at = second ? FState2 : FState1;
  if (!page.Updated() && page.State() != new_state && page.State() != begun_at) return false;
  page.SetState(new_state);
  return true;
}

// ---- GetPage / PutPage / UpdatePage -----------------------------------------------

TVLRPage* TVLRCache::GetPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                             bool read_page, bool update_page, bool make_copy) {
  const auto check_parameters = [&] {
    if ((make_copy && !update_page) || session_id == kNoSession) {
      RaiseVLR(11801, SCacheGetPageInvalidParameters, {page_no, session_id});
    }
  };
  if (update_page) {
    // One hold of the active lock begins the modification and finds a page
    // of the change set. Under a savepoint the first request for update
    // notes the page's bytes; a page got for reading is noted when it is
    // reported (UpdatePage) before it changes, so reads, such as the
    // descent of an index through its root and inner pages, copy nothing.
    TVLRLockGuard guard(FActiveSync, true);
    BeginModificationLocked(session_id, state_type, state);
    check_parameters();
    if (TVLRPage* page = FUpdatedPages.Find(page_no)) {
      NoteBeforeChange(page_no, page);
      return Hand(page);
    }
  } else {
    check_parameters();
    if (session_id == FActiveSessionID.load()) {
      // A write hold, though the change set is only read: only the active
      // session's threads look into it, and a write hold costs an atomic
      // step less (a store gives it back).
      TVLRLockGuard guard(FActiveSync, true);
      if (TVLRPage* page = FUpdatedPages.Find(page_no)) return Hand(page);
    }
  }
  if (update_page) return GetPageForUpdate(session_id, page_no, state_type, state, read_page, make_copy);
  return GetPageForRead(page_no, state_type, state, read_page);
}

std::unique_ptr<TVLRPage> TVLRCache::ReadFreshPage(int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                                                   bool read_page, TVLRSortedPageArray* parent) {
  auto page = CreatePage(page_no, state_type, state, parent);
  if (!read_page) return page;
  try {
    LPageManager.DirectReadPage(page.get());
  } catch (const std::exception&) {
    // A shared page that could not be read again is dropped (its holders
    // keep it until they put it back).
    TVLRLockGuard guard(FSharedSync, true);
    const TVLRPage* listed = FSharedPages.Find(page_no);
    if (listed != nullptr && IsStale(*listed, true, state_type, state)) ReleaseNumber(FSharedPages, page_no);
    throw;
  }
  return page;
}

TVLRPage* TVLRCache::GetPageForRead(int32_t page_no, TVLRDBStateType state_type, uint32_t state, bool read_page) {
  {
    TVLRLockGuard guard(FSharedSync, false);
    TVLRPage* page = FSharedPages.Find(page_no);
    if (page != nullptr && !IsStale(*page, read_page, state_type, state)) return Hand(page);
  }
  // A miss or a stale page: a new page object is read outside the lock and
  // swapped in, so holders of a stale page never see its bytes change. A
  // thread that got there first wins, and the page read here is dropped.
  auto fresh = ReadFreshPage(page_no, state_type, state, read_page, &FSharedPages);
  TVLRLockGuard guard(FSharedSync, true);
  TVLRPage* page = FSharedPages.Find(page_no);
  if (page != nullptr && !IsStale(*page, read_page, state_type, state)) return Hand(page);
  return Hand(AdoptReplacing(std::move(fresh), FSharedPages));
}

// One hold on a page for the length of a scope; Keep hands it on.
class TVLRCache::TPageHold {
 public:
  TPageHold() = default;
  ~TPageHold() {
    if (FPage == nullptr) return;
    FPage->SetLastAccessTime(GetCoarseTickCount());
    DropHold(FPage);
  }
  TPageHold(const TPageHold&) = delete;
  TPageHold& operator=(const TPageHold&) = delete;
  void Take(TVLRPage* page) { FPage = Hand(page); }
  TVLRPage* Get() const { return FPage; }
  TVLRPage* Keep() { return std::exchange(FPage, nullptr); }

 private:
  TVLRPage* FPage = nullptr;
};

void TVLRCache::ListUnlisted(TVLRPage* page, TVLRSortedPageArray& list) {
  const int32_t index = list.IndexOf(page->PageNo());
  if (index >= 0) Release(list, index);
  list.Insert(page->PageNo(), page);
  page->SetParent(&list);
  page->MarkListed();
}

TVLRPage* TVLRCache::GetPageForUpdate(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                                      bool read_page, bool make_copy) {
  TPageHold base;
  {
    TVLRLockGuard guard(FSharedSync, false);
    TVLRPage* page = FSharedPages.Find(page_no);
    if (page != nullptr && !IsStale(*page, read_page, state_type, state)) base.Take(page);
  }
  std::unique_ptr<TVLRPage> fresh;
  if (base.Get() == nullptr) fresh = ReadFreshPage(page_no, state_type, state, read_page, &FUpdatedPages);

  TVLRLockGuard active(FActiveSync, true);
  TVLRLockGuard shared(FSharedSync, true);
  NoteBeforeChange(page_no);
  // Another thread of the session may have taken the page meanwhile.
  if (TVLRPage* changed = FUpdatedPages.Find(page_no)) return Hand(changed);

  if (TVLRPage* page = base.Get()) {
    if (!make_copy && page->Parent() == &FSharedPages) {
      // The shared page itself joins the change set; the hold taken above
      // becomes the caller's.
      MoveListed(page, FSharedPages, FUpdatedPages);
      page->SetUpdated(true);
      page->SetSessionID(session_id);
      MarkJoined(*page);
      return base.Keep();
    }
    // With make_copy, or when the shared page was swapped out meanwhile, the
    // change set gets a copy and the shared page stays as it is.
    auto copy = CreatePage(page_no, state_type, state, &FUpdatedPages);
    CopyPage(*page, *copy);
    copy->SetSessionID(session_id);
    MarkJoined(*copy);
    return Hand(Adopt(std::move(copy), FUpdatedPages));
  }

  fresh->SetSessionID(session_id);
  MarkJoined(*fresh);
  TVLRPage* changed = Adopt(std::move(fresh), FUpdatedPages);
  if (make_copy) {
    try {
      auto copy = CreatePage(page_no, state_type, state, &FSharedPages);
      CopyPage(*changed, *copy);
      const TVLRPage* listed = FSharedPages.Find(page_no);
      if (listed == nullptr || IsStale(*listed, read_page, state_type, state)) {
        AdoptReplacing(std::move(copy), FSharedPages);
      }
    } catch (const std::exception&) {
      ReleaseNumber(FUpdatedPages, page_no);
      throw;
    }
  }
  return Hand(changed);
}

void TVLRCache::PutPage(TVLRPage* page) {
  if (page == nullptr) return;
  TVLRCache* owner = page->Cache();
  if (owner != nullptr && owner != this) {
    owner->PutPage(page);
    return;
  }
  page->SetLastAccessTime(GetCoarseTickCount());
  if (!page->Deleted()) {
    page->DropHold();
    return;
  }
  // A page the session removed while holding it leaves the change set with
  // its last holder.
  TVLRLockGuard guard(FActiveSync, true);
  if (page->UseCount() == 1 && page->Parent() == &FUpdatedPages) {
    FUpdatedPages.Delete(page->PageNo(), true);
    page->SetParent(nullptr);
    page->DropListing();
  }
  page->DropHold();
}

void TVLRCache::UpdatePage(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                           bool make_copy) {
  TVLRLockGuard active(FActiveSync, true);
  BeginModificationLocked(session_id, state_type, state);
  TVLRPage* listed = FUpdatedPages.Find(page->PageNo());
  NoteBeforeChange(page->PageNo(), listed);
  // A page already in the change set needs nothing of the shared list; the
  // change set is FActiveSync's alone, so it is looked up without FSharedSync
  // (a shared page's Parent may change under FSharedSync meanwhile).
  if (listed != page) JoinChangeSet(session_id, page, make_copy);
}

void TVLRCache::JoinChangeSet(int32_t session_id, TVLRPage* page, bool make_copy) {
  MarkJoined(*page);
  TVLRLockGuard shared(FSharedSync, true);
  // The caller got the page from this cache: it is shared here, or was
  // swapped out of the shared list while the caller held it.
  assert(page->Parent() == nullptr || page->Parent() == &FSharedPages);
  std::unique_ptr<TVLRPage> copy;
  if (make_copy) {
    // The copy starts unheld: the holders of page give back page, not it.
    copy = CreatePage(page->PageNo(), page->StateType(), page->State(), &FSharedPages);
    CopyPage(*page, *copy);
  }
  if (page->Parent() == &FSharedPages) {
    MoveListed(page, FSharedPages, FUpdatedPages);
  } else {
    ListUnlisted(page, FUpdatedPages);
  }
  if (copy) {
    AdoptReplacing(std::move(copy), FSharedPages);
  } else {
    ReleaseNumber(FSharedPages, page->PageNo());
  }
  page->SetUpdated(true);
  page->SetSessionID(session_id);
}

void TVLRCache::UpdatePageRanges(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                                 std::span<const TVLRPageRange> ranges) {
  TVLRLockGuard active(FActiveSync, true);
  BeginModificationLocked(session_id, state_type, state);
  TVLRPage* listed = FUpdatedPages.Find(page->PageNo());
  if (listed != page || page->Deleted()) {
    // UpdatePage's case, in the same hold of the active lock.
    NoteBeforeChange(page->PageNo(), listed);
    if (listed != page) JoinChangeSet(session_id, page, false);
    return;
  }
  // A page of the change set needs neither the shared lock nor a move.
  if (FSavepoints.empty()) return;
  const uint64_t generation = FSavepoints.back().Generation;
  const int32_t page_size = page->PageSize();
  for (const TVLRPageRange& range : ranges) {
    // Covered whole (also by a range outside the page before this one).
    if (page->FNotedAt >= generation) return;
    if (range.Offset < 0 || range.Moved < 0 || range.Length < 0 || range.Moved > page_size - range.Length ||
        range.Offset > page_size - range.Moved - range.Length) {
      NoteBeforeChange(page->PageNo(), page);
    } else {
      NoteImage(*page, range.Offset, range.Moved, range.Length);
    }
  }
}

// ---- adding and removing pages ---------------------------------------------------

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
    page_no = LPageManager.DirectAddPage();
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

// ---- commit and cancel ---------------------------------------------------------------

// The pages go to the store in page-number order, kCommitBatchPages at a
// time, so that the store can write runs of consecutive pages at once; each
// page is committed as soon as it is stored, so a failed write leaves the
// pages before it committed and the others in the change set. The committed
// pages leave the change set together at the end (ShareCommittedPages), not
// one at a time from its front: that moved the rest of the list for every
// page, time quadratic in a large transaction's pages.
void TVLRCache::CommitChangedPages(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) {
  constexpr size_t kCommitBatchPages = 64;
  std::vector<TVLRPage*> batch;
  size_t stored = 0;
  const std::function<void(TVLRPage*)> commit = [&](TVLRPage* page) {
    CheckAndSetState(*page, state1, state_type2, state2);
    page->SetLastAccessTime(GetCoarseTickCount());
    page->SetUpdated(false);
    ++stored;
  };
  bool undo = FUndoFailedWrites.load();
  std::vector<TStoredImage> images;
  // The numbers the change set allocated: no reader knows their old bytes.
  std::vector<int32_t> added;
  if (undo) {
    for (int32_t i = 0; i < FAddedPages.Count(); ++i) added.push_back(FAddedPages.GetItem(i));
    std::sort(added.begin(), added.end());
  }
  // Every page of the change set before done is committed or removed.
  int32_t done = 0;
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
      if (!batch.empty()) {
        FCommitUndone.store(false);
        LPageManager.DirectWritePages(batch, commit);
      }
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

bool TVLRCache::KeepStoredImages(const std::vector<TVLRPage*>& batch, const std::vector<int32_t>& added,
                                 std::vector<TStoredImage>& images) {
  for (TVLRPage* page : batch) {
    if (std::binary_search(added.begin(), added.end(), page->PageNo())) continue;
    TStoredImage image{page->PageNo(), {}};
    if (!LPageManager.ReadStoredImage(image.PageNo, image.Bytes)) {
      images.clear();
      return false;
    }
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
  std::vector<TVLRPage*> shared, removed;
  for (int32_t i = 0; i < count; ++i) {
    TVLRPage* page = FUpdatedPages.GetValue(i);
    if (page->Deleted()) {
      removed.push_back(page);
      continue;
    }
    // The committed page replaces an older copy of its number.
    ReleaseNumber(FSharedPages, page->PageNo());
    shared.push_back(page);
  }
  // The merge, which alone can fail, comes before anything leaves the
  // change set. Holders keep their holds: a page stays theirs until they
  // put it back.
  FSharedPages.MergeSorted(shared);
  FUpdatedPages.DeleteFirst(count);
  for (TVLRPage* page : shared) page->SetParent(&FSharedPages);
  for (TVLRPage* page : removed) {
    page->SetParent(nullptr);
    page->DropListing();
  }
}

void TVLRCache::ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) {
  if (FActiveSessionID.load() == kNoSession) return;
  TVLRLockGuard active(FActiveSync, true);
  TVLRLockGuard shared(FSharedSync, true);
  if (FActiveSessionID.load() == kNoSession) return;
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
  FActiveSessionID.store(kNoSession);
  try {
    LPageManager.InternalRemovePages(FAddedPages, 0);
  } catch (const std::exception&) {
    // A number the store cannot free stays used.
  }
  FAddedPages.SetSize(0);
  FAddedPagesBound = kNoPage;
  FDeletedPages.SetSize(0);
  while (FUpdatedPages.Count() > 0) Release(FUpdatedPages, FUpdatedPages.Count() - 1);
}

// ---- savepoints ----------------------------------------------------------------------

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
