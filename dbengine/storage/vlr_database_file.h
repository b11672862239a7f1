// TVLRDatabaseFile: the engine's handle on the one operating-system file that
// holds a database: create, open, close, delete and rename it, read and
// write byte ranges at 64-bit positions, set and report its size, flush it,
// take non-blocking byte-range locks that other processes see, test a
// database header at an offset and search the file for the database
// signature (a database appended to a program).
//
// States: closed --CreateAndOpenFile | OpenFile--> open --CloseFile--> closed.
// Every operation except the constructor, the destructor, Lock, Unlock and
// RenameFile checks the state first: 30376 when it needs an open file, 30377
// when it needs a closed one, naming itself. Every failure raises
// EVLRException; messages of system failures end with the system's error
// code (an errno value) and its text. Nothing is retried except the one
// read-only fallback of OpenFile.
//
// Sharing (platform/win/file_handle.h): smExclusive shares nothing with
// other openers, in this process or another; smShared shares reading and
// writing. Byte locks are exclusive, fail at once, and are refused to their
// own holder too: a second LockByte through this object on a range it holds
// answers False, which the session slots and the lock bytes rely on. A file
// opened smExclusive takes no byte locks at all: its share mode already
// keeps every other opener out.
//
// Thread safety: the object takes no lock of its own (Lock and Unlock do
// nothing); the page manager serialises transfers with its file lock. Byte
// locks may be asked for from several threads at once. Opening and closing
// must not race with other calls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "dbengine/foundation/vlr_constants.h"
#include "platform/rtl/types.h"
#include "platform/win/file_handle.h"

namespace vlr {

// Stored in one byte by the callers' settings: DO NOT CHANGE.
enum TVLRAccessMode : uint8_t { amReadOnly = 0, amReadWrite = 1 };
enum TVLRShareMode : uint8_t { smExclusive = 0, smShared = 1 };

// The signature search reads the file in chunks of this size.
inline constexpr int32_t kSignatureSearchChunkSize = 4096;

class TVLRDatabaseFile {
 public:
  TVLRDatabaseFile() = default;
  // Closes the file when it is open, ignoring a failure of the close.
  ~TVLRDatabaseFile();
  TVLRDatabaseFile(const TVLRDatabaseFile&) = delete;
  TVLRDatabaseFile& operator=(const TVLRDatabaseFile&) = delete;

  // Creates the file (an existing one is emptied) read-write and exclusive.
  // 30374 when both names are empty, 30361 when the system refuses (also
  // when anyone holds the file open: nothing of it changes then).
  void CreateAndOpenFile(const AnsiString& file_name, const WideString& file_name_unicode);
  // Opens an existing file. Unless skip_exists_check, a missing file raises
  // 11351 before any open is tried. When a read-write open fails, for
  // whatever reason, one read-only open follows; access_mode and share_mode
  // return the modes obtained. 30364 when the file cannot be opened;
  // 30366 / 30367 for a mode outside its enumeration.
  void OpenFile(const AnsiString& file_name, const WideString& file_name_unicode, TVLRAccessMode& access_mode,
                TVLRShareMode& share_mode, bool skip_exists_check);
  // 30365 when the system reports a failure; the file is closed all the same.
  void CloseFile();
  // Deletes the file by the name it was opened with (the Unicode name when
  // one is set); 30362. REQUIRES: closed.
  void DeleteFile();
  // 30378. No state check.
  void RenameFile(const AnsiString& old_file_name, const AnsiString& new_file_name);

  // A negative position raises 30372.
  void SetPosition(int64_t pos);
  int64_t GetPosition();
  // Moves to size and ends the file there, growing it with zeros or cutting
  // it: 30372 for a negative size, 30370 when the system refuses.
  void SetSize(int64_t size);
  int64_t GetSize();  // 30371

