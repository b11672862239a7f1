// The protected video's player: written out of the program's resources into
// a folder below the temporary folder, removed again at shut-down, and
// handed the content password through its pipe. The video player serves the
// pipe and offers an RSA public key; the password's UTF-16LE bytes go back
// encrypted with it (OAEP), so it is never on a command line or in a file.
//
// The pipe is trusted only when its server is the video player this process
// started (its pid, this user): a process that took the pipe's name first
// gets nothing. The key read is bounded; a password buffer is wiped after
// use and no password is ever logged.
//
// Thread safety: UI thread only (the pipe name and the program's path are
// the unit's state).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/rtl/types.h"

// "vyrvppp" + the tick count of the first call as eight upper-case hex
// digits; the same name for the rest of the process.
WideString GetVideoPlayerPipeName();
// False when the pipe is not there yet (nothing written); True once it
// existed, whether or not the hand-over then succeeded (only logged).
bool SendPasswordToPipe(const WideString& password, uint32_t server_pid);
// The password's UTF-16LE bytes encrypted with the key blob (RSA-OAEP, the
// least significant byte first): the block of the key's size, or false with
// the block empty (a blob that is no key, an empty password, a text past
// the key's OAEP limit).
bool EncryptVideoPassword(std::span<const uint8_t> key_blob, const WideString& password, std::vector<uint8_t>& block);
// Writes the resource "BIN"/"VideoPlayer" as "video-player.exe" into the
// folder (made with its parents); a program file still in use is reused.
bool InstallVideoPlayer(const WideString& folder);
// The installed program's full path; "" before an installation.
WideString GetVideoPlayerInstallPath();
// Removes the program, the "icon.ico" beside it and the folder when empty.
void DeleteVideoPlayerInstallPath();

// The bound on one read of the video player's key.
inline constexpr uint32_t kVideoPipeReadTimeoutMs = 5000;
// The largest key message taken.
inline constexpr uint32_t kVideoPipeKeyBufferSize = 1048576;
