// A file handle as Windows gives one to the database engine: share modes
// between openers, transfers at 64-bit positions, setting the end of the
// file, flushing, and byte-range locks that other processes see. Built on
// POSIX; every operation answers 0 or an errno value (SysErrorMessage
// gives its text).
//
// Share modes (Windows' sharing between openers, which POSIX lacks):
// an exclusive open shares nothing, so every other open of the file, in
// this process or another, shared or exclusive, read-only or not, fails with
// EBUSY while it lasts; shared opens share reading and writing. Kept by a
// flock(2) lock of the handle's own open file description, LOCK_EX or
// LOCK_SH, never waiting: flock works on read-only descriptors and, unlike
// byte locks, never meets the byte-range locks below. On NFS, where flock is
// emulated with whole-file byte locks, the share lock is an open-file-
// description lock on one byte at kShareLockOffset instead, far beyond any
// data (an exclusive opener without write access can only take a read lock
// there: it keeps writers and exclusive openers out, not other readers).
//
// Byte-range locks (LockFileEx exclusive, fail at once): open-file-
// description locks (F_OFD_SETLK, never waiting) and a registry of the
// ranges this handle holds, because such locks merge where Windows refuses:
//   1. a lock overlapping any range this handle holds fails (EAGAIN);
//   2. two handles conflict, also in one process (each has its own open file
//      description; classic fcntl locks would not conflict);
//   3. closing a handle never drops another handle's locks (classic fcntl
//      locks would drop every lock of the process);
//   4. locks vanish when their handle closes or their process dies;
//   5. an unlock must name exactly a range this handle holds (ENOLCK);
//   6. a read-only handle cannot take a write lock on its descriptor, yet
//      must exclude other readers (session slots). It takes a read lock on
//      the file, which keeps every writable handle out, and a write lock on
//      the same range of a lock-proxy file, which keeps the other read-only
//      handles out. The proxy is named after the file's device and inode in
//      the lock-proxy folder, shared by every user (mode 1777, like /tmp), so
//      every process that opens the file read-only meets the same proxy.
//      It holds no data and is never removed (another process may be using
//      it). A writable handle locks the file alone.
// Locks are advisory: nothing stops a read or write of a locked range.
//
// A read-only handle never holds a writable descriptor.
//
// Shared views (ReadMapped): read-only MAP_SHARED mappings of aligned 64 KiB
// stretches, made on first use and kept until Close. The system's page cache
// is one for mappings and transfers, so a view shows every writer's bytes at
// once, as pread does.
//
// Thread safety: transfers, size queries, flushes and locks may come from
// several threads at once (the lock registry has its own mutex; a lock test
// and its system call are one step under it). Opening and closing must not
// race with any other use of the handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include <sys/uio.h>

#include "platform/rtl/types.h"

enum class TFileAccess : uint8_t { Read, ReadWrite };
enum class TFileShare : uint8_t { Exclusive, Shared };

// Byte locks may not reach it (EINVAL).
inline constexpr int64_t kShareLockOffset = INT64_MAX - 1;

class TFileHandle {
 public:
  TFileHandle() = default;
  ~TFileHandle();  // closes, ignoring a failure
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  // Opens an existing regular file. EBUSY when the share modes conflict.
  // REQUIRES: closed.
  int Open(const WideString& path, TFileAccess access, TFileShare share);
  // Creates the file, or empties an existing one, and opens it read-write
  // and exclusive. A file that anyone holds open is left as it is (EBUSY).
  // REQUIRES: closed.
  int Create(const WideString& path);
  // Releases the share lock and every byte lock; the handle is closed even
  // when the system reports a failure.
  int Close();
  bool IsOpen() const { return FFile >= 0; }
  TFileAccess Access() const { return FAccess; }

  // Moves count bytes at position. transferred tells how many moved, also
  // on failure; a read that meets the end of the file first fails with
  // ENODATA.
  int ReadAt(void* buffer, size_t count, int64_t position, size_t& transferred);
  int WriteAt(const void* buffer, size_t count, int64_t position, size_t& transferred);
  // Writes the pieces' bytes one after the other from position, as WriteAt
  // of them laid end to end would (one operation for the fault injection),
  // without gathering them into one buffer first. The pieces are used up:
  // entries are advanced in place past the bytes written.
  int WriteGatheredAt(std::span<iovec> pieces, int64_t position, size_t& transferred);
  int GetSize(int64_t& size);
  // Grows with zeros or cuts the file.
  int SetSize(int64_t size);
  int Flush();
  // Starts writing count bytes at position to the disk and returns without
  // waiting for them, so that a later flush (Flush, ReplaceFile) finds less
  // left to write. A hint: it never fails, and only a flush makes the bytes
  // durable.
  void StartWriteBack(int64_t position, int64_t count);
  // Tells the system that this handle will read the file from start to end,
  // so that it reads ahead: handles are opened for reads at random places,
  // as a database's pages are read, which a cold file then serves piece by
  // piece. A hint, as StartWriteBack.
  void ExpectSequentialReads();

