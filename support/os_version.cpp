/*
 * Turns what OsInfo() reports about the system and its session into texts and a flag. Each
 * function asks for that record again and keeps nothing of its own.
 */
#include "os_version.h"

#include "platform/rtl/sysutils.h"
#include "platform/win/os_info.h"
#include "support/log_calls.h"

WideString GetOSVersionNumbers() {
  const TOsInfo& info = OsInfo();
  if (!info.VersionKnown) return u"Unknown Version";
  return u"Version: " + IntToStr(info.MajorVersion) + u"." + IntToStr(info.MinorVersion);
}

WideString GetOSVersionName() {
  const TOsInfo& info = OsInfo();
  if (info.VersionKnown && info.PlatformId == VER_PLATFORM_WIN32_NT) {
    const uint32_t major = info.MajorVersion;
    const uint32_t minor = info.MinorVersion;
    LogDebug(u"OS version is " + IntToStr(major) + u"." + IntToStr(minor));
    // Only versions from 6.2 up are named here: 6.3 is "Windows 8.1" and 10.0 counts as a future
    // version. Lower ones such as 6.1, and systems that are not of the NT platform, fall through
    // to the name the record carries.
    if (major > 6 || (major == 6 && minor > 3)) return u"Future version of Windows";
    if (major == 6 && minor == 3) return u"Windows 8.1";
    if (major == 6 && minor == 2) return u"Windows 8";
  }
  return info.VersionName;
}

bool IsRemoteSession() { return OsInfo().RemoteSession; }

WideString GetSessionInfoText(int32_t info_class) {
  const auto& texts = OsInfo().SessionInfo;
  auto it = texts.find(info_class);
  return it == texts.end() ? WideString() : it->second;
}
