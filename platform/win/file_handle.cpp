#include "platform/win/file_handle.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/rtl/text.h"
#include "platform/win/file_faults.h"
#include "platform/win/files.h"

namespace {

using file_faults_internal::Check;

constexpr long kNfsSuperMagic = 0x6969;
// One transfer of the system moves at most this much; larger ones loop.
constexpr size_t kMaxTransfer = size_t{1} << 30;
// Shared views: aligned stretches of this size (a multiple of every page
// size the system uses), at most this many per handle.
constexpr int64_t kViewSize = int64_t{1} << 16;
constexpr size_t kMaxViews = 64;

std::mutex g_proxy_folder_guard;

// Guarded by g_proxy_folder_guard; made on first use, whatever the order in
// which static objects of other files start.
WideString& ProxyFolderSetting() {
  static WideString folder = u"/tmp/vlr-locks";
  return folder;
}

int SetOfdLock(int fd, short type, int64_t offset, int64_t count) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = count;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  // EACCES and EAGAIN both mean someone else holds the range.
  return errno == EACCES ? EAGAIN : errno;
}

bool ShareLocksAsByteLocks(int fd) {
  if (file_faults_internal::ShareLocksAsByteLocks()) return true;
  struct statfs fs;
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == kNfsSuperMagic;
}

// Windows' share modes: see the head of file_handle.h.
int TakeShareLock(int fd, TFileAccess access, TFileShare share) {
  if (ShareLocksAsByteLocks(fd)) {
    const bool write_lock = share == TFileShare::Exclusive && access == TFileAccess::ReadWrite;
    const int error = SetOfdLock(fd, write_lock ? F_WRLCK : F_RDLCK, kShareLockOffset, 1);
    return error == EAGAIN ? EBUSY : error;
  }
  if (::flock(fd, (share == TFileShare::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
  return errno == EWOULDBLOCK ? EBUSY : errno;
}

// Opens, checks that it is a regular file (Windows opens no folders here)
// and takes the share lock; -1 with the error otherwise.
int OpenShared(const std::string& path, int flags, TFileAccess access, TFileShare share, int& error) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else {
    error = TakeShareLock(fd, access, share);
  }
  if (error != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The lock-proxy folder, made if missing; -1 with the error when it cannot
// be trusted: another user could otherwise swap the proxies under us.
int OpenProxyFolder(int& error) {
  std::string folder;
  {
    std::lock_guard<std::mutex> guard(g_proxy_folder_guard);
    folder = WideToUtf8(ProxyFolderSetting());
  }
  if (::mkdir(folder.c_str(), 01777) == 0) {
    ::chmod(folder.c_str(), 01777);  // the umask took bits away
  } else if (errno != EEXIST) {
    error = errno;
    return -1;
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    error = errno;
    return -1;
  }
  struct stat st;
  if (::fstat(dir, &st) != 0 || ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0)) {
    error = EPERM;
    ::close(dir);
    return -1;
  }
  return dir;
}

// Whether another open file holds a byte-range lock anywhere on fd's file:
// an open-file-description lock (the log writer's) or a process's lock.
bool OthersHoldByteLocks(int fd) {
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  return ::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
}

// An exclusive share lock on path, which no handle of any process can hold
// beside it: the descriptor, or -1 with the error (EBUSY while a handle has
// the file open, or while another open file holds a byte-range lock on it,
// as programs that lock without share modes do). With write access where
// the file allows it: on NFS only a write lock on the share byte meets the
// read locks of shared openers.
int LockFileUnused(const std::string& path, int& error) {
  int fd = OpenShared(path, O_RDWR | O_NONBLOCK, TFileAccess::ReadWrite, TFileShare::Exclusive, error);
  if (fd < 0 && (error == EACCES || error == EROFS || error == ETXTBSY)) {
    fd = OpenShared(path, O_RDONLY | O_NONBLOCK, TFileAccess::Read, TFileShare::Exclusive, error);
  }
  if (fd >= 0 && OthersHoldByteLocks(fd)) {
    ::close(fd);
    error = EBUSY;
    return -1;
  }
  return fd;
}

// Runs action while holding an exclusive share lock on path, so that it
// fails (EBUSY) while any handle has the file open.
template <class Action>
int WithFileUnused(const std::string& path, Action action) {
  int error = 0;
  const int fd = LockFileUnused(path, error);
  // A file we may not read can still be unlinked or moved: the system says.
  if (fd < 0 && error != EACCES) return error;
  error = action();
  if (fd >= 0) ::close(fd);
  return error;
}

// Moves from onto to where no file is; EEXIST when one is.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  // A file system without the flag: a new link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

// Repeats transfer(done, n) (a pread or pwrite of n bytes after the done
// ones) until count bytes moved; a transfer that moves nothing answers
// at_end (the end of the file, or no room).
template <class Transfer>
int MoveAll(size_t count, size_t& transferred, int at_end, Transfer transfer) {
  while (transferred < count) {
    const ssize_t done = transfer(transferred, std::min(count - transferred, kMaxTransfer));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    if (done == 0) return at_end;
    transferred += static_cast<size_t>(done);
  }
  return 0;
}

// The first count bytes of pieces: the piece where they end is cut there.
std::span<iovec> FirstBytesOf(std::span<iovec> pieces, size_t count) {
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].iov_len >= count) {
      pieces[i].iov_len = count;
      return pieces.first(i + 1);
    }
    count -= pieces[i].iov_len;
  }
  return pieces;
}

