// The video player's installation and the password's hand-over through its
// pipe, with the test agent as the video player in its own process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/win/processes.h"
#include "platform/win/resources.h"
#include "platform/win/special_folders.h"
#include "player/video_player_install.h"
#include "support/file_helpers.h"
#include "tests/platform/win/temp_folder_scope.h"
#include "tests/player/agent/agent_client.h"
#include "tests/player/player_test_util.h"

namespace video_player_install_test {

class VideoPlayerInstall : public ::testing::Test {
 protected:
  // Registered before each test so that InstallVideoPlayer has a program to write out, and that
  // program is the agent.
  void SetUp() override { RegisterResource(u"VideoPlayer", u"BIN", AgentImage()); }
  void TearDown() override { UnregisterResource(u"VideoPlayer", u"BIN"); }

  // There is no separator between "video" and "sub1/", so the folder is videosub1 below the
  // temporary folder. It is worked out anew at each call and must be asked for while the test's
  // TTempFolderScope is alive.
  WideString Folder() const { return IncludeTrailingPathDelimiter(GetTempPath()) + u"video" + u"sub1/"; }

  // Starts the installed program as the video player serving the pipe.
  THandle StartVideoPlayer() {
    const WideString program = GetVideoPlayerInstallPath();
    // Adds the owner's execute bit to the installed file and keeps its other permissions; without
    // that bit the system refuses to start it.
    std::filesystem::permissions(WideToUtf8(program), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    int error = 0;
    const THandle process =
        StartProcess({program, u"movie.flv", u"/passwordpipe", GetVideoPlayerPipeName()}, u"", error);
    // A function that returns a value cannot use ASSERT, so callers check the handle again; they
    // also have to close it.
    EXPECT_NE(process, 0u) << error;
    return process;
  }

  player_test::TLogRecorder log_;
};

TEST_F(VideoPlayerInstall, PipeNameIsStableAndFifteenCharacters) {
  const WideString name = GetVideoPlayerPipeName();
  EXPECT_EQ(name.size(), 15u);
  EXPECT_EQ(name.substr(0, 7), u"vyrvppp");
  // After the seven fixed characters come eight hexadecimal digits, upper case only, which makes
  // 15.
  for (char16_t c : name.substr(7)) {
    EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << U8(name);
  }
  EXPECT_EQ(GetVideoPlayerPipeName(), name);
}

TEST_F(VideoPlayerInstall, NoPipeYetAnswersFalseAtOnce) {
  TTempFolderScope temp;
  EXPECT_FALSE(SendPasswordToPipe(u"secret", GetCurrentProcessId()));
  // No "read " line means that no exchange was begun.
  EXPECT_FALSE(log_.HasLineStarting("read "));
}

// Every behaviour of the video player against the player's side: the pipe
// existed (True) whatever followed; the video player has the password only
// when the whole exchange went through.
TEST_F(VideoPlayerInstall, HandOverTable) {
  const WideString password = player_test::kVideoPassword;
  // A 1,024-bit key has k = 128 bytes, so at most 86 bytes or 43 two-byte characters fit, and 44
  // is the shortest length that fails.
  const WideString too_long(44, u'x');  // 88 bytes: past k - 42 of a 1,024-bit key
  const struct {
    const char* behaviour;
    WideString password;
    bool squatter;  // the caller expects another process than the server
    // Where this is nullptr the agent's last event is not checked, but the recorded digest must
    // still be empty.
    const char* last_event;
    const char* log_line;  // a line the player writes, or nullptr
  } cases[] = {
      {"normal", password, false, "password", "internal result is:true"},
      {"normal", u"", false, "no-password", "invalid length/pointer, length is: 0"},
      {"normal", too_long, false, "no-password", "CryptEncrypt failed!"},
      {"normal", password, true, nullptr, "internal result is:false"},
      {"close", password, false, "closed-before-key", "read 0 bytes."},
      {"malformed", password, false, "no-password", "CryptEncrypt failed!"},
      {"oversize", password, false, "no-password", "read 0 bytes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.behaviour) + " " + U8(c.password) + (c.squatter ? " squatter" : ""));
    TTempFolderScope temp;
    TAgentScope agent;
    agent.Set("VLR_AGENT_MODE", "video");
    agent.Set("VLR_AGENT_VIDEO", c.behaviour);
    agent.Set("VLR_AGENT_KEY_BITS", "1024");
    log_.Clear();
    ASSERT_TRUE(InstallVideoPlayer(Folder()));
    const THandle video = StartVideoPlayer();
    ASSERT_NE(video, 0u);
    // For a squatter the test passes its own process ID, which cannot be the pipe server's, so the
    // pipe is found and yet the password must be withheld.
    const uint32_t expected = c.squatter ? GetCurrentProcessId() : GetProcessId(video);
    bool existed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // False means there is no pipe yet, so the call is repeated every 16 ms for up to 20 seconds,
    // about 1,250 tries at most. The first true ends the loop before the deadline is looked at.
    while (!(existed = SendPasswordToPipe(c.password, expected)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    EXPECT_TRUE(existed);
    if (c.log_line) {
      EXPECT_TRUE(log_.Contains(c.log_line));
    }
    TAgentRecord record;
    ASSERT_TRUE(agent.WaitForRecord(GetProcessId(video), record));
    if (c.last_event) {
      ASSERT_FALSE(record.Video.empty());
      EXPECT_EQ(record.Video.back(), c.last_event);
    }
    // A digest is expected only when the last event is "password". The null pointer is replaced
    // first because std::string cannot be built from one.
    EXPECT_EQ(record.PasswordSha256, std::string(c.last_event ? c.last_event : "") == "password"
                                         ? AgentPasswordSha256(c.password)
                                         : "");
    // The process has to end within this pass, before the temporary folder and the agent's
    // settings go out of scope.
    EXPECT_EQ(WaitForSingleObject(video, 40000), WAIT_OBJECT_0);
    CloseHandle(video);
    // No line carries the password.
    for (const std::string& line : log_.Lines()) {
      // Searching for an empty string succeeds at position 0 of any line, so the check would fail
      // without this condition.
      if (!c.password.empty()) {
        EXPECT_EQ(line.find(U8(c.password)), std::string::npos) << line;
      }
    }
  }
}

// A program of an earlier run still in use is reused; the removal takes the
// program, the icon and the emptied folder.
TEST_F(VideoPlayerInstall, InstallReusesAProgramInUseAndRemovalCleansUp) {
  TTempFolderScope temp;
  TAgentScope agent;
  // Keeps the agent running until Cue(0), so that the second installation meets a program in use.
  agent.UseCue();
  ASSERT_TRUE(InstallVideoPlayer(Folder()));
  const THandle running = StartVideoPlayer();
  ASSERT_NE(running, 0u);
  TAgentRecord record;
  ASSERT_TRUE(agent.WaitForRecord(GetProcessId(running), record));
  ASSERT_TRUE(InstallVideoPlayer(Folder()));
  EXPECT_TRUE(log_.Contains("video player already existing..."));
  agent.Cue(0);
  EXPECT_EQ(WaitForSingleObject(running, 20000), WAIT_OBJECT_0);
  CloseHandle(running);

  // Once the process has ended, the same call has to write the program again; the log is cleared
  // so that the earlier reuse message cannot be found.
  log_.Clear();
  ASSERT_TRUE(InstallVideoPlayer(Folder()));
  EXPECT_FALSE(log_.Contains("video player already existing..."));
  EXPECT_EQ(player_test::ReadFile(U8(GetVideoPlayerInstallPath())), AgentImage());
  // The installation above did not put this icon here; if the removal left it, the folder would
  // not be empty and would stay.
  player_test::WriteText(U8(Folder()) + "icon.ico", "icon");
  DeleteVideoPlayerInstallPath();
  EXPECT_FALSE(std::filesystem::exists(U8(Folder())));
}

TEST_F(VideoPlayerInstall, InstallFailsWithoutTheResourceOrTheFolder) {
  TTempFolderScope temp;
  UnregisterResource(u"VideoPlayer", u"BIN");
  EXPECT_FALSE(InstallVideoPlayer(Folder()));
  EXPECT_TRUE(log_.Contains("Extracting video player failed"));
  // A plain file in the middle of the path makes creating the folder fail whatever the user's
  // permissions are. The resource is still unregistered, so the directory message checked below
  // tells this failure from the first.
  player_test::WriteText(temp.Folder() + "/blocker", "a file, not a folder");
  EXPECT_FALSE(InstallVideoPlayer(Utf8ToWide(temp.Folder() + "/blocker/video/")));
  EXPECT_TRUE(log_.HasLineStarting("failed to create directory: "));
}

}  // namespace video_player_install_test
