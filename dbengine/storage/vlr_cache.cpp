// TVLRCache: construction, the page lists, and the page requests (GetPage,
// PutPage, UpdatePage and UpdatePageRanges).
#include "dbengine/storage/vlr_cache.h"

#include <cassert>
#include <cstring>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/storage/vlr_cache_manager_thread.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

namespace {

std::mutex g_memory_source_lock;
std::function<int64_t()> g_memory_source;
thread_local int64_t t_page_requests = 0;
thread_local int64_t t_ranged_reports = 0;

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
  NoteListChange();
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
  NoteListChange();
  // Listed in to first: a growth of to that fails leaves the page in from.
  const int32_t index = to.IndexOf(page->PageNo());
  if (index >= 0) {
    TVLRPage* replaced = to.GetValue(index);
    to.SetValue(index, page);
    if (replaced != nullptr) {
      replaced->SetParent(nullptr);
      replaced->DropListing();
    }
  } else {
    to.Insert(page->PageNo(), page);
  }
  from.Delete(page->PageNo(), true);
  page->SetParent(&to);
}

void TVLRCache::Release(TVLRSortedPageArray& list, int32_t index) {
  NoteListChange();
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

void TVLRCache::BeginModificationLocked(int32_t session_id, TVLRDBStateType state_type, uint32_t state, bool ranged) {
  // The caller changes a page next (or lists one): a holder must not take
  // its page as unchanged.
  if (ranged) {
    FChangeGeneration.fetch_add(1, std::memory_order_acq_rel);
  } else {
    NoteListChange();
  }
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

int64_t TVLRCache::PageRequestsOfThread() { return t_page_requests; }

int64_t TVLRCache::RangedReportsOfThread() { return t_ranged_reports; }

// ---- GetPage / PutPage / UpdatePage -----------------------------------------------

TVLRPage* TVLRCache::GetPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                             bool read_page, bool update_page, bool make_copy) {
  ++t_page_requests;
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
  NoteListChange();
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
  // Eviction weighs only shared pages, and the commit that shares a page of
  // the change set stamps it: such a page is put back without a clock read.
  if (!page->Updated()) page->SetLastAccessTime(GetCoarseTickCount());
  if (!page->Deleted()) {
    page->DropHold();
    return;
  }
  // A page the session removed while holding it leaves the change set with
  // its last holder.
  TVLRLockGuard guard(FActiveSync, true);
  if (page->UseCount() == 1 && page->Parent() == &FUpdatedPages) {
    NoteListChange();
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
  ++t_ranged_reports;
  TVLRLockGuard active(FActiveSync, true);
  UpdatePageRangesLocked(session_id, page, state_type, state, ranges);
}

void TVLRCache::UpdatePagesRanges(int32_t session_id, uint32_t state, std::span<const TVLRPageRanges> pages) {
  ++t_ranged_reports;
  TVLRLockGuard active(FActiveSync, true);
  for (const TVLRPageRanges& page : pages) {
    UpdatePageRangesLocked(session_id, page.Page, page.StateType, state, page.Ranges);
  }
}

void TVLRCache::UpdatePageRangesLocked(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                                       std::span<const TVLRPageRange> ranges) {
  BeginModificationLocked(session_id, state_type, state, true);
  TVLRPage* listed = FUpdatedPages.Find(page->PageNo());
  if (listed != page || page->Deleted()) {
    // UpdatePage's case, in the same hold of the active lock.
    NoteListChange();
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

}  // namespace vlr
