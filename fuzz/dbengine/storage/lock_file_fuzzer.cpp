// Reads arbitrary bytes as a table lock file and an active-session file of a
// shared database and runs lock requests against them. The input is:
//   0        MaxSessionCount - 1 (low 3 bits)
//   1        10 bytes over the active-session file's internal-file header
//            (signature, Size, compression), then its content
//   11       the lock file's content, 14 + 10 x MaxSessionCount bytes (short
//            inputs leave the rest zero)
//   then     requests, 3 bytes each: operation (low 3 bits: a lock type,
//            6 clear the wait, 7 release the type in bits 3-5), session
//            (modulo MaxSessionCount + 1, so one is outside), and a byte
//            for the record's item number and the wait's age
// Only the engine's errors may leave the files. A granted lock holds its
// byte, and an IS grant leaves its session inside the header's range.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_active_session_file.h"
#include "dbengine/storage/vlr_database_format.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_internal_db_file.h"
#include "dbengine/storage/vlr_table_lock_file.h"
#include "fuzz/dbengine/engine_fuzz.h"
#include "fuzz/dbengine/storage/scratch_file.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"

namespace lock_file_fuzzer {

using TBytes = std::vector<uint8_t>;
using vlr::TVLRDiskPageManager;

constexpr size_t kSessionHeaderSize = 10;

// The byte a granted lock of type holds.
uint32_t LockByte(vlr::TVLRLockType type, uint32_t session, uint32_t max_sessions) {
  switch (type) {
    case vlr::ltIS:
      return vlr::kLockFileFixedSize + session;
    case vlr::ltS:
      return vlr::kLockFileFixedSize + max_sessions + session;
    case vlr::ltU:
      return vlr::kLockFileFixedSize + 2 * max_sessions + session;
    case vlr::ltIRW:
      return vlr::kLockFileIRWByte;
    case vlr::ltRW:
      return vlr::kLockFileRWByte;
    case vlr::ltX:
      return vlr::kLockFileXByte;
  }
  return 0;
}

void RunSessions(TVLRDiskPageManager& pm, int32_t start_page, const uint8_t* data, size_t size) {
  // The file's header and content as the input gives them.
  const int64_t at = pm.GetPageOffset(start_page) + vlr::kPageHeaderSize;
  const TBytes bytes(data, data + std::min(size, kSessionHeaderSize + 8));
  if (!bytes.empty()) pm.WriteFileRange(bytes.data(), 0, at, static_cast<int64_t>(bytes.size()));
  vlr::TVLRActiveSessionFile sessions(&pm, {});
  if (!TryEngine([&] { sessions.OpenFile(start_page); })) return;
  std::vector<int32_t> connected;
  for (int i = 0; i < 10; ++i) {
    int32_t session = -1;
    if (!TryEngine([&] { session = sessions.Connect(); })) break;
    VLR_FUZZ_CHECK(session >= 0 && static_cast<uint32_t>(session) < pm.DBHeader().MaxSessionCount);
    connected.push_back(session);
  }
  if (!connected.empty()) VLR_FUZZ_CHECK(sessions.IsAnySessionConnected());
  for (int32_t session : connected) VLR_FUZZ_CHECK(TryEngine([&] { sessions.Disconnect(session); }));
}

void RunLocks(TVLRDiskPageManager& pm, int32_t start_page, uint32_t max_sessions, const uint8_t* data, size_t size) {
  const uint32_t content_size = vlr::LockFileSize(max_sessions);
  vlr::TVLRTableLockFile file(&pm, nullptr, 1, 1000);
  file.OpenFile(start_page);
  TBytes content(content_size, 0);
  std::copy_n(data, std::min<size_t>(size, content_size), content.begin());
  file.Handle()->DirectWriteBuffer(content.data(), static_cast<int32_t>(content_size), 0, true);
  data += std::min<size_t>(size, content_size);
  size -= std::min<size_t>(size, content_size);

  for (; size >= 3; data += 3, size -= 3) {
    vlr::TVLRSessionLockInfo info;
    const uint8_t operation = data[0] & 7;
    info.WaitLockType = static_cast<vlr::TVLRLockType>(operation < 6 ? operation : (data[0] >> 3) % 6);
    info.SessionID = data[1] % (max_sessions + 1);
    info.NumLocksIS = (data[0] >> 6) & 1;
    info.NumLocksS = data[0] >> 7;
    info.LockedRecordID = {1, static_cast<uint16_t>(data[2] & 3)};
    info.WaitTime = vlr::GetTickCountMs() - (data[2] >> 2) * 16u;
    const auto session = static_cast<uint32_t>(info.SessionID);
    if (operation == 6) {
      TryEngine([&] { file.ClearWaitLevel(info); });
    } else if (operation == 7) {
      TryEngine([&] { file.UnlockTable(info); });
    } else {
      bool granted = false;
      if (!TryEngine([&] { granted = file.LockTable(info); })) continue;
      if (!granted) continue;
      VLR_FUZZ_CHECK(session < max_sessions);
      VLR_FUZZ_CHECK(file.Handle()->IsByteLocked(LockByte(info.WaitLockType, session, max_sessions)));
      if (info.WaitLockType == vlr::ltIS) {
        VLR_FUZZ_CHECK(file.Header().MinSessionID <= session && session <= file.Header().MaxSessionID);
      }
    }
  }
}

void FuzzOne(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage memory;
  if (size < 1) return;
  const uint32_t max_sessions = 1 + (data[0] & 7);
  ++data;
  --size;
  const TScratchFile scratch;
  int32_t sessions_page = -1;
  int32_t lock_page = -1;
  {
    TVLRDiskPageManager pm(vlr::TVLRLockParams{});
    pm.CreateAndOpenDatabase("", scratch.Path(), max_sessions, 256, 8, true);
    vlr::TVLRActiveSessionFile sessions(&pm, {});
    sessions_page = sessions.CreateFile(max_sessions);
    vlr::TVLRTableLockFile file(&pm, nullptr, 1, 1000);
    lock_page = file.CreateFile(-1, 0);
  }
  TVLRDiskPageManager pm(vlr::TVLRLockParams{});
  bool read_only = false;
  pm.OpenDatabase("", scratch.Path(), read_only, false, false);
  const size_t session_bytes = std::min(size, kSessionHeaderSize + 8);
  RunSessions(pm, sessions_page, data, session_bytes);
  RunLocks(pm, lock_page, max_sessions, data + session_bytes, size - session_bytes);
}

TBytes Seed(uint8_t max_sessions_less_one, const TBytes& requests) {
  const uint32_t max_sessions = max_sessions_less_one + 1u;
  TBytes input{max_sessions_less_one};
  // An untouched session file: "VLSF", Size, no compression, zero content.
  const TBytes header = {'V', 'L', 'S', 'F', static_cast<uint8_t>(max_sessions), 0, 0, 0, 0, 0};
  input.insert(input.end(), header.begin(), header.end());
  input.resize(input.size() + 8, 0);
  // A lock file as a new one.
  input.resize(input.size() + vlr::LockFileSize(max_sessions), 0);
  input.insert(input.end(), requests.begin(), requests.end());
  return input;
}

std::vector<TFuzzSeed> Seeds() {
  // IS by 0 and 1, S by 1, RW by 0 (refused), U on one record by both,
  // release of 1's IS and S, RW by 0, clear, X by 0.
  const TBytes requests = {0x00, 0, 0, 0x00, 1, 0, 0x41, 1, 0, 0x43, 0, 40, 0x44, 0, 1, 0x44, 1, 1,
                           0x0F, 1, 0, 0x07, 1, 0, 0x43, 0, 0, 0x1E, 0, 0, 0x45, 0, 0};
  return {{"two-sessions", Seed(4, requests)}, {"one-session", Seed(0, {0x00, 0, 0, 0x45, 0, 0, 0x2F, 0, 0})}};
}

}  // namespace lock_file_fuzzer

VLR_FUZZ_TARGET(lock_file, lock_file_fuzzer::FuzzOne, lock_file_fuzzer::Seeds)
