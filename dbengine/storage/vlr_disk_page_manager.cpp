// TVLRDiskPageManager: the store's page operations, and the page numbers
// taken ahead of a change set's requests.
#include "dbengine/storage/vlr_disk_page_manager.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_disk_page_manager_internal.h"
#include "dbengine/storage/vlr_free_space_manager.h"
#include "dbengine/storage/vlr_page_array.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "platform/rtl/random.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// The numbers in the order given, as the free-space maps take them.
template <typename It>
TVLRPageArray PageArrayOf(It first, It last) {
  TVLRPageArray pages(0, 1, 100);
  for (; first != last; ++first) pages.Append(*first);
  return pages;
}

}  // namespace

TVLRDiskPageManager::TVLRDiskPageManager(const TVLRLockParams& lock_params)
    : FFSMThreadSync(this, "TVLRDiskPageManager", "FreeSpaceManager"),
      FTLThreadSync(this, "TVLRDiskPageManager", "TablesList"),
      FLockParams(lock_params) {
  FDiskPageManager = true;
  FPageHeaderSize = kPageHeaderSize;
}

TVLRDiskPageManager::~TVLRDiskPageManager() {
  try {
    CloseDatabase();
  } catch (const std::exception&) {
    // The file is closed all the same.
  }
  DestroyCache();
}

// ---- the store's operations -----------------------------------------------------

int32_t TVLRDiskPageManager::GetPageCount() { return GetTotalPageCount(); }

int32_t TVLRDiskPageManager::DirectAddPage() {
  if (!FDatabaseFreeSpaceManager) RaiseVLR(11778, SDatabaseNotOpened);
  {
    std::lock_guard<std::mutex> guard(FTakeAheadSync);
    if (!FPagesAhead.empty()) return HandOutPageAhead();
  }
  // The maps change: their change, and its lock, come before FTakeAheadSync,
  // as a commit that takes pages has them.
  TVLRAtomicChange change(this);
  int32_t page_no = kNoPage;
  {
    std::lock_guard<std::mutex> guard(FTakeAheadSync);
    if (FTakeAheadUsers == 0 && FPagesAhead.empty()) {
      page_no = FDatabaseFreeSpaceManager->GetPage();
    } else {
      if (FPagesAhead.empty()) TakePagesAhead();
      page_no = HandOutPageAhead();
    }
  }
  change.Commit();
  return page_no;
}

int32_t TVLRDiskPageManager::HandOutPageAhead() {
  const int32_t page_no = FPagesAhead.back();
  FPagesAhead.pop_back();
  if (FTakeAheadUsers > 0) {
    // The record of numbers that may come back stays small in a change set
    // that never ends; a number missing from it simply goes to the maps.
    constexpr size_t kMaxHandedOutKept = 65536;
    if (FHandedOut.size() >= kMaxHandedOutKept) FHandedOut.clear();
    FHandedOut.insert(page_no);
    ++FHandedOutCount;
  }
  return page_no;
}

// ---- pages taken ahead ------------------------------------------------------------------

void TVLRDiskPageManager::BeginTakingAhead() {
  std::lock_guard<std::mutex> guard(FTakeAheadSync);
  ++FTakeAheadUsers;
}

void TVLRDiskPageManager::EndTakingAhead() {
  try {
    // The pages go back unused: the change may stay pending.
    TVLRChangeSetPages change_set;
    TVLRAtomicChange change(FDatabaseFreeSpaceManager ? this : nullptr);
    {
      std::lock_guard<std::mutex> guard(FTakeAheadSync);
      if (FTakeAheadUsers == 0 || --FTakeAheadUsers > 0) return;
      FHandedOut.clear();
      FHandedOutCount = 0;
      if (FDatabaseFreeSpaceManager) GivePagesAheadBack();
    }
    change.Commit();
  } catch (const std::exception& e) {
    LogError(u"Giving back the pages taken ahead in database '" + GetDatabaseFileName() + u"'", e);
  }
}

std::vector<int32_t> TVLRDiskPageManager::PagesTakenAhead() {
  std::lock_guard<std::mutex> guard(FTakeAheadSync);
  return {FPagesAhead.rbegin(), FPagesAhead.rend()};
}

