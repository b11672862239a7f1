// A table's lock file: the internal file (page type 9, the table's id as
// object id, never enciphered) through which the processes sharing a
// database see each other's table and record locks. The table's lock
// manager decides in memory and mirrors each grant and release here
// (LockTable, UnlockTable, ClearWaitLevel). Lock bytes count only through
// their byte-range locks; the header, the U wait levels and the record ids
// are data, read and written in place.
//
// Content, MSC = MaxSessionCount, 14 + 10 x MSC bytes, zero when created:
//   offset          size     content
//   0               1        X byte: locked by the session holding the table exclusively
//   1               1        IRW byte: locked while a session holds IRW
//   2               1        RW byte: locked while a session holds RW
//   3               11       header, little-endian, packed:
//                              +0 u32 MinSessionID  lowest session with IS since the last reset, -1 none
//                              +4 u32 MaxSessionID  highest such session, -1 none
//                              +8 u8  IRWMaxWaitLevel, +9 u8 RWMaxWaitLevel, +10 u8 SMaxWaitLevel:
//                                     the highest wait level of a session refused that lock, 0 none
//   14              MSC      IS bytes, byte 14 + n for session n
//   14 + MSC        MSC      S bytes
//   14 + 2 x MSC    MSC      U bytes
//   14 + 3 x MSC    MSC      U wait levels (0 = not waiting)
//   14 + 4 x MSC    6 x MSC  the record each session holds U on: i32 PageNo, u16 PageItemNo
//                            (all 0xFF for none once reset)
// With MSC 5 the file holds 64 bytes; with 405 it fills one 4096-byte page.
//
// Every session that holds IS lies inside MinSessionID..MaxSessionID: the
// checks of S and U bytes scan only that range. So the header is reset only
// when no session holds IS any more, as the file says after an IS release,
// never from what this object remembers (another process's sessions would
// fall outside the range: RW granted beside their S, two U on one record).
//
// Thread safety: every operation on the shared data runs under the file's
// own exclusive file lock, which orders the threads and processes using the
// table; byte locks are taken and tested without waiting. The object itself
// is used under its table's lock manager.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/foundation/vlr_session_lock_info.h"

namespace vlr {

class TVLRCache;
class TVLRDiskPageManager;
class TVLRInternalDBFile;

struct TVLRTableLockFileHeader {
  uint32_t MinSessionID = 0;
  uint32_t MaxSessionID = 0;
  uint8_t IRWMaxWaitLevel = 0;
  uint8_t RWMaxWaitLevel = 0;
  uint8_t SMaxWaitLevel = 0;

  friend bool operator==(const TVLRTableLockFileHeader&, const TVLRTableLockFileHeader&) = default;
};

// Positions in the content.
inline constexpr uint32_t kLockFileXByte = 0;
inline constexpr uint32_t kLockFileIRWByte = 1;
inline constexpr uint32_t kLockFileRWByte = 2;
inline constexpr uint32_t kLockFileHeaderOffset = 3;
inline constexpr uint32_t kLockFileHeaderSize = 11;
inline constexpr uint32_t kLockFileFixedSize = 14;  // 3 lock bytes + the header
inline constexpr uint32_t kLockFileBytesPerSession = 10;  // IS, S, U, U wait level, 6-byte record id
inline constexpr uint32_t kNoSession = 0xFFFFFFFFu;

// The most sessions a database holds; a header naming more is damaged.
inline constexpr uint32_t kLockFileMaxSessionCount = 1000000;
inline constexpr uint32_t LockFileSize(uint32_t max_session_count) {
  return kLockFileFixedSize + kLockFileBytesPerSession * max_session_count;
}

class TVLRTableLockFile {
 public:
  // Direct access when cache is null. max_wait_time: the table lock
  // manager's budget, against which wait levels are measured.
  TVLRTableLockFile(TVLRDiskPageManager* page_manager, TVLRCache* cache, int32_t table_id, uint32_t max_wait_time);
  ~TVLRTableLockFile();
  TVLRTableLockFile(const TVLRTableLockFile&) = delete;
  TVLRTableLockFile& operator=(const TVLRTableLockFile&) = delete;

