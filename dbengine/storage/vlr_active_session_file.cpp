/*
 * Hands out session numbers by locking single bytes of an internal file, the lock itself being the
 * only record that a number is taken. CreateFile yields the start page that OpenFile needs, and
 * OpenFile must come before connecting, disconnecting or probing, since these go through FHandle.
 */
#include "dbengine/storage/vlr_active_session_file.h"

#include <algorithm>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/storage/vlr_database_format.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_internal_db_file.h"
#include "dbengine/storage/vlr_storage_messages.h"

namespace vlr {

namespace {

constexpr int32_t kNoFreeSessionCode = 10842;
constexpr int32_t kCannotDisconnectCode = 20095;

}  // namespace

TVLRActiveSessionFile::TVLRActiveSessionFile(TVLRDiskPageManager* page_manager, const TVLRLockParams& lock_params)
    : LPageManager(page_manager), FLockParams(lock_params) {}

TVLRActiveSessionFile::~TVLRActiveSessionFile() = default;

int32_t TVLRActiveSessionFile::CreateFile(uint32_t max_session_count) {
  TVLRInternalDBFile file(LPageManager, PageTypeIDActiveSessionList, kNoObject, true, false, nullptr);
  file.CreateFile(max_session_count, -1, dbstNone, 0);
  return file.StartPageNo();
}

void TVLRActiveSessionFile::OpenFile(int32_t start_page_no) {
  auto file = std::make_unique<TVLRInternalDBFile>(LPageManager, PageTypeIDActiveSessionList, kNoObject, true, false,
                                                   nullptr);
  file->OpenFile(start_page_no);
  file->ReadFile(-1, dbstNone, 0);
  // Stored only after opening and reading, so an exception from either leaves the previous handle
  // in place.
  FHandle = std::move(file);
}

void TVLRActiveSessionFile::CloseFile() { FHandle.reset(); }

uint32_t TVLRActiveSessionFile::SlotCount() const {
  return std::min(LPageManager->DBHeader().MaxSessionCount, FHandle->Size());
}

int32_t TVLRActiveSessionFile::Connect() {
  const uint32_t count = SlotCount();
  for (uint32_t n = 0; n < count; ++n) {
    // A failed lock means the slot is taken and the scan moves on: with bytes 0 and 1 held
    // elsewhere, the result is 2.
    if (FHandle->LockByte(n)) return static_cast<int32_t>(n);
  }
  RaiseVLR(kNoFreeSessionCode, SMaxSessionCountExceeded, {int64_t{LPageManager->DBHeader().MaxSessionCount}});
}

void TVLRActiveSessionFile::Disconnect(int32_t session_id) {
  // The sign is tested before the cast, which would turn -1 into slot 4294967295.
  if (session_id < 0 || !FHandle->UnlockByte(static_cast<uint32_t>(session_id))) {
    RaiseVLR(kCannotDisconnectCode, SCannotDisconnectSession);
  }
}

bool TVLRActiveSessionFile::IsAnySessionConnected() {
  const uint32_t count = SlotCount();
  for (uint32_t n = 0; n < count; ++n) {
    // One held slot settles the answer, so the remaining bytes are not probed.
    if (FHandle->IsByteLocked(n)) return true;
  }
  return false;
}

}  // namespace vlr
