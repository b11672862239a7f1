/*
 * Answers questions about files and changes their attributes with POSIX calls. Wide names become
 * UTF-8 on the way into each call, and the functions share no state. Read-only means that the
 * owner's write bit is clear; both setters go through one helper that rewrites the mode. The two
 * write probes close their descriptor before returning, so their answer holds only for that
 * moment.
 */
#include "files.h"

#include <cerrno>
#include <climits>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/text.h"
#include "platform/win/file_faults.h"

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as days since 1899-12-30

std::string Path(const WideString& file_name) { return WideToUtf8(file_name); }

bool ChangeOwnerWrite(const WideString& file_name, bool writable) {
  struct stat st;
  const std::string path = Path(file_name);
  if (::stat(path.c_str(), &st) != 0) return false;
  // Clearing takes the write bit from owner, group and others, but setting gives it back to the
  // owner alone: 0664 becomes 0444 and then 0644.
  const mode_t mode = writable ? (st.st_mode | S_IWUSR) : (st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
  return ::chmod(path.c_str(), mode & 07777) == 0;
}

}  // namespace

std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // A slash at index 0 would leave an empty string, hence the case for the root.
  return slash == 0 ? "/" : path.substr(0, slash);
}

void FlushFolder(const std::string& folder) {
  if (file_faults_internal::SkipFlushes()) return;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

int OpenRegularFileForRead(const WideString& file_name) {
  // Without O_NONBLOCK, opening a named pipe waits for its writer; the type
  // is checked on the open descriptor, so it cannot change in between.
  const int fd = ::open(Path(file_name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool FileAge(const WideString& file_name, TDateTime& value) {
  struct stat st;
  if (::stat(Path(file_name).c_str(), &st) != 0) return false;
  struct tm local;
  const time_t seconds = st.st_mtim.tv_sec;
  if (!::localtime_r(&seconds, &local)) return false;
  const double local_seconds = static_cast<double>(seconds) + static_cast<double>(local.tm_gmtoff);
  // Local 1970-01-02 12:00 is 129600 seconds, or 1.5 days, which gives 25570.5.
  value = kUnixEpochDays + (local_seconds + st.st_mtim.tv_nsec / 1e9) / 86400.0;
  return true;
}

int32_t FileReadOnlyState(const WideString& file_name) {
  struct stat st;
  if (::stat(Path(file_name).c_str(), &st) != 0) return -1;
  return (st.st_mode & S_IWUSR) ? 0 : 1;
}

bool ClearFileReadOnly(const WideString& file_name) { return ChangeOwnerWrite(file_name, true); }

bool SetFileReadOnly(const WideString& file_name) { return ChangeOwnerWrite(file_name, false); }

bool CanOpenFileForWrite(const WideString& file_name) {
  const int fd = ::open(Path(file_name).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool CanOpenFileExclusively(const WideString& file_name) {
  const int fd = ::open(Path(file_name).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // The zeroed structure matters: F_OFD_GETLK demands that l_pid be 0.
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  // Length 0 reaches to the end of the file, however far it grows.
  probe.l_len = 0;
  // The kernel sets l_type to F_UNLCK when nothing conflicts; otherwise it describes the
  // conflicting lock there.
  const bool free = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
  ::close(fd);
  return free;
}

WideString GetModuleFileName() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return u"";
  return Utf8ToWide(std::string(buffer, static_cast<size_t>(n)));
}
