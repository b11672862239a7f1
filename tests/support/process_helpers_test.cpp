/*
 * Runs the process helpers against real child processes and the Windows version naming against
 * values set by hand. Children are started through ShellExecuteAndGetProcess, or by fork where
 * another user is needed, and each test ends and waits for its own. TRecordingLog shows which path
 * a helper took when the return value alone does not tell.
 */
#include "support/process_helpers.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/rtl/text.h"
#include "platform/win/os_info.h"
#include "support/os_version.h"
#include "tests/support/recording_log.h"

namespace {

TEST(ProcessHelpersTest, KillProcessEndsOnlyARunningProcess) {
  TRecordingLog log;
  EXPECT_FALSE(KillProcess(0));
  EXPECT_TRUE(log.Has(u"no process to terminate..."));

  const THandle running = ShellExecuteAndGetProcess(u"/bin/sleep", u"30", u"", 1);
  ASSERT_NE(running, 0u);
  EXPECT_TRUE(KillProcess(running));
  // KillProcess first waits on the handle. A timeout means that the process still runs, and only
  // then is it terminated.
  EXPECT_EQ(LastWaitResult(), WAIT_TIMEOUT);
  EXPECT_TRUE(log.Has(u"Process is still running..."));
  EXPECT_TRUE(log.Has(u"TerminateProcess succeeded"));
  // Starts at 99 so that a code that was never filled in cannot pass for the expected 0.
  uint32_t code = 99;
  EXPECT_EQ(WaitForSingleObject(running, 10000), WAIT_OBJECT_0);
  GetExitCodeProcess(running, code);
  EXPECT_EQ(code, 0u);
  CloseHandle(running);

  const THandle ended = ShellExecuteAndGetProcess(u"/bin/true", u"", u"", 1);
  ASSERT_NE(ended, 0u);
  // The program must have ended before the next call, or KillProcess would find it running and
  // return true.
  ASSERT_EQ(WaitForSingleObject(ended, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(KillProcess(ended));
  EXPECT_TRUE(log.Has(u"WaitForSingleObject failed (exit code: 0)"));
  CloseHandle(ended);
}

TEST(ProcessHelpersTest, FindProcessOfSameUser) {
  TRecordingLog log;
  WideString user, domain;
  ASSERT_TRUE(GetProcessOwner(GetCurrentProcessId(), user, domain));
  WideString expected_user, expected_domain;
  ASSERT_TRUE(CurrentUserAccount(expected_user, expected_domain));
  EXPECT_EQ(user, expected_user);
  EXPECT_EQ(domain, expected_domain);
  EXPECT_FALSE(GetProcessOwner(0x7FFFFFF0u, user, domain));

  const THandle sleeper = ShellExecuteAndGetProcess(u"/bin/sleep", u"30", u"", 1);
  ASSERT_NE(sleeper, 0u);
  const uint32_t pid = FindProcessOfSameUser(u"SLEE");  // a part of the name, any case
  EXPECT_NE(pid, 0u);
  EXPECT_TRUE(log.Has(u"host username:" + expected_user));
  EXPECT_EQ(FindProcessOfSameUser(u"no-such-program-name"), 0u);
  TerminateProcess(sleeper, 0);
  WaitForSingleObject(sleeper, 10000);
  CloseHandle(sleeper);
}

TEST(ProcessHelpersTest, AProcessOfAnotherUserIsPassedOver) {
  // Only root may switch a child to another user id.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/vlr_foreign_XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  // mkdtemp creates the folder for its owner alone. The other user needs access to reach and run
  // the program inside.
  fs::permissions(folder, fs::perms(0755));
  const std::string program = folder + "/vlrforeignsleep";
  // A copy under a name of its own keeps other running sleep processes out of the search.
  fs::copy_file("/bin/sleep", program);
  fs::permissions(program, fs::perms(0755));
  const pid_t foreign = ::fork();
  ASSERT_GE(foreign, 0);
  if (foreign == 0) {
    // The group is changed first, because after setuid the child no longer has the right to do so.
    // If a step fails, the child leaves through _exit, or it would carry on as a second test
    // runner.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) ::execl(program.c_str(), "vlrforeignsleep", "30", nullptr);
    ::_exit(127);
  }
  TRecordingLog log;
  bool listed = false;
  // Until execl has run, the child is still listed under the test program's name. The loop waits
  // up to 200 * 10 ms, about two seconds, for the new one.
  for (int i = 0; i < 200 && !listed; ++i) {
    for (const TProcessEntry& e : ListProcesses()) listed |= e.ProcessID == static_cast<uint32_t>(foreign) && e.ExeFile == u"vlrforeignsleep";
    if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(listed);
  // The process is known to be listed by now, so 0 means that it was passed over for its owner and
  // not that it was missing.
  EXPECT_EQ(FindProcessOfSameUser(u"VLRFOREIGN"), 0u);
  EXPECT_TRUE(log.Has(u"user does not fit for pid: " + Utf8ToWide(std::to_string(foreign))));

  const THandle own = ShellExecuteAndGetProcess(Utf8ToWide(program), u"30", u"", 1);
  ASSERT_NE(own, 0u);
  for (int i = 0; i < 200 && FindProcessOfSameUser(u"vlrforeign") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Both processes match the name now, and the one of this user has to be chosen.
  EXPECT_EQ(FindProcessOfSameUser(u"vlrforeign"), GetProcessId(own));
  TerminateProcess(own, 0);
  WaitForSingleObject(own, 10000);
  CloseHandle(own);
  ::kill(foreign, SIGKILL);
  ::waitpid(foreign, nullptr, 0);
  fs::remove_all(folder);
}

TEST(OsVersionTest, NamesAndNumbers) {
  TOsInfoScope scope;
  TRecordingLog log;
  OsInfo().PlatformId = VER_PLATFORM_WIN32_NT;
  OsInfo().VersionName = u"Windows 7";
  const struct {
    uint32_t major, minor;
    // 10.0 and 6.4 both lie above 6.3, the highest version with a name here, and so share one
    // text.
    const char16_t* name;
  } cases[] = {{10, 0, u"Future version of Windows"}, {6, 4, u"Future version of Windows"}, {6, 3, u"Windows 8.1"},
               {6, 2, u"Windows 8"},                  {6, 1, u"Windows 7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.major * 10 + c.minor);
    OsInfo().MajorVersion = c.major;
    OsInfo().MinorVersion = c.minor;
    EXPECT_EQ(GetOSVersionName(), c.name);
  }
  EXPECT_TRUE(log.Has(u"OS version is 6.2"));
  // The last row of the loop left 6.1 in OsInfo, so a new row at the end would change this text.
  EXPECT_EQ(GetOSVersionNumbers(), u"Version: 6.1");
  OsInfo().VersionKnown = false;
  EXPECT_EQ(GetOSVersionNumbers(), u"Unknown Version");
  OsInfo().PlatformId = VER_PLATFORM_LINUX;
  OsInfo().VersionName = u"Linux 6.1.0";
  // Off Windows the stored name is returned as it is, without a look at the version numbers.
  EXPECT_EQ(GetOSVersionName(), u"Linux 6.1.0");
  OsInfo().RemoteSession = true;
  EXPECT_TRUE(IsRemoteSession());
  OsInfo().SessionInfo[WTSClientName] = u"thin-client";
  EXPECT_EQ(GetSessionInfoText(WTSClientName), u"thin-client");
  EXPECT_EQ(GetSessionInfoText(999), u"");
}

}  // namespace