void TVLRDiskPageManager::TakePagesAhead() {
  const int64_t run = FHandedOutCount < kTakeAheadAfter ? 1 : std::min(FHandedOutCount, kMaxPagesTakenAhead);
  if (run == 1) {
    FPagesAhead.push_back(FDatabaseFreeSpaceManager->GetPage());
    return;
  }
  TVLRPageArray pages(0, 1, 100);
  FDatabaseFreeSpaceManager->GetPages(pages, static_cast<uint32_t>(run), false);
  const int32_t total = FDatabaseFreeSpaceManager->Header().TotalPageCount;
  for (int32_t i = 0; i < pages.Count(); ++i) {
    if (pages.GetItem(i) < 0 || pages.GetItem(i) >= total) RaiseVLR(10707, SInvalidPageNo, {pages.GetItem(i)});
  }
  for (int32_t i = 0; i < pages.Count(); ++i) FPagesAhead.push_back(pages.GetItem(i));
  std::sort(FPagesAhead.begin(), FPagesAhead.end(), std::greater<>());
}

void TVLRDiskPageManager::GivePagesAheadBack() {
  if (FPagesAhead.empty()) return;
  // Ascending: the maps free the last first, so a free tail leaves the file.
  FDatabaseFreeSpaceManager->FreePages(PageArrayOf(FPagesAhead.rbegin(), FPagesAhead.rend()), 0);
  FPagesAhead.clear();
}

void TVLRDiskPageManager::ReturnNumbers(std::vector<int32_t>& numbers,
                                        const std::function<void(const std::vector<int32_t>&)>& free_rest) {
  std::vector<int32_t> back;
  std::vector<int32_t> rest;
  for (const int32_t page_no : numbers) {
    // A number taken ahead is free to its callers: freeing it is freeing it twice.
    if (std::find(FPagesAhead.begin(), FPagesAhead.end(), page_no) != FPagesAhead.end()) {
      RaiseVLR(11817, SPageAlreadyDeleted, {page_no});
    }
    (FHandedOut.contains(page_no) ? back : rest).push_back(page_no);
  }
  std::sort(back.begin(), back.end());
  const auto twice = std::adjacent_find(back.begin(), back.end());
  if (twice != back.end()) RaiseVLR(11817, SPageAlreadyDeleted, {*twice});
  for (const int32_t page_no : back) {
    FHandedOut.erase(page_no);
    FPagesAhead.push_back(page_no);
  }
  std::sort(FPagesAhead.begin(), FPagesAhead.end(), std::greater<>());
  if (!rest.empty()) free_rest(rest);
  if (static_cast<int64_t>(FPagesAhead.size()) <= kMaxPagesTakenAhead) return;
  // More than a run: the highest go back to the maps.
  const auto excess = static_cast<int32_t>(static_cast<int64_t>(FPagesAhead.size()) - kMaxPagesTakenAhead);
  const auto highest = FPagesAhead.rend() - excess;
  FDatabaseFreeSpaceManager->FreePages(PageArrayOf(highest, FPagesAhead.rend()), 0);
  FPagesAhead.erase(FPagesAhead.begin(), FPagesAhead.begin() + excess);
}

void TVLRDiskPageManager::InitPage(TVLRPage* page) {
  page->FreeAndNilPageBuffer();
  page->SetOwnBuffer(true);
  if (IsEncrypted()) {
    // The unused bytes of a new page of an encrypted database carry no
    // pattern a known plain text could be matched against. The buffer is
    // filled whole, header included, so it is not zeroed first.
    const auto fill = static_cast<uint8_t>(static_cast<uint32_t>(Random(0x7FFFFFFF)) ^ GetTickCountMs());
    page->AllocFilledPageBuffer(fill);
  } else {
    page->AllocPageBuffer();
  }
  TVLRDiskPageHeader header = page->PageHeader();
  header.Signature = kPageSignature;
  header.PageType = PageTypeIDEmpty;
  header.NextPageNo = kNoPage;
  header.ObjectID = kNoObject;
  page->SetPageHeader(header);
}

void TVLRDiskPageManager::InternalAddPages(TVLRPageArray& pages, int32_t num_pages_to_add, bool consecutive_order) {
  if (num_pages_to_add <= 0) return;
  if (!FDatabaseFreeSpaceManager) RaiseVLR(11778, SDatabaseNotOpened);
  FDatabaseFreeSpaceManager->GetPages(pages, static_cast<uint32_t>(num_pages_to_add), consecutive_order);
}

