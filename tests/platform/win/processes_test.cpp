/*
 * Runs real child processes and checks what their handles report through waits, exit codes,
 * termination and opening by id. Most tests follow one path: a start call yields a handle, a wait
 * lets the child end, the exit code or a file it wrote is compared, and the handle is closed.
 * Handles from starting and from opening by id differ, since only the starter learns the true exit
 * status. The shell tests put command line splitting and a replaceable opener on top of the same
 * waits.
 */
#include "platform/win/processes.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/rtl/text.h"
#include "platform/win/shell.h"

namespace {

// A failed start is recorded with its error number, but the test goes on with handle 0, so the
// waits after it fail too.
THandle Start(std::vector<WideString> arguments, const WideString& folder = u"") {
  int error = 0;
  const THandle handle = StartProcess(arguments, folder, error);
  EXPECT_NE(handle, 0u) << error;
  return handle;
}

TEST(ProcessesTest, ExitCodesWaitsAndTermination) {
  const THandle quick = Start({u"/bin/sh", u"-c", u"exit 3"});
  EXPECT_EQ(WaitForSingleObject(quick, 10000), WAIT_OBJECT_0);
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeProcess(quick, code));
  EXPECT_EQ(code, 3u);
  EXPECT_FALSE(TerminateProcess(quick, 0));  // already ended
  EXPECT_TRUE(CloseHandle(quick));
  EXPECT_EQ(WaitForSingleObject(quick, 0), WAIT_FAILED);

  // The bare name has no folder, so the start has to find the program by itself. Thirty seconds is
  // far longer than the 50 ms wait, which therefore times out with the child still running.
  const THandle slow = Start({u"sleep", u"30"});
  EXPECT_EQ(WaitForSingleObject(slow, 50), WAIT_TIMEOUT);
  ASSERT_TRUE(GetExitCodeProcess(slow, code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_NE(GetProcessId(slow), 0u);
  EXPECT_TRUE(TerminateProcess(slow, 42));
  EXPECT_EQ(WaitForSingleObject(slow, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(slow, code));
  // The code given to TerminateProcess comes back through the same handle, although a process
  // killed by a signal has no exit code of its own.
  EXPECT_EQ(code, 42u);
  CloseHandle(slow);

  int error = 0;
  EXPECT_EQ(StartProcess({u"/nonexistent/program"}, u"", error), 0u);
  EXPECT_NE(error, 0);
}

TEST(ProcessesTest, ArgumentsArePassedAsGivenWithoutAShell) {
  char pattern[] = "/tmp/vlr_proc_XXXXXX";
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and not
  // a string literal.
  const std::string folder = ::mkdtemp(pattern);
  // The program receives its arguments one by one; nothing is interpreted.
  const THandle p = Start({u"/bin/sh", u"-c", u"printf '%s|' \"$@\" > args.txt", u"sh", u"a b", u"$HOME",
                           u"; rm -rf x", u"\"q\""},
                          Utf8ToWide(folder));
  EXPECT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
  CloseHandle(p);
  std::ifstream args(folder + "/args.txt");
  std::string received;
  std::getline(args, received);
  // After the script, "sh" fills $0 and the other four arguments become "$@". printf repeats its
  // format for each of them, so every argument ends in a bar, the last one included.
  EXPECT_EQ(received, "a b|$HOME|; rm -rf x|\"q\"|");
  std::remove((folder + "/args.txt").c_str());
  // The working folder applies: pwd writes into a file there.
  const THandle pwd = Start({u"/bin/sh", u"-c", u"pwd > here.txt"}, Utf8ToWide(folder));
  EXPECT_EQ(WaitForSingleObject(pwd, 10000), WAIT_OBJECT_0);
  CloseHandle(pwd);
  std::ifstream in(folder + "/here.txt");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, folder);
  std::remove((folder + "/here.txt").c_str());
  ::rmdir(folder.c_str());
}

TEST(ProcessesTest, OpenedHandlesHaveTheRightsAskedFor) {
  const THandle child = Start({u"sleep", u"30"});
  const uint32_t pid = GetProcessId(child);
  const THandle all = OpenProcess(PROCESS_ALL_ACCESS, false, pid);
  const THandle synchronize = OpenProcess(SYNCHRONIZE, false, pid);
  const THandle terminate = OpenProcess(PROCESS_TERMINATE, true, pid);
  ASSERT_NE(all, 0u);
  ASSERT_NE(synchronize, 0u);
  ASSERT_NE(terminate, 0u);
  EXPECT_EQ(GetProcessId(all), pid);
  EXPECT_EQ(WaitForSingleObject(synchronize, 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(terminate, 0), WAIT_FAILED);  // no SYNCHRONIZE
  uint32_t code = 0;
  EXPECT_FALSE(GetExitCodeProcess(synchronize, code));       // no query right
  EXPECT_FALSE(TerminateProcess(synchronize, 1));            // no terminate right
  EXPECT_EQ(WaitForSingleObject(all, 20), WAIT_TIMEOUT);
  // The child is ended through an opened handle and not through its starter's, so the starter's
  // handle has to learn of the end from its own wait.
  ASSERT_TRUE(TerminateProcess(terminate, 7));
  EXPECT_EQ(WaitForSingleObject(synchronize, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(all, 0), WAIT_OBJECT_0);
  // The handle that started it reaps it and knows how it ended.
  EXPECT_EQ(WaitForSingleObject(child, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(child, code));
  // 128 plus signal 9 (SIGKILL) gives 137. The 7 passed through the opened handle does not reach
  // the starter, unlike the 42 above, which was passed through the starting handle itself.
  EXPECT_EQ(code, 128u + 9u);
  for (THandle h : {all, synchronize, terminate, child}) EXPECT_TRUE(CloseHandle(h));
}

TEST(ProcessesTest, OpenedHandlesOfEndedProcesses) {
  const THandle quick = Start({u"/bin/sh", u"-c", u"exit 3"});
  const uint32_t pid = GetProcessId(quick);
  // Opened while it runs or before it is reaped: it has ended at the latest
  // when its starter's wait returns, and the opened handle reaps nothing.
  const THandle opened = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, false, pid);
  ASSERT_NE(opened, 0u);
  // This wait has to come before the one on the starting handle: the child may have ended, but
  // until it is reaped its id still belongs to it.
  EXPECT_EQ(WaitForSingleObject(opened, 10000), WAIT_OBJECT_0);
  uint32_t code = 99;
  ASSERT_TRUE(GetExitCodeProcess(opened, code));
  EXPECT_EQ(code, 0u);  // not its child's status: unknown here
  EXPECT_FALSE(TerminateProcess(opened, 1));
  EXPECT_EQ(WaitForSingleObject(quick, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(quick, code));
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);  // its pidfd still answers
  EXPECT_TRUE(CloseHandle(opened));
  EXPECT_TRUE(CloseHandle(quick));
  // Reaped: the id names no process any more.
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, false, pid), 0u);
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, false, 0), 0u);
  // As a signed 32-bit process id this value would be negative, which names no single process.
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, false, 0x80000000u), 0u);
}

