// A run's own temporary folder: where it is made, what it records, and the
// sweep that removes what runs that were killed left, with real processes
// (forked children that take a run and hold it until killed).
#include "platform/win/temp_runs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rtl/text.h"
#include "platform/win/special_folders.h"
#include "tests/platform/win/holding_child.h"
#include "tests/platform/win/temp_folder_scope.h"

namespace temp_runs_test {

namespace fs = std::filesystem;

std::string U8(const WideString& text) { return WideToUtf8(text); }

std::string Read(const std::string& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

uint32_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The run folders in the folder, by the prefix of their names.
std::vector<std::string> RunFolders(const std::string& parent, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(parent, ignored)) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path().string());
  }
  return found;
}

std::string TmpPrefix() { return "vantor-" + std::to_string(::geteuid()) + "-run-"; }

class TempRunsTest : public ::testing::Test {
 protected:
  void TearDown() override { EndTempRun(); }
  TTempFolderScope temp;
};

// The run's folder is private and records its owner; the temporary folder
// is the run's until it ends, and the end removes the folder whole.
TEST_F(TempRunsTest, ARunHasAPrivateFolderOfItsOwnUntilItEnds) {
  const WideString user = GetTempPath();
  const std::string run = U8(BeginTempRun());
  ASSERT_FALSE(run.empty());
  EXPECT_EQ(U8(GetTempPath()), run);
  EXPECT_EQ(U8(TempRunFolder()), run);
  EXPECT_EQ(U8(GetUserTempPath()), U8(user));
  const std::string folder = run.substr(0, run.size() - 1);
  EXPECT_EQ(fs::path(folder).parent_path().string(), temp.Folder());
  EXPECT_TRUE(fs::path(folder).filename().string().starts_with(TmpPrefix()));
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(Read(run + ".owner"),
            std::to_string(::getpid()) + " " + std::to_string(ProcessStartTicks(::getpid())) + "\n");
  EXPECT_NE(ProcessStartTicks(::getpid()), 0u);
  EXPECT_EQ(U8(BeginTempRun()), run);  // one run per process

  fs::create_directories(run + "sub/deeper");
  Write(run + "sub/deeper/extracted.txt", "plain");
  fs::create_symlink(temp.Folder(), run + "link");
  EndTempRun();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_directory(temp.Folder()));  // a link is removed, never followed
  EXPECT_EQ(GetTempPath(), user);
  EXPECT_EQ(TempRunFolder(), u"");
}

// Under the user's runtime folder when it is the user's own private one;
// else in $TMPDIR, also when another user took "vantor-<uid>" there first.
TEST_F(TempRunsTest, TheRunFolderLiesWhereNobodyElseCanTakeItFirst) {
  const std::string runtime = temp.Folder() + "/runtime";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::string run = U8(BeginTempRun());
  EXPECT_TRUE(run.starts_with(runtime + "/vantor/run-")) << run;
  EXPECT_EQ(ModeOf(runtime + "/vantor"), 0700u);
  EXPECT_EQ(U8(GetUserTempPath()), runtime + "/vantor/");
  EndTempRun();

  // A runtime folder others may enter is not the user's own.
  ::chmod(runtime.c_str(), 0755);
  run = U8(BeginTempRun());
  EXPECT_TRUE(run.starts_with(temp.Folder() + "/" + TmpPrefix())) << run;
  EndTempRun();
  ::unsetenv("XDG_RUNTIME_DIR");

  // "vantor-<uid>" squatted: a folder open to all, and a link.
  const std::string squatted = temp.Folder() + "/vantor-" + std::to_string(::geteuid());
  ASSERT_EQ(::mkdir(squatted.c_str(), 0777), 0);
  ::chmod(squatted.c_str(), 0777);
  run = U8(BeginTempRun());
  EXPECT_TRUE(run.starts_with(temp.Folder() + "/" + TmpPrefix())) << run;
  EXPECT_EQ(ModeOf(run.substr(0, run.size() - 1)), 0700u);
  EndTempRun();
  EXPECT_NE(U8(GetUserTempPath()), squatted + "/");
}

// The files a process wrote are known by their identity: a file put in
// the place of one since is not theirs.
TEST_F(TempRunsTest, OnlyTheVeryFilesWrittenCountAsWritten) {
  const std::string mine = temp.Folder() + "/mine.txt";
  const std::string other = temp.Folder() + "/other.txt";
  Write(mine, "mine");
  Write(other, "other");
  EXPECT_FALSE(IsWrittenFile(Utf8ToWide(mine)));
  ASSERT_TRUE(NoteWrittenFile(Utf8ToWide(mine)));
  EXPECT_TRUE(IsWrittenFile(Utf8ToWide(mine)));
  EXPECT_FALSE(IsWrittenFile(Utf8ToWide(other)));
  EXPECT_FALSE(RecordRunFile(Utf8ToWide(other)));
  EXPECT_FALSE(NoteWrittenFile(Utf8ToWide(temp.Folder() + "/missing")));

  // The user's own file now stands under the name.
  const std::string replacement = temp.Folder() + "/replacement";
  Write(replacement, "the user's");
  fs::rename(replacement, mine);
  EXPECT_FALSE(IsWrittenFile(Utf8ToWide(mine)));
  EXPECT_FALSE(RecordRunFile(Utf8ToWide(mine)));
  EXPECT_EQ(Read(mine), "the user's");
}

