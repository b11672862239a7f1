/*
 * Puts the video player's program on disk, hands it the password over a named pipe and removes it
 * again. InstallVideoPlayer records the path that the getter and the deletion later use.
 * SendPasswordToPipe first reads a key from the pipe, has EncryptVideoPassword encrypt the
 * password with it, and writes back only the resulting block. Failures are logged and turned into
 * return values or a normal end of the call.
 */
#include "player/video_player_install.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/crypt/crypt_api.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/win/named_pipe.h"
#include "support/file_helpers.h"
#include "support/log_calls.h"

namespace video_player_install {

WideString g_pipe_name;     // made on the first request
WideString g_program_path;  // set by InstallVideoPlayer

constexpr char16_t kProgramName[] = u"video-player.exe";

// The password as the video player reads it: UTF-16LE, no terminator.
std::vector<uint8_t> Utf16LeBytes(const WideString& text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t c : text) {
    // Low byte first: U+20AC becomes AC 20.
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

void Wipe(std::vector<uint8_t>& bytes) {
  // Overwritten before the clear, because clear only sets the size to zero and leaves the old
  // bytes in memory.
  if (!bytes.empty()) SecureZero(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace video_player_install

bool EncryptVideoPassword(std::span<const uint8_t> key_blob, const WideString& password, std::vector<uint8_t>& block) {
  using namespace video_player_install;
  // Zero marks a handle as not obtained. Failures fall through to the common end, which releases
  // just the handles that are set.
  HCRYPTPROV provider = 0;
  HCRYPTKEY key = 0;
  bool done = false;
  block.clear();
  if (!CryptAcquireContextA(&provider, nullptr, MS_STRONG_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    LogWarn(u"first CryptAcquireContext failed.");
    if (!CryptAcquireContextA(&provider, nullptr, MS_STRONG_PROV_A, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET)) {
      provider = 0;
    }
  }
  const uint32_t plain_length = static_cast<uint32_t>(password.size() * 2);
  if (provider == 0) {
    // No context: nothing can be encrypted.
  } else if (plain_length == 0 || password.empty()) {
    LogDebug(u"context ok");
    LogError(u"invalid length/pointer, length is: " + IntToStr(plain_length));
  } else {
    LogDebug(u"context ok");
    uint32_t size = plain_length;
    // The call without a buffer only asks for the size of the encrypted block, which follows from
    // the key: 256 bytes for a 2048-bit key, however short the password is.
    if (!CryptImportKey(provider, key_blob.data(), static_cast<uint32_t>(key_blob.size()), 0, 0, &key) ||
        !CryptEncrypt(key, 0, true, CRYPT_OAEP, nullptr, &size, 0)) {
      LogError(u"CryptEncrypt failed!");
    } else if (size > 0) {
      LogDebug(u"length is:" + IntToStr(size));
      block = Utf16LeBytes(password);
      // Encryption works in place, so the buffer that holds the plain bytes must also have room
      // for the result. A password of 10 characters fills 20 bytes, and with a 2048-bit key the
      // buffer grows to 256.
      block.resize(std::max<size_t>(size, plain_length));
      // Goes in as the count of plain bytes, so the zeros added by the resize are not encrypted,
      // and comes back as the length of the result.
      uint32_t length = plain_length;
      if (CryptEncrypt(key, 0, true, CRYPT_OAEP, block.data(), &length, static_cast<uint32_t>(block.size()))) {
        LogDebug(u"CryptEncrypt ok...");
        block.resize(length);
        done = true;
      } else {
        LogError(u"CryptEncrypt failed!");
      }
    }
  }
  // After a failed encryption the block may still hold the plain password.
  if (!done) Wipe(block);
  // The key belongs to the provider's context, so it is destroyed before the context is released.
  if (key != 0) CryptDestroyKey(key);
  if (provider != 0) CryptReleaseContext(provider, 0);
  return done;
}

WideString GetVideoPlayerPipeName() {
  using namespace video_player_install;
  // Built once and kept, since the tick count moves on and a later call would otherwise give
  // another name. A tick count of 0x0012ABCD gives "vyrvppp0012ABCD".
  if (g_pipe_name.empty()) g_pipe_name = u"vyrvppp" + IntToHex(GetTickCount(), 8);
  return g_pipe_name;
}

bool SendPasswordToPipe(const WideString& password, uint32_t server_pid) {
  using namespace video_player_install;
  const WideString pipe_path = u"\\\\.\\pipe\\" + GetVideoPlayerPipeName();
  if (!WaitNamedPipeW(pipe_path, NMPWAIT_USE_DEFAULT_WAIT)) return false;
  TNamedPipe pipe;
  std::vector<uint8_t> key_blob;
  std::vector<uint8_t> block;
  bool done = false;
  try {
    if (pipe.Open(pipe_path, server_pid)) {
      pipe.Flush();
      key_blob.assign(kVideoPipeKeyBufferSize, 0);
      uint32_t key_size = 0;
      // One bounded read: an error, a closed peer or an oversize message
      // ends the exchange instead of waiting for a key.
      if (!pipe.ReadMessage(key_blob, key_size, kVideoPipeReadTimeoutMs)) key_size = 0;
      LogDebug(u"last error:" + IntToStr(pipe.LastError()));
      LogDebug(u"read " + IntToStr(key_size) + u" bytes.");
      pipe.Flush();
      // The buffer has its full size, but only the first key_size bytes were received, so just
      // those are passed on as the key.
      if (key_size > 0 && EncryptVideoPassword({key_blob.data(), key_size}, password, block)) {
        LogDebug(u"write " + IntToStr(block.size()) + u"bytes to pipe");
        uint32_t written = 0;
        pipe.WriteMessage(block, written);
        LogDebug(u"last error:" + IntToStr(pipe.LastError()));
        LogDebug(u"wrote " + IntToStr(written) + u"bytes to pipe");
        // A short write does not count as done; this shows in the log only, not in the return
        // value.
        done = written == block.size();
      }
    } else {
      LogError(u"Cannot open the password pipe, error " + IntToStr(pipe.LastError()));
    }
    LogDebug(WideString(u"internal result is:") + (done ? u"true" : u"false"));
  } catch (const std::exception& e) {
    LogError(u"Error while transmitting password!", e);
  }
  // Placed after the try block, so that the pipe is closed and the block wiped after an exception
  // as well.
  pipe.Flush();
  pipe.Close();
  Wipe(block);
  return true;
}

bool InstallVideoPlayer(const WideString& folder) {
  using namespace video_player_install;
  try {
    const WideString program = IncludeTrailingPathDelimiter(folder) + kProgramName;
    // Recorded before the first step that can fail, so that DeleteVideoPlayerInstallPath can also
    // clear up after an installation that stopped halfway.
    g_program_path = program;
    if (!ForceDirectoryExists(folder)) {
      LogError(u"failed to create directory: " + folder);
      return false;
    }
    if (FileExists(program)) {
      DeleteFileQuiet(program);
      // The second look at the file tells whether the deletion worked; a file that is still there
      // is kept and counts as installed.
      if (FileExists(program)) {
        LogInfo(u"video player already existing...");
        return true;
      }
    }
    if (!ExtractResourceToFile(u"VideoPlayer", u"BIN", program)) {
      LogError(u"Extracting video player failed");
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    LogError(u"Exception while installing video player to path " + folder, e);
    return false;
  }
}

WideString GetVideoPlayerInstallPath() { return video_player_install::g_program_path; }

void DeleteVideoPlayerInstallPath() {
  using namespace video_player_install;
  LogDebug(u"DeleteVideoPlayerInstallPath() called...");
  try {
    const WideString folder = ExtractFilePath(g_program_path);
    // Without an installation the recorded path is empty, and so is its folder: nothing is
    // removed.
    if (folder.empty()) return;
    LogInfo(u"delete temporary video player at path " + folder + u" ...");
    DeleteFileQuiet(g_program_path);
    // ExtractFilePath keeps the trailing delimiter, so the name can be appended directly.
    const WideString icon = folder + u"icon.ico";
    if (FileExists(icon)) DeleteFileQuiet(icon);
    // With an error code the call does not throw when the folder still holds other files; it
    // simply stays.
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(WideToUtf8(folder)), ignored);  // only when empty
  } catch (const std::exception& e) {
    LogError(u"Exception while uninstalling video player at path " + g_program_path, e);
  }
}
