/*
 * Finds the user's folders from environment variables, falling back to paths below HOME, and sets
 * up the private temporary folder. Values that are not absolute paths count as unset. GetTempPath
 * asks for the current run's folder first and uses GetUserTempPath when there is none.
 */
#include "platform/win/special_folders.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/text.h"
#include "platform/win/temp_runs.h"

namespace {

std::string Home() {
  const char* home = std::getenv("HOME");
  return home && *home == '/' ? std::string(home) : std::string();
}

std::string XdgOr(const char* variable, const char* below_home) {
  // With XDG_CONFIG_HOME set to "cfg" and HOME to "/home/u" the result is "/home/u/.config";
  // without a usable HOME it is empty, which GetSpecialFolderPath reports as false.
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  const std::string home = Home();
  return home.empty() ? home : home + below_home;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  // lstat does not follow a link, so a link to a folder fails the S_ISDIR test. The mask refuses
  // any right of group or others: 0750 leaves 050.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

bool GetSpecialFolderPath(int32_t csidl, WideString& path) {
  std::string folder;
  switch (csidl) {
    case CSIDL_APPDATA:
      folder = XdgOr("XDG_CONFIG_HOME", "/.config");
      break;
    case CSIDL_LOCAL_APPDATA:
      folder = XdgOr("XDG_DATA_HOME", "/.local/share");
      break;
    case CSIDL_PERSONAL:
      folder = Home();
      if (!folder.empty() && IsDirectory(folder + "/Documents")) folder += "/Documents";
      break;
    case CSIDL_DESKTOPDIRECTORY:
      folder = Home();
      if (!folder.empty()) folder += "/Desktop";
      break;
    case CSIDL_PROFILE:
      folder = Home();
      break;
    default:
      return false;
  }
  if (folder.empty()) return false;
  path = Utf8ToWide(folder);
  return true;
}

WideString GetUserTempPath() {
  static std::mutex lock;
  static std::map<std::string, std::string> made;  // by the folder's first choice
  std::lock_guard<std::mutex> guard(lock);
  std::string folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && IsPrivateFolder(runtime)) {
    folder = std::string(runtime) + "/vantor";
  } else {
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') base = tmp;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    folder = base + "/vantor-" + std::to_string(::geteuid());
  }
  // Keyed by the first choice, so a changed environment gets an entry of its own. The entry stays
  // empty when nothing could be made, and the next call tries again.
  std::string& made_now = made[folder];
  // Checked on each call, since the folder may have been removed or its mode changed since it was
  // made.
  if (!made_now.empty() && IsPrivateFolder(made_now)) return Utf8ToWide(made_now + "/");
  if (::mkdir(folder.c_str(), 0700) == 0 || IsPrivateFolder(folder)) {
    made_now = folder;
  } else {
    // Someone else's folder, or a link, is in the way: never use it.
    std::string pattern = folder + "-XXXXXX";
    // mkdtemp fills in the X characters in place, so pattern then holds the real name.
    if (!::mkdtemp(pattern.data())) return u"";
    made_now = pattern;
  }
  return Utf8ToWide(made_now + "/");
}

WideString GetTempPath() {
  const WideString run = TempRunFolder();
  return run.empty() ? GetUserTempPath() : run;
}
