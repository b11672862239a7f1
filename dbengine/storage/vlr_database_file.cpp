/*
 * Carries out the operations on one database file over a system file handle and turns errno
 * results into numbered exceptions. Reads and writes go through Transfer, which checks position
 * and count, runs the move it is given and keeps FPosition in step with the bytes that moved.
 * FKnownSize caches the file size: opening and creating clear it, GetSize and SetSize fill it,
 * writes raise it, and reads consult it to spare a system call. FWriteFailed keeps failures of
 * writes, size changes and flushes until the next open or create. The header test and the
 * signature search are built on GetSize and ReadBuffer.
 */
#include "dbengine/storage/vlr_database_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/storage/vlr_database_format.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace {

// The system transfers of one call take counts below 2^31.
constexpr int64_t kMaxTransferCount = int64_t{1} << 31;
// Live reads longer than this go to the system.
constexpr int64_t kMaxLiveBytes = 256;

// A count that fails here is not cast to size_t: Transfer skips its move, and the size checks
// leave the refusal to Transfer. 2^31 - 1 passes, 2^31 and -1 do not.
bool IsTransferCount(int64_t count) { return count >= 0 && count < kMaxTransferCount; }

}  // namespace

// A destructor must not throw, so the error of the close is dropped; CloseFile is the way to hear
// of it.
TVLRDatabaseFile::~TVLRDatabaseFile() {
  if (FIsOpened) FHandle.Close();
}

WideString TVLRDatabaseFile::DisplayName() const { return AnsiToWide(FFileName) + FFileNameUnicode; }

WideString TVLRDatabaseFile::PathName() const {
  return FFileNameUnicode.empty() ? AnsiToWide(FFileName) : FFileNameUnicode;
}

void TVLRDatabaseFile::RequireOpened(const char16_t* operation) const {
  if (!FIsOpened) RaiseVLR(30376, SOperationOnClosedFile, {WideString(operation)});
}

void TVLRDatabaseFile::RequireClosed(const char16_t* operation) const {
  if (FIsOpened) RaiseVLR(30377, SOperationOnOpenedFile, {WideString(operation)});
}

// Asks the handle directly: GetSize could raise an error of its own while another message is being
// built, and would change FKnownSize.
int64_t TVLRDatabaseFile::SizeForMessage() {
  int64_t size = -1;
  return FHandle.GetSize(size) == 0 ? size : -1;
}

// Makes no system call to move, and accepts a position past the end. FPosition still holds the old
// position when the error is raised, so the message shows both.
void TVLRDatabaseFile::Seek(int64_t pos, int32_t error_code) {
  if (pos < 0) {
    RaiseVLR(error_code != 0 ? error_code : 30372, SCannotSetFilePosition,
             {pos, DisplayName(), FPosition, SizeForMessage()});
  }
  FPosition = pos;
}

template <class Move>
void TVLRDatabaseFile::Transfer(const char16_t* failure, int64_t count, int64_t pos, int32_t error_code, Move move) {
  Seek(pos, error_code);
  // Stands for a count out of range: move does not run then, and FPosition stays at pos.
  int error = EINVAL;
  if (IsTransferCount(count)) {
    size_t transferred = 0;
    error = move(transferred);
    // Set before the error is tested, so the message and GetPosition show where the bytes stopped:
    // 100 bytes moved of 512 at 4096 leave 4196. A move that raises by itself leaves FPosition at
    // pos.
    FPosition = pos + static_cast<int64_t>(transferred);
  }
  if (error != 0) {
    RaiseVLR(error_code, failure,
             {DisplayName(), pos, count, FPosition, SizeForMessage(), error, SysErrorMessage(error)});
  }
}

void TVLRDatabaseFile::CreateAndOpenFile(const AnsiString& file_name, const WideString& file_name_unicode) {
  RequireClosed(u"CreateFile");
  if (file_name.empty() && file_name_unicode.empty()) RaiseVLR(30374, SCannotCreateFileWithBlankName);
  // PathName and DisplayName read these fields, so they are set before the system call; they keep
  // their values when it fails.
  FFileName = file_name;
  FFileNameUnicode = file_name_unicode;
  FAccessMode = amReadWrite;
  FShareMode = smExclusive;
  if (const int error = FHandle.Create(PathName())) {
    RaiseVLR(30361, SCannotCreateDatabaseFile, {DisplayName(), error, SysErrorMessage(error)});
  }
  FIsOpened = true;
  FPosition = 0;
  // What was learnt about an earlier file must not carry over to this one: with the size unknown,
  // the first read asks the system.
  FWriteFailed.store(false);
  FKnownSize.store(-1);
}

