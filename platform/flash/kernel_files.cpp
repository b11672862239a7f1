/*
 * Provides Win32-style file and event handles on top of POSIX calls. Opening a file or creating an
 * event adds an entry to one shared table and returns its number; later calls look up the
 * descriptor under the lock and do their I/O after releasing it. Failures show in the return
 * value, with the reason in a per-thread error code. CreateFileA, GetFileSize and SetFilePointer
 * convert their arguments or results around the wider functions.
 */
#include "platform/flash/kernel_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

namespace {

struct TKernelObject {
  int Descriptor = -1;  // -1: an event
};

struct TKernelTable {
  std::mutex Lock;
  std::map<HANDLE, TKernelObject> Objects;  // guarded by Lock
  HANDLE NextHandle = 0x1000;               // guarded by Lock
};

// The local static is built on first use, and C++ makes that initialization thread-safe.
TKernelTable& Table() {
  static TKernelTable table;
  return table;
}

// One per thread, so a failure on one thread cannot replace the reason another is about to read.
thread_local DWORD last_error = ERROR_SUCCESS;

// Translates a failed open. Codes without a case, such as EMFILE, come out as
// ERROR_INVALID_PARAMETER.
DWORD ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    default: return ERROR_INVALID_PARAMETER;
  }
}

HANDLE AddObject(TKernelObject object) {
  TKernelTable& table = Table();
  // Taking the number and storing the entry under one lock keeps two threads from getting the same
  // handle.
  std::lock_guard guard(table.Lock);
  const HANDLE handle = table.NextHandle;
  table.NextHandle += 4;
  table.Objects[handle] = object;
  return handle;
}

// The descriptor of a file handle; -1 (and ERROR_INVALID_HANDLE) otherwise.
int DescriptorOf(HANDLE file) {
  TKernelTable& table = Table();
  std::lock_guard guard(table.Lock);
  const auto found = table.Objects.find(file);
  // An event is in the table but has no descriptor, so file calls refuse it just like an unknown
  // handle.
  if (found == table.Objects.end() || found->second.Descriptor < 0) {
    last_error = ERROR_INVALID_HANDLE;
    return -1;
  }
  return found->second.Descriptor;
}

// Maps access and disposition to open flags; valid turns false for an unknown disposition.
// O_CLOEXEC keeps the descriptor from passing to a program started with exec.
int OpenFlags(DWORD access, DWORD disposition, bool& valid) {
  valid = true;
  int flags = O_CLOEXEC;
  // Tested first because POSIX access modes are distinct values, not bits to combine: O_RDONLY |
  // O_WRONLY does not make O_RDWR. Access without either right opens for reading.
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) {
    flags |= O_RDWR;
  } else if (access & GENERIC_WRITE) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  switch (disposition) {
    // O_EXCL makes open fail with EEXIST when the file is there, which ErrorOfErrno reports as
    // ERROR_FILE_EXISTS.
    case CREATE_NEW: return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS: return flags | O_CREAT | O_TRUNC;
    case OPEN_EXISTING: return flags;
    case OPEN_ALWAYS: return flags | O_CREAT;
    case TRUNCATE_EXISTING: return flags | O_TRUNC;
    default: valid = false; return flags;
  }
}

// The new position, or -1 with the last error set.
int64_t SeekDescriptor(int descriptor, int64_t distance, DWORD move_method) {
  int whence = SEEK_SET;
  switch (move_method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: last_error = ERROR_INVALID_PARAMETER; return -1;
  }
  const off_t position = lseek(descriptor, static_cast<off_t>(distance), whence);
  if (position < 0) {
    // whence is valid by now, so EINVAL points to a position before the start of the file; a
    // descriptor that cannot seek, such as a pipe, gives the other code.
    last_error = errno == EINVAL ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER;
    return -1;
  }
  return position;
}

}  // namespace

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD error) { last_error = error; }