// The end removes the files recorded for removal that are still the ones
// written, wherever they lie; others stay.
TEST_F(TempRunsTest, TheEndRemovesTheRecordedFilesThatAreStillTheRunsOwn) {
  ASSERT_FALSE(BeginTempRun().empty());
  const std::string outside = temp.Folder() + "/beside";
  fs::create_directories(outside);
  for (const char* name : {"a.exe", "b.dll", "kept.txt", "replaced.txt"}) {
    Write(outside + "/" + name, name);
    ASSERT_TRUE(NoteWrittenFile(Utf8ToWide(outside + "/" + name)));
  }
  for (const char* name : {"a.exe", "b.dll", "replaced.txt"}) {
    EXPECT_TRUE(RecordRunFile(Utf8ToWide(outside + "/" + name))) << name;
  }
  Write(outside + "/new", "the user's");
  fs::rename(outside + "/new", outside + "/replaced.txt");
  EndTempRun();
  EXPECT_FALSE(fs::exists(outside + "/a.exe"));
  EXPECT_FALSE(fs::exists(outside + "/b.dll"));
  EXPECT_EQ(Read(outside + "/kept.txt"), "kept.txt");
  EXPECT_EQ(Read(outside + "/replaced.txt"), "the user's");
}

// What a killed run left is removed by the next sweep: its folder and the
// files it recorded, but not a file put in the place of one since. A
// living run, a folder without a record and another user's folder stay.
TEST_F(TempRunsTest, TheSweepRemovesWhatEndedRunsLeftAndNothingOfALivingOne) {
  const std::string outside = temp.Folder() + "/beside";
  fs::create_directories(outside);
  const auto take_run = [&](const std::string& name) {
    return [&outside, name] {
      const std::string run = WideToUtf8(BeginTempRun());
      if (run.empty()) return false;
      std::ofstream(run + "extracted.txt") << "plain";
      std::ofstream(outside + "/" + name) << name;
      return NoteWrittenFile(Utf8ToWide(outside + "/" + name)) &&
             RecordRunFile(Utf8ToWide(outside + "/" + name));
    };
  };
  THoldingChild killed(take_run("killed.exe"));
  ASSERT_TRUE(killed.Holds());
  THoldingChild replaced(take_run("replaced.exe"));
  ASSERT_TRUE(replaced.Holds());
  THoldingChild living(take_run("living.exe"));
  ASSERT_TRUE(living.Holds());
  ASSERT_EQ(RunFolders(temp.Folder(), TmpPrefix()).size(), 3u);
  ASSERT_TRUE(killed.Kill());
  ASSERT_TRUE(replaced.Kill());
  Write(outside + "/new", "the user's");
  fs::rename(outside + "/new", outside + "/replaced.exe");

  // A folder without a record, one whose record names no process, and
  // one that is not private.
  const std::string unrecorded = temp.Folder() + "/" + TmpPrefix() + "nobody";
  const std::string gibberish = temp.Folder() + "/" + TmpPrefix() + "gibber";
  const std::string open = temp.Folder() + "/" + TmpPrefix() + "opened";
  for (const std::string& folder : {unrecorded, gibberish, open}) ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  Write(gibberish + "/.owner", "x y\n");
  Write(open + "/.owner", "1 1\n");
  ::chmod(open.c_str(), 0755);

  EXPECT_EQ(SweepEndedTempRuns(), 2);
  EXPECT_FALSE(fs::exists(outside + "/killed.exe"));
  EXPECT_EQ(Read(outside + "/replaced.exe"), "the user's");
  EXPECT_EQ(Read(outside + "/living.exe"), "living.exe");
  const std::vector<std::string> left = RunFolders(temp.Folder(), TmpPrefix());
  EXPECT_EQ(left.size(), 4u);  // the living run's and the three made here
  for (const std::string& folder : {unrecorded, gibberish, open}) EXPECT_TRUE(fs::exists(folder)) << folder;

  ASSERT_TRUE(living.Kill());
  EXPECT_EQ(SweepEndedTempRuns(), 1);
  EXPECT_FALSE(fs::exists(outside + "/living.exe"));
  EXPECT_EQ(SweepEndedTempRuns(), 0);
}

// A record naming this very process id with another start is a process
// that ended and whose id came round again: its run has ended.
TEST_F(TempRunsTest, AProcessIdUsedAgainIsNotTheOwner) {
  const std::string own = temp.Folder() + "/" + TmpPrefix() + "reused";
  ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
  const uint64_t start = ProcessStartTicks(::getpid());
  Write(own + "/.owner", std::to_string(::getpid()) + " " + std::to_string(start + 1) + "\n");
  const std::string alive = temp.Folder() + "/" + TmpPrefix() + "alive";
  ASSERT_EQ(::mkdir(alive.c_str(), 0700), 0);
  Write(alive + "/.owner", std::to_string(::getpid()) + " " + std::to_string(start) + "\n");
  EXPECT_TRUE(IsProcessAlive(::getpid(), start));
  EXPECT_FALSE(IsProcessAlive(::getpid(), start + 1));
  EXPECT_EQ(SweepEndedTempRuns(), 1);
  EXPECT_FALSE(fs::exists(own));
  EXPECT_TRUE(fs::exists(alive));
}

}  // namespace temp_runs_test
