/*
 * Answers version queries from two sources: a process-wide record, guarded by a mutex, for the
 * running program, and the PE version resource for other files. GetFileVersionInfo picks the
 * source and fills a structure, which VerQueryString then searches without touching a file.
 */
#include "version_info.h"

#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/locale.h"
#include "platform/rtl/text.h"
#include "platform/win/files.h"
#include "platform/win/pe_version_reader.h"

namespace {

std::mutex g_version_info_lock;
std::optional<TVersionInfo> g_own;

bool IsOwnProgram(const std::string& file) {
  // Device and inode identify the file itself, so a link or another spelling of the path still
  // counts as the program.
  struct stat own, other;
  return ::stat("/proc/self/exe", &own) == 0 && ::stat(file.c_str(), &other) == 0 && own.st_dev == other.st_dev &&
         own.st_ino == other.st_ino;
}

bool ReadPeFile(const WideString& file_name, TVersionInfo& info) {
  const int fd = OpenRegularFileForRead(file_name);
  if (fd < 0) return false;
  struct stat st;
  bool ok = false;
  if (::fstat(fd, &st) == 0) {
    const TReadAt read_at = [fd](uint64_t offset, void* buffer, size_t size) {
      // A short read counts as a failure, so the PE reader never takes a partly filled buffer for
      // data.
      return ::pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    };
    ok = ReadPeVersionInfo(read_at, static_cast<uint64_t>(st.st_size), info);
  }
  ::close(fd);
  return ok;
}

}  // namespace

void SetOwnVersionInfo(const TVersionInfo& info) {
  std::lock_guard<std::mutex> guard(g_version_info_lock);
  g_own = info;
}

void ClearOwnVersionInfo() {
  std::lock_guard<std::mutex> guard(g_version_info_lock);
  g_own.reset();
}

bool GetFileVersionInfo(const WideString& file_name, TVersionInfo& info) {
  const std::string file = WideToUtf8(file_name);
  if (IsOwnProgram(file)) {
    std::lock_guard<std::mutex> guard(g_version_info_lock);
    // Without a record the answer is false; the program's own file is not parsed instead.
    if (!g_own) return false;
    info = *g_own;
    return true;
  }
  return ReadPeFile(file_name, info);
}

bool VerQueryString(const TVersionInfo& info, WideStringView path, WideString& value) {
  constexpr WideStringView kPrefix = u"\\StringFileInfo\\";
  const WideString upper = AsciiUpperCase(path);
  // compare cuts its range to the text, so a path shorter than the 16-character prefix fails here
  // and substr below stays in range. For "\StringFileInfo\040904E4\FileVersion" the rest is
  // "040904E4\FileVersion", with the slash at 8.
  if (upper.compare(0, kPrefix.size(), AsciiUpperCase(kPrefix)) != 0) return false;
  const WideStringView rest = path.substr(kPrefix.size());
  const size_t slash = rest.find(u'\\');
  if (slash == WideStringView::npos) return false;
  const WideString block = AsciiUpperCase(rest.substr(0, slash));
  const WideString name = AsciiUpperCase(rest.substr(slash + 1));
  for (const TVersionStringTable& table : info.StringTables) {
    // A matching block without the name does not end the search; a later table with the same block
    // is tried too.
    if (AsciiUpperCase(table.Block) != block) continue;
    for (const auto& [key, text] : table.Values) {
      if (AsciiUpperCase(key) == name) {
        value = text;
        return true;
      }
    }
  }
  return false;
}
