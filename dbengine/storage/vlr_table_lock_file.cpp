/*
 * Arbitrates table and record locks between sessions with byte locks on an internal file, whose
 * contents add what a byte lock cannot tell: the range of sessions that read the table, how long
 * refused requests have waited, and which record each session locked. After CreateFile or
 * OpenFile, LockTable checks the session, takes the exclusive file lock and branches by lock type.
 * It tries once and returns false on refusal, so repeating the request with a new wait time is up
 * to the caller. FHeader is a working copy that is read from the file again before its range or
 * wait levels are used.
 */
#include "dbengine/storage/vlr_table_lock_file.h"

#include <algorithm>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_database_format.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_internal_db_file.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

constexpr int32_t kStartPageNoWithoutFileCode = 10483;
constexpr int32_t kSessionOutsideLockFileCode = 10484;
constexpr int32_t kCreateWithoutSessionsCode = 11889;
constexpr int32_t kOpenWithoutSessionsCode = 11890;
// The stored form of a record ID: a 4-byte PageNo followed by a 2-byte PageItemNo.
constexpr uint32_t kRecordIDSize = 6;

// The types whose wait level lies in the shared header, one byte for each type; ltU has a byte for
// each session instead.
bool IsTableLevel(TVLRLockType type) { return type == ltS || type == ltIRW || type == ltRW; }

}  // namespace

// Holds the file's exclusive file lock for a scope.
class TVLRTableLockFile::TFileLockGuard {
 public:
  explicit TFileLockGuard(TVLRInternalDBFile& file) : FFile(file) { FFile.LockFile(true); }
  ~TFileLockGuard() {
    // Logged rather than raised, because the guard may be leaving its scope through an exception.
    if (!FFile.UnlockFile(true)) LogError(u"Releasing the file lock of a table lock file failed");
  }
  TFileLockGuard(const TFileLockGuard&) = delete;
  TFileLockGuard& operator=(const TFileLockGuard&) = delete;

 private:
  TVLRInternalDBFile& FFile;
};

TVLRTableLockFile::TVLRTableLockFile(TVLRDiskPageManager* page_manager, TVLRCache* cache, int32_t table_id,
                                     uint32_t max_wait_time)
    : LPageManager(page_manager), LCache(cache), FTableID(table_id), FMaxWaitTime(max_wait_time) {}

TVLRTableLockFile::~TVLRTableLockFile() = default;

int32_t TVLRTableLockFile::CreateFile(int32_t session_id, uint32_t state) {
  const uint32_t max_session_count = LPageManager->DBHeader().MaxSessionCount;
  // The count comes from the file's header: a damaged one must not size the
  // file (or overflow its size).
  if (max_session_count == 0 || max_session_count > kLockFileMaxSessionCount) {
    RaiseVLR(kCreateWithoutSessionsCode, SInvalidMaxSessionsCount, {static_cast<int64_t>(max_session_count)});
  }
  const uint32_t size = LockFileSize(max_session_count);
  // Written in full at once, so that every session's bytes exist before the first request reads
  // them.
  const std::vector<uint8_t> zeros(size, 0);
  auto file = std::make_unique<TVLRInternalDBFile>(LPageManager, PageTypeIDTableLocks, FTableID, LCache == nullptr,
                                                   false, LCache);
  if (file->DirectAccess()) {
    file->CreateFile(size, session_id, dbstTableLockFile, state);
    file->DirectWriteBuffer(zeros.data(), static_cast<int32_t>(size), 0, true);
  } else {
    file->CreateFile(0, session_id, dbstTableLockFile, state);
    file->DataStream()->WriteBuffer(zeros.data(), static_cast<int32_t>(size));
    file->WriteFile(session_id, dbstTableLockFile, state);
  }
  // The members change only after the file is complete, so a failure above leaves the former
  // handle and session count in use.
  FHandle = std::move(file);
  FMaxSessionCount = max_session_count;
  FLastSessionNo = max_session_count - 1;
  FHeader = {};
  return FHandle->StartPageNo();
}

void TVLRTableLockFile::OpenFile(int32_t start_page_no) {
  auto file = std::make_unique<TVLRInternalDBFile>(LPageManager, PageTypeIDTableLocks, FTableID, LCache == nullptr,
                                                   false, LCache);
  file->OpenFile(start_page_no);
  {
    TFileLockGuard guard(*file);
    file->ReadFile(-1, dbstTableLockFile, 0);
  }
  const uint32_t size = file->Size();
  // The session count follows from the file's own size, not from the database header. The size
  // test comes first because the subtraction is unsigned and would wrap for a file shorter than
  // its fixed part; a partial session at the end is dropped.
  const uint32_t max_session_count = size < kLockFileFixedSize ? 0 : (size - kLockFileFixedSize) / kLockFileBytesPerSession;
  if (max_session_count == 0) RaiseVLR(kOpenWithoutSessionsCode, SInvalidMaxSessionsCount, {max_session_count});
  FHandle = std::move(file);
  FMaxSessionCount = max_session_count;
  FLastSessionNo = max_session_count - 1;
  FHeader = {};
}

