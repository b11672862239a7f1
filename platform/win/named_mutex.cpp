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
struct TLockFile {
  int Fd = -1;
  std::string Path;
};
std::map<THandle, TLockFile> g_mutexes;  // guarded by g_lock: handle -> its lock file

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

// Whether the path still names the file open on fd: the last holder of a
// mutex removes its file, and a file removed so is no mutex any more.
bool StillNamed(int fd, const std::string& path) {
  struct stat open_file;
  struct stat named;
  return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
         open_file.st_ino == named.st_ino;
}

// The mutex's lock file opened (made when create is set), or -1 with the
// error. Only a regular file of this user in this user's private folder,
// the user's and not a run's own, so that every process of the user sees it.
int OpenLockFile(WideStringView name, bool create, std::string& path, uint32_t& error) {
  const std::string file = FileNameOf(name, error);
  if (file.empty()) return -1;
  const WideString temp = GetUserTempPath();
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
  path = folder + "/" + file;
  const int fd = ::open(path.c_str(), flags, 0600);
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
// another program looks (HeldElsewhere) or its last holder removes the
// file: nobody keeps an exclusive lock. 0 with fd closed and retry set when
// the file was removed meanwhile (the caller opens the name again).
THandle Hold(int fd, const std::string& path, bool& retry, uint32_t& error) {
  int result;
  do {
    result = ::flock(fd, LOCK_SH);
  } while (result != 0 && errno == EINTR);
  retry = result == 0 && !StillNamed(fd, path);
  if (result != 0 || retry) {
    ::close(fd);
    error = ERROR_ACCESS_DENIED;
    return 0;
  }
  const THandle handle = NewHandleNumber();
  std::lock_guard guard(g_lock);
  g_mutexes[handle] = {fd, path};
  return handle;
}

// A file removed by its last holder while it was being opened is opened
// again; a few rounds are plenty, as each needs a holder to end meanwhile.
constexpr int kOpenRounds = 16;

}  // namespace named_mutex

THandle CreateMutexW(const void*, bool initial_owner, WideStringView name, uint32_t& error) {
  if (initial_owner) {
    error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  for (int round = 0; round < named_mutex::kOpenRounds; ++round) {
    std::string path;
    const int fd = named_mutex::OpenLockFile(name, true, path, error);
    if (fd < 0) return 0;
    const bool existed = named_mutex::HeldElsewhere(fd);
    bool retry = false;
    const THandle handle = named_mutex::Hold(fd, path, retry, error);
    if (retry) continue;
    if (handle != 0) error = existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
    return handle;
  }
  error = ERROR_ACCESS_DENIED;
  return 0;
}

THandle OpenMutexW(uint32_t, bool, WideStringView name, uint32_t& error) {
  for (int round = 0; round < named_mutex::kOpenRounds; ++round) {
    std::string path;
    const int fd = named_mutex::OpenLockFile(name, false, path, error);
    if (fd < 0) return 0;
    if (!named_mutex::HeldElsewhere(fd)) {
      ::close(fd);  // nobody holds it: it does not exist
      error = ERROR_FILE_NOT_FOUND;
      return 0;
    }
    bool retry = false;
    const THandle handle = named_mutex::Hold(fd, path, retry, error);
    if (retry) continue;
    if (handle != 0) error = ERROR_SUCCESS;
    return handle;
  }
  error = ERROR_FILE_NOT_FOUND;
  return 0;
}

bool CloseMutexHandle(THandle handle) {
  named_mutex::TLockFile file;
  {
    std::lock_guard guard(named_mutex::g_lock);
    const auto found = named_mutex::g_mutexes.find(handle);
    if (found == named_mutex::g_mutexes.end()) return false;
    file = found->second;
    named_mutex::g_mutexes.erase(found);
  }
  // The last holder removes the file: an exclusive lock is had only when no
  // other handle holds the mutex, and an opener that got the file before
  // it went sees so once it holds its lock (Hold) and opens the name again.
  if (::flock(file.Fd, LOCK_EX | LOCK_NB) == 0 && named_mutex::StillNamed(file.Fd, file.Path)) {
    ::unlink(file.Path.c_str());
  }
  ::close(file.Fd);
  return true;
}