// The pieces after the first count bytes of them, advanced in place.
std::span<iovec> AfterBytesOf(std::span<iovec> pieces, size_t count) {
  while (!pieces.empty() && count >= pieces.front().iov_len) {
    count -= pieces.front().iov_len;
    pieces = pieces.subspan(1);
  }
  if (count > 0) {
    pieces.front().iov_base = static_cast<uint8_t*>(pieces.front().iov_base) + count;
    pieces.front().iov_len -= count;
  }
  return pieces;
}

}  // namespace

int DeleteFile(const WideString& path) {
  const std::string name = WideToUtf8(path);
  return WithFileUnused(name, [&] { return ::unlink(name.c_str()) == 0 ? 0 : errno; });
}

int MoveFile(const WideString& old_path, const WideString& new_path) {
  const std::string from = WideToUtf8(old_path);
  const std::string to = WideToUtf8(new_path);
  return WithFileUnused(from, [&] { return RenameNoReplace(from, to); });
}

int ReplaceFile(const WideString& target, const WideString& replacement) {
  const std::string to = WideToUtf8(target);
  const std::string from = WideToUtf8(replacement);
  int error = 0;
  // Held until the end: once renamed, this lock guards the name target.
  const int fresh = LockFileUnused(from, error);
  if (fresh < 0) return error;
  error = Check(TFileOperation::Flush);
  if (error == 0 && !file_faults_internal::SkipFlushes() && ::fsync(fresh) != 0) error = errno;
  // A target appearing between the test and a rename that may not replace
  // it is tested again; one that keeps appearing is left alone (EEXIST).
  for (int attempt = 0; error == 0 && attempt < 3; ++attempt) {
    int old_file_error = 0;
    const int old_file = LockFileUnused(to, old_file_error);
    if (old_file < 0 && old_file_error == ENOENT) {
      error = RenameNoReplace(from, to);
      if (error == EEXIST && attempt < 2) {
        error = 0;
        continue;
      }
    } else if (old_file < 0 && old_file_error != EACCES) {
      error = old_file_error;
    } else {
      // Locked, or one we may not read: as DeleteFile, the system decides.
      error = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
      if (old_file >= 0) ::close(old_file);
    }
    if (error == 0) FlushFolder(FolderOfPath(to));
    break;
  }
  ::close(fresh);
  return error;
}