void TVLRTableLockFile::DeleteFile(int32_t start_page_no, int32_t session_id, uint32_t state) {
  TVLRInternalDBFile file(LPageManager, PageTypeIDTableLocks, FTableID, LCache == nullptr, false, LCache);
  file.OpenFile(start_page_no);
  file.ReadFile(session_id, dbstTableLockFile, state);
  file.DeleteFile(session_id, dbstTableLockFile, state);
  // If this object had the deleted file open, its handle goes too, and requests raise 10483 until
  // a file is created or opened again.
  if (FHandle && FHandle->StartPageNo() == start_page_no) FHandle.reset();
}

int32_t TVLRTableLockFile::StartPageNo() const {
  if (!FHandle) RaiseVLR(kStartPageNoWithoutFileCode, SNilPointerOccured);
  return FHandle->StartPageNo();
}

// ---- shared data ---------------------------------------------------------------------------

bool TVLRTableLockFile::ReadOnly() const { return LPageManager->ReadOnly(); }

// With direct access each call reads the file itself; otherwise the bytes come from the stream
// that was filled when the file was created or opened.
void TVLRTableLockFile::ReadData(void* buffer, int32_t count, uint32_t position) {
  if (FHandle->DirectAccess()) {
    FHandle->DirectReadBuffer(buffer, count, position, true);
    return;
  }
  FHandle->DataStream()->SetPosition(position);
  FHandle->DataStream()->ReadBuffer(buffer, count);
}

// Without direct access the change stays in the memory stream; no method here stores the file
// again after CreateFile.
void TVLRTableLockFile::WriteData(const void* buffer, int32_t count, uint32_t position) {
  // A read-only database keeps its lock files as they are; its sessions
  // still see each other through the byte locks.
  if (ReadOnly()) return;
  if (FHandle->DirectAccess()) {
    FHandle->DirectWriteBuffer(buffer, count, position, true);
    return;
  }
  FHandle->DataStream()->SetPosition(position);
  FHandle->DataStream()->WriteBuffer(buffer, count);
}

// Stored layout, little-endian: MinSessionID at 0, MaxSessionID at 4, then one byte each for the
// IRW, RW and S wait levels at 8, 9 and 10. WriteHeader must keep the same offsets.
void TVLRTableLockFile::ReadHeader() {
  if (ReadOnly()) {
    // Nothing is written, so no range was kept: every session may hold IS.
    FHeader.MinSessionID = 0;
    // The full range makes the scans visit every session. It also contains each valid session, so
    // LockIS has nothing to widen.
    FHeader.MaxSessionID = FLastSessionNo;
    return;
  }
  uint8_t bytes[kLockFileHeaderSize];
  ReadData(bytes, kLockFileHeaderSize, FHeaderOffset);
  FHeader.MinSessionID = GetLE<uint32_t>(bytes);
  FHeader.MaxSessionID = GetLE<uint32_t>(bytes + 4);
  FHeader.IRWMaxWaitLevel = bytes[8];
  FHeader.RWMaxWaitLevel = bytes[9];
  FHeader.SMaxWaitLevel = bytes[10];
}

void TVLRTableLockFile::WriteHeader() {
  uint8_t bytes[kLockFileHeaderSize];
  PutLE(bytes, FHeader.MinSessionID);
  PutLE(bytes + 4, FHeader.MaxSessionID);
  bytes[8] = FHeader.IRWMaxWaitLevel;
  bytes[9] = FHeader.RWMaxWaitLevel;
  bytes[10] = FHeader.SMaxWaitLevel;
  WriteData(bytes, kLockFileHeaderSize, FHeaderOffset);
}

// Leaves a range without sessions, which IsHeaderRangeValid rejects, so the next LockIS starts a
// new range with its own session.
void TVLRTableLockFile::ResetHeader() {
  FHeader = {kNoSession, kNoSession, 0, 0, 0};
  WriteHeader();
}