TEST(ProcessesTest, AnotherUsersProcessCanBeWatchedButNotEnded) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may end every process";
  // Process 1 belongs to root. One right that is not granted refuses the whole handle, even though
  // SYNCHRONIZE alone is granted below.
  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, false, 1), 0u);
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, false, 1), 0u);
  const THandle watch = OpenProcess(SYNCHRONIZE, false, 1);
  ASSERT_NE(watch, 0u);
  EXPECT_EQ(WaitForSingleObject(watch, 10), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(watch));
}

TEST(ProcessesTest, ListingFindsThisProcess) {
  uint32_t uid = 99999;
  ASSERT_TRUE(GetProcessUid(GetCurrentProcessId(), uid));
  EXPECT_EQ(uid, ::geteuid());
  bool found = false;
  for (const TProcessEntry& e : ListProcesses()) found |= e.ProcessID == GetCurrentProcessId();
  EXPECT_TRUE(found);
  // Linux gives out ids only up to 4194304, so no process can have this one.
  EXPECT_FALSE(GetProcessUid(0x7FFFFFF0u, uid));
}

TEST(ShellTest, SplitCommandLineTable) {
  // Without the C++ escapes, a\\"b c" gives a\b c: two backslashes before a quote become one, and
  // the quote opens a part that keeps its blank. In a\"b the single backslash makes the quote an
  // ordinary character. A pair of quotes is one empty argument, while empty text gives none.
  const struct {
    const char16_t* text;
    std::vector<WideString> arguments;
  } cases[] = {
      {u"", {}},
      {u"  a  b ", {u"a", u"b"}},
      {u"-f \"C:\\My Files\\a.qxe\"", {u"-f", u"C:\\My Files\\a.qxe"}},
      {u"a\\\\\"b c\"", {u"a\\b c"}},
      {u"a\\\"b", {u"a\"b"}},
      {u"\"\"", {u""}},
      {u"a\\b", {u"a\\b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text));
    EXPECT_EQ(SplitCommandLine(c.text), c.arguments);
  }
}

TEST(ShellTest, DocumentsGoToTheOpenerAsOneArgument) {
  char pattern[] = "/tmp/vlr_shell_XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  const std::vector<WideString> saved = GetShellOpener();
  // "opener" fills $0, so the target arrives as $1. The second case expects "./" before a leading
  // dash, so that an opener cannot read the file name as an option.
  SetShellOpener({u"/bin/sh", u"-c", u"printf '%s' \"$1\" > opened.txt", u"opener"});
  const struct {
    const char16_t *target, *received;
  } cases[] = {{u"https://example.com/a b?x=\"1\";y", u"https://example.com/a b?x=\"1\";y"},
               {u"-delaydelete", u"./-delaydelete"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.target));
    const THandle p = ShellExecuteOpen(c.target, u"ignored", Utf8ToWide(folder));
    ASSERT_NE(p, 0u);
    EXPECT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
    CloseHandle(p);
    std::ifstream in(folder + "/opened.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(Utf8ToWide(text.str()), c.received);
  }
  SetShellOpener(saved);
  std::remove((folder + "/opened.txt").c_str());
  ::rmdir(folder.c_str());
}

TEST(ShellTest, ExecutablesStartWithTheirParameters) {
  // The parameter text is split at blanks outside quotes, so the shell receives -c and exit 5 as
  // two arguments and ends with code 5.
  const THandle p = ShellExecuteOpen(u"/bin/sh", u"-c \"exit 5\"", u"");
  ASSERT_NE(p, 0u);
  EXPECT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
  uint32_t code = 0;
  GetExitCodeProcess(p, code);
  EXPECT_EQ(code, 5u);
  CloseHandle(p);
  // Only the difference is checked, because the counter may already have moved in this process.
  const int32_t before = ShellChangeNotifyCount();
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST);
  EXPECT_EQ(ShellChangeNotifyCount(), before + 1);
}

}  // namespace
