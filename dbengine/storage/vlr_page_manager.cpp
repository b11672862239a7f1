/*
 * Gives a page store its default behaviour: neutral answers for optional operations, checked
 * wrappers around the transfers an implementation supplies, and forwarding of page requests to the
 * cache the manager owns. Two scope helpers sit beside it. Read-ahead scopes form a stack per
 * thread, through which a store finds the walk in progress and sizes its next transfer. An atomic
 * change passes its outcome to the store at most once, through Commit, Fail or its destructor.
 */
#include "dbengine/storage/vlr_page_manager.h"

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_page_array.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

namespace {

// The calling thread's innermost read-ahead scope.
thread_local TVLRReadAheadScope* tInnermostReadAhead = nullptr;

}  // namespace

// FOuter takes the previous innermost scope before the body replaces it, which links the thread's
// scopes into a stack. The destructor puts that scope back, so scopes must end in reverse order on
// the thread that made them.
TVLRReadAheadScope::TVLRReadAheadScope(const TVLRPageManager& page_manager, int64_t expected_pages)
    : FPageManager(page_manager), FOuter(tInnermostReadAhead), FExpectedPages(expected_pages) {
  tInnermostReadAhead = this;
}

TVLRReadAheadScope::~TVLRReadAheadScope() { tInnermostReadAhead = FOuter; }

TVLRReadAheadScope* TVLRReadAheadScope::Of(const TVLRPageManager& page_manager) {
  TVLRReadAheadScope* scope = tInnermostReadAhead;
  // Outer scopes are not searched: inside a scope of another store, an outer scope for this one
  // gives null.
  return scope != nullptr && &scope->FPageManager == &page_manager ? scope : nullptr;
}

int32_t TVLRReadAheadScope::NextRunPages() {
  // A page size still at 0 counts as 1, which avoids a division by zero. Pages of 4096 bytes give
  // a limit of 64.
  const int32_t limit = std::max(1, kReadAheadBytes / std::max<int32_t>(FPageManager.PageSize(), 1));
  // ReadPage clears FRunPages only after this call, so both counters still describe the previous
  // run. Without one, or after a failed fetch, FRunPages is 0 and the size starts small.
  const bool walk_took_all = FRunPages > 0 && FRunTaken >= FRunPages;
  FLastRunPages = std::min(limit, walk_took_all ? FLastRunPages * 2 : kReadAheadFirstPages);
  // FLastRunPages keeps the size before this cut, so planned runs go 4, 8, 16 and on to the limit.
  // With 3 pages expected and 8 planned the answer is 3; with none expected it is 1, as the
  // requested page must still be read.
  return static_cast<int32_t>(std::clamp<int64_t>(FExpectedPages, 1, FLastRunPages));
}

// The cache gets a manager still under construction: virtual calls made now would reach the base
// versions, not an implementation's overrides.
TVLRPageManager::TVLRPageManager() : FCache(std::make_unique<TVLRDatabaseCache>(*this)) {}

// Defined here because destroying FCache needs the complete cache type, which the header only
// declares.
TVLRPageManager::~TVLRPageManager() = default;

void TVLRPageManager::DestroyCache() { FCache.reset(); }

int32_t TVLRPageManager::GetPageCount() { return FPageCount.load(); }

void TVLRPageManager::LoadFromStream(TStream&) {}

void TVLRPageManager::SaveToStream(TStream&) {}

int32_t TVLRPageManager::DirectAddPage() { return -1; }

void TVLRPageManager::InitPage(TVLRPage*) {}

void TVLRPageManager::InternalAddPages(TVLRPageArray& pages, int32_t num_pages_to_add, bool) {
  TVLRPage scratch(this, nullptr);
  for (int32_t i = 0; i < num_pages_to_add; ++i) {
    // One page object serves all the allocations, so the number and buffer of the previous round
    // are dropped before the next page is asked for.
    scratch.SetPageNo(kNoPage);
    scratch.FreeAndNilPageBuffer();
    InternalAddPage(&scratch);
    pages.Insert(scratch.PageNo(), false);
  }
}

void TVLRPageManager::InternalRemovePages(const TVLRPageArray& pages, int32_t num_pages_from_end) {
  const int32_t count = pages.Count();
  // With 5 numbers and 2 to free, first is 3, and the loop frees index 4, then 3.
  const int32_t first = num_pages_from_end <= 0 || num_pages_from_end >= count ? 0 : count - num_pages_from_end;
  for (int32_t i = count - 1; i >= first; --i) InternalRemovePage(pages.GetItem(i));
}

