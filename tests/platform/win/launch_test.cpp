/*
 * Starts real programs through LaunchFile and StartProcess and compares what the agent recorded
 * about itself with what the caller asked for. A test launches a file, waits for the record of
 * that process id, checks arguments, working folder and executable, then waits for the end and
 * closes the handle. The shell opener and the path resolver stay set beyond a single call, so the
 * fixture restores the one and clears the other after each test. The placeholder test at the end
 * works on strings alone and starts nothing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/rtl/text.h"
#include "platform/win/processes.h"
#include "platform/win/shell.h"
#include "tests/player/agent/agent_client.h"

namespace {

namespace fs = std::filesystem;

// Looks at the owner's execute bit alone, which shows whether a launch changed the mode. A file
// that cannot be examined counts as not runnable.
bool OwnerMayRun(const std::string& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

std::vector<std::string> Utf8All(const std::vector<WideString>& texts) {
  std::vector<std::string> out;
  for (const WideString& t : texts) out.push_back(WideToUtf8(t));
  return out;
}

// Files the program wrote in a folder whose name holds blanks, none of them
// executable yet: the agent's image, a script that runs the agent, and a
// document. The opener is the agent too (it records what it was given).
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = agent.Folder() + "/extracted files";
    fs::create_directories(folder);
    // copy_file carries the permissions of the source over, so the chmod after it is what takes
    // the execute bit away. Without it the made_runnable check would pass even if the launch
    // changed nothing.
    fs::copy_file(AgentProgram(), folder + "/app.exe");
    ::chmod((folder + "/app.exe").c_str(), 0600);
    // exec replaces the shell, so the agent keeps the process id behind the returned handle and
    // its record is found under that id. "$@" hands on each argument whole, the empty one
    // included. The temporary stream closes with the statement, so the script is complete before
    // it is started.
    std::ofstream(folder + "/start.bat") << "#!/bin/sh\nexec \"" << AgentProgram() << "\" \"$@\"\n";
    ::chmod((folder + "/start.bat").c_str(), 0600);
    std::ofstream(folder + "/readme.docx") << "PK not a program";
    saved_opener = GetShellOpener();
    // The extra argument marks a record as made through the opener and not by a direct start.
    SetShellOpener({Utf8ToWide(AgentProgram()), u"--opened-by-the-opener"});
  }
  void TearDown() override {
    SetShellOpener(saved_opener);
    // A test's resolver captures locals by reference, so it must not stay set once that test has
    // returned.
    SetLaunchPathResolver(nullptr);
  }

  TAgentScope agent;
  std::string folder;
  std::vector<WideString> saved_opener;
};

TEST_F(LaunchTest, ProgramsStartDirectlyAndDocumentsGoToTheOpener) {
  // Without the C++ escapes the last two arguments read "say \"hi\"" and %path%/x. Splitting comes
  // before the replacement, so the blank in the folder's name cannot break the unquoted last
  // argument in two.
  std::vector<WideString> arguments = SplitCommandLine(u"--from-config \"--dir=%PATH%\" \"\" \"say \\\"hi\\\"\" %path%/x");
  ReplacePathPlaceholder(arguments, Utf8ToWide(folder));
  const std::vector<std::string> expected = {"--from-config", "--dir=" + folder, "", "say \"hi\"", folder + "/x"};
  ASSERT_EQ(Utf8All(arguments), expected);

  const struct {
    const char* file;
    bool watched;
    bool made_runnable;
  } cases[] = {{"app.exe", true, true}, {"start.bat", true, true}, {"readme.docx", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = folder + "/" + c.file;
    const TLaunchResult result = LaunchFile(Utf8ToWide(file), arguments, Utf8ToWide(folder));
    ASSERT_TRUE(result.Started) << result.Error;
    EXPECT_EQ(result.Process != 0, c.watched);
    EXPECT_EQ(OwnerMayRun(file), c.made_runnable);
    TAgentRecord record;
    // A document gives no handle and so no process id to ask for; 0 is passed instead.
    ASSERT_TRUE(agent.WaitForRecord(result.Process ? GetProcessId(result.Process) : 0, record));
    EXPECT_EQ(record.Cwd, folder);
    if (c.watched) {
      EXPECT_EQ(record.Args, expected);
      EXPECT_EQ(WaitForSingleObject(result.Process, 20000), WAIT_OBJECT_0);
      CloseHandle(result.Process);
    } else {
      // The opener gets its marker and the file only; the five arguments meant for a program are
      // not passed on.
      EXPECT_EQ(record.Args, (std::vector<std::string>{"--opened-by-the-opener", file}));
    }
    // The old record goes away so that the next round cannot pick it up, which matters most where
    // no process id tells records apart.
    fs::remove(agent.Folder() + "/" + std::to_string(record.Pid) + ".rec");
  }
  const TLaunchResult missing = LaunchFile(Utf8ToWide(folder + "/gone.exe"), {}, u"");
  EXPECT_FALSE(missing.Started);
  EXPECT_EQ(missing.Process, 0u);
  EXPECT_EQ(missing.Error, ENOENT);
}

// Paths only this program sees (the virtual zone's) reach the started
// program as the real files behind them: the program, its folder and every
// argument that is such a path, nothing inside other text.
TEST_F(LaunchTest, TheResolverGivesTheProgramTheRealPaths) {
  const std::string zone = "/zone-only/extracted files";
  SetLaunchPathResolver([&](const WideString& path) {
    const std::string text = WideToUtf8(path);
    if (text == zone) return Utf8ToWide(folder);
    // The slash in the prefix keeps a sibling such as "/zone-only/extracted files2" out. Cutting
    // zone.size() characters leaves the slash in place, so zone + "/app.exe" becomes folder +
    // "/app.exe".
    if (text.rfind(zone + "/", 0) == 0) return Utf8ToWide(folder + text.substr(zone.size()));
    return path;
  });
  const TLaunchResult result = LaunchFile(Utf8ToWide(zone + "/app.exe"),
                                          {Utf8ToWide(zone + "/readme.docx"), Utf8ToWide("--doc=" + zone + "/readme.docx"),
                                           Utf8ToWide(zone)},
                                          Utf8ToWide(zone));
  ASSERT_NE(result.Process, 0u) << result.Error;
  TAgentRecord record;
  ASSERT_TRUE(agent.WaitForRecord(GetProcessId(result.Process), record));
  EXPECT_EQ(record.Exe, folder + "/app.exe");
  EXPECT_EQ(record.Cwd, folder);
  EXPECT_EQ(record.Args,
            (std::vector<std::string>{folder + "/readme.docx", "--doc=" + zone + "/readme.docx", folder}));
  WaitForSingleObject(result.Process, 20000);
  CloseHandle(result.Process);
}

// The agent itself: what it records, its executable in use while it runs,
// and its end with the code asked for, at once or on cue.
TEST(TestAgentTest, RecordsHoldsItsFileAndEndsWithTheChosenCode) {
  TAgentScope agent;
  // The second name stays unset, and the record must then hold no entry for it, not an empty one.
  agent.Set("VLR_AGENT_ENV", "VLR_TEST_CHOSEN,VLR_TEST_UNSET");
  agent.Set("VLR_TEST_CHOSEN", "a value\nwith \\ and a break");
  agent.Set("VLR_AGENT_EXIT", "5");
  // A copy of its own, which no other test's agent holds.
  const std::string program = agent.Folder() + "/agent";
  fs::copy_file(AgentProgram(), program);
  int error = 0;
  THandle quick = StartProcess({Utf8ToWide(program), u"one", u"two words"}, u"/", error);
  ASSERT_NE(quick, 0u);
  EXPECT_EQ(WaitForSingleObject(quick, 20000), WAIT_OBJECT_0);
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeProcess(quick, code));
  EXPECT_EQ(code, 5u);
  TAgentRecord record;
  ASSERT_TRUE(agent.WaitForRecord(GetProcessId(quick), record));
  EXPECT_EQ(record.Cwd, "/");
  EXPECT_EQ(record.Exe, fs::canonical(program).string());
  EXPECT_EQ(record.Args, (std::vector<std::string>{"one", "two words"}));
  EXPECT_EQ(record.Env, (std::map<std::string, std::string>{{"VLR_TEST_CHOSEN", "a value\nwith \\ and a break"}}));
  CloseHandle(quick);

  agent.UseCue();
  const THandle waiting = StartProcess({Utf8ToWide(program)}, u"", error);
  ASSERT_NE(waiting, 0u);
  ASSERT_TRUE(agent.WaitForRecord(GetProcessId(waiting), record));
  // The record exists by now, so a timeout means that the agent waits for its cue and is not still
  // starting up.
  EXPECT_EQ(WaitForSingleObject(waiting, 50), WAIT_TIMEOUT);
  // One descriptor serves both tries. LOCK_NB makes the first fail at once where it would
  // otherwise block until the agent ends; the same call succeeds after the end.
  const int probe = ::open(program.c_str(), O_RDONLY);
  EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);  // in use while it runs
  agent.Cue(42);
  EXPECT_EQ(WaitForSingleObject(waiting, 20000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(waiting, code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
  ::close(probe);
  CloseHandle(waiting);
}

TEST(ShellTest, PathPlaceholdersAreReplacedInsideEachArgument) {
  const struct {
    const char16_t* argument;
    const char16_t* replaced;
  } cases[] = {
      {u"%path%", u"/t/a b"},          {u"--dir=%PATH%/x", u"--dir=/t/a b/x"}, {u"%Path%%pATH%", u"/t/a b/t/a b"},
      {u"%pat", u"%pat"},              {u"%%path%%", u"%/t/a b%"},             {u"", u""},
      {u"path", u"path"},
  };
  // The name matches in any case but needs both percent signs, so "%pat" stays. In "%%path%%" the
  // inner pair is used up and one sign remains on each side.
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.argument));
    std::vector<WideString> arguments = {c.argument};
    ReplacePathPlaceholder(arguments, u"/t/a b");
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_EQ(arguments[0], c.replaced);
  }
}

}  // namespace