  // count bytes at offset; EINVAL for count <= 0, a negative offset or a
  // range reaching kShareLockOffset. EAGAIN when anyone holds an
  // overlapping range, this handle included.
  int LockRange(int64_t offset, int64_t count);
  int UnlockRange(int64_t offset, int64_t count);
  // Whether LockRange of the same range would be refused because anyone,
  // this handle included, holds an overlapping range: one system query,
  // where a lock and an unlock would take two. The same EINVAL cases.
  int IsRangeLocked(int64_t offset, int64_t count, bool& locked);

  // Copies count bytes at position from a shared view of the file: what
  // every writer's last write left there, as ReadAt gives it, without a
  // system call once the view of that stretch exists. For a few bytes of
  // structures that other processes rewrite in place and that are read over
  // and over. REQUIRES: the bytes lie within the file (a view has no end of
  // file: bytes past the end fault when touched). ENOTSUP when no view can
  // serve them (a stretch across two views, all views taken, a file the
  // system cannot map): ReadAt serves then.
  int ReadMapped(void* buffer, size_t count, int64_t position);

 private:
  struct TRange {
    int64_t Offset;
    int64_t Count;
  };
  struct TView {
    int64_t Start;
    const uint8_t* Base;
  };

  bool HoldsOverlapping(int64_t offset, int64_t count) const;
  int LockWithoutWriteAccess(int64_t offset, int64_t count);
  int OpenLockProxy();

  int FFile = -1;
  TFileAccess FAccess = TFileAccess::Read;
  std::mutex FLockGuard;
  std::vector<TRange> FLocks;  // guarded by FLockGuard
  int FLockProxy = -1;         // guarded by FLockGuard; read-only handles only
  std::mutex FViewGuard;
  std::vector<TView> FViews;  // guarded by FViewGuard; unmapped by Close
};

// Delete and rename a file that no handle has open: EBUSY while any handle,
// in any process, holds it open, as Windows refuses files opened without
// delete sharing. MoveFile never replaces a file (EEXIST).
//
// "Open by any process" is the share lock every TFileHandle keeps while it
// is open (the database files among them): the test takes an exclusive share
// lock on the file itself, without waiting, and holds it through the delete
// or rename, so no handle can open the file in between. It asks for write
// access where it has it, since on NFS only a write lock meets shared
// readers. A byte-range lock that another open file holds on the file (the
// log writer's open-file-description lock, a process's fcntl lock) counts
// as open too. A file that other programs opened without any lock is not
// seen; a scan of /proc would see only this user's processes and would race
// with new opens.
int DeleteFile(const WideString& path);
int MoveFile(const WideString& old_path, const WideString& new_path);

// Replaces target with replacement, a finished file the caller wrote beside
// it (same folder, or at least the same file system: EXDEV otherwise), in
// one step: every program that opens target afterwards finds either the old
// file whole or the new one whole, also after a crash. Anything that
// replaces a database or another file as a whole writes the new file beside
// it and calls this only once the new file is complete.
//   1. replacement is opened with an exclusive share lock (EBUSY while any
//      handle still holds it open, ENOENT when missing) and flushed to the
//      disk (a failed flush is returned; a TFileFaultScope Flush fault
//      counts here);
//   2. target is tested as DeleteFile tests it (EBUSY while any handle in
//      any process holds it open or locked) and the lock is kept;
//   3. replacement is renamed over target; a missing target is simply
//      created (never replacing one that appears meanwhile unseen);
//   4. the folder is flushed, so the rename itself is durable (a failure
//      there is not reported: the replacement has taken place).
// Answers 0 or an errno value. On any failure nothing has changed: target
// is as it was and replacement is still there, for the caller to remove.
// The new file keeps its own permission bits and owner.
int ReplaceFile(const WideString& target, const WideString& replacement);

// The text of an errno value.
WideString SysErrorMessage(int error);

// Folder of the lock-proxy files; "/tmp/vlr-locks" unless set. Created on
// first use with mode 1777; a link, or a folder others may write to without
// the sticky bit, is refused (locks of read-only handles then fail).
void SetLockProxyFolder(const WideString& folder);
WideString LockProxyFolder();