bool TVLRPageManager::IsSystemPage(int32_t) { return false; }

bool TVLRPageManager::IsPageInUse(int32_t) { return true; }

void TVLRPageManager::FlushFileBuffers() {}

void TVLRPageManager::EndAtomicChange(bool /*succeeded*/) {}

void TVLRPageManager::PrepareOverwrite(std::span<const int32_t> /*overwritten*/, std::span<const int32_t> /*fresh*/) {}

TVLRAtomicChange::~TVLRAtomicChange() { Fail(); }

void TVLRAtomicChange::Fail() noexcept {
  TVLRPageManager* page_manager = LPageManager;
  // Cleared before the store is called, so the change cannot be ended twice; after Commit or an
  // earlier Fail the destructor finds null and does nothing.
  LPageManager = nullptr;
  if (page_manager == nullptr) return;
  // An exception leaving this noexcept function would terminate the program, and the destructor
  // may be running while another one unwinds.
  try {
    page_manager->EndAtomicChange(false);
  } catch (...) {
    // The store keeps its journal for the next change to put back.
  }
}

void TVLRAtomicChange::Commit() {
  TVLRPageManager* page_manager = LPageManager;
  // If the store raises below, the destructor then finds no manager and does not report the same
  // change as failed.
  LPageManager = nullptr;
  if (page_manager != nullptr) page_manager->EndAtomicChange(true);
}

void TVLRPageManager::DirectReadPage(TVLRPage* page) {
  if (page == nullptr) RaiseVLR(11868, SNilPointerOccured);
  if (page->PageBuffer() == nullptr) RaiseVLR(11869, SNilPointerOccured);
  InternalReadPage(page);
}

void TVLRPageManager::DirectWritePage(TVLRPage* page) {
  if (page == nullptr) RaiseVLR(11870, SNilPointerOccured);
  if (page->PageBuffer() == nullptr) RaiseVLR(11871, SNilPointerOccured);
  InternalWritePage(page);
}

void TVLRPageManager::DirectWritePages(std::span<TVLRPage* const> pages,
                                       const std::function<void(TVLRPage*)>& stored,
                                       const std::function<void()>& writing) {
  // Each page is its own transfer here, so writing runs before every page. An empty writing is
  // skipped, but stored is called untested and must be given. A raise skips stored for that page
  // and ends the loop.
  for (TVLRPage* page : pages) {
    if (writing) writing();
    DirectWritePage(page);
    stored(page);
  }
}

void TVLRPageManager::DirectRemovePage(int32_t page_no) { InternalRemovePage(page_no); }

const uint8_t* TVLRPageManager::ReadStoredImage(int32_t /*page_no*/, std::vector<uint8_t>& /*image*/) {
  return nullptr;
}

void TVLRPageManager::WriteStoredImage(int32_t /*page_no*/, const uint8_t* /*image*/) {}

TVLRPage* TVLRPageManager::GetPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                                   bool read_page, bool update_page, bool make_copy) {
  return FCache->GetPage(session_id, page_no, state_type, state, read_page, update_page, make_copy);
}

void TVLRPageManager::PutPage(TVLRPage* page) { FCache->PutPage(page); }

void TVLRPageManager::UpdatePage(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                                 bool make_copy) {
  FCache->UpdatePage(session_id, page, state_type, state, make_copy);
}

void TVLRPageManager::ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) {
  FCache->ApplyChanges(state1, state_type2, state2);
}

void TVLRPageManager::CancelChanges() { FCache->CancelChanges(); }

void TVLRPageManager::ClearCache() { FCache->ClearAllSharedPages(); }

void TVLRPageManager::RaiseCorruptedHeader(int32_t code, const TVLRPage& page) const {
  // The address tells apart several managers of one class in the message; it is printed with at
  // least 8 hex digits.
  const auto address = static_cast<int64_t>(reinterpret_cast<uintptr_t>(this));
  RaiseVLR(code, SPageHeaderCorrupted,
           {page.PageNo(), static_cast<int32_t>(page.StateType()), ClassName(), IntToHex(address, 8)});
}

}  // namespace vlr