WideString SysErrorMessage(int error) {
  char buffer[256];
  return Utf8ToWide(::strerror_r(error, buffer, sizeof buffer));
}

void SetLockProxyFolder(const WideString& folder) {
  std::lock_guard<std::mutex> guard(g_proxy_folder_guard);
  ProxyFolderSetting() = folder;
}

WideString LockProxyFolder() {
  std::lock_guard<std::mutex> guard(g_proxy_folder_guard);
  return ProxyFolderSetting();
}

TFileHandle::~TFileHandle() { Close(); }

int TFileHandle::Open(const WideString& path, TFileAccess access, TFileShare share) {
  if (IsOpen()) return EBUSY;
  if (const int error = Check(TFileOperation::Open)) return error;
  int error = 0;
  const int flags = access == TFileAccess::ReadWrite ? O_RDWR : O_RDONLY;
  FFile = OpenShared(WideToUtf8(path), flags, access, share, error);
  if (FFile < 0) return error;
  FAccess = access;
  ::posix_fadvise(FFile, 0, 0, POSIX_FADV_RANDOM);
  return 0;
}

int TFileHandle::Create(const WideString& path) {
  if (IsOpen()) return EBUSY;
  if (const int error = Check(TFileOperation::Open)) return error;
  int error = 0;
  // Not O_TRUNC: the file is emptied only once the share lock says that
  // nobody else has it open.
  const int fd = OpenShared(WideToUtf8(path), O_RDWR | O_CREAT, TFileAccess::ReadWrite, TFileShare::Exclusive, error);
  if (fd < 0) return error;
  if (::ftruncate(fd, 0) != 0) {
    error = errno;
    ::close(fd);
    return error;
  }
  FFile = fd;
  FAccess = TFileAccess::ReadWrite;
  ::posix_fadvise(FFile, 0, 0, POSIX_FADV_RANDOM);
  return 0;
}

int TFileHandle::Close() {
  if (!IsOpen()) return 0;
  const int injected = Check(TFileOperation::Close);
  {
    std::lock_guard<std::mutex> guard(FLockGuard);
    FLocks.clear();
    if (FLockProxy >= 0) ::close(FLockProxy);
    FLockProxy = -1;
  }
  {
    std::lock_guard<std::mutex> guard(FViewGuard);
    for (const TView& view : FViews) ::munmap(const_cast<uint8_t*>(view.Base), kViewSize);
    FViews.clear();
  }
  const int result = ::close(FFile) == 0 ? 0 : errno;
  FFile = -1;
  return injected != 0 ? injected : result;
}

int TFileHandle::ReadAt(void* buffer, size_t count, int64_t position, size_t& transferred) {
  transferred = 0;
  if (!IsOpen()) return EBADF;
  if (const int error = Check(TFileOperation::Read)) return error;
  if (position < 0 || count > static_cast<uint64_t>(INT64_MAX - position)) return EINVAL;
  auto* at = static_cast<uint8_t*>(buffer);
  return MoveAll(count, transferred, ENODATA, [&](size_t done, size_t n) {
    return ::pread(FFile, at + done, n, position + static_cast<int64_t>(done));
  });
}

int TFileHandle::WriteAt(const void* buffer, size_t count, int64_t position, size_t& transferred) {
  transferred = 0;
  if (!IsOpen()) return EBADF;
  int64_t short_bytes = -1;
  const int injected = Check(TFileOperation::Write, &short_bytes);
  if (injected != 0 && short_bytes < 0) return injected;
  if (position < 0 || count > static_cast<uint64_t>(INT64_MAX - position)) return EINVAL;
  const size_t limit = injected != 0 ? std::min(count, static_cast<size_t>(short_bytes)) : count;
  const auto* at = static_cast<const uint8_t*>(buffer);
  const int error = MoveAll(limit, transferred, ENOSPC, [&](size_t done, size_t n) {
    return ::pwrite(FFile, at + done, n, position + static_cast<int64_t>(done));
  });
  return error != 0 ? error : injected;
}