HANDLE CreateFileW(const char16_t* file_name, DWORD desired_access, DWORD, void*, DWORD creation_disposition,
                   DWORD, HANDLE) {
  if (file_name == nullptr || *file_name == 0) {
    last_error = ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  WideString name(file_name);
  std::replace(name.begin(), name.end(), u'\\', u'/');
  bool valid = false;
  const int flags = OpenFlags(desired_access, creation_disposition, valid);
  if (!valid) {
    last_error = ERROR_INVALID_PARAMETER;
    return INVALID_HANDLE_VALUE;
  }
  // The mode matters only when the file is created, and the process's umask reduces it.
  const int descriptor = open(WideToUtf8(name).c_str(), flags, 0666);
  if (descriptor < 0) {
    last_error = ErrorOfErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  // POSIX open accepts a directory for reading, so it is turned away here. Opened for writing it
  // already fails with EISDIR, and both ways end in ERROR_ACCESS_DENIED.
  if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(descriptor);
    last_error = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  last_error = ERROR_SUCCESS;
  return AddObject({descriptor});
}

HANDLE CreateFileA(const char* file_name, DWORD desired_access, DWORD share_mode, void* security_attributes,
                   DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file) {
  // A null name becomes an empty one, which CreateFileW refuses with ERROR_PATH_NOT_FOUND.
  const WideString name = file_name == nullptr ? WideString() : AnsiToWide(file_name);
  return CreateFileW(name.c_str(), desired_access, share_mode, security_attributes, creation_disposition,
                     flags_and_attributes, template_file);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped) {
  // Cleared first, so that every failure below leaves a count of 0.
  if (read != nullptr) *read = 0;
  if (overlapped != nullptr) {
    last_error = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  const int descriptor = DescriptorOf(file);
  if (descriptor < 0) return FALSE;
  DWORD total = 0;
  // A single read may return less than asked, so it repeats until count is reached or the file
  // ends. Asking for 100 bytes with 30 left gives 30, then 0, and the call succeeds with *read =
  // 30.
  while (total < count) {
    const ssize_t n = ::read(descriptor, static_cast<uint8_t*>(buffer) + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      last_error = ERROR_ACCESS_DENIED;
      return FALSE;
    }
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  if (read != nullptr) *read = total;
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped) {
  if (written != nullptr) *written = 0;
  if (overlapped != nullptr) {
    last_error = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  const int descriptor = DescriptorOf(file);
  if (descriptor < 0) return FALSE;
  if (WriteToHandle(descriptor, buffer, count) != count) {
    last_error = ERROR_WRITE_FAULT;
    return FALSE;
  }
  if (written != nullptr) *written = count;
  last_error = ERROR_SUCCESS;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, int64_t* size) {
  const int descriptor = DescriptorOf(file);
  if (descriptor < 0) return FALSE;
  struct stat info;
  if (fstat(descriptor, &info) != 0) {
    last_error = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  if (size != nullptr) *size = info.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* size_high) {
  int64_t size = 0;
  if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
  // The size is split in two halves: 0x100000005 gives 1 here and returns 5.
  if (size_high != nullptr) *size_high = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
  // A low half of 0xFFFFFFFF equals INVALID_FILE_SIZE; the cleared error lets a caller tell such a
  // size from a failure.
  last_error = ERROR_SUCCESS;
  return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD move_method) {
  // Alone, distance keeps its sign. With a high half, the low one is taken as unsigned so that its
  // sign does not spill upward: high 1 and distance -1 give 0x1FFFFFFFF, high -1 and distance -10
  // give -10.
  const int64_t move = distance_high == nullptr
                           ? static_cast<int64_t>(distance)
                           : static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                                                  static_cast<uint32_t>(distance));
  int64_t position = 0;
  if (!SetFilePointerEx(file, move, &position, move_method)) return INVALID_SET_FILE_POINTER;
  if (distance_high != nullptr) *distance_high = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
  // Cleared for the same reason as in GetFileSize: a valid low half can equal
  // INVALID_SET_FILE_POINTER.
  last_error = ERROR_SUCCESS;
  return static_cast<DWORD>(position);
}

BOOL SetFilePointerEx(HANDLE file, int64_t distance, int64_t* new_position, DWORD move_method) {
  const int descriptor = DescriptorOf(file);
  if (descriptor < 0) return FALSE;
  const int64_t position = SeekDescriptor(descriptor, distance, move_method);
  if (position < 0) return FALSE;
  if (new_position != nullptr) *new_position = position;
  return TRUE;
}

HANDLE CreateEventW(void*, BOOL, BOOL, const char16_t* name) {
  if (name != nullptr) {
    last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  return AddObject({-1});
}

BOOL CloseHandle(HANDLE handle) {
  TKernelTable& table = Table();
  int descriptor = -1;
  {
    std::lock_guard guard(table.Lock);
    const auto found = table.Objects.find(handle);
    if (found == table.Objects.end()) {
      last_error = ERROR_INVALID_HANDLE;
      return FALSE;
    }
    descriptor = found->second.Descriptor;
    // Removed under the lock before the descriptor is closed, so a second CloseHandle on this
    // handle fails instead of closing a descriptor number the system has since given to another
    // file.
    table.Objects.erase(found);
  }
  if (descriptor >= 0) close(descriptor);
  return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD length, char16_t* buffer) {
  char path[4096];
  if (getcwd(path, sizeof path) == nullptr) {
    last_error = ERROR_PATH_NOT_FOUND;
    return 0;
  }
  const WideString wide = Utf8ToWide(path);
  // For "/tmp", a length of 4 returns 5 and copies nothing, while a length of 5 copies the path
  // with its 0 and returns 4. With a buffer given, a result below length therefore means success.
  if (buffer == nullptr || length < wide.size() + 1) return static_cast<DWORD>(wide.size() + 1);
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[wide.size()] = 0;
  return static_cast<DWORD>(wide.size());
}

size_t OpenKernelHandleCount() {
  TKernelTable& table = Table();
  std::lock_guard guard(table.Lock);
  // Files and events count alike.
  return table.Objects.size();
}