  // A new zero-filled file for the database's MaxSessionCount (11889 for 0)
  // in the caller's change set; its first page for the catalog.
  int32_t CreateFile(int32_t session_id, uint32_t state);
  // 11890 for a file too small for one session.
  void OpenFile(int32_t start_page_no);
  void DeleteFile(int32_t start_page_no, int32_t session_id, uint32_t state);
  // 10483 without a file.
  int32_t StartPageNo() const;

  // Whether the request (info.WaitLockType for session info.SessionID, with
  // the counts it holds) is granted in the file; a refusal raises the wait
  // level recorded for that lock type.
  bool LockTable(const TVLRSessionLockInfo& info);
  // Releases the session's lock of info.WaitLockType; false when the byte
  // was not held.
  bool UnlockTable(const TVLRSessionLockInfo& info);
  // Forgets the wait of a session that gave up.
  void ClearWaitLevel(const TVLRSessionLockInfo& info);
  // Whether the request must let a longer waiter go first. REQUIRES: the
  // header read under the file lock.
  bool MustYield(const TVLRSessionLockInfo& info, uint8_t level);

  uint32_t MaxSessionCount() const { return FMaxSessionCount; }
  const TVLRTableLockFileHeader& Header() const { return FHeader; }
  TVLRInternalDBFile* Handle() const { return FHandle.get(); }

 private:
  class TFileLockGuard;

  uint32_t ISByte(uint32_t session) const { return kLockFileFixedSize + session; }
  uint32_t SByte(uint32_t session) const { return kLockFileFixedSize + FMaxSessionCount + session; }
  uint32_t UByte(uint32_t session) const { return kLockFileFixedSize + 2 * FMaxSessionCount + session; }
  uint32_t UWaitLevelByte(uint32_t session) const { return kLockFileFixedSize + 3 * FMaxSessionCount + session; }
  uint32_t RecordIDOffset(uint32_t session) const { return kLockFileFixedSize + 4 * FMaxSessionCount + 6 * session; }

  // The session's number; 10484 outside the file, 10483 without a file.
  uint32_t CheckSession(int32_t session_id) const;
  bool ReadOnly() const;
  void ReadHeader();
  void WriteHeader();
  void ResetHeader();
  // U wait levels to 0 and record ids to none.
  void ResetRecordArea();
  uint8_t ReadByte(uint32_t position);
  void WriteByte(uint32_t position, uint8_t value);
  TVLRRecordID ReadRecordID(uint32_t session);
  void WriteRecordID(uint32_t session, const TVLRRecordID& record_id);
  void ReadData(void* buffer, int32_t count, uint32_t position);
  void WriteData(const void* buffer, int32_t count, uint32_t position);
  // Whether anybody holds a byte of the run (one probe for the run).
  bool IsAnyLocked(uint32_t first_byte, uint32_t count);
  // Whether any IS byte but the one of skip_session is held.
  bool IsOtherISLocked(uint32_t skip_session);
  bool IsHeaderRangeValid() const;
  // Another session of the header's range holds U on record_id.
  bool IsRecordLockedByOther(uint32_t session, const TVLRRecordID& record_id);

  bool LockIS(uint32_t session);
  bool LockTableLevel(const TVLRSessionLockInfo& info, uint32_t session);
  bool LockX(const TVLRSessionLockInfo& info, uint32_t session);
  bool LockU(const TVLRSessionLockInfo& info, uint32_t session);
  // Sets the recorded level for a refused lock type (raises it) or clears
  // it on a grant; true when it changed.
  bool NoteWaitLevel(uint8_t& recorded, bool granted, uint8_t level);

  TVLRDiskPageManager* LPageManager;
  TVLRCache* LCache;
  int32_t FTableID;
  std::unique_ptr<TVLRInternalDBFile> FHandle;
  uint32_t FMaxSessionCount = 0;
  uint32_t FLastSessionNo = 0;
  TVLRTableLockFileHeader FHeader;
  uint32_t FHeaderOffset = kLockFileHeaderOffset;
  uint32_t FMaxWaitTime;
};

}  // namespace vlr