void TVLRDatabaseFile::OpenFile(const AnsiString& file_name, const WideString& file_name_unicode,
                                TVLRAccessMode& access_mode, TVLRShareMode& share_mode, bool skip_exists_check) {
  RequireClosed(u"OpenFile");
  FFileName = file_name;
  FFileNameUnicode = file_name_unicode;
  FAccessMode = access_mode;
  FShareMode = share_mode;
  if (!skip_exists_check && !FileExists(PathName())) RaiseVLR(11351, SDatabaseFileDoesNotExist, {DisplayName()});
  if (FAccessMode != amReadOnly && FAccessMode != amReadWrite) RaiseVLR(30366, SUnknownAccessMode, {FAccessMode});
  if (FShareMode != smExclusive && FShareMode != smShared) RaiseVLR(30367, SUnknownShareMode, {FShareMode});

  const TFileShare share = FShareMode == smExclusive ? TFileShare::Exclusive : TFileShare::Shared;
  int error = FHandle.Open(PathName(), FAccessMode == amReadWrite ? TFileAccess::ReadWrite : TFileAccess::Read, share);
  // Whatever the reason: a read-only file, or one that another opener
  // shares for reading only, thus opens read-only.
  if (error != 0 && FAccessMode == amReadWrite) {
    FAccessMode = amReadOnly;
    error = FHandle.Open(PathName(), TFileAccess::Read, share);
  }
  if (error != 0) RaiseVLR(30364, SCannotOpenDatabaseFile, {DisplayName(), error, SysErrorMessage(error)});
  // Reached only on success. After a failure the caller's variables keep what was asked for,
  // although FAccessMode may already say amReadOnly.
  access_mode = FAccessMode;
  share_mode = FShareMode;
  FIsOpened = true;
  FPosition = 0;
  FWriteFailed.store(false);
  FKnownSize.store(-1);
}

void TVLRDatabaseFile::CloseFile() {
  RequireOpened(u"CloseFile");
  const int error = FHandle.Close();
  // Cleared before the error is raised, so a failed close still leaves the object closed and the
  // destructor does not close the handle again.
  FIsOpened = false;
  if (error != 0) RaiseVLR(30365, SCannotCloseDatabaseFile, {DisplayName(), error, SysErrorMessage(error)});
}

void TVLRDatabaseFile::DeleteFile() {
  RequireClosed(u"DeleteFile");
  // One file, one name on this system: deleting by a second name would fail
  // after the first succeeded, or hit another file.
  if (const int error = ::DeleteFile(PathName())) {
    RaiseVLR(30362, SCannotDeleteDatabaseFile, {DisplayName(), error, SysErrorMessage(error)});
  }
}

// Works on the two names passed in; the names stored in the object are neither read nor changed.
void TVLRDatabaseFile::RenameFile(const AnsiString& old_file_name, const AnsiString& new_file_name) {
  const WideString old_name = AnsiToWide(old_file_name);
  const WideString new_name = AnsiToWide(new_file_name);
  if (const int error = ::MoveFile(old_name, new_name)) {
    RaiseVLR(30378, SCannotRenameDatabaseFile, {old_name, new_name, error, SysErrorMessage(error)});
  }
}

void TVLRDatabaseFile::SetPosition(int64_t pos) {
  RequireOpened(u"SetPosition");
  Seek(pos, 30372);
}

int64_t TVLRDatabaseFile::GetPosition() {
  RequireOpened(u"GetPosition");
  return FPosition;
}

void TVLRDatabaseFile::SetSize(int64_t size) {
  RequireOpened(u"SetSize");
  Seek(size, 30372);
  // Unknown while the change runs: if it fails, the next read asks the system instead of relying
  // on a size that may no longer hold.
  FKnownSize.store(-1);
  if (const int error = FHandle.SetSize(size)) {
    FWriteFailed.store(true);
    RaiseVLR(30370, SCannotTruncateFile, {DisplayName(), size, error, SysErrorMessage(error)});
  }
  FKnownSize.store(size);
}

int64_t TVLRDatabaseFile::GetSize() {
  RequireOpened(u"GetSize");
  int64_t size = 0;
  if (const int error = FHandle.GetSize(size)) {
    RaiseVLR(30371, SCannotGetFileSize, {DisplayName(), error, SysErrorMessage(error)});
  }
  FKnownSize.store(size);
  return size;
}

// An atomic maximum: a failed exchange reloads known and the tests run again. With 8192 known, an
// end of 12288 raises it and an end of 4096 changes nothing. Unknown stays unknown, because the
// end of a write is only a lower bound of the size.
void TVLRDatabaseFile::NoteSizeReached(int64_t end) {
  int64_t known = FKnownSize.load();
  while (known >= 0 && end > known && !FKnownSize.compare_exchange_weak(known, end)) {
  }
}

