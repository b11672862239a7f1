// The video password's hand-over over the platform's pipe and provider,
// against the test agent serving as the video player in its own process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypt/crypt_api.h"
#include "platform/rtl/text.h"
#include "platform/win/named_pipe.h"
#include "platform/win/processes.h"
#include "tests/platform/win/temp_folder_scope.h"
#include "tests/player/agent/agent_client.h"

namespace {

struct THandOver {
  bool PipeExisted = false;
  uint32_t PipeError = 0;   // of the open or the read, when it failed
  uint32_t CryptError = 0;  // of the import or the encryption, when it failed
  bool Sent = false;
};

// The client's side as the player takes it: wait for the pipe while the
// video player runs, one key message of at most 1,048,576 bytes, the
// UTF-16LE password encrypted in one block, written as one message.
THandOver HandOver(const WideString& pipe_path, THandle video_player, const WideString& password) {
  THandOver result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(result.PipeExisted = WaitNamedPipeW(pipe_path, NMPWAIT_USE_DEFAULT_WAIT))) {
    if (WaitForSingleObject(video_player, 0) != WAIT_TIMEOUT || std::chrono::steady_clock::now() > deadline) {
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  TNamedPipe pipe;
  std::vector<uint8_t> key_blob(1048576);
  uint32_t key_size = 0;
  if (!pipe.Open(pipe_path, GetProcessId(video_player)) || !pipe.ReadMessage(key_blob, key_size, 20000)) {
    result.PipeError = pipe.LastError();
    return result;
  }
  HCRYPTPROV provider = 0;
  HCRYPTKEY key = 0;
  std::vector<uint8_t> plain;
  for (char16_t c : password) plain.insert(plain.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
  uint32_t size = static_cast<uint32_t>(plain.size());
  if (CryptAcquireContextA(&provider, nullptr, MS_STRONG_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
      CryptImportKey(provider, key_blob.data(), key_size, 0, 0, &key) &&
      CryptEncrypt(key, 0, true, CRYPT_OAEP, nullptr, &size, 0)) {
    std::vector<uint8_t> block = plain;
    block.resize(std::max<size_t>(size, plain.size()));
    uint32_t length = static_cast<uint32_t>(plain.size());
    uint32_t written = 0;
    if (CryptEncrypt(key, 0, true, CRYPT_OAEP, block.data(), &length, static_cast<uint32_t>(block.size()))) {
      result.Sent = pipe.WriteMessage({block.data(), length}, written) && written == length;
    }
  }
  result.CryptError = result.Sent ? 0 : CryptLastError();
  if (key) CryptDestroyKey(key);
  if (provider) CryptReleaseContext(provider, 0);
  return result;
}

bool Saw(const TAgentRecord& record, const std::string& event) {
  return std::find(record.Video.begin(), record.Video.end(), event) != record.Video.end();
}

TEST(PasswordPipeTest, TheVideoPlayerGetsThePasswordOrNothing) {
  const WideString password = u"Geheim \u00c4\u00d6\u00dc 123";
  const WideString too_long(44, u'x');  // 88 bytes: two past k - 42 of a 1,024-bit key
  const struct {
    const char* behaviour;
    const char16_t* password;
    bool expect_server_pid;  // false: the pipe's server is not the program the client started
    bool existed;
    uint32_t pipe_error, crypt_error;
    const char* last_event;  // nullptr: either way
  } cases[] = {
      {"normal", password.c_str(), true, true, 0, 0, "password"},
      {"normal", too_long.c_str(), true, true, 0, NTE_BAD_LEN, "no-password"},
      // Whether the refused connection is gone before its key is sent is a race.
      {"normal", password.c_str(), false, true, ERROR_ACCESS_DENIED, 0, nullptr},
      {"close", password.c_str(), true, true, ERROR_BROKEN_PIPE, 0, "closed-before-key"},
      {"malformed", password.c_str(), true, true, 0, NTE_BAD_TYPE, "no-password"},
      {"oversize", password.c_str(), true, true, ERROR_MORE_DATA, 0, "no-password"},
      {"die", password.c_str(), true, false, 0, 0, "died"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.behaviour) + (c.expect_server_pid ? "" : ", another server"));
    TTempFolderScope temp;
    TAgentScope agent;
    agent.Set("VLR_AGENT_MODE", "video");
    agent.Set("VLR_AGENT_VIDEO", c.behaviour);
    agent.Set("VLR_AGENT_KEY_BITS", "1024");
    const std::string name = "vyrvppp" + std::to_string(10000000 + number++);
    int error = 0;
    const THandle video = StartProcess({Utf8ToWide(AgentProgram()), u"movie.flv", u"/passwordpipe", Utf8ToWide(name)},
                                       u"", error);
    ASSERT_NE(video, 0u) << error;
    // Another server: the client expects a program that is not the one serving.
    const THandle expected = c.expect_server_pid ? video : OpenProcess(SYNCHRONIZE, false, GetCurrentProcessId());
    const THandOver result = HandOver(u"\\\\.\\pipe\\" + Utf8ToWide(name), expected, c.password);
    if (!c.expect_server_pid) {
      CloseHandle(expected);
    }
    EXPECT_EQ(result.PipeExisted, c.existed);
    EXPECT_EQ(result.PipeError, c.pipe_error);
    EXPECT_EQ(result.CryptError, c.crypt_error) << std::hex << result.CryptError;
    EXPECT_EQ(result.Sent, c.pipe_error == 0 && c.crypt_error == 0 && c.existed);
    TAgentRecord record;
    ASSERT_TRUE(agent.WaitForRecord(GetProcessId(video), record));
    ASSERT_FALSE(record.Video.empty());
    if (c.last_event) {
      EXPECT_EQ(record.Video.back(), c.last_event);
    }
    EXPECT_FALSE(Saw(record, "second-client"));
    EXPECT_EQ(record.PasswordSha256, result.Sent ? AgentPasswordSha256(c.password) : "");
    EXPECT_EQ(WaitForSingleObject(video, 20000), WAIT_OBJECT_0);
    CloseHandle(video);
  }
}

}  // namespace