int TFileHandle::WriteGatheredAt(std::span<iovec> pieces, int64_t position, size_t& transferred) {
  transferred = 0;
  if (!IsOpen()) return EBADF;
  int64_t short_bytes = -1;
  const int injected = Check(TFileOperation::Write, &short_bytes);
  if (injected != 0 && short_bytes < 0) return injected;
  size_t count = 0;
  for (const iovec& piece : pieces) count += piece.iov_len;
  if (position < 0 || count > static_cast<uint64_t>(INT64_MAX - position)) return EINVAL;
  if (injected != 0) pieces = FirstBytesOf(pieces, static_cast<size_t>(short_bytes));
  pieces = AfterBytesOf(pieces, 0);
  while (!pieces.empty()) {
    const auto n = static_cast<int>(std::min<size_t>(pieces.size(), IOV_MAX));
    const ssize_t done = ::pwritev(FFile, pieces.data(), n, position + static_cast<int64_t>(transferred));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    if (done == 0) return ENOSPC;
    transferred += static_cast<size_t>(done);
    pieces = AfterBytesOf(pieces, static_cast<size_t>(done));
  }
  return injected;
}

int TFileHandle::ReadMapped(void* buffer, size_t count, int64_t position) {
  if (!IsOpen()) return EBADF;
  if (position < 0 || count == 0) return ENOTSUP;
  const int64_t start = position & ~(kViewSize - 1);
  if (count > static_cast<size_t>(kViewSize - (position - start))) return ENOTSUP;
  std::lock_guard<std::mutex> guard(FViewGuard);
  auto view = std::find_if(FViews.begin(), FViews.end(), [start](const TView& v) { return v.Start == start; });
  if (view == FViews.end()) {
    if (FViews.size() >= kMaxViews) return ENOTSUP;
    void* base = ::mmap(nullptr, kViewSize, PROT_READ, MAP_SHARED, FFile, start);
    if (base == MAP_FAILED) return ENOTSUP;
    FViews.push_back({start, static_cast<const uint8_t*>(base)});
    view = std::prev(FViews.end());
  }
  if (const int error = Check(TFileOperation::Read)) return error;
  std::memcpy(buffer, view->Base + (position - start), count);
  return 0;
}

int TFileHandle::GetSize(int64_t& size) {
  size = 0;
  if (!IsOpen()) return EBADF;
  if (const int error = Check(TFileOperation::Size)) return error;
  struct stat st;
  if (::fstat(FFile, &st) != 0) return errno;
  size = st.st_size;
  return 0;
}

