// TVLRDiskPageManager: creating, opening and closing the database file, and
// reading and writing its header records.
#include "dbengine/storage/vlr_disk_page_manager.h"

#include <array>
#include <exception>
#include <memory>

#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_disk_page_manager_internal.h"
#include "dbengine/storage/vlr_free_space_manager.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

constexpr TVLRDBLayout kNoLayout{-1, -1, -1, -1, -1, -1};

// The name the system is given, as the database file object chooses it.
WideString SystemName(const AnsiString& name, const WideString& name_unicode) {
  return name_unicode.empty() ? AnsiToWide(name) : name_unicode;
}

WideString SignatureText(const std::array<uint8_t, 4>& signature) {
  return PrintableBytes(std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()));
}

}  // namespace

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
  // A change a dead writer left half-written is undone before anything
  // reads a page; a read-only open reads through the journal instead.
  if (!WaitForJournalLock()) RaiseVLR(20472, SJournalLockRefused, {GetDatabaseFileName()});
  try {
    RecoverHotJournal(FReadOnly ? TRecovery::ReadOnly : TRecovery::Open);
  } catch (...) {
    ReleaseJournalLock();
    throw;
  }
  ReleaseJournalLock();
  // A shared database reads the header whenever it takes lock byte 0.
  if (FExclusive) FDatabaseFreeSpaceManager->SetHeader(ReadFSMHeader());
  AdjustFileSizeUnderLock(12297, true);
}

void TVLRDiskPageManager::AdjustFileSizeUnderLock(int32_t lock_code, bool check_length) {
  if (!LockFreeSpaceManager(true)) RaiseVLR(lock_code, SErrorLockingFreeSpaceManager, {GetDatabaseFileName()});
  if (check_length) {
    try {
      CheckFileLength(FDatabaseFreeSpaceManager->Header());
    } catch (...) {
      UnlockFreeSpaceManager();
      // Nothing sets the file's length after this: the close leaves it too.
      FDatabaseFreeSpaceManager.reset();
      throw;
    }
  }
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
      try {
        TVLRAtomicChange change(this);
        {
          std::lock_guard<std::mutex> guard(FTakeAheadSync);
          FTakeAheadUsers = 0;
          GivePagesAheadBack();
        }
        change.Commit();
      } catch (const std::exception& e) {
        LogError(u"Giving back the pages taken ahead in database '" + GetDatabaseFileName() + u"'", e);
      }
    }
    try {
      AdjustFileSizeUnderLock(12298, false);
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    if (!FReadOnly && WaitForJournalLock()) {
      // The journal goes with the last writer: this process's pending
      // hand-outs become lasting (no change set of it is alive now), another
      // live process's too, and one a dead writer left since this process's
      // last change is put back first.
      try {
        {
          std::lock_guard<std::mutex> change(FChangeSync);
          AdoptOwnPending();
        }
        RecoverHotJournal(TRecovery::Begin);
        TVLRJournal::Discard(JournalPath());
      } catch (const std::exception& e) {
        LogError(u"Closing the journal of database '" + GetDatabaseFileName() + u"'", e);
      }
      ReleaseJournalLock();
    }
    // Whatever stayed pending is the next opener's to put back.
    std::lock_guard<std::mutex> change(FChangeSync);
    if (FPending) FJournal.Reset();
    EndPending();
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
auto TVLRDiskPageManager::ReadRecord(int64_t offset, int32_t error_code, Decode decode, bool live) {
  std::array<uint8_t, N> bytes;
  ReadAt(bytes.data(), N, offset, error_code, live);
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
  // The file holds every page the header counts before the header says so:
  // a file shorter than its pages is then always a damaged one.
  const int64_t need = int64_t{header.TotalPageCount} * FPageSize + FLayout.OffsetToFirstPage;
  if (FDatabaseFile.AccessMode() == amReadWrite && FLayout.OffsetToFirstPage > 0) {
    TVLRLockGuard guard(FDatabaseFileThreadSync, true);
    if (FDatabaseFile.GetSize() < need) {
      if (InAtomicChange()) FJournal.Sync();
      FWriteGeneration.fetch_add(1);
      FDatabaseFile.SetSize(need);
    }
  }
  WriteRecord(EncodeFSMHeader(header), FLayout.OffsetToFSMHeader, 11781);
}

TVLRTLHeader TVLRDiskPageManager::ReadTLHeader() {
  // Read before every use of the catalog and rewritten in place by every
  // process's catalog change: through the shared view, without a system call.
  return ReadRecord<kTLHeaderSize>(FLayout.OffsetToTLHeader, 11782, DecodeTLHeader, true);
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

}  // namespace vlr
