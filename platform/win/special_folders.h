// Special folders of the current user, by the platform's folder numbers
// (CSIDL), mapped to the XDG base folders; and the temporary folders, private
// folders of the user (mode 0700): the user's own, and a run's own
// (temp_runs.h) while the program has taken one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/types.h"

inline constexpr int32_t CSIDL_PERSONAL = 0x05;          // ~/Documents (the home folder without one)
inline constexpr int32_t CSIDL_DESKTOPDIRECTORY = 0x10;  // ~/Desktop
inline constexpr int32_t CSIDL_APPDATA = 0x1A;           // $XDG_CONFIG_HOME, ~/.config
inline constexpr int32_t CSIDL_LOCAL_APPDATA = 0x1C;     // $XDG_DATA_HOME, ~/.local/share
inline constexpr int32_t CSIDL_PROFILE = 0x28;           // $HOME

// The folder without a trailing "/"; false for an unknown number or a user
// without a home folder.
bool GetSpecialFolderPath(int32_t csidl, WideString& path);
// The user's private temporary folder with a trailing "/", created when
// missing: "$XDG_RUNTIME_DIR/vantor" when $XDG_RUNTIME_DIR names the user's
// own private folder; else "vantor-<uid>" in $TMPDIR (/tmp without it). A
// folder of that name that is not the user's own private folder is never
// used (a fresh private one is made instead, once per process and base).
// "" when none can be made.
WideString GetUserTempPath();
// The temporary folder: the run's own folder while the program has taken
// one (BeginTempRun, temp_runs.h), else the user's.
WideString GetTempPath();
// Whether the path is the user's own folder, not a link, with no rights for
// others: what the private temporary folder and the folders of pipes and
// mutexes in it must be before anything is trusted there.
bool IsPrivateFolder(const std::string& path);
