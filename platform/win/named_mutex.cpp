#include "platform/win/named_mutex.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/text.h"
#include "platform/win/special_folders.h"

namespace named_mutex {

constexpr size_t kMaxNameBytes = 255;

std::mutex g_lock;
std::map<THandle, int> g_mutexes;  // guarded by g_lock: handle -> lock file descriptor

// The name as a file name, or "" with the error.
std::string FileNameOf(WideStringView name, uint32_t& error) {
  if (name.empty() || name == u"." || name == u".." ||
      name.find_first_of(WideStringView(u"/\\\0", 3)) != WideStringView::npos) {
    error = ERROR_INVALID_NAME;
    return "";
  }
  std::string file = WideToUtf8(name);
  if (file.size() > kMaxNameBytes) {
    error = ERROR_INVALID_NAME;
    return "";
  }
  return file;
}

// The mutex's lock file opened (made when create is set), or -1 with the
// error. Only a regular file of this user in this user's private folder.
int OpenLockFile(WideStringView name, bool create, uint32_t& error) {
  const std::string file = FileNameOf(name, error);
  if (file.empty()) return -1;
  const WideString temp = GetTempPath();
  if (temp.empty()) {
    error = ERROR_PATH_NOT_FOUND;
    return -1;
  }
  const std::string folder = WideToUtf8(temp) + "mutexes";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = ERROR_ACCESS_DENIED;
    return -1;
  }
  if (!IsPrivateFolder(folder)) {
    error = ERROR_ACCESS_DENIED;
    return -1;
  }
  const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
  const int fd = ::open((folder + "/" + file).c_str(), flags, 0600);
  if (fd < 0) {
    error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    error = ERROR_ACCESS_DENIED;
    return -1;
  }
  return fd;
}

// Whether a handle holds the mutex: then no exclusive lock can be had.
// Taken, the exclusive lock is left on fd for the caller to turn shared.
bool HeldElsewhere(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result != 0;
}

// Holds the mutex through fd and gives the handle. Waits only while
// another program looks (HeldElsewhere): nobody keeps an exclusive lock.
THandle Hold(int fd, uint32_t& error) {
  int result;
  do {
    result = ::flock(fd, LOCK_SH);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(fd);
    error = ERROR_ACCESS_DENIED;
    return 0;
  }
  const THandle handle = NewHandleNumber();
  std::lock_guard guard(g_lock);
  g_mutexes[handle] = fd;
  return handle;
}

}  // namespace named_mutex

THandle CreateMutexW(const void*, bool initial_owner, WideStringView name, uint32_t& error) {
  if (initial_owner) {
    error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  const int fd = named_mutex::OpenLockFile(name, true, error);
  if (fd < 0) return 0;
  const bool existed = named_mutex::HeldElsewhere(fd);
  const THandle handle = named_mutex::Hold(fd, error);
  if (handle != 0) error = existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
  return handle;
}

THandle OpenMutexW(uint32_t, bool, WideStringView name, uint32_t& error) {
  const int fd = named_mutex::OpenLockFile(name, false, error);
  if (fd < 0) return 0;
  if (!named_mutex::HeldElsewhere(fd)) {
    ::close(fd);  // nobody holds it: it does not exist
    error = ERROR_FILE_NOT_FOUND;
    return 0;
  }
  const THandle handle = named_mutex::Hold(fd, error);
  if (handle != 0) error = ERROR_SUCCESS;
  return handle;
}

bool CloseMutexHandle(THandle handle) {
  int fd;
  {
    std::lock_guard guard(named_mutex::g_lock);
    const auto found = named_mutex::g_mutexes.find(handle);
    if (found == named_mutex::g_mutexes.end()) return false;
    fd = found->second;
    named_mutex::g_mutexes.erase(found);
  }
  ::close(fd);
  return true;
}