// Rewrites the U data of all sessions in one go: first one wait-level byte each, set to 0, then
// the 6-byte record IDs, filled with 0xFF. For 10 sessions that is 70 bytes, 10 of them zero, and
// each record ID then reads as PageNo -1, PageItemNo 65535. The record IDs must directly follow
// the wait levels in the file.
void TVLRTableLockFile::ResetRecordArea() {
  std::vector<uint8_t> area(size_t{FMaxSessionCount} * (1 + kRecordIDSize), 0xFF);
  std::fill_n(area.begin(), FMaxSessionCount, uint8_t{0});
  WriteData(area.data(), static_cast<int32_t>(area.size()), UWaitLevelByte(0));
}

uint8_t TVLRTableLockFile::ReadByte(uint32_t position) {
  uint8_t value = 0;
  ReadData(&value, 1, position);
  return value;
}

void TVLRTableLockFile::WriteByte(uint32_t position, uint8_t value) { WriteData(&value, 1, position); }

TVLRRecordID TVLRTableLockFile::ReadRecordID(uint32_t session) {
  uint8_t bytes[kRecordIDSize];
  ReadData(bytes, kRecordIDSize, RecordIDOffset(session));
  return {GetLE<int32_t>(bytes), GetLE<uint16_t>(bytes + 4)};
}

void TVLRTableLockFile::WriteRecordID(uint32_t session, const TVLRRecordID& record_id) {
  uint8_t bytes[kRecordIDSize];
  PutLE(bytes, record_id.PageNo);
  PutLE(bytes + 4, record_id.PageItemNo);
  WriteData(bytes, kRecordIDSize, RecordIDOffset(session));
}

// Callers that loop over the range test this first. The range may include sessions that have left,
// since releasing IS never narrows it; only the last holder's release or an X lock does.
bool TVLRTableLockFile::IsHeaderRangeValid() const {
  return FHeader.MinSessionID != kNoSession && FHeader.MaxSessionID >= FHeader.MinSessionID;
}

// An empty run counts as free without a probe, so callers may pass the zero-length side of a split
// range.
bool TVLRTableLockFile::IsAnyLocked(uint32_t first_byte, uint32_t count) {
  return count > 0 && FHandle->IsRegionLocked(first_byte, static_cast<int32_t>(count));
}

// Splits the IS bytes around the session's own. With last session 9 and skip_session 3 it probes 3
// bytes from 0 and 6 bytes from 4. The std::min keeps the unsigned count from wrapping if
// skip_session were above the last.
bool TVLRTableLockFile::IsOtherISLocked(uint32_t skip_session) {
  // One probe per run of bytes, not one per session.
  return IsAnyLocked(ISByte(0), skip_session) ||
         IsAnyLocked(ISByte(skip_session + 1), FLastSessionNo - std::min(skip_session, FLastSessionNo));
}

// ---- requests ------------------------------------------------------------------------------

uint32_t TVLRTableLockFile::CheckSession(int32_t session_id) const {
  if (!FHandle) RaiseVLR(kStartPageNoWithoutFileCode, SNilPointerOccured);
  if (session_id < 0 || static_cast<uint32_t>(session_id) >= FMaxSessionCount) {
    RaiseVLR(kSessionOutsideLockFileCode, SSessionOutsideLockFile, {session_id, FMaxSessionCount});
  }
  return static_cast<uint32_t>(session_id);
}