  // Reads count bytes at pos. 11673 before any read when pos + count passes
  // the end of the file; a negative pos raises error_code (30372 when it is
  // 0); a count outside 0 .. 2^31 - 1, a failed or short read raises
  // error_code. do_lock brackets the transfer with Lock / Unlock.
  void ReadBuffer(void* buffer, int64_t count, int64_t pos, int32_t error_code, bool do_lock);
  // ReadBuffer of count bytes at pos that also reads up to ahead bytes after
  // them in the same transfer, as far as the size last seen reaches (no size
  // question for those); answers how many of them arrived. The codes are
  // ReadBuffer's, for the count bytes asked: bytes ahead that another
  // process cut off since are only missing from the answer.
  int64_t ReadBufferAhead(void* buffer, int64_t count, int64_t ahead, int64_t pos, int32_t error_code);
  // Writes count bytes at pos, which may lie beyond the end (the file
  // grows). The same codes as ReadBuffer, without 11673.
  void WriteBuffer(const void* buffer, int64_t count, int64_t pos, int32_t error_code, bool do_lock);
  // ReadBuffer of a few bytes of a structure that lives in place and that
  // other processes rewrite (a table's state, a lock file's shared data):
  // the same bytes and codes, through a shared view of the file (no system
  // call) where the bytes are known to lie within the file.
  void ReadLiveBytes(void* buffer, int64_t count, int64_t pos, int32_t error_code);
  void FlushFileBuffers();  // 30379

  // An exclusive, non-blocking lock of count bytes at offset; exclusive is
  // ignored (every lock is exclusive). True at once in smExclusive mode.
  bool LockByte(int64_t offset, int32_t count, bool exclusive);
  // Releases a lock LockByte took on exactly that range; False for any other
  // range. True at once in smExclusive mode.
  bool UnlockByte(int64_t offset, int32_t count, bool exclusive);
  // Whether a lock of the range would be refused (held by anyone, this
  // object included); asked of the system without taking the lock.
  bool IsByteLocked(int64_t offset);
  bool IsRegionLocked(int64_t offset, int32_t count);

  // The header test at offset: at least one byte follows the 298 header
  // bytes, which begin with the signature and hold a version this engine
  // reads. Its read raises 11295.
  bool IsDBHeaderValid(int64_t offset);
  // The offset, relative to start_offset, of the first place from
  // start_offset on where the signature stands; for the database signature
  // the header test must also pass there. -1 when there is none. Reads in
  // chunks of 4096 bytes (11293); a signature may span two chunks.
  int64_t GetOffsetToSignature(const TVLRSignature& sgn, int64_t start_offset);

  void Lock() {}
  void Unlock() {}

  const AnsiString& FileName() const { return FFileName; }
  const WideString& FileNameUnicode() const { return FFileNameUnicode; }
  bool IsOpened() const { return FIsOpened; }
  // Whether a write, size change or flush of the file failed since it was
  // created or opened: whoever copies into the file cannot trust it whole,
  // whatever the callers in between made of the failure.
  bool WriteFailed() const { return FWriteFailed.load(); }
  // A write that belongs to the file failed elsewhere (its journal's): the
  // change it served was not made.
  void NoteWriteFailed() { FWriteFailed.store(true); }
  TVLRAccessMode AccessMode() const { return FAccessMode; }
  TVLRShareMode ShareMode() const { return FShareMode; }

 private:
  // Both names joined, as messages show them.
  WideString DisplayName() const;
  // The name the system is given: the Unicode name when set.
  WideString PathName() const;
  void RequireOpened(const char16_t* operation) const;
  void RequireClosed(const char16_t* operation) const;
  // The size for messages; -1 when it cannot be had.
  int64_t SizeForMessage();
  // The file reaches at least end now (a write ended there).
  void NoteSizeReached(int64_t end);
  // 11673 when count bytes at pos pass size; nothing for a count that is no
  // transfer count (the transfer refuses it).
  void RefuseBeyondEnd(int64_t count, int64_t pos, int64_t size);
  // Raises error_code (30372 when it is 0) unless pos is a position.
  void Seek(int64_t pos, int32_t error_code);
  // Seeks to pos and has move(transferred) move count bytes there; raises
  // error_code with the failure message for a count outside 0 .. 2^31 - 1
  // or when move answers an error.
  template <class Move>
  void Transfer(const char16_t* failure, int64_t count, int64_t pos, int32_t error_code, Move move);

  AnsiString FFileName;
  WideString FFileNameUnicode;
  TVLRAccessMode FAccessMode = amReadWrite;
  TVLRShareMode FShareMode = smShared;
  TFileHandle FHandle;
  bool FIsOpened = false;
  int64_t FPosition = 0;  // the file pointer: pread and pwrite keep none
  // The size last seen by this object, which only another process can have
  // lowered since (then a read meets the end early); -1 when unknown.
  std::atomic<int64_t> FKnownSize{-1};
  std::atomic<bool> FWriteFailed{false};
};

}  // namespace vlr
