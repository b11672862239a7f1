// The player program itself (vantor-player, vantor-player-demo), run as a
// user runs it, on containers made for each test, with the test agent as
// the program it starts: what a run leaves in the temporary folder and
// beside the container when it ends, is ended from outside or is killed,
// two players of one container at once, and extraction over a user's file.
//
// Each test has a folder of its own: $TMPDIR below it (so the run folders
// and the user's temporary folder are the test's), the registry, the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/text.h"
#include "tests/player/agent/agent_client.h"
#include "tests/player/player_test_util.h"

#if defined(VLR_PLAYER_PROGRAM) && defined(VLR_PLAYER_DEMO_PROGRAM)

extern char** environ;

namespace player_program_test {

namespace fs = std::filesystem;
using player_test::Bytes;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One run of a player program: its own environment on top of the test's,
// standard input empty, its output in a file.
class TPlayerRun {
 public:
  TPlayerRun(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::optional<std::string>>& env, const std::string& output) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const size_t equals = text.find('=');
      if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : env) {
      if (value) {
        merged[name] = *value;
      } else {
        merged.erase(name);
      }
    }
    std::vector<std::string> env_texts;
    for (const auto& [name, value] : merged) env_texts.push_back(name + "=" + value);
    std::vector<std::string> argv_texts{program};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : argv_texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    FPid = ::fork();
    if (FPid == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    // Readable once the process has ended: its end is waited on, not polled.
    if (FPid > 0) FPidFd = static_cast<int>(::syscall(SYS_pidfd_open, FPid, 0));
  }
  ~TPlayerRun() {
    if (!FEnded && FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
    if (FPidFd >= 0) ::close(FPidFd);
  }
  TPlayerRun(const TPlayerRun&) = delete;
  TPlayerRun& operator=(const TPlayerRun&) = delete;

  pid_t Pid() const { return FPid; }
  void Signal(int signal) const { ::kill(FPid, signal); }
  // Waits for the end (real time, at most the timeout); false when it did
  // not come.
  bool Wait(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    if (FEnded) return true;
    if (FPidFd < 0) return false;
    pollfd ended{FPidFd, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(timeout).count()));
    } while (ready < 0 && errno == EINTR);
    if (ready != 1 || ::waitpid(FPid, &FStatus, 0) != FPid) return false;
    FEnded = true;
    return true;
  }
  bool EndedBySignal(int signal) const { return FEnded && WIFSIGNALED(FStatus) && WTERMSIG(FStatus) == signal; }
  int ExitCode() const { return FEnded && WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : -1; }

 private:
  pid_t FPid = -1;
  int FPidFd = -1;
  int FStatus = 0;
  bool FEnded = false;
};

// The configuration of a program container: the agent "app.exe" started
// with every file extracted (in the real file system, or in the zone),
// deleted at close, and the package's icon.
std::string ProgramConfig(bool zone = false, const std::string& extra = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Brisquet><Default><Productname>Program</Productname>"
         "<StartFile>app.exe</StartFile><ExeExtractAllFiles>true</ExeExtractAllFiles>"
         "<ExeDeleteAllFiles>true</ExeDeleteAllFiles><ExtractExePath>prog</ExtractExePath>"
         "<UseCustomIcon>true</UseCustomIcon><ShowSplash>false</ShowSplash><ExtractToRamDisk>" +
         std::string(zone ? "true" : "false") + "</ExtractToRamDisk>" + extra + "</Default></Brisquet>\n";
}

class PlayerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    FWork = FContainer.Folder("work");
    FTmp = FWork + "/tmp";
    fs::create_directories(FTmp);
    FContainer.AddFiles({{"app.exe", AgentImage()}, {"data/companion.txt", Text("companion\n")},
                         {"doc.txt", Text("from the container\n")}});
    player_test::WriteFile(FContainer.Folder("icon.ico"), Text("icon bytes"));
  }
  // Makes the container at Path() with the configuration.
  void Make(const std::string& config) {
    TContainerRequest request;
    request.IconFile = Utf8ToWide(FContainer.Folder("icon.ico"));
    ASSERT_EQ(FContainer.MakeWithConfig(config, request), "");
  }
  std::string Container() const { return WideToUtf8(FContainer.Path()); }
  std::string Log(int n = 0) const { return FWork + "/player" + std::to_string(n) + ".log"; }
  std::unique_ptr<TPlayerRun> Start(const std::vector<std::string>& args, int n = 0,
                                    std::map<std::string, std::optional<std::string>> env = {},
                                    const std::string& program = VLR_PLAYER_PROGRAM) {
    env.emplace("TMPDIR", FTmp);
    env.emplace("XDG_RUNTIME_DIR", std::nullopt);
    // A registry of each run's own: the log file named with "-l" is this run's.
    env.emplace("VLR_REGISTRY_DIR", FWork + "/registry" + std::to_string(n));
    std::vector<std::string> all{"-l", Log(n)};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<TPlayerRun>(program, all, env, FWork + "/output" + std::to_string(n) + ".txt");
  }
  // A player that started the program and waits: its agent's record.
  std::unique_ptr<TPlayerRun> StartWaiting(int n, TAgentRecord& record) {
    const std::string cue = FWork + "/cue" + std::to_string(n);
    auto run = Start({"-f", Container()}, n, {{"VLR_AGENT_CUE", cue}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The new record is this player's program.
    for (;;) {
      for (const auto& entry : fs::directory_iterator(FAgent.Folder())) {
        const std::string file = entry.path().string();
        if (entry.path().extension() != ".rec" || FSeen.count(file) != 0) continue;
        FSeen[file] = n;
        EXPECT_TRUE(ReadAgentRecord(file, record));
        return run;
      }
      if (std::chrono::steady_clock::now() > deadline || run->Wait(std::chrono::seconds(0))) {
        ADD_FAILURE() << "the player started no program: " << Told(n);
        return run;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void Cue(int n, int code = 0) {
    const std::string cue = FWork + "/cue" + std::to_string(n);
    player_test::WriteText(cue + ".tmp", std::to_string(code));
    fs::rename(cue + ".tmp", cue);
  }
  // Every file below $TMPDIR, and the run folders there.
  std::vector<std::string> TmpFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(FTmp)) {
      if (!entry.is_directory()) files.push_back(entry.path().string());
    }
    return files;
  }
  std::vector<std::string> RunFolders() const {
    std::vector<std::string> folders;
    const std::string prefix = "vantor-" + std::to_string(::geteuid()) + "-run-";
    for (const auto& entry : fs::directory_iterator(FTmp)) {
      if (entry.path().filename().string().starts_with(prefix)) folders.push_back(entry.path().string());
    }
    return folders;
  }
  // What run n logged and printed, for a failure's message.
  std::string Told(int n) const {
    return "log:\n" + player_test::ReadText(Log(n)) + "output:\n" +
           player_test::ReadText(FWork + "/output" + std::to_string(n) + ".txt");
  }
  bool Logged(int n, const std::string& text) const {
    return player_test::ReadText(Log(n)).find(text) != std::string::npos;
  }

  player_test::TContainerFixture FContainer;
  TAgentScope FAgent;
  std::map<std::string, int> FSeen;
  std::string FWork;
  std::string FTmp;
};

// A request to end from outside (SIGTERM here; SIGHUP and SIGINT alike,
// which the platform's tests send) ends the player as its closing does:
// the extracted files, the icon and the run's folder go, and the caller
// learns which signal ended it. The started program lives on.
TEST_F(PlayerProgram, ARequestToEndFromOutsideRunsTheClosePath) {
  Make(ProgramConfig());
  TAgentRecord record;
  auto player = StartWaiting(1, record);
  EXPECT_TRUE(fs::exists(record.Exe));
  EXPECT_EQ(RunFolders().size(), 1u);
  player->Signal(SIGTERM);
  ASSERT_TRUE(player->Wait()) << Told(1);
  EXPECT_TRUE(player->EndedBySignal(SIGTERM));
  EXPECT_TRUE(Logged(1, "Vantor will be stopped!"));
  EXPECT_FALSE(fs::exists(record.Exe));
  EXPECT_TRUE(RunFolders().empty());
  EXPECT_EQ(TmpFiles(), std::vector<std::string>{});
  EXPECT_EQ(::kill(static_cast<pid_t>(record.Pid), 0), 0);  // the program lives on
  Cue(1);
}

// Two players of one container each have a folder of their own: the first
// to end takes nothing the second's program uses. A killed player leaves
// its folder; the next start of a player removes it, never the folder of a
// player that still runs.
TEST_F(PlayerProgram, PlayersKeepApartAndWhatAKilledOneLeftGoesAtTheNextStart) {
  Make(ProgramConfig());
  TAgentRecord first_record;
  auto first = StartWaiting(1, first_record);
  TAgentRecord second_record;
  auto second = StartWaiting(2, second_record);
  const fs::path second_folder = fs::path(second_record.Exe).parent_path();
  EXPECT_NE(fs::path(first_record.Exe).parent_path(), second_folder);
  Cue(1);
  ASSERT_TRUE(first->Wait()) << Told(1);
  EXPECT_EQ(first->ExitCode(), 0);
  EXPECT_FALSE(fs::exists(first_record.Exe));
  EXPECT_TRUE(fs::exists(second_record.Exe));
  EXPECT_EQ(player_test::ReadText((second_folder / "data/companion.txt").string()), "companion\n");

  TAgentRecord killed_record;
  auto killed = StartWaiting(3, killed_record);
  killed->Signal(SIGKILL);
  ASSERT_TRUE(killed->Wait()) << Told(3);
  Cue(3);
  EXPECT_TRUE(fs::exists(killed_record.Exe));
  auto next = Start({"-reg"}, 4);
  ASSERT_TRUE(next->Wait()) << Told(4);
  EXPECT_EQ(next->ExitCode(), 0);
  EXPECT_FALSE(fs::exists(killed_record.Exe));
  EXPECT_TRUE(fs::exists(second_record.Exe));
  EXPECT_TRUE(fs::exists(second_folder / "data/companion.txt"));
  EXPECT_EQ(RunFolders().size(), 1u);
  EXPECT_TRUE(Logged(4, "Removed what 1 ended runs left in the temporary folder."));

  Cue(2);
  ASSERT_TRUE(second->Wait()) << Told(2);
  EXPECT_EQ(second->ExitCode(), 0);
  EXPECT_TRUE(RunFolders().empty());
}

// A program run unprotected beside its container: a file of the user's of
// an entry's name there is neither written over nor deleted; what the run
// wrote, when the player was killed, goes at the next start.
TEST_F(PlayerProgram, AnUnprotectedProgramLeavesTheUsersFilesAlone) {
  Make(ProgramConfig(false, "<ExeRunUnprotected>true</ExeRunUnprotected>"));
  const std::string beside = FContainer.Folder();
  player_test::WriteText(beside + "/doc.txt", "the user's own doc\n");
  player_test::WriteText(beside + "/Icon.ico", "the user's own icon");
  TAgentRecord record;
  auto player = StartWaiting(1, record);
  EXPECT_EQ(record.Exe, beside + "/app.exe");
  EXPECT_EQ(player_test::ReadText(beside + "/data/companion.txt"), "companion\n");
  EXPECT_TRUE(Logged(1, "The file \"" + beside + "/doc.txt\" was not written by this run"));
  player->Signal(SIGKILL);
  ASSERT_TRUE(player->Wait()) << Told(1);
  Cue(1);
  EXPECT_TRUE(fs::exists(beside + "/data/companion.txt"));
  auto next = Start({"-reg"}, 2);
  ASSERT_TRUE(next->Wait()) << Told(2);
  EXPECT_FALSE(fs::exists(beside + "/app.exe"));
  EXPECT_FALSE(fs::exists(beside + "/data/companion.txt"));
  EXPECT_EQ(player_test::ReadText(beside + "/doc.txt"), "the user's own doc\n");
  EXPECT_EQ(player_test::ReadText(beside + "/Icon.ico"), "the user's own icon");
  EXPECT_TRUE(RunFolders().empty());
}

// Extraction mode: an entry the container lacks leaves the user's file of
// that name as it was and says so.
TEST_F(PlayerProgram, ExtractionNeverWipesAUsersFile) {
  Make(ProgramConfig());
  const std::string folder = FWork + "/mine";
  player_test::WriteText(folder + "/notes.txt", "the user's notes\n");
  auto missing = Start({"-f", Container(), "-ex", "notes.txt", "-exp", folder}, 1);
  ASSERT_TRUE(missing->Wait()) << Told(1);
  EXPECT_EQ(player_test::ReadText(folder + "/notes.txt"), "the user's notes\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
  EXPECT_TRUE(Logged(1, "Can not get data stream for file."));
}

// A Flash package ended by its movie's "quit" leaves nothing in the
// temporary folder: not the package's icon, not the mark that a player
// runs.
TEST_F(PlayerProgram, AQuitLeavesNothingInTheTemporaryFolder) {
  auto demo = Start({"-f", VLR_FLASH_SAMPLE}, 1, {}, VLR_PLAYER_DEMO_PROGRAM);
  ASSERT_TRUE(demo->Wait()) << Told(1);
  EXPECT_EQ(demo->ExitCode(), 0);
  EXPECT_TRUE(Logged(1, "Flash command quit()"));
  EXPECT_EQ(TmpFiles(), std::vector<std::string>{});
  EXPECT_TRUE(RunFolders().empty());
}

}  // namespace player_program_test

#endif