// With size 1000 and count 100, position 900 passes and 901 is refused. A count greater than size
// makes the bound negative, so position 0 is refused too.
void TVLRDatabaseFile::RefuseBeyondEnd(int64_t count, int64_t pos, int64_t size) {
  // Written so that pos + count cannot overflow.
  if (IsTransferCount(count) && pos > size - count) RaiseVLR(11673, SCannotReadBeyondEOF, {pos, count, size});
}

void TVLRDatabaseFile::ReadBuffer(void* buffer, int64_t count, int64_t pos, int32_t error_code, bool do_lock) {
  RequireOpened(u"ReadBuffer");
  static_cast<void>(do_lock);  // Lock and Unlock do nothing: the page manager serialises transfers
  // Refused before any read. The size is asked of the system only when the
  // read passes the size last seen: files of the engine grow, so most reads
  // need no question.
  const int64_t known = FKnownSize.load();
  // An outdated small size refuses nothing by itself, since GetSize asks afresh before the
  // refusal. With 8192 known, 4096 bytes at 4096 go straight to the transfer; at 4097 the size is
  // asked first.
  if (known < 0 || (IsTransferCount(count) && pos > known - count)) RefuseBeyondEnd(count, pos, GetSize());
  Transfer(SCannotReadFromFile, count, pos, error_code, [&](size_t& transferred) {
    const int error = FHandle.ReadAt(buffer, static_cast<size_t>(count), pos, transferred);
    // Cut by another process since: the same refusal as before the read.
    if (error == ENODATA) RefuseBeyondEnd(count, pos, GetSize());
    // ENODATA with a size that covers the range after all is passed on, and Transfer raises
    // error_code.
    return error;
  });
}

// The buffer must have room for count + ahead bytes, since a single read fills both parts.
int64_t TVLRDatabaseFile::ReadBufferAhead(void* buffer, int64_t count, int64_t ahead, int64_t pos,
                                          int32_t error_code) {
  RequireOpened(u"ReadBuffer");
  const int64_t known = FKnownSize.load();
  const bool within = known >= 0 && IsTransferCount(count) && pos >= 0 && pos <= known - count;
  // Bounded by the request, by the bytes left before the known end and by the transfer limit. With
  // count 4096 at 8192, 16384 known and 65536 asked ahead, 4096 remain.
  if (within) ahead = std::min({ahead, known - count - pos, kMaxTransferCount - 1 - count});
  if (!within || ahead <= 0) {
    // ReadBuffer asks for the size when needed and raises the right codes for bad arguments, so
    // none are checked here.
    ReadBuffer(buffer, count, pos, error_code, true);
    return 0;
  }
  int64_t arrived = 0;
  Transfer(SCannotReadFromFile, count, pos, error_code, [&](size_t& transferred) {
    // Transfer adds whatever arrived, so FPosition ends after the bytes read ahead, not after
    // count.
    int error = FHandle.ReadAt(buffer, static_cast<size_t>(count + ahead), pos, transferred);
    arrived = static_cast<int64_t>(transferred);
    if (error == ENODATA) {
      // The end was met inside the bytes ahead: those asked for are complete, which is no error.
      if (arrived >= count) {
        error = 0;
      } else {
        RefuseBeyondEnd(count, pos, GetSize());
      }
    }
    return error;
  });
  return std::max<int64_t>(arrived - count, 0);
}

void TVLRDatabaseFile::ReadLiveBytes(void* buffer, int64_t count, int64_t pos, int32_t error_code) {
  RequireOpened(u"ReadBuffer");
  // Only bytes below the size last seen: a view has no end of file. Files
  // of the engine never lose pages in use, so the size seen stays a bound.
  const int64_t known = FKnownSize.load();
  // Whatever fails this test, bad arguments included, goes to ReadBuffer and gets its checks and
  // codes.
  bool mapped = count > 0 && count <= kMaxLiveBytes && pos >= 0 && known >= 0 && pos <= known - count;
  if (mapped) {
    Transfer(SCannotReadFromFile, count, pos, error_code, [&](size_t& transferred) {
      int error = FHandle.ReadMapped(buffer, static_cast<size_t>(count), pos);
      if (error == ENOTSUP) {
        // No view can be had: error 0 lets Transfer return without raising, and the cleared flag
        // sends the request on to ReadBuffer below.
        mapped = false;
        error = 0;
      } else if (error == 0) {
        // ReadMapped reports no count, so it is set here; otherwise FPosition would stay at pos.
        transferred = static_cast<size_t>(count);
      }
      return error;
    });
  }
  if (!mapped) ReadBuffer(buffer, count, pos, error_code, true);
}

