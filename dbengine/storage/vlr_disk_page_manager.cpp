#include "dbengine/storage/vlr_disk_page_manager.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_free_space_manager.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/random.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

constexpr TVLRDBLayout kNoLayout{-1, -1, -1, -1, -1, -1};

// A block of the memory manager for enciphered bytes of data that must stay
// plain where it is, wiped before it goes back.
class TCipherBlock {
 public:
  explicit TCipherBlock(int64_t size)
      : FData(static_cast<uint8_t*>(MemoryManager()->GetMem(size))), FSize(static_cast<size_t>(size)) {}
  ~TCipherBlock() {
    SecureZero(FData, FSize);
    MemoryManager()->FreeAndNilMem(FData);
  }
  TCipherBlock(const TCipherBlock&) = delete;
  TCipherBlock& operator=(const TCipherBlock&) = delete;
  uint8_t* Data() const { return FData; }

 private:
  uint8_t* FData;
  size_t FSize;
};

WideString JoinNames(const AnsiString& name, const WideString& name_unicode) { return AnsiToWide(name) + name_unicode; }

// The name the system is given, as the database file object chooses it.
WideString SystemName(const AnsiString& name, const WideString& name_unicode) {
  return name_unicode.empty() ? AnsiToWide(name) : name_unicode;
}

AnsiString SignatureText(const std::array<uint8_t, 4>& signature) {
  return AnsiString(signature.begin(), signature.end());
}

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
  std::lock_guard<std::mutex> guard(FTakeAheadSync);
  if (FTakeAheadUsers == 0 && FPagesAhead.empty()) return FDatabaseFreeSpaceManager->GetPage();
  if (FPagesAhead.empty()) TakePagesAhead();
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
  std::lock_guard<std::mutex> guard(FTakeAheadSync);
  if (FTakeAheadUsers == 0 || --FTakeAheadUsers > 0) return;
  FHandedOut.clear();
  FHandedOutCount = 0;
  if (!FDatabaseFreeSpaceManager) return;
  try {
    GivePagesAheadBack();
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
  std::lock_guard<std::mutex> guard(FTakeAheadSync);
  if (FHandedOut.empty() && FPagesAhead.empty()) {
    FDatabaseFreeSpaceManager->FreePages(pages, static_cast<uint32_t>(std::max(num_pages_from_end, 0)));
    return;
  }
  const int32_t count = pages.Count();
  const int32_t first = num_pages_from_end <= 0 || num_pages_from_end >= count ? 0 : count - num_pages_from_end;
  std::vector<int32_t> numbers;
  for (int32_t i = first; i < count; ++i) numbers.push_back(pages.GetItem(i));
  ReturnNumbers(numbers, [this](const std::vector<int32_t>& rest) {
    FDatabaseFreeSpaceManager->FreePages(PageArrayOf(rest.begin(), rest.end()), 0);
  });
}

void TVLRDiskPageManager::InternalAddPage(TVLRPage* page) {
  page->SetPageNo(DirectAddPage());
  InitPage(page);
}