// Tells whether a request must stand back for one that has waited longer. The comparisons are
// strict, so equal levels do not block each other. Every caller must have read the header just
// before, under the file lock.
bool TVLRTableLockFile::MustYield(const TVLRSessionLockInfo& info, uint8_t level) {
  if (level < FHeader.RWMaxWaitLevel) return true;
  // A session that already holds IRW or S does not stand back for IRW or S waiters, which may be
  // waiting for that very lock; an RW waiter with a higher level still goes before it.
  const bool holds_nothing = info.NumLocksIRW == 0 && info.NumLocksS == 0;
  switch (info.WaitLockType) {
    case ltIRW:
      return holds_nothing && level < FHeader.IRWMaxWaitLevel;
    case ltRW:
      return holds_nothing && (level < FHeader.IRWMaxWaitLevel || level < FHeader.SMaxWaitLevel);
    case ltU: {
      if (!IsHeaderRangeValid()) return false;
      const uint32_t last = std::min(FHeader.MaxSessionID, FLastSessionNo);
      for (uint32_t n = FHeader.MinSessionID; n <= last; ++n) {
        if (n == static_cast<uint32_t>(info.SessionID)) continue;
        if (ReadByte(UWaitLevelByte(n)) > level && ReadRecordID(n) == info.LockedRecordID) return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// Keeps the highest level among refused requests and clears it on a grant: recorded 3 and refused
// at 5 gives 5, refused at 2 leaves 3, granted gives 0. Returns true only on a change, which
// spares the caller a write.
bool TVLRTableLockFile::NoteWaitLevel(uint8_t& recorded, bool granted, uint8_t level) {
  const uint8_t value = granted ? 0 : std::max(recorded, level);
  if (value == recorded) return false;
  recorded = value;
  return true;
}

// The X test and the taking of the IS byte belong together under the file lock held by LockTable;
// LockX tests IS and takes X under the same lock, so the two cannot slip past each other.
bool TVLRTableLockFile::LockIS(uint32_t session) {
  if (FHandle->IsByteLocked(kLockFileXByte)) return false;
  if (!FHandle->LockByte(ISByte(session))) return false;
  ReadHeader();
  if (!IsHeaderRangeValid()) {
    FHeader = {session, session, 0, 0, 0};
    WriteHeader();
    // With no valid range, wait levels and record IDs still in the file belong to earlier readers
    // and must not count against the new ones.
    ResetRecordArea();
    return true;
  }
  if (session >= FHeader.MinSessionID && session <= FHeader.MaxSessionID) return true;
  // The range only grows here: session 7 joining 2..4 makes it 2..7, although 5 and 6 may hold
  // nothing.
  FHeader.MinSessionID = std::min(FHeader.MinSessionID, session);
  FHeader.MaxSessionID = std::max(FHeader.MaxSessionID, session);
  WriteHeader();
  return true;
}

// Handles S, IRW and RW. Each test runs only while granted is still true and the byte lock is
// taken last, so a refused request leaves no byte locked but does leave its wait level.
bool TVLRTableLockFile::LockTableLevel(const TVLRSessionLockInfo& info, uint32_t session) {
  ReadHeader();
  const uint8_t level = GetWaitLevel(info.WaitTime, FMaxWaitTime);
  bool granted = !MustYield(info, level) && !FHandle->IsByteLocked(kLockFileRWByte);
  uint8_t* recorded = &FHeader.SMaxWaitLevel;
  switch (info.WaitLockType) {
    case ltS:
      granted = granted && FHandle->LockByte(SByte(session));
      break;
    case ltIRW:
      recorded = &FHeader.IRWMaxWaitLevel;
      // A session that holds IRW holds the byte already.
      if (info.NumLocksIRW == 0) granted = granted && FHandle->LockByte(kLockFileIRWByte);
      break;
    default: {
      recorded = &FHeader.RWMaxWaitLevel;
      if (granted && info.NumLocksIRW == 0) granted = !FHandle->IsByteLocked(kLockFileIRWByte);
      // A range of one session needs no probe of the S bytes: RW is granted if that session is the
      // one asking. Another lone reader refuses it, even without an S lock.
      if (granted && FHeader.MinSessionID == FHeader.MaxSessionID) {
        granted = FHeader.MinSessionID == session;
      } else if (granted && IsHeaderRangeValid()) {
        // Every reader holds IS and so lies in the range.
        const uint32_t first = FHeader.MinSessionID;
        const uint32_t last = std::min(FHeader.MaxSessionID, FLastSessionNo);
        if (session < first || session > last || info.NumLocksS == 0) {
          granted = !IsAnyLocked(SByte(first), last - first + 1);
        } else {
          // The session's own S byte is left out, so its own read lock does not refuse it. In
          // range 2..6, session 4 probes the 2 bytes from 2 and the 2 bytes from 5.
          granted = !IsAnyLocked(SByte(first), session - first) && !IsAnyLocked(SByte(session + 1), last - session);
        }
      }
      granted = granted && FHandle->LockByte(kLockFileRWByte);
      break;
    }
  }
  if (NoteWaitLevel(*recorded, granted, level)) WriteHeader();
  return granted;
}

// Keeps no wait level and yields to nobody: it succeeds once no other session holds IS and the X
// byte can be locked. The header and U data are rewritten only after that, when no other reader
// depends on them.
bool TVLRTableLockFile::LockX(const TVLRSessionLockInfo& info, uint32_t session) {
  const bool own_is = info.NumLocksIS > 0;
  const bool other_is = own_is ? IsOtherISLocked(session) : IsAnyLocked(ISByte(0), FMaxSessionCount);
  if (other_is || !FHandle->LockByte(kLockFileXByte)) return false;
  if (own_is) {
    // Another cursor of the session keeps the table open: the range holds
    // that reader, whose later RW and U look for it there, and its record
    // lock stays.
    FHeader = {session, session, 0, 0, 0};
    WriteHeader();
    return true;
  }
  ResetHeader();
  ResetRecordArea();
  return true;
}

bool TVLRTableLockFile::IsRecordLockedByOther(uint32_t session, const TVLRRecordID& record_id) {
  if (!IsHeaderRangeValid()) return false;
  const uint32_t last = std::min(FHeader.MaxSessionID, FLastSessionNo);
  for (uint32_t n = FHeader.MinSessionID; n <= last; ++n) {
    // Both tests are needed: releasing U drops the byte lock but leaves the record ID in the file,
    // so a matching ID alone may be a leftover.
    if (n != session && ReadRecordID(n) == record_id && FHandle->IsByteLocked(UByte(n))) return true;
  }
  return false;
}

bool TVLRTableLockFile::LockU(const TVLRSessionLockInfo& info, uint32_t session) {
  ReadHeader();
  const uint8_t level = GetWaitLevel(info.WaitTime, FMaxWaitTime);
  // Each session has one U byte and one record ID, so the file can show one locked record per
  // session.
  const bool granted = !MustYield(info, level) && !IsRecordLockedByOther(session, info.LockedRecordID) &&
                       FHandle->LockByte(UByte(session));
  if (granted) {
    // Still under the file lock, so no other session's request sees the U byte locked with the
    // previous record ID beside it.
    WriteRecordID(session, info.LockedRecordID);
    WriteByte(UWaitLevelByte(session), 0);
  } else if (ReadByte(UWaitLevelByte(session)) < level) {
    WriteByte(UWaitLevelByte(session), level);
  }
  return granted;
}

// The file lock covers the whole decision, tests and writes alike. It goes when the guard leaves
// the scope, also on refusal or exception, so a waiting session does not hold it between tries.
bool TVLRTableLockFile::LockTable(const TVLRSessionLockInfo& info) {
  const uint32_t session = CheckSession(info.SessionID);
  TFileLockGuard guard(*FHandle);
  switch (info.WaitLockType) {
    case ltIS:
      return LockIS(session);
    case ltX:
      return LockX(info, session);
    case ltU:
      return LockU(info, session);
    default:
      return LockTableLevel(info, session);
  }
}

// The lock counts in info are not looked at: the byte is dropped at the first call. LockTable
// grants a repeated IRW without locking the byte again, so the caller must count its locks and
// call this for the last one only.
bool TVLRTableLockFile::UnlockTable(const TVLRSessionLockInfo& info) {
  const uint32_t session = CheckSession(info.SessionID);
  // Only the IS release touches the shared data. The others drop one byte,
  // which needs no file lock: a request that tests that byte meanwhile finds
  // it either held or free, as before or after the release.
  switch (info.WaitLockType) {
    case ltIS: {
      TFileLockGuard guard(*FHandle);
      // Released before the test below, so that any IS byte still found locked stands for a
      // remaining reader.
      const bool released = FHandle->UnlockByte(ISByte(session));
      // The last IS holder leaves: the range and the U data start afresh.
      // Decided from the file, under its lock: another process's sessions
      // may still hold IS.
      if (!ReadOnly() && !IsAnyLocked(ISByte(0), FMaxSessionCount)) {
        ResetHeader();
        ResetRecordArea();
      }
      return released;
    }
    case ltS:
      return FHandle->UnlockByte(SByte(session));
    case ltIRW:
      return FHandle->UnlockByte(kLockFileIRWByte);
    case ltRW:
      return FHandle->UnlockByte(kLockFileRWByte);
    case ltU:
      return FHandle->UnlockByte(UByte(session));
    case ltX:
      return FHandle->UnlockByte(kLockFileXByte);
  }
  // Reached only for a lock type without a case above; nothing was released.
  return false;
}

// For a session that stops waiting; its recorded level would otherwise go on holding back requests
// with lower ones. IS and X record no level, so for them only the session number is checked.
void TVLRTableLockFile::ClearWaitLevel(const TVLRSessionLockInfo& info) {
  const uint32_t session = CheckSession(info.SessionID);
  if (IsTableLevel(info.WaitLockType)) {
    TFileLockGuard guard(*FHandle);
    // WriteHeader stores all the fields, so the current ones must be read first or another
    // session's changes would be overwritten.
    ReadHeader();
    uint8_t& level = info.WaitLockType == ltS     ? FHeader.SMaxWaitLevel
                     : info.WaitLockType == ltIRW ? FHeader.IRWMaxWaitLevel
                                                  : FHeader.RWMaxWaitLevel;
    // This level is shared by all sessions waiting for the type. Those still waiting record theirs
    // again at their next refused try.
    level = 0;
    WriteHeader();
  } else if (info.WaitLockType == ltU) {
    TFileLockGuard guard(*FHandle);
    WriteByte(UWaitLevelByte(session), 0);
  }
}

}  // namespace vlr