void TVLRDiskPageManager::InternalRemovePages(const TVLRPageArray& pages, int32_t num_pages_from_end) {
  if (pages.Count() == 0) return;
  if (!FDatabaseFreeSpaceManager) RaiseVLR(11778, SDatabaseNotOpened);
  TVLRAtomicChange change(this);
  {
    std::lock_guard<std::mutex> guard(FTakeAheadSync);
    if (FHandedOut.empty() && FPagesAhead.empty()) {
      FDatabaseFreeSpaceManager->FreePages(pages, static_cast<uint32_t>(std::max(num_pages_from_end, 0)));
    } else {
      const int32_t count = pages.Count();
      const int32_t first =
          num_pages_from_end <= 0 || num_pages_from_end >= count ? 0 : count - num_pages_from_end;
      std::vector<int32_t> numbers;
      for (int32_t i = first; i < count; ++i) numbers.push_back(pages.GetItem(i));
      ReturnNumbers(numbers, [this](const std::vector<int32_t>& rest) {
        FDatabaseFreeSpaceManager->FreePages(PageArrayOf(rest.begin(), rest.end()), 0);
      });
    }
  }
  change.Commit();
}

void TVLRDiskPageManager::InternalAddPage(TVLRPage* page) {
  page->SetPageNo(DirectAddPage());
  InitPage(page);
}

void TVLRDiskPageManager::InternalRemovePage(int32_t page_no) {
  if (!FDatabaseFreeSpaceManager) RaiseVLR(11778, SDatabaseNotOpened);
  TVLRAtomicChange change(this);
  {
    std::lock_guard<std::mutex> guard(FTakeAheadSync);
    if (FHandedOut.empty() && FPagesAhead.empty()) {
      FDatabaseFreeSpaceManager->FreePage(page_no);
    } else {
      std::vector<int32_t> numbers{page_no};
      ReturnNumbers(numbers,
                    [this](const std::vector<int32_t>& rest) { FDatabaseFreeSpaceManager->FreePage(rest[0]); });
    }
  }
  change.Commit();
}

void TVLRDiskPageManager::InternalReadPage(TVLRPage* page) {
  if (page->PageBuffer() == nullptr) {
    page->SetOwnBuffer(true);
    page->AllocPageBuffer();
  }
  // Judged before the transfer: a fresh buffer says nothing of the stored page.
  const bool plain = !IsEncrypted() || IsPlainPage(page);
  const int64_t pos = GetPageOffset(page->PageNo());
  const int32_t error_code = plain ? 10466 : 10716;
  if (TVLRReadAheadScope* read_ahead = TVLRReadAheadScope::Of(*this)) {
    read_ahead->ReadPage(page->PageNo(), FWriteGeneration.load(), page->PageBuffer(),
                         [&](uint8_t* run, int32_t pages, uint64_t& generation) {
                           TVLRLockGuard guard(FDatabaseFileThreadSync, true);
                           generation = FWriteGeneration.load();
                           const int64_t ahead = FDatabaseFile.ReadBufferAhead(
                               run, FPageSize, int64_t{pages - 1} * FPageSize, pos, error_code);
                           if (!FReadOverlay.empty()) PatchFromOverlay(run, FPageSize + ahead, pos);
                           return 1 + static_cast<int32_t>(ahead / FPageSize);
                         });
  } else {
    ReadAt(page->PageBuffer(), FPageSize, pos, error_code);
  }
  if (!plain) DecryptBuffer(FCryptoInfo, page->PageBuffer(), FPageSize);
}

void TVLRDiskPageManager::InternalWritePage(TVLRPage* page) {
  if (page == nullptr) RaiseVLR(12290, SNilPointerOccured);
  if (page->IsHeaderCorrupted()) RaiseCorruptedHeader(12291, *page);
  const int64_t pos = GetPageOffset(page->PageNo());
  if (!IsEncrypted() || IsPlainPage(page)) {
    WriteAt(page->PageBuffer(), FPageSize, pos, 10469);
    return;
  }
  TCipherBlock cipher(FPageSize);
  CopyEnciphered(page->PageBuffer(), cipher.Data(), FPageSize);
  WriteAt(cipher.Data(), FPageSize, pos, 10715);
}

// Enciphered in place after the copy: some ciphers (two- and three-key DES
// in ECB) give other bytes when they read one buffer and write another.
const uint8_t* TVLRDiskPageManager::ReadStoredImage(int32_t page_no, std::vector<uint8_t>& image) {
  {
    // The bytes the journal read for this commit, while the file holds them.
    TVLRLockGuard guard(FDatabaseFileThreadSync, true);
    const auto it = std::lower_bound(FAheadImages.begin(), FAheadImages.end(), page_no,
                                     [](const auto& kept, int32_t number) { return kept.first < number; });
    if (it != FAheadImages.end() && it->first == page_no && it->second != nullptr && FReadOverlay.empty()) {
      return it->second;
    }
  }
  image.resize(FPageSize);
  ReadAt(image.data(), FPageSize, GetPageOffset(page_no), 10466);
  return image.data();
}

