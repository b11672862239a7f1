// TVLRDiskPageManager: where pages lie in the file, and the transfers of
// pages, page parts and file ranges.
#include "dbengine/storage/vlr_disk_page_manager.h"

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/storage/vlr_disk_page_manager_internal.h"
#include "dbengine/storage/vlr_free_space_manager.h"
#include "dbengine/storage/vlr_storage_messages.h"

namespace vlr {

int64_t TVLRDiskPageManager::GetPageOffset(int32_t page_no) const {
  return vlr::GetPageOffset(FLayout, FPageSize, page_no);
}

WideString TVLRDiskPageManager::GetDatabaseFileName() const {
  return JoinNames(FDatabaseFile.FileName(), FDatabaseFile.FileNameUnicode());
}

// Brings the file to the length that the free-space header counts: 3 pages of 4096 bytes with the
// first page at offset 1024 give 13312. AdjustFileSizeUnderLock holds the free-space lock around
// the call, because the page count must not move between computing the target and setting it.
void TVLRDiskPageManager::AdjustFileSize() {
  if (!IsFileOpened() || FLayout.OffsetToDBHeader < 0 || FDatabaseFile.AccessMode() != amReadWrite ||
      !FDatabaseFreeSpaceManager) {
    return;
  }
  const int64_t target =
      int64_t{FDatabaseFreeSpaceManager->Header().TotalPageCount} * FPageSize + FLayout.OffsetToFirstPage;
  TVLRLockGuard guard(FDatabaseFileThreadSync, true);
  FWriteGeneration.fetch_add(1);
  const int64_t size = FDatabaseFile.GetSize();
  if (size == target) return;
  // A cut inside a change keeps the bytes it cuts; a growth needs nothing
  // (the journal knows the length from before).
  if (InAtomicChange()) {
    // Cover is given a range and no bytes, so it has to run while the tail is still in the file;
    // after SetSize there would be nothing left to keep.
    if (target < size) FJournal.Cover(target, size - target);
    FJournal.Sync();
  }
  if (target < size) DropAheadImages(target, size - target);
  FDatabaseFile.SetSize(target);
}

void TVLRDiskPageManager::ReadAt(void* buffer, int64_t count, int64_t pos, int32_t error_code, bool live) {
  TVLRLockGuard guard(FDatabaseFileThreadSync, true);
  if (live) {
    FDatabaseFile.ReadLiveBytes(buffer, count, pos, error_code);
  } else {
    FDatabaseFile.ReadBuffer(buffer, count, pos, error_code, true);
  }
  // Patching comes after the read and under the same guard: in the other order the file's bytes
  // would overwrite the overlay's in the caller's buffer.
  if (!FReadOverlay.empty()) PatchFromOverlay(buffer, count, pos);
}

void TVLRDiskPageManager::WriteAt(const void* buffer, int64_t count, int64_t pos, int32_t error_code, bool journal) {
  TVLRLockGuard guard(FDatabaseFileThreadSync, true);
  // JournalWrite is told the range but not the new bytes, so it must come before WriteBuffer
  // replaces what the file holds there.
  if (journal && InAtomicChange()) JournalWrite(pos, count);
  if (!FAheadImages.empty()) DropAheadImages(pos, count);
  FWriteGeneration.fetch_add(1);
  FDatabaseFile.WriteBuffer(buffer, count, pos, error_code, true);
}

void TVLRDiskPageManager::CheckPagePart(int32_t code, int32_t offset, int32_t count) const {
  // The sum is taken in 64 bits so that a large offset and count cannot wrap and pass. With
  // 4096-byte pages, offset 4000 with count 96 passes and count 97 raises.
  if (offset < 0 || count < 0 || int64_t{offset} + count > FPageSize) {
    RaiseVLR(code, SInvalidPageOffset, {int64_t{offset} + count, int32_t{FPageSize}});
  }
}

void TVLRDiskPageManager::ReadPagePart(void* buffer, int32_t page_no, int32_t offset, int32_t count, bool no_cipher) {
  CheckPagePart(10476, offset, count);
  const int64_t pos = GetPageOffset(page_no) + offset;
  const bool plain = no_cipher || !IsEncrypted();
  ReadAt(buffer, count, pos, plain ? 10474 : 10724, true);
  // Deciphers in place, so the caller's buffer holds enciphered bytes until this returns.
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
  // The caller's buffer is const and may be a live page, so the enciphering goes into a separate
  // block.
  TCipherBlock cipher(count);
  CopyEnciphered(buffer, cipher.Data(), count);
  WriteAt(cipher.Data(), count, pos, 10725);
}

void TVLRDiskPageManager::ReadFileRange(void* buffer, int32_t error_code, int64_t pos, int64_t count) {
  ReadAt(buffer, count, pos, error_code, true);
}

void TVLRDiskPageManager::WriteFileRange(const void* buffer, int32_t error_code, int64_t pos, int64_t count) {
  // The false keeps this write out of the journal even inside an atomic change.
  WriteAt(buffer, count, pos, error_code, false);
}

bool TVLRDiskPageManager::IsFileRegionLocked(int64_t offset, int32_t count) {
  return FDatabaseFile.IsRegionLocked(offset, count);
}

bool TVLRDiskPageManager::LockPageByte(int32_t page_no, uint16_t offset, bool exclusive) {
  // One attempt: a refusal goes straight to the caller, without the retries of WaitForLockByte.
  return FDatabaseFile.LockByte(GetPageOffset(page_no) + offset, 1, exclusive);
}

bool TVLRDiskPageManager::UnlockPageByte(int32_t page_no, uint16_t offset, bool exclusive) {
  return FDatabaseFile.UnlockByte(GetPageOffset(page_no) + offset, 1, exclusive);
}

bool TVLRDiskPageManager::IsPageByteLocked(int32_t page_no, uint16_t offset) {
  return FDatabaseFile.IsByteLocked(GetPageOffset(page_no) + offset);
}

bool TVLRDiskPageManager::IsPlainPage(const TVLRPage* page) const {
  // The state type decides first because it needs no buffer. The page type is read from the page's
  // header, so a page without a buffer counts as not plain.
  const TVLRDBStateType state_type = page->StateType();
  if (state_type == dbstFreeSpaceManager || state_type == dbstTableLockFile) return true;
  if (page->PageBuffer() == nullptr) return false;
  const uint16_t page_type = page->PageHeader().PageType;
  return page_type == PageTypeIDActiveSessionList || page_type == PageTypeIDTableLocks;
}

}  // namespace vlr