void TVLRDatabaseFile::WriteBuffer(const void* buffer, int64_t count, int64_t pos, int32_t error_code,
                                   bool do_lock) {
  RequireOpened(u"WriteBuffer");
  static_cast<void>(do_lock);
  Transfer(SCannotWriteToFile, count, pos, error_code, [&](size_t& transferred) {
    const int error = FHandle.WriteAt(buffer, static_cast<size_t>(count), pos, transferred);
    // Done before the error is looked at, because a write that fails partway may still have made
    // the file longer.
    NoteSizeReached(pos + static_cast<int64_t>(transferred));
    if (error != 0) FWriteFailed.store(true);
    return error;
  });
}

void TVLRDatabaseFile::FlushFileBuffers() {
  RequireOpened(u"FlushFileBuffers");
  if (const int error = FHandle.Flush()) {
    FWriteFailed.store(true);
    RaiseVLR(30379, SCannotFlushFileBuffers, {DisplayName(), error, SysErrorMessage(error)});
  }
}

bool TVLRDatabaseFile::LockByte(int64_t offset, int32_t count, bool /*exclusive*/) {
  RequireOpened(u"LockByte");
  if (FShareMode == smExclusive) return true;
  // Any error reads as False, whether the range is held or the call itself failed.
  return FHandle.LockRange(offset, count) == 0;
}

bool TVLRDatabaseFile::UnlockByte(int64_t offset, int32_t count, bool /*exclusive*/) {
  RequireOpened(u"UnlockByte");
  if (FShareMode == smExclusive) return true;
  return FHandle.UnlockRange(offset, count) == 0;
}

bool TVLRDatabaseFile::IsByteLocked(int64_t offset) {
  RequireOpened(u"IsByteLocked");
  return IsRegionLocked(offset, 1);
}

bool TVLRDatabaseFile::IsRegionLocked(int64_t offset, int32_t count) {
  RequireOpened(u"IsRegionLocked");
  if (FShareMode == smExclusive) return false;
  // A range the test cannot ask about counts as locked, as one whose lock
  // would be refused.
  bool locked = true;
  return FHandle.IsRangeLocked(offset, count, locked) != 0 || locked;
}

// A file of 298 bytes fails at offset 0, one of 299 passes the size test. The size is asked of the
// system each time, not taken from FKnownSize.
bool TVLRDatabaseFile::IsDBHeaderValid(int64_t offset) {
  // At least one byte must follow the header.
  if (offset >= GetSize() - kDBHeaderSize) return false;
  TVLRDBHeaderBytes bytes;
  ReadBuffer(bytes.data(), kDBHeaderSize, offset, 11295, true);
  return IsDBHeaderRecordValid(bytes);
}

int64_t TVLRDatabaseFile::GetOffsetToSignature(const TVLRSignature& sgn, int64_t start_offset) {
  const bool database_signature = sgn == VLRSignature();
  if (database_signature && IsDBHeaderValid(start_offset)) return 0;
  // Taken once for the whole search: bytes appended meanwhile are not searched.
  const int64_t size = GetSize();
  constexpr size_t kCarry = sizeof(TVLRSignature) - 1;
  // The last bytes of a chunk that cannot hold a whole signature yet stay in
  // front of the next chunk, so a signature across two chunks is found.
  std::array<uint8_t, kCarry + kSignatureSearchChunkSize> window;
  size_t carried = 0;
  for (int64_t chunk_at = start_offset; chunk_at < size;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(kSignatureSearchChunkSize, size - chunk_at));
    ReadBuffer(window.data() + carried, static_cast<int64_t>(n), chunk_at, 11293, true);
    const size_t filled = carried + n;
    // The file offset of the window's first byte. With three bytes carried into the chunk at 4096
    // it is 4093, so a match at i = 1 stands at 4094 and spans both chunks.
    const int64_t window_at = chunk_at - static_cast<int64_t>(carried);
    // Written as a sum: with fewer than four bytes filled the loop is skipped, where an unsigned
    // subtraction would wrap round.
    for (size_t i = 0; i + sgn.size() <= filled; ++i) {
      if (std::memcmp(window.data() + i, sgn.data(), sgn.size()) != 0) continue;
      const int64_t p = window_at + static_cast<int64_t>(i);
      // The four bytes may occur by chance in a program, so for a database a failed header test
      // only moves the search on by one byte.
      if (!database_signature || IsDBHeaderValid(p)) return p - start_offset;
    }
    // One byte less than a signature, so no place is compared twice.
    carried = std::min(kCarry, filled);
    // The ranges overlap when fewer than six bytes are filled, which memmove allows and memcpy
    // does not.
    std::memmove(window.data(), window.data() + filled - carried, carried);
    chunk_at += static_cast<int64_t>(n);
  }
  return -1;
}

}  // namespace vlr
