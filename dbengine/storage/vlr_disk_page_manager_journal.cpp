// TVLRDiskPageManager: atomic changes under the journal, the put-back of a
// journal a dead writer left, and the test of a file shorter than its pages.
#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_disk_page_manager_internal.h"
#include "dbengine/storage/vlr_free_space_manager.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/format.h"
#include "platform/rtl/threads.h"
#include "platform/rtl/random.h"
#include "support/log_calls.h"

namespace vlr {

WideString TVLRDiskPageManager::JournalPath() const {
  const WideString& name = FDatabaseFile.FileNameUnicode();
  return TVLRJournal::PathFor(name.empty() ? AnsiToWide(FDatabaseFile.FileName()) : name);
}

bool TVLRDiskPageManager::InAtomicChange() const { return FChangeOwner.load() == GetCurrentThreadId(); }

bool TVLRDiskPageManager::WaitForJournalLock() {
  const uint32_t limit = std::max(GetLockWaitTime(FLockParams), kMinLockByteWaitMs);
  const uint32_t start = GetTickCountMs();
  for (;;) {
    if (FDatabaseFile.LockByte(kJournalLockOffset, 1, true)) return true;
    if (GetTickCountDiff(GetTickCountMs(), start) > limit) return false;
    Sleep(1);
  }
}

void TVLRDiskPageManager::ReleaseJournalLock() { FDatabaseFile.UnlockByte(kJournalLockOffset, 1, true); }

TVLRJournalIdentity TVLRDiskPageManager::JournalIdentity() const {
  const TVLRDBHeaderBytes bytes = EncodeDBHeader(FDBHeader);
  return {FDBHeader.PageSize, static_cast<uint8_t>(FCryptoInfo.CryptoAlgorithm),
          static_cast<uint8_t>(FCryptoInfo.CryptoMode), FLayout.OffsetToDBHeader,
          JournalHeaderCRC(bytes.data(), bytes.size())};
}

bool TVLRDiskPageManager::BeginAtomicChange() {
  if (InAtomicChange()) {
    ++FChangeDepth;
    return true;
  }
  bool hand_out = TVLRChangeSetPages::Active();
  std::unique_lock<std::mutex> change(FChangeSync);
  if (!IsFileOpened() || FReadOnly || FLayout.OffsetToDBHeader < 0) return false;
  if (!WaitForJournalLock()) RaiseVLR(20472, SJournalLockRefused, {GetDatabaseFileName()});
  try {
    // A change of another process adopted the pending journal meanwhile.
    if (FPending && !PendingJournalStill()) {
      FJournal.Reset();
      EndPending();
    }
    if (FPending) {
      // Goes on in the pending journal, able to put back its own writes.
      TVLRLockGuard guard(FDatabaseFileThreadSync, true);
      FJournal.Mark(FDatabaseFile.GetSize());
    } else {
      RecoverHotJournal(TRecovery::Begin);
      // The owner is named by a number drawn for this journal, not the
      // process id: two handles of one process on the file are two owners.
      // Without its byte the hand-out is a change like any other.
      uint32_t owner = 0;
      if (hand_out) {
        while (owner == 0) OsRandomBytes(&owner, sizeof owner);
        if (!FDatabaseFile.LockByte(kPendingOwnerLockBase + owner, 1, true)) {
          owner = 0;
          hand_out = false;
        }
      }
      TVLRLockGuard guard(FDatabaseFileThreadSync, true);
      FJournal.Begin(JournalPath(), JournalIdentity(), FDatabaseFile.GetSize(), owner);
      if (hand_out) {
        FPendingOwnerLocked = true;
        FPendingOwner = owner;
        FPending = true;
        FPendingFlag.store(true);
      }
    }
  } catch (...) {
    if (!FPending) FJournal.Reset();
    ReleaseJournalLock();
    throw;
  }
  FHandOutChange = hand_out;
  FChangeOwner.store(GetCurrentThreadId());
  FChangeDepth = 1;
  change.release();
  return true;
}

void TVLRDiskPageManager::EndAtomicChange(bool succeeded) {
  if (--FChangeDepth > 0) return;
  {
    // Their records go with the change.
    TVLRLockGuard guard(FDatabaseFileThreadSync, true);
    FAheadImages.clear();
  }
  std::exception_ptr failure;
  if (succeeded && FHandOutChange) {
    // Pending: neither the file flushed nor the journal emptied.
    FJournal.Unmark();
  } else if (succeeded) {
    try {
      // The change's bytes last before the journal that could undo them goes
      // (with those of the pending hand-outs it went on from).
      if (FJournal.Started()) FlushFileBuffers();
      FJournal.Finish();
      EndPending();
    } catch (...) {
      failure = std::current_exception();
      succeeded = false;
    }
  }
  if (!succeeded) {
    const bool started = FJournal.Started();
    try {
      TVLRLockGuard guard(FDatabaseFileThreadSync, true);
      FWriteGeneration.fetch_add(1);
      if (FJournal.Marked()) {
        // The earlier hand-outs stay: change sets still alive hold their
        // pages.
        FJournal.AbortToMark();
      } else {
        FJournal.Abort();
        EndPending();
      }
    } catch (const std::exception& e) {
      // The journal stays: the next change, here or in another process,
      // puts it back before anything else.
      FJournal.Reset();
      EndPending();
      LogError(u"Putting back a failed change of database '" + GetDatabaseFileName() + u"'", e);
    }
    if (started) ForgetCachedPages();
  }
  FHandOutChange = false;
  FChangeOwner.store(0);
  FChangeDepth = 0;
  ReleaseJournalLock();
  FChangeSync.unlock();
  if (failure) std::rethrow_exception(failure);
}

void TVLRDiskPageManager::EndPending() noexcept {
  if (FPendingOwnerLocked && IsFileOpened()) {
    try {
      FDatabaseFile.UnlockByte(kPendingOwnerLockBase + FPendingOwner, 1, true);
    } catch (const std::exception&) {
      // The lock goes with the file's handle.
    }
  }
  FPendingOwnerLocked = false;
  FPending = false;
  FPendingFlag.store(false);
}

bool TVLRDiskPageManager::PendingJournalStill() {
  // A handle of its own each time: another process may have removed the
  // journal and a new one taken its name.
  TFileHandle probe;
  return TVLRJournal::IsStill(probe, JournalPath(), FJournal.Salt());
}

void TVLRDiskPageManager::AdoptOwnPending() {
  if (!FPending) return;
  if (PendingJournalStill()) {
    FlushFileBuffers();
    FJournal.Finish();
  }
  FJournal.Reset();
  EndPending();
}

void TVLRDiskPageManager::SettlePendingChanges() {
  if (!FPendingFlag.load() || InAtomicChange()) return;
  TVLRAtomicChange change(this);
  change.Commit();
}

bool TVLRDiskPageManager::PendingOwnerAlive(uint32_t owner, uint32_t salt) {
  if (FPending && owner == FPendingOwner && FJournal.Salt() == salt) return true;
  return FDatabaseFile.IsRegionLocked(kPendingOwnerLockBase + owner, 1);
}

void TVLRDiskPageManager::PrepareOverwrite(std::span<const int32_t> overwritten, std::span<const int32_t> fresh) {
  if (!InAtomicChange()) return;
  TVLRLockGuard guard(FDatabaseFileThreadSync, true);
  // The headers of the free-space maps and the catalog go with the pages:
  // most changes rewrite one of them after their first write, and a record
  // of their own would cost the journal a flush of its own. (Only changes
  // write them; the routines' header is written outside changes too.)
  FJournal.Cover(FLayout.OffsetToFSMHeader, FLayout.OffsetToTLHeader + kTLHeaderSize - FLayout.OffsetToFSMHeader);
  for (const int32_t page_no : fresh) FJournal.Exempt(GetPageOffset(page_no), FPageSize);
  // Runs of consecutive pages are read in one transfer.
  std::vector<int32_t> pages(overwritten.begin(), overwritten.end());
  std::sort(pages.begin(), pages.end());
  size_t begin = 0;
  while (begin < pages.size()) {
    size_t end = begin + 1;
    while (end < pages.size() && pages[end] == pages[end - 1] + 1 && end - begin < 256) ++end;
    const size_t first_record = FJournal.RecordCount();
    FJournal.Cover(GetPageOffset(pages[begin]), static_cast<int64_t>(end - begin) * FPageSize);
    NoteAheadImages(first_record);
    begin = end;
  }
  std::sort(FAheadImages.begin(), FAheadImages.end());
}

void TVLRDiskPageManager::NoteAheadImages(size_t first) {
  for (size_t i = first; i < FJournal.RecordCount(); ++i) {
    const TVLRHotJournal::TRecord& record = FJournal.Record(i);
    const int64_t end = record.Pos + static_cast<int64_t>(record.Bytes.size());
    // The first page that begins in the record.
    const int64_t from = record.Pos - FLayout.OffsetToFirstPage;
    auto page_no = static_cast<int32_t>(from <= 0 ? 0 : (from + FPageSize - 1) / FPageSize);
    for (; GetPageOffset(page_no) + FPageSize <= end; ++page_no) {
      FAheadImages.emplace_back(page_no, record.Bytes.data() + (GetPageOffset(page_no) - record.Pos));
    }
  }
}

void TVLRDiskPageManager::DropAheadImages(int64_t pos, int64_t count) {
  const int64_t from = pos - FLayout.OffsetToFirstPage;
  const int64_t to = from + count - 1;
  if (count <= 0 || to < 0) return;
  const auto first = static_cast<int32_t>(std::max<int64_t>(from, 0) / FPageSize);
  const auto last = static_cast<int32_t>(std::min<int64_t>(to / FPageSize, std::numeric_limits<int32_t>::max()));
  auto it = std::lower_bound(FAheadImages.begin(), FAheadImages.end(), first,
                             [](const auto& image, int32_t page_no) { return image.first < page_no; });
  for (; it != FAheadImages.end() && it->first <= last; ++it) it->second = nullptr;
}

bool TVLRDiskPageManager::PutBackDeadWritersChange() {
  // A change of this process in progress is live: it put back any dead
  // writer's journal when it began.
  if (FChangeOwner.load() != 0) return false;
  std::unique_lock<std::mutex> change(FChangeSync, std::try_to_lock);
  if (!change.owns_lock()) return false;
  if (!IsFileOpened() || FLayout.OffsetToDBHeader < 0 || !WaitForJournalLock()) return false;
  bool put_back = false;
  try {
    put_back = RecoverHotJournal(FReadOnly ? TRecovery::ReadOnly : TRecovery::Open);
  } catch (const std::exception& e) {
    LogError(u"Putting back an interrupted change of database '" + GetDatabaseFileName() + u"'", e);
  }
  ReleaseJournalLock();
  return put_back;
}

void TVLRDiskPageManager::JournalWrite(int64_t pos, int64_t count) {
  FJournal.Cover(pos, count);
  FJournal.Sync();
}

bool TVLRDiskPageManager::RecoverHotJournal(TRecovery mode) {
  const WideString path = JournalPath();
  TVLRHotJournal hot;
  if (!TVLRJournal::ReadJournal(path, hot)) return false;
  if (hot.Owner != 0 && PendingOwnerAlive(hot.Owner, hot.Salt)) {
    // A live process's pending hand-outs: not hot. A change adopts them, so
    // that no later change rests on pages a put-back would free again.
    if (mode == TRecovery::Begin) {
      if (FPending && hot.Owner == FPendingOwner && FJournal.Salt() == hot.Salt) {
        AdoptOwnPending();
      } else {
        FlushFileBuffers();
        TVLRJournal::Clear(path, hot.Salt);
      }
    }
    return false;
  }
  const bool read_only = mode == TRecovery::ReadOnly;
  const TVLRJournalIdentity mine = JournalIdentity();
  // The header may be one the change itself wrote: then a record holds the
  // one from before.
  const bool header_put_back = std::any_of(hot.Records.begin(), hot.Records.end(), [&](const auto& record) {
    return record.Pos <= FLayout.OffsetToDBHeader &&
           record.Pos + static_cast<int64_t>(record.Bytes.size()) >= FLayout.OffsetToDBHeader + kDBHeaderSize;
  });
  const bool ours = hot.Identity.PageSize == mine.PageSize && hot.Identity.CryptoAlgorithm == mine.CryptoAlgorithm &&
                    hot.Identity.CryptoMode == mine.CryptoMode &&
                    hot.Identity.OffsetToDBHeader == mine.OffsetToDBHeader &&
                    (hot.Identity.DBHeaderCRC == mine.DBHeaderCRC || header_put_back);
  if (read_only) {
    if (!ours) return false;
    {
      TVLRLockGuard guard(FDatabaseFileThreadSync, true);
      FReadOverlay = std::move(hot.Records);
      FOverlaySalt = hot.Salt;
      FOverlayJournal.Close();
      FWriteGeneration.fetch_add(1);
    }
    ForgetCachedPages();
    return true;
  }
  if (ours) {
    TVLRLockGuard guard(FDatabaseFileThreadSync, true);
    FWriteGeneration.fetch_add(1);
    for (const auto& record : hot.Records) {
      FDatabaseFile.WriteBuffer(record.Bytes.data(), static_cast<int64_t>(record.Bytes.size()), record.Pos, 20471,
                                true);
    }
    if (FDatabaseFile.GetSize() != hot.OriginalSize) FDatabaseFile.SetSize(hot.OriginalSize);
    FDatabaseFile.FlushFileBuffers();
  }
  TVLRJournal::Discard(path);
  if (!ours) return false;
  LogError(Format(SJournalPutBack, {GetDatabaseFileName(), static_cast<int32_t>(hot.Records.size())}));
  if (header_put_back) ReadDBHeader();
  ForgetCachedPages();
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->SetHeader(ReadFSMHeader());
  return true;
}

void TVLRDiskPageManager::ForgetCachedPages() noexcept {
  try {
    for (TVLRCache* child : FCache->Children()) child->ClearAllSharedPages();
    FCache->ClearAllSharedPages();
    if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->SetHeader(ReadFSMHeader());
  } catch (const std::exception& e) {
    LogError(u"Dropping the cached pages of database '" + GetDatabaseFileName() + u"'", e);
  }
}

void TVLRDiskPageManager::PatchFromOverlay(void* buffer, int64_t count, int64_t pos) {
  if (!TVLRJournal::IsStill(FOverlayJournal, JournalPath(), FOverlaySalt)) {
    // A writer put the change back: the file holds those bytes itself now,
    // and later changes over them are the file's to give.
    FReadOverlay.clear();
    FOverlayJournal.Close();
    return;
  }
  for (const auto& record : FReadOverlay) {
    const int64_t first = std::max(pos, record.Pos);
    const int64_t last = std::min(pos + count, record.Pos + static_cast<int64_t>(record.Bytes.size()));
    if (first >= last) continue;
    std::memcpy(static_cast<uint8_t*>(buffer) + (first - pos), record.Bytes.data() + (first - record.Pos),
                static_cast<size_t>(last - first));
  }
}

void TVLRDiskPageManager::CheckFileLength(const TVLRFSMHeader& header) {
  const int64_t size = FDatabaseFile.GetSize();
  const int64_t need = int64_t{header.TotalPageCount} * FPageSize + FLayout.OffsetToFirstPage;
  if (size >= need) return;
  // Pages wholly in the file; the others are missing.
  const int64_t have = std::max<int64_t>(0, (size - FLayout.OffsetToFirstPage) / FPageSize);
  const int64_t per_pfs = int64_t{FPageDataSize} * 8;
  const int64_t per_gam = per_pfs * FDBHeader.ExtentPageCount;
  bool in_use = false;
  std::vector<uint8_t> pfs(FPageSize);
  int64_t pfs_page = -1;
  for (int64_t page = have; page < header.TotalPageCount && !in_use; ++page) {
    const int64_t in_interval = page % per_gam;
    if (page % per_pfs == 0 || in_interval == 1 || in_interval == 2) {
      in_use = true;
      break;
    }
    const int64_t map_page = page - page % per_pfs;
    if (map_page >= have) {
      in_use = true;
      break;
    }
    if (map_page != pfs_page) {
      ReadAt(pfs.data(), FPageSize, GetPageOffset(static_cast<int32_t>(map_page)), 10466);
      pfs_page = map_page;
    }
    const int64_t bit = page % per_pfs;
    in_use = (pfs[static_cast<size_t>(kPageHeaderSize + bit / 8)] >> (bit % 8) & 1) != 0;
  }
  if (in_use) RaiseVLR(20470, SDatabaseFileTruncated, {GetDatabaseFileName(), size, need});
}

}  // namespace vlr
