// What the system tells about itself: its version, whether the session is
// remote, the session's texts and the default language. On Linux these are
// facts of a process-wide settings object that start-up fills from uname(2)
// and the user database and that tests change.
#pragma once

#include <cstdint>
#include <map>

#include "platform/rtl/types.h"

inline constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;
inline constexpr uint32_t VER_PLATFORM_LINUX = 0x4C4E5800;  // not an NT platform

// Session information classes, as the terminal services number them.
inline constexpr int32_t WTSUserName = 5;
inline constexpr int32_t WTSDomainName = 7;
inline constexpr int32_t WTSClientName = 10;

struct TOsInfo {
  bool VersionKnown = true;
  uint32_t PlatformId = VER_PLATFORM_LINUX;
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  // The name a utility pack would give ("Linux 6.1.0-18-amd64").
  WideString VersionName;
  bool RemoteSession = false;
  // Session texts by information class; a missing class fails the query.
  std::map<int32_t, WideString> SessionInfo;
  // The system's default language identifier (0x0409 English, United States).
  uint16_t SystemDefaultLangID = 0x0409;
  // The locale identifiers of the calling thread and of the user (the
  // system's is its default language with the default sort).
  uint32_t ThreadLocale = 0x0409;
  uint32_t UserDefaultLCID = 0x0409;
};

// The process-wide object, filled on first use. Not guarded: change it
// before threads start (tests restore it with TOsInfoScope).
TOsInfo& OsInfo();

class TOsInfoScope {
 public:
  TOsInfoScope() : FSaved(OsInfo()) {}
  ~TOsInfoScope() { OsInfo() = FSaved; }
  TOsInfoScope(const TOsInfoScope&) = delete;
  TOsInfoScope& operator=(const TOsInfoScope&) = delete;

 private:
  TOsInfo FSaved;
};

uint32_t GetThreadLocale();
uint32_t GetSystemDefaultLCID();
uint32_t GetUserDefaultLCID();

// The current user's account name and the host name that stands for the
// domain; false when the user database has no entry.
bool CurrentUserAccount(WideString& user, WideString& domain);
// The account of a user id.
bool AccountOfUid(uint32_t uid, WideString& user, WideString& domain);