void TVLRDiskPageManager::InternalRemovePage(int32_t page_no) {
  if (!FDatabaseFreeSpaceManager) RaiseVLR(11778, SDatabaseNotOpened);
  std::lock_guard<std::mutex> guard(FTakeAheadSync);
  if (FHandedOut.empty() && FPagesAhead.empty()) {
    FDatabaseFreeSpaceManager->FreePage(page_no);
    return;
  }
  std::vector<int32_t> numbers{page_no};
  ReturnNumbers(numbers, [this](const std::vector<int32_t>& rest) { FDatabaseFreeSpaceManager->FreePage(rest[0]); });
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
bool TVLRDiskPageManager::ReadStoredImage(int32_t page_no, std::vector<uint8_t>& image) {
  image.resize(FPageSize);
  ReadAt(image.data(), FPageSize, GetPageOffset(page_no), 10466);
  return true;
}

void TVLRDiskPageManager::WriteStoredImage(int32_t page_no, const std::vector<uint8_t>& image) {
  WriteAt(image.data(), static_cast<int64_t>(image.size()), GetPageOffset(page_no), 10469);
}

void TVLRDiskPageManager::CopyEnciphered(const void* source, uint8_t* dest, int64_t count) const {
  std::memcpy(dest, source, static_cast<size_t>(count));
  EncryptBuffer(FCryptoInfo, dest, static_cast<int32_t>(count));
}

void TVLRDiskPageManager::DirectWritePages(std::span<TVLRPage* const> pages,
                                           const std::function<void(TVLRPage*)>& stored) {
  const size_t run_limit = std::max<size_t>(1, kWriteRunBytes / FPageSize);
  std::unique_ptr<TCipherBlock> buffer;
  std::vector<uint8_t*> copies;  // the pages of the run in buffer
  // The run is pages[begin, end): consecutive numbers, all plain or not.
  size_t begin = 0;
  size_t end = 0;
  bool run_plain = false;
  const auto flush = [&] {
    const size_t count = end - begin;
    if (count == 0) return;
    TVLRPage* first = pages[begin];
    const int64_t pos = GetPageOffset(first->PageNo());
    if (count == 1 && run_plain) {
      WriteAt(first->PageBuffer(), FPageSize, pos, 10469);
    } else {
      if (!buffer) buffer = std::make_unique<TCipherBlock>(int64_t{FPageSize} * std::min(run_limit, pages.size()));
      copies.clear();
      for (size_t i = 0; i < count; ++i) {
        copies.push_back(buffer->Data() + i * FPageSize);
        std::memcpy(copies.back(), pages[begin + i]->PageBuffer(), FPageSize);
      }
      // Enciphered in place after the copy, each page a message of its own.
      if (!run_plain) EncryptBuffers(FCryptoInfo, copies, FPageSize);
      WriteAt(buffer->Data(), static_cast<int64_t>(count) * FPageSize, pos, run_plain ? 10469 : 10715);
    }
    for (size_t i = begin; i < end; ++i) stored(pages[i]);
    begin = end;
  };
  for (size_t i = 0; i < pages.size(); ++i) {
    TVLRPage* page = pages[i];
    if (page == nullptr || page->PageBuffer() == nullptr || page->IsHeaderCorrupted()) {
      // The pages before it are written, then it fails as it would alone.
      flush();
      DirectWritePage(page);
      stored(page);
      begin = end = i + 1;
      continue;
    }
    const bool plain = !IsEncrypted() || IsPlainPage(page);
    const bool joins = end > begin && end - begin < run_limit && plain == run_plain &&
                       page->PageNo() == pages[end - 1]->PageNo() + 1;
    if (!joins) {
      flush();
      run_plain = plain;
    }
    end = i + 1;
  }
  flush();
}

bool TVLRDiskPageManager::IsSystemPage(int32_t page_no) { return vlr::IsSystemPage(FDBHeader.Version, page_no); }

void TVLRDiskPageManager::FlushFileBuffers() {
  if (FReadOnly || !IsFileOpened()) return;
  TVLRLockGuard guard(FDatabaseFileThreadSync, true);
  FDatabaseFile.FlushFileBuffers();
}

// ---- creating, opening, closing -----------------------------------------------------

void TVLRDiskPageManager::CreateAndOpenDatabase(const AnsiString& database_file_name,
                                                const WideString& database_file_name_unicode,
                                                uint32_t max_session_count, uint16_t page_size,
                                                uint16_t extent_page_count, bool unicode_names) {
  if (IsFileOpened()) {
    RaiseVLR(10461, SDatabaseFileInUse, {JoinNames(database_file_name, database_file_name_unicode)});
  }
  FDatabaseFile.CreateAndOpenFile(database_file_name, database_file_name_unicode);
  try {
    InitDBHeader();
    FDBHeader.FUnicodeNames = unicode_names ? kUnicodeNamesTrue : 0;
    FDBHeader.MaxSessionCount = max_session_count;
    FDBHeader.PageSize = page_size;
    FDBHeader.ExtentPageCount = extent_page_count;
    MakeCryptoHeader(FCryptoInfo, FDBHeader.CryptoHeader);
    if (page_size < kMinPageSize) throw ERangeError(SRangeError);
    FPageSize = page_size;
    FPageHeaderSize = kPageHeaderSize;
    FPageDataSize = static_cast<uint16_t>(page_size - kPageHeaderSize);
    // Held exclusively and writable until it is closed.
    FReadOnly = false;
    FExclusive = true;
    WriteDBHeader();
    CountEncryptedUse();
    FDatabaseFreeSpaceManager = std::make_unique<TVLRDatabaseFreeSpaceManager>(*this, FLockParams);
    FDatabaseFreeSpaceManager->CreateFreeSpaceManager();
  } catch (const std::exception&) {
    // No half-made database stays behind.
    FDatabaseFreeSpaceManager.reset();
    try {
      FCache->CancelChanges();
      FCache->ClearAllSharedPages();
    } catch (const std::exception&) {
      // The cache goes with the page manager.
    }
    CloseFileQuietly();
    UncountEncryptedUse();
    FLayout = kNoLayout;
    try {
      FDatabaseFile.DeleteFile();
    } catch (const std::exception&) {
      // The first failure is the one to report.
    }
    throw;
  }
}

void TVLRDiskPageManager::OpenDatabase(const AnsiString& database_file_name,
                                       const WideString& database_file_name_unicode, bool& read_only, bool exclusive,
                                       bool do_not_check_password) {
  FExclusive = exclusive;
  FReadOnly = read_only;
  if (IsFileOpened()) {
    RaiseVLR(10462, SDatabaseFileInUse, {JoinNames(database_file_name, database_file_name_unicode)});
  }
  TVLRAccessMode access = read_only ? amReadOnly : amReadWrite;
  TVLRShareMode share = exclusive ? smExclusive : smShared;
  FDatabaseFile.OpenFile(database_file_name, database_file_name_unicode, access, share, false);
  read_only = FReadOnly = access == amReadOnly;

  FLayout = kNoLayout;
  FLayout.OffsetToDBHeader = LocateDBHeader();
  if (FLayout.OffsetToDBHeader < 0) RaiseVLR(11289, SSignatureNotFound, {GetDatabaseFileName()});
  ReadDBHeader();
  FLayout = ComputeDBLayout(FLayout.OffsetToDBHeader, FDBHeader);
  FCryptoInfo.CryptoAlgorithm = FDBHeader.CryptoHeader.CryptoAlgorithm;
  FCryptoInfo.CryptoMode = FDBHeader.CryptoHeader.CryptoMode;
  if (FDBHeader.Signature != VLRSignature()) {
    RaiseVLR(10470, SInvalidSignature, {SignatureText(FDBHeader.Signature), SignatureText(VLRSignature())});
  }
  if (!IsDBVersionSupported(FDBHeader.Version)) RaiseVLR(10637, SInvalidVersion, {FDBHeader.Version, kDBVersion});
  ApplyPageGeometry();
  if (!do_not_check_password && !IsCryptoHeaderValid(FDBHeader.CryptoHeader, FCryptoInfo)) {
    RaiseVLR(10712, SInvalidEncryptionKey, {GetDatabaseFileName()});
  }
  CountEncryptedUse();

  FDatabaseFreeSpaceManager = std::make_unique<TVLRDatabaseFreeSpaceManager>(*this, FLockParams);
  // A shared database reads the header whenever it takes lock byte 0.
  if (FExclusive) FDatabaseFreeSpaceManager->SetHeader(ReadFSMHeader());
  AdjustFileSizeUnderLock(12297);
}

void TVLRDiskPageManager::AdjustFileSizeUnderLock(int32_t lock_code) {
  if (!LockFreeSpaceManager(true)) RaiseVLR(lock_code, SErrorLockingFreeSpaceManager, {GetDatabaseFileName()});
  try {
    AdjustFileSize();
  } catch (...) {
    UnlockFreeSpaceManager();
    throw;
  }
  UnlockFreeSpaceManager();
}

void TVLRDiskPageManager::CloseDatabase() {
  std::exception_ptr failure;
  if (IsFileOpened() && FLayout.OffsetToDBHeader >= 0 && FDatabaseFreeSpaceManager) {
    DropPendingChanges();
    {
      // Pages still taken ahead (a change set that never ended, a give-back
      // that failed) go back to the maps.
      std::lock_guard<std::mutex> guard(FTakeAheadSync);
      FTakeAheadUsers = 0;
      try {
        GivePagesAheadBack();
      } catch (const std::exception& e) {
        LogError(u"Giving back the pages taken ahead in database '" + GetDatabaseFileName() + u"'", e);
      }
    }
    try {
      AdjustFileSizeUnderLock(12298);
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
  }
  FDatabaseFreeSpaceManager.reset();
  {
    std::lock_guard<std::mutex> guard(FTakeAheadSync);
    FTakeAheadUsers = 0;
    FPagesAhead.clear();
    FHandedOut.clear();
    FHandedOutCount = 0;
  }
  try {
    // Another file may be opened next: nothing of this one may be served.
    FCache->ClearAllSharedPages();
  } catch (const std::exception&) {
    // A lock that timed out; the pages go with the cache.
  }
  if (IsFileOpened()) {
    try {
      FDatabaseFile.CloseFile();
    } catch (const std::exception&) {
      if (!failure) failure = std::current_exception();
    }
  }
  FLayout = kNoLayout;
  UncountEncryptedUse();
  if (failure) std::rethrow_exception(failure);
}

void TVLRDiskPageManager::DropPendingChanges() {
  const auto report = [this](TVLRCache& cache) {
    const int32_t session_id = cache.ActiveSessionID();
    if (session_id == TVLRCache::kNoSession) return false;
    const auto pages = static_cast<int32_t>(cache.ChangedPageNumbers().size());
    LogError(Format(SPendingChangesDropped, {GetDatabaseFileName(), session_id, cache.ClassName(), pages}));
    return true;
  };
  try {
    // A table cache's changes are its table's to drop; they are never written here.
    for (TVLRCache* child : FCache->Children()) report(*child);
    if (report(*FCache)) FCache->CancelChanges();
  } catch (const std::exception& e) {
    LogError(u"Closing database '" + GetDatabaseFileName() + u"'", e);
  }
}

void TVLRDiskPageManager::CloseFileQuietly() {
  if (!IsFileOpened()) return;
  try {
    FDatabaseFile.CloseFile();
  } catch (const std::exception&) {
    // The handle is gone all the same.
  }
}

void TVLRDiskPageManager::CountEncryptedUse() {
  if (!IsEncrypted() || FCountedEncrypted) return;
  BeginEncryptedDatabaseUse();
  FCountedEncrypted = true;
}

void TVLRDiskPageManager::UncountEncryptedUse() {
  if (!FCountedEncrypted) return;
  EndEncryptedDatabaseUse();
  FCountedEncrypted = false;
}

void TVLRDiskPageManager::ApplyPageGeometry() {
  // A page without data or an extent without pages would divide every map
  // position by zero; a page too small for the internal-file header would
  // have it read past the page's end.
  if (FDBHeader.PageSize < kMinPageSize || FDBHeader.ExtentPageCount == 0) {
    RaiseVLR(11290, SDatabaseHeaderDamaged, {GetDatabaseFileName()});
  }
  FPageSize = FDBHeader.PageSize;
  FPageHeaderSize = kPageHeaderSize;
  FPageDataSize = static_cast<uint16_t>(FDBHeader.PageSize - kPageHeaderSize);
}

int64_t TVLRDiskPageManager::GetOffsetToDBHeader() { return LocateDBHeader(); }

int64_t TVLRDiskPageManager::LocateDBHeader() {
  const TVLRSignature& signature = VLRSignature();
  const int64_t size = FDatabaseFile.GetSize();
  if (size >= static_cast<int64_t>(signature.size())) {
    TVLRSignature first;
    ReadAt(first.data(), static_cast<int64_t>(first.size()), 0, 11293);
    if (first == signature) {
      if (FDatabaseFile.IsDBHeaderValid(0)) return 0;
      // Searching on could find a database stored inside this one and take
      // it for the file's own.
      if (size > kDBHeaderSize) {
        TVLRDBHeaderBytes bytes;
        ReadAt(bytes.data(), kDBHeaderSize, 0, 10464);
        const TVLRDBHeader header = DecodeDBHeader(bytes);
        if (!IsDBVersionSupported(header.Version)) RaiseVLR(10637, SInvalidVersion, {header.Version, kDBVersion});
      }
      RaiseVLR(11290, SDatabaseHeaderDamaged, {GetDatabaseFileName()});
    }
  }
  return FDatabaseFile.GetOffsetToSignature(signature, 0);
}

bool TVLRDiskPageManager::IsVelmorantDatabaseFile(const AnsiString& database_file_name,
                                                  const WideString& database_file_name_unicode) {
  if (IsFileOpened()) {
    if (database_file_name != FDatabaseFile.FileName() &&
        database_file_name_unicode != FDatabaseFile.FileNameUnicode()) {
      RaiseVLR(11296, SInvalidDatabaseFileNameParameter,
               {JoinNames(database_file_name, database_file_name_unicode), GetDatabaseFileName()});
    }
    return true;
  }
  if (!FileExists(SystemName(database_file_name, database_file_name_unicode))) return false;
  try {
    TVLRAccessMode access = amReadWrite;
    TVLRShareMode share = smShared;
    FDatabaseFile.OpenFile(database_file_name, database_file_name_unicode, access, share, true);
    const bool found = LocateDBHeader() >= 0;
    FDatabaseFile.CloseFile();
    return found;
  } catch (const EVLRException& e) {
    CloseFileQuietly();
    if (e.NativeError() == 11290 || e.NativeError() == 10637) throw;
    return false;
  } catch (const std::exception&) {
    CloseFileQuietly();
    return false;
  }
}

void TVLRDiskPageManager::RemoveDatabaseFromExe(const AnsiString& database_file_name,
                                                const WideString& database_file_name_unicode) {
  if (IsFileOpened()) {
    RaiseVLR(11832, SDatabaseFileInUse, {JoinNames(database_file_name, database_file_name_unicode)});
  }
  if (!FileExists(SystemName(database_file_name, database_file_name_unicode))) return;
  TVLRAccessMode access = amReadWrite;
  TVLRShareMode share = smExclusive;
  FDatabaseFile.OpenFile(database_file_name, database_file_name_unicode, access, share, true);
  try {
    const int64_t offset = LocateDBHeader();
    if (offset >= 0) FDatabaseFile.SetSize(offset);
    FDatabaseFile.CloseFile();
  } catch (const std::exception&) {
    CloseFileQuietly();
    throw;
  }
}

int32_t TVLRDiskPageManager::ReadFSMCount(int32_t TVLRFSMHeader::*count, int32_t not_opened_code,
                                          int32_t lock_code) {
  if (!IsFileOpened() || !FDatabaseFreeSpaceManager) RaiseVLR(not_opened_code, SDatabaseNotOpened);
  if (!LockFreeSpaceManager(false)) RaiseVLR(lock_code, SErrorLockingFreeSpaceManager, {GetDatabaseFileName()});
  const int32_t value = FDatabaseFreeSpaceManager->Header().*count;
  UnlockFreeSpaceManager();
  return value;
}

int32_t TVLRDiskPageManager::GetTotalPageCount() {
  return ReadFSMCount(&TVLRFSMHeader::TotalPageCount, 11778, 12299);
}

int32_t TVLRDiskPageManager::GetFreePageCount() { return ReadFSMCount(&TVLRFSMHeader::FreePageCount, 11779, 12300); }

// ---- headers -------------------------------------------------------------------

void TVLRDiskPageManager::InitDBHeader() {
  FDBHeader = NewDBHeader();
  FLayout = ComputeDBLayout(0, FDBHeader);
}

void TVLRDiskPageManager::ReadDBHeader() {
  if (!IsFileOpened()) RaiseVLR(10459, SDatabaseFileNotOpened);
  TVLRDBHeaderBytes bytes;
  ReadAt(bytes.data(), kDBHeaderSize, FLayout.OffsetToDBHeader, 10464);
  FDBHeader = DecodeDBHeader(bytes);
}

void TVLRDiskPageManager::WriteDBHeader() {
  if (!IsFileOpened() || (FReadOnly && !FExclusive)) return;
  const TVLRDBHeaderBytes bytes = EncodeDBHeader(FDBHeader);
  WriteAt(bytes.data(), kDBHeaderSize, FLayout.OffsetToDBHeader, 10462);
}

template <size_t N, class Decode>
auto TVLRDiskPageManager::ReadRecord(int64_t offset, int32_t error_code, Decode decode) {
  std::array<uint8_t, N> bytes;
  ReadAt(bytes.data(), N, offset, error_code);
  return decode(bytes);
}

template <size_t N>
void TVLRDiskPageManager::WriteRecord(const std::array<uint8_t, N>& bytes, int64_t offset, int32_t error_code) {
  WriteAt(bytes.data(), N, offset, error_code);
}

TVLRFSMHeader TVLRDiskPageManager::ReadFSMHeader() {
  return ReadRecord<kFSMHeaderSize>(FLayout.OffsetToFSMHeader, 11780, DecodeFSMHeader);
}

void TVLRDiskPageManager::WriteFSMHeader(const TVLRFSMHeader& header) {
  WriteRecord(EncodeFSMHeader(header), FLayout.OffsetToFSMHeader, 11781);
}

TVLRTLHeader TVLRDiskPageManager::ReadTLHeader() {
  return ReadRecord<kTLHeaderSize>(FLayout.OffsetToTLHeader, 11782, DecodeTLHeader);
}

void TVLRDiskPageManager::WriteTLHeader(const TVLRTLHeader& header) {
  WriteRecord(EncodeTLHeader(header), FLayout.OffsetToTLHeader, 11783);
}

TVLRSFMHeader TVLRDiskPageManager::ReadSFMHeader() {
  if (FLayout.OffsetToSFMHeader <= 0) return {};
  return ReadRecord<kSFMHeaderSize>(FLayout.OffsetToSFMHeader, 12173, DecodeSFMHeader);
}

void TVLRDiskPageManager::WriteSFMHeader(const TVLRSFMHeader& header) {
  if (FLayout.OffsetToSFMHeader <= 0) return;
  WriteRecord(EncodeSFMHeader(header), FLayout.OffsetToSFMHeader, 12174);
}

// ---- placement and transfers ---------------------------------------------------------

int64_t TVLRDiskPageManager::GetPageOffset(int32_t page_no) const {
  return vlr::GetPageOffset(FLayout, FPageSize, page_no);
}

WideString TVLRDiskPageManager::GetDatabaseFileName() const {
  return JoinNames(FDatabaseFile.FileName(), FDatabaseFile.FileNameUnicode());
}

void TVLRDiskPageManager::AdjustFileSize() {
  if (!IsFileOpened() || FLayout.OffsetToDBHeader < 0 || FDatabaseFile.AccessMode() != amReadWrite ||
      !FDatabaseFreeSpaceManager) {
    return;
  }
  const int64_t target =
      int64_t{FDatabaseFreeSpaceManager->Header().TotalPageCount} * FPageSize + FLayout.OffsetToFirstPage;
  TVLRLockGuard guard(FDatabaseFileThreadSync, true);
  FWriteGeneration.fetch_add(1);
  if (FDatabaseFile.GetSize() != target) FDatabaseFile.SetSize(target);
}

void TVLRDiskPageManager::ReadAt(void* buffer, int64_t count, int64_t pos, int32_t error_code, bool live) {
  TVLRLockGuard guard(FDatabaseFileThreadSync, true);
  if (live) {
    FDatabaseFile.ReadLiveBytes(buffer, count, pos, error_code);
  } else {
    FDatabaseFile.ReadBuffer(buffer, count, pos, error_code, true);
  }
}

void TVLRDiskPageManager::WriteAt(const void* buffer, int64_t count, int64_t pos, int32_t error_code) {
  TVLRLockGuard guard(FDatabaseFileThreadSync, true);
  FWriteGeneration.fetch_add(1);
  FDatabaseFile.WriteBuffer(buffer, count, pos, error_code, true);
}

void TVLRDiskPageManager::CheckPagePart(int32_t code, int32_t offset, int32_t count) const {
  if (offset < 0 || count < 0 || int64_t{offset} + count > FPageSize) {
    RaiseVLR(code, SInvalidPageOffset, {int64_t{offset} + count, int32_t{FPageSize}});
  }
}

void TVLRDiskPageManager::ReadPagePart(void* buffer, int32_t page_no, int32_t offset, int32_t count, bool no_cipher) {
  CheckPagePart(10476, offset, count);
  const int64_t pos = GetPageOffset(page_no) + offset;
  const bool plain = no_cipher || !IsEncrypted();
  ReadAt(buffer, count, pos, plain ? 10474 : 10724, true);
  if (!plain) DecryptBuffer(FCryptoInfo, buffer, count);
}

void TVLRDiskPageManager::WritePagePart(const void* buffer, int32_t page_no, int32_t offset, int32_t count,
                                        bool no_cipher) {
  CheckPagePart(10477, offset, count);
  const int64_t pos = GetPageOffset(page_no) + offset;
  if (no_cipher || !IsEncrypted()) {
    WriteAt(buffer, count, pos, 10475);
    return;
  }
  TCipherBlock cipher(count);
  CopyEnciphered(buffer, cipher.Data(), count);
  WriteAt(cipher.Data(), count, pos, 10725);
}

void TVLRDiskPageManager::ReadFileRange(void* buffer, int32_t error_code, int64_t pos, int64_t count) {
  ReadAt(buffer, count, pos, error_code, true);
}

void TVLRDiskPageManager::WriteFileRange(const void* buffer, int32_t error_code, int64_t pos, int64_t count) {
  WriteAt(buffer, count, pos, error_code);
}

bool TVLRDiskPageManager::IsFileRegionLocked(int64_t offset, int32_t count) {
  return FDatabaseFile.IsRegionLocked(offset, count);
}

bool TVLRDiskPageManager::LockPageByte(int32_t page_no, uint16_t offset, bool exclusive) {
  return FDatabaseFile.LockByte(GetPageOffset(page_no) + offset, 1, exclusive);
}

bool TVLRDiskPageManager::UnlockPageByte(int32_t page_no, uint16_t offset, bool exclusive) {
  return FDatabaseFile.UnlockByte(GetPageOffset(page_no) + offset, 1, exclusive);
}

bool TVLRDiskPageManager::IsPageByteLocked(int32_t page_no, uint16_t offset) {
  return FDatabaseFile.IsByteLocked(GetPageOffset(page_no) + offset);
}

bool TVLRDiskPageManager::IsPlainPage(const TVLRPage* page) const {
  const TVLRDBStateType state_type = page->StateType();
  if (state_type == dbstFreeSpaceManager || state_type == dbstTableLockFile) return true;
  if (page->PageBuffer() == nullptr) return false;
  const uint16_t page_type = page->PageHeader().PageType;
  return page_type == PageTypeIDActiveSessionList || page_type == PageTypeIDTableLocks;
}

// ---- lock bytes ---------------------------------------------------------------------

bool TVLRDiskPageManager::WaitForLockByte(int32_t lock_byte) {
  const uint32_t limit = std::max(GetLockWaitTime(FLockParams), kMinLockByteWaitMs);
  const int64_t offset = FLayout.OffsetToLockedBytes + lock_byte;
  const uint32_t start = GetTickCountMs();
  for (;;) {
    if (FDatabaseFile.LockByte(offset, 1, true)) return true;
    if (GetTickCountDiff(GetTickCountMs(), start) > limit) return false;
    // A holder keeps a lock byte for one short operation; spinning without a
    // pause would burn a core for the whole wait.
    Sleep(1);
  }
}

bool TVLRDiskPageManager::ReleaseLockByte(int32_t lock_byte) {
  return FDatabaseFile.UnlockByte(FLayout.OffsetToLockedBytes + lock_byte, 1, true);
}

template <class AfterLock>
bool TVLRDiskPageManager::LockHeaderByte(int32_t lock_byte, TVLRReadWriteThreadSyncByCriticalSections& thread_sync,
                                         bool exclusive, AfterLock after_lock) {
  if (FExclusive) {
    thread_sync.Lock(exclusive);
    return true;
  }
  if (!WaitForLockByte(lock_byte)) return false;
  try {
    thread_sync.Lock(exclusive);
  } catch (...) {
    ReleaseLockByte(lock_byte);
    throw;
  }
  try {
    after_lock();
  } catch (...) {
    ReleaseLockByte(lock_byte);
    thread_sync.Unlock();
    throw;
  }
  return true;
}

bool TVLRDiskPageManager::UnlockHeaderByte(int32_t lock_byte, TVLRReadWriteThreadSyncByCriticalSections& thread_sync) {
  const bool released = FExclusive || ReleaseLockByte(lock_byte);
  thread_sync.Unlock();
  return released;
}

bool TVLRDiskPageManager::LockFreeSpaceManager(bool exclusive) {
  return LockHeaderByte(kFSMLockByte, FFSMThreadSync, exclusive, [this] {
    // Another process may have changed the maps since.
    if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->SetHeader(ReadFSMHeader());
  });
}

bool TVLRDiskPageManager::UnlockFreeSpaceManager() { return UnlockHeaderByte(kFSMLockByte, FFSMThreadSync); }

bool TVLRDiskPageManager::LockTableList(bool exclusive) {
  return LockHeaderByte(kTableListLockByte, FTLThreadSync, exclusive, [] {});
}

bool TVLRDiskPageManager::UnlockTableList() { return UnlockHeaderByte(kTableListLockByte, FTLThreadSync); }

bool TVLRDiskPageManager::LockStoredFunctionManager() {
  return FExclusive || WaitForLockByte(kStoredFunctionsLockByte);
}

bool TVLRDiskPageManager::UnlockStoredFunctionManager() {
  return FExclusive || ReleaseLockByte(kStoredFunctionsLockByte);
}

}  // namespace vlr
