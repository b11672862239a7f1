/*
 * Fills one process-wide settings object from the kernel's answers and the user database, and
 * serves lookups from it. The first call of OsInfo builds it; the locale getters read the same
 * object, so a change made through the returned reference shows in their next result. Account
 * lookups go to the user database on every call, with the host name as domain.
 */
#include "os_info.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/rtl/text.h"

namespace {

TOsInfo MakeOsInfo() {
  TOsInfo info;
  struct utsname names;
  if (::uname(&names) == 0) {
    info.VersionName = Utf8ToWide(std::string(names.sysname) + " " + names.release);
    char* end = nullptr;
    info.MajorVersion = static_cast<uint32_t>(std::strtoul(names.release, &end, 10));
    // For a release "6.1.0-18-amd64" the first parse gives 6 and stops at the dot, the second
    // gives 1. Without a dot the minor version stays 0.
    if (end && *end == '.') info.MinorVersion = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10));
  } else {
    info.VersionKnown = false;
  }
  WideString user, domain;
  if (CurrentUserAccount(user, domain)) {
    info.SessionInfo[WTSUserName] = user;
    info.SessionInfo[WTSDomainName] = domain;
  }
  return info;
}

WideString HostName() {
  char host[256] = {};
  // The last byte is kept out of the call, so the zeroed array stays terminated even when the name
  // is cut.
  if (::gethostname(host, sizeof host - 1) != 0) return u"";
  return Utf8ToWide(host);
}

}  // namespace

TOsInfo& OsInfo() {
  static TOsInfo info = MakeOsInfo();
  return info;
}

uint32_t GetThreadLocale() { return OsInfo().ThreadLocale; }
uint32_t GetSystemDefaultLCID() { return OsInfo().SystemDefaultLangID; }
uint32_t GetUserDefaultLCID() { return OsInfo().UserDefaultLCID; }

bool AccountOfUid(uint32_t uid, WideString& user, WideString& domain) {
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // A missing entry is reported as 0 with found left null, so both are tested. The strings of
  // entry lie in buffer and must be converted before it goes.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  user = Utf8ToWide(entry.pw_name);
  domain = HostName();
  return true;
}

bool CurrentUserAccount(WideString& user, WideString& domain) { return AccountOfUid(::geteuid(), user, domain); }