int TFileHandle::SetSize(int64_t size) {
  if (!IsOpen()) return EBADF;
  if (const int error = Check(TFileOperation::Truncate)) return error;
  if (size < 0) return EINVAL;
  while (::ftruncate(FFile, size) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int TFileHandle::Flush() {
  if (!IsOpen()) return EBADF;
  if (const int error = Check(TFileOperation::Flush)) return error;
  if (file_faults_internal::SkipFlushes()) return 0;
  return ::fsync(FFile) == 0 ? 0 : errno;
}

void TFileHandle::StartWriteBack(int64_t position, int64_t count) {
  if (!IsOpen() || position < 0 || count <= 0) return;
  ::sync_file_range(FFile, position, count, SYNC_FILE_RANGE_WRITE);
}

void TFileHandle::ExpectSequentialReads() {
  if (IsOpen()) ::posix_fadvise(FFile, 0, 0, POSIX_FADV_SEQUENTIAL);
}

int TFileHandle::LockRange(int64_t offset, int64_t count) {
  if (!IsOpen()) return EBADF;
  if (const int error = Check(TFileOperation::Lock)) return error;
  if (count <= 0 || offset < 0 || offset > kShareLockOffset - count) return EINVAL;
  std::lock_guard<std::mutex> guard(FLockGuard);
  if (HoldsOverlapping(offset, count)) return EAGAIN;
  const int error = FAccess == TFileAccess::ReadWrite ? SetOfdLock(FFile, F_WRLCK, offset, count)
                                                      : LockWithoutWriteAccess(offset, count);
  if (error == 0) FLocks.push_back({offset, count});
  return error;
}

int TFileHandle::UnlockRange(int64_t offset, int64_t count) {
  if (!IsOpen()) return EBADF;
  if (const int error = Check(TFileOperation::Unlock)) return error;
  std::lock_guard<std::mutex> guard(FLockGuard);
  const auto held = std::find_if(FLocks.begin(), FLocks.end(),
                                 [&](const TRange& r) { return r.Offset == offset && r.Count == count; });
  if (held == FLocks.end()) return ENOLCK;
  // The range is this handle's alone (no overlap was admitted), so the
  // unlock cannot cut into another of its locks.
  int error = SetOfdLock(FFile, F_UNLCK, offset, count);
  if (FLockProxy >= 0) {
    const int proxy_error = SetOfdLock(FLockProxy, F_UNLCK, offset, count);
    if (error == 0) error = proxy_error;
  }
  FLocks.erase(held);
  return error;
}

// REQUIRES: FLockGuard held.
bool TFileHandle::HoldsOverlapping(int64_t offset, int64_t count) const {
  return std::any_of(FLocks.begin(), FLocks.end(), [&](const TRange& held) {
    return offset < held.Offset + held.Count && held.Offset < offset + count;
  });
}

int TFileHandle::IsRangeLocked(int64_t offset, int64_t count, bool& locked) {
  locked = false;
  if (!IsOpen()) return EBADF;
  if (const int error = Check(TFileOperation::Lock)) return error;
  if (count <= 0 || offset < 0 || offset > kShareLockOffset - count) return EINVAL;
  std::lock_guard<std::mutex> guard(FLockGuard);
  locked = HoldsOverlapping(offset, count);
  if (locked) return 0;
  // A write lock meets every lock of another open file description: the
  // write locks of writable handles and the read locks that read-only
  // handles hold beside their proxy locks. The query needs no write access.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = count;
  if (::fcntl(FFile, F_OFD_GETLK, &lock) != 0) return errno;
  locked = lock.l_type != F_UNLCK;
  return 0;
}

// REQUIRES: FLockGuard held.
int TFileHandle::LockWithoutWriteAccess(int64_t offset, int64_t count) {
  if (const int error = SetOfdLock(FFile, F_RDLCK, offset, count)) return error;
  int error = OpenLockProxy();
  if (error == 0) error = SetOfdLock(FLockProxy, F_WRLCK, offset, count);
  if (error != 0) SetOfdLock(FFile, F_UNLCK, offset, count);
  return error;
}

// REQUIRES: FLockGuard held.
int TFileHandle::OpenLockProxy() {
  if (FLockProxy >= 0) return 0;
  struct stat file;
  if (::fstat(FFile, &file) != 0) return errno;
  int error = 0;
  const int dir = OpenProxyFolder(error);
  if (dir < 0) return error;
  char name[64];
  std::snprintf(name, sizeof name, "%llx-%llx.lock", static_cast<unsigned long long>(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  // O_NOFOLLOW and O_NONBLOCK: a link or a pipe planted under the name is
  // neither followed nor waited on.
  const int fd = ::openat(dir, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  error = fd < 0 ? errno : 0;
  ::close(dir);
  if (fd < 0) return error;
  struct stat proxy;
  if (::fstat(fd, &proxy) != 0 || !S_ISREG(proxy.st_mode)) {
    ::close(fd);
    return EPERM;
  }
  // Other users lock it too; the umask took their write permission away.
  if (proxy.st_uid == ::geteuid()) ::fchmod(fd, 0666);
  FLockProxy = fd;
  return 0;
}