void TVLRDiskPageManager::WriteStoredImage(int32_t page_no, const uint8_t* image) {
  WriteAt(image, FPageSize, GetPageOffset(page_no), 10469);
}

void TVLRDiskPageManager::CopyEnciphered(const void* source, uint8_t* dest, int64_t count) const {
  std::memcpy(dest, source, static_cast<size_t>(count));
  EncryptBuffer(FCryptoInfo, dest, static_cast<int32_t>(count));
}

void TVLRDiskPageManager::DirectWritePages(std::span<TVLRPage* const> pages,
                                           const std::function<void(TVLRPage*)>& stored,
                                           const std::function<void()>& writing) {
  const size_t run_limit = std::max<size_t>(1, kWriteRunBytes / FPageSize);
  // pages[Begin, End): consecutive numbers, all plain or not; a page that
  // fails its checks is a run of its own (Alone), written as it would be alone.
  struct TRun {
    size_t Begin;
    size_t End;
    bool Plain;
    bool Alone;
  };
  std::vector<TRun> runs;
  runs.reserve(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    TVLRPage* page = pages[i];
    if (page == nullptr || page->PageBuffer() == nullptr || page->IsHeaderCorrupted()) {
      runs.push_back({i, i + 1, true, true});
      continue;
    }
    const bool plain = !IsEncrypted() || IsPlainPage(page);
    if (!runs.empty()) {
      TRun& run = runs.back();
      if (!run.Alone && run.End - run.Begin < run_limit && run.Plain == plain &&
          page->PageNo() == pages[i - 1]->PageNo() + 1) {
        run.End = i + 1;
        continue;
      }
    }
    runs.push_back({i, i + 1, plain, false});
  }
  // The memory of every run is taken before the first page is written: a
  // write that runs out of it then leaves the file as it was. A lone plain
  // page goes from its own buffer, so scattered pages take none.
  size_t copied_pages = 0;
  for (const TRun& run : runs) {
    const size_t count = run.End - run.Begin;
    if (!run.Alone && (count > 1 || !run.Plain)) copied_pages = std::max(copied_pages, count);
  }
  std::unique_ptr<TCipherBlock> buffer;
  std::vector<uint8_t*> copies;  // the pages of the run in buffer
  if (copied_pages > 0) {
    buffer = std::make_unique<TCipherBlock>(int64_t{FPageSize} * static_cast<int64_t>(copied_pages));
    copies.reserve(copied_pages);
  }
  for (const TRun& run : runs) {
    TVLRPage* first = pages[run.Begin];
    if (writing) writing();
    if (run.Alone) {
      DirectWritePage(first);
      stored(first);
      continue;
    }
    const size_t count = run.End - run.Begin;
    const int64_t pos = GetPageOffset(first->PageNo());
    if (count == 1 && run.Plain) {
      WriteAt(first->PageBuffer(), FPageSize, pos, 10469);
    } else {
      copies.clear();
      for (size_t i = 0; i < count; ++i) {
        copies.push_back(buffer->Data() + i * FPageSize);
        std::memcpy(copies.back(), pages[run.Begin + i]->PageBuffer(), FPageSize);
      }
      // Enciphered in place after the copy, each page a message of its own.
      if (!run.Plain) EncryptBuffers(FCryptoInfo, copies, FPageSize);
      WriteAt(buffer->Data(), static_cast<int64_t>(count) * FPageSize, pos, run.Plain ? 10469 : 10715);
    }
    for (size_t i = run.Begin; i < run.End; ++i) stored(pages[i]);
  }
}

bool TVLRDiskPageManager::IsSystemPage(int32_t page_no) { return vlr::IsSystemPage(FDBHeader.Version, page_no); }

bool TVLRDiskPageManager::IsPageInUse(int32_t page_no) {
  return FDatabaseFreeSpaceManager == nullptr || FDatabaseFreeSpaceManager->IsPageInUse(page_no);
}

void TVLRDiskPageManager::FlushFileBuffers() {
  if (FReadOnly || !IsFileOpened()) return;
  TVLRLockGuard guard(FDatabaseFileThreadSync, true);
  FDatabaseFile.FlushFileBuffers();
}

}  // namespace vlr
