/*
 * Drives TLog from outside and compares the bytes of the log file, the stored registry values and
 * the viewer's lines with exact text. Because the fixture's clock stands still, whole lines can be
 * compared, stamp included. In the usual path a test takes a log from MakeLog, calls it, and reads
 * the file back through Body, which drops the six header lines. The tests of stored defaults and
 * of the log folder build TLog directly instead, since they check what construction itself does.
 */
#include "support/log.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>

#include "platform/rtl/exception.h"
#include "platform/rtl/threads.h"
#include "platform/win/registry_store.h"
#include "platform/win/special_folders.h"
#include "support/date_time_token.h"
#include "support/file_helpers.h"
#include "support/log_calls.h"
#include "tests/support/log_fixture.h"

namespace {

// The name comes from the date of the fixture's clock, so moving that clock changes this name and
// the stamps in the expected lines.
constexpr char kLogTestFile[] = "2015-11-06.log";

// Runs body on a new thread and returns that thread's id as decimal text, ready to go into an
// expected line. It joins before returning, so calls made through it stay in order with those of
// the main thread and the file's line order can be predicted.
std::string OnOtherThread(const std::function<void()>& body) {
  uint32_t id = 0;
  std::thread worker([&] {
    id = GetCurrentThreadId();
    body();
  });
  // The join also makes the worker's write to id visible here, so id needs no lock.
  worker.join();
  return std::to_string(id);
}

using LogTest = LogFixture;

TEST_F(LogTest, LinesCarryDateTagAndThread) {
  auto log = MakeLog();
  std::vector<std::string> expected;
  const auto main_line = [&](const std::function<void()>& call, const std::string& line) {
    call();
    expected.push_back(line);
  };
  // The id is known only once the thread has run, so the call is made while the expected line is
  // being put together around its result.
  const auto worker_line = [&](const std::function<void()>& call, const std::string& before_id,
                               const std::string& after_id) {
    expected.push_back(before_id + OnOtherThread(call) + after_id);
  };
  main_line([&] { log->Debug(u"x"); }, "2015-11-06; 14:03:22 [Debug] x");
  worker_line([&] { log->Debug(u"x"); }, "2015-11-06; 14:03:22 [Debug Thread ", "] x");
  main_line([&] { log->Trace(u"t"); }, "2015-11-06; 14:03:22 [Debug] t");
  main_line([&] { log->Info(u"x"); }, "2015-11-06; 14:03:22 - x");
  // Called directly because worker_line would put the thread's id into the expected text.
  OnOtherThread([&] { log->Info(u"x"); });
  expected.push_back("2015-11-06; 14:03:22 - x");  // information lines never name the thread
  main_line([&] { log->Warn(u"w"); }, "2015-11-06; 14:03:22 [>>>WARN] w");
  worker_line([&] { log->Warn(u"w"); }, "2015-11-06; 14:03:22 [>>>WARN Thread ", "] w");
  main_line([&] { log->Error(u"open", EConvertError(u"failed")); },
            "2015-11-06; 14:03:22 [*****Error] open Error: failed");
  // A standard exception is reported through its what() text, in the same form as the
  // EConvertError above.
  main_line([&] { log->Error(u"std", std::runtime_error("what text")); },
            "2015-11-06; 14:03:22 [*****Error] std Error: what text");
  worker_line([&] { log->Error(u"e"); }, "2015-11-06; 14:03:22 [*****Error Thread ", "] e");
  main_line([&] { log->Log(kLogUserAction, u"click"); }, "2015-11-06; 14:03:22 [User] click");
  // A type without a tag of its own shows its number, and the colon comes after the bracket, so
  // the thread part goes before it.
  main_line([&] { log->Log(12, u"x"); }, "2015-11-06; 14:03:22 [12]: x");
  worker_line([&] { log->Log(12, u"x"); }, "2015-11-06; 14:03:22 [12 Thread ", "]: x");
  // Timer and continuation lines are written bare, with no stamp and no tag.
  main_line([&] { log->Log(kLogTimer, u"timer"); }, "timer");
  main_line([&] { log->Log(kLogContinuation, u"dump"); }, "dump");
  // No expected line is added for this call. If it were written, the comparison at the end would
  // fail.
  log->Log(kLogCallstack, u"not written while LogCallstack is off");
  log->Setting(TLogSetting::LogCallstack).SetAsBoolean(true);
  main_line([&] { log->Log(kLogCallstack, u"trace"); }, "2015-11-06; 14:03:22 trace");
  // The worker's lines tell apart from the main thread's.
  EXPECT_NE(OnOtherThread([] {}), "1");
  EXPECT_EQ(Body(kLogTestFile), expected);
}

TEST_F(LogTest, PrefixAndIndentation) {
  auto log = MakeLog();
  // The prefix goes in braces behind the tag. A continuation line has no stamp or tag but still
  // gets the prefix.
  log->SetPrefix(u"P");
  log->Debug(u"x");
  log->Log(kLogContinuation, u"dump");
  log->SetPrefix(u"");
  // Each Push adds one indentation unit of two spaces. Two levels give four, which with the usual
  // single space makes five between the time and the tag.
  log->Push(u"a");
  log->Push(u"b");
  log->Debug(u"deep");
  // Both pushed levels are still open here, so the flat line shows that the setting alone
  // suppresses them.
  log->Setting(TLogSetting::UseIndention).SetAsBoolean(false);
  log->Debug(u"flat");
  const std::vector<std::string> expected = {
      "2015-11-06; 14:03:22 [Debug]{P} x",
      "{P} dump",
      "2015-11-06; 14:03:22     [Debug] deep",
      "2015-11-06; 14:03:22 [Debug] flat",
  };
  EXPECT_EQ(Body(kLogTestFile), expected);
}

TEST_F(LogTest, GatesDecideWhichTypesAreWritten) {
  // Each row pairs a setting with a type it controls. LogError stands twice because it governs
  // continuation lines as well as errors.
  const struct {
    TLogSetting gate;
    int32_t type;
  } cases[] = {
      {TLogSetting::LogDebug, kLogDebug},          {TLogSetting::LogTimer, kLogTimer},
      {TLogSetting::LogInformation, kLogInformation}, {TLogSetting::LogUserAction, kLogUserAction},
      {TLogSetting::LogWarn, kLogWarn},            {TLogSetting::LogError, kLogError},
      {TLogSetting::LogError, kLogContinuation},
  };
  auto log = MakeLog();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // The same log is switched off and on again, so a changed setting has to take effect on the
    // very next call. Log's return value tells whether the line was written.
    log->Setting(c.gate).SetAsBoolean(false);
    EXPECT_FALSE(log->Log(c.type, u"off"));
    log->Setting(c.gate).SetAsBoolean(true);
    EXPECT_TRUE(log->Log(c.type, u"on"));
  }
  // Numbered types: LogLevel is the highest written.
  EXPECT_TRUE(log->Log(256, u"x"));
  EXPECT_FALSE(log->Log(1008, u"x"));
  EXPECT_FALSE(log->Log(257, u"x"));
  // 1008 was refused under the starting level of 256 and passes now, while 1009, one above the new
  // limit, is still refused.
  log->SetLogLevel(1008);
  EXPECT_TRUE(log->Log(1008, u"x"));
  EXPECT_FALSE(log->Log(1009, u"x"));
  // The refused 1009 must leave no trace, so the line for 1008 is still the last.
  EXPECT_EQ(Body(kLogTestFile).back(), "2015-11-06; 14:03:22 [1008]: x");
}

TEST_F(LogTest, NothingIsWrittenWhileLoggingIsOffOrAfterEndLog) {
  auto log = MakeLog(false);
  log->Debug(u"x");
  log->Error(u"x");
  EXPECT_FALSE(log->IsFileOpen());
  // The folder is still empty because no file is created until a line is really written.
  EXPECT_TRUE(std::filesystem::is_empty(Folder));
  log->SetLoggingEnabled(true);
  log->Info(u"now");
  EXPECT_TRUE(log->IsFileOpen());
  log->EndLog();
  log->Info(u"after the end");
  EXPECT_FALSE(log->IsFileOpen());
  const std::vector<std::string> lines = Body(kLogTestFile);
  EXPECT_EQ(lines.front(), "2015-11-06; 14:03:22 - now");
  // Only the first line and the absence of the late one are checked, so the test does not fix what
  // else the file may hold after EndLog.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "2015-11-06; 14:03:22 - after the end"), 0);
}

TEST_F(LogTest, LogStringsWritesEachStringIndented) {
  auto log = MakeLog();
  log->SetPrefix(u"P");  // not inserted here
  TStringList list;
  // The list is still empty at this call, which gives the <empty> line in place of strings.
  log->LogStrings(kLogInformation, u"list", list);
  list.Add(u"one");
  list.Add(u"two");
  log->LogStrings(kLogInformation, u"list", list);
  const std::vector<std::string> expected = {
      "2015-11-06; 14:03:22 - list", "    <empty>", "2015-11-06; 14:03:22 - list", "    one", "    two",
  };
  EXPECT_EQ(Body(kLogTestFile), expected);
}

TEST_F(LogTest, RestrictedDebugNeedsAValidTicket) {
  const TDateTime now = EncodeDateTime(2015, 11, 6, 14, 3, 22, 0);
  // TDateTime counts in days and a day has 1440 minutes, so this ticket is two minutes old and
  // fits the window of 5. The stale one is ten minutes old and does not.
  const WideString fresh = EncodeDateTimeText(u"Key7", 3, now - 2.0 / 1440);
  const WideString stale = EncodeDateTimeText(u"Key7", 3, now - 10.0 / 1440);
  const WideString unsalted = EncodeDateTimeText(u"Key7", 0, now);
  const struct {
    const char* name;
    WideString ticket;
    const char16_t* key;
    int32_t window;
    bool written;
  } cases[] = {
      {"no ticket", u"", u"Key7", 60, false},
      {"valid ticket", fresh, u"Key7", 5, true},
      {"valid ticket without salt", unsalted, u"Key7", 5, true},
      {"ticket older than the window", stale, u"Key7", 5, false},
      {"other key", fresh, u"Other9", 5, false},
      {"no key set", fresh, u"", 5, false},
      {"key without digits", fresh, u"-._", 5, false},
      {"too short to be a ticket", u"12345678", u"Key7", 5, false},
  };
  auto log = MakeLog();
  // One log serves all the rows, so each row sets ticket, key and window anew before it logs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log->Setting(TLogSetting::DebugS).SetAsString(c.ticket);
    log->SetDebugSkey(c.key);
    log->SetDebugSdiffMin(c.window);
    EXPECT_EQ(log->Log(kLogSecure, u"s"), c.written);
  }
  // The settings of the last row, whose ticket is too short, still apply here. Secure must
  // therefore write nothing, and the last line remains the "s" of an accepted row.
  log->Secure(u"secure");
  EXPECT_EQ(Body(kLogTestFile).back(), "2015-11-06; 14:03:22 [DebugS] s");
}

TEST_F(LogTest, FirstRunStoresEverySettingButTheProgressOnes) {
  {
    // The value is stored before the log exists, and the block ends this registry object before
    // TLog is constructed.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kLogKey, true));
    reg.WriteInteger(u"LogLevel", 12);
  }
  TLog log(HKEY_CURRENT_USER, kLogKey, u"P", u"");
  const std::vector<WideString> names = RegistryStore::ValueNames(HKEY_CURRENT_USER, kLogKey);
  // The count includes the LogLevel stored above. A new setting that is stored on the first run
  // changes this number.
  EXPECT_EQ(names.size(), 45u);
  for (const WideString& name : names) EXPECT_FALSE(name.starts_with(u"LogPct")) << U8(name);
  TRegistry reg(KEY_READ);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kLogKey));
  EXPECT_EQ(reg.ReadInteger(u"LogLevel"), 12);  // a stored value is kept
  EXPECT_FALSE(reg.ReadBool(u"LoggingEnabled"));
  EXPECT_EQ(reg.ReadInteger(u"RollingMode"), 2);
  EXPECT_EQ(reg.ReadString(u"StackRemoved"), u"**REMOVED**");
  EXPECT_EQ(reg.ReadString(u"Indention"), u"  ");
  // Seven days after the clock's date, at midnight, as EncodeDate carries no time of day.
  EXPECT_EQ(reg.ReadFloat(u"NextLogCheck"), EncodeDate(2015, 11, 13));
  EXPECT_EQ(log.GetLogLevel(), 12);
  // The progress settings are missing from the registry, yet their getters still give a default.
  EXPECT_EQ(log.GetLogPctLoglevel(), 1000);
}

TEST_F(LogTest, LogPathIsARealFolderWithTrailingSlash) {
  {
    // With an empty last argument the default folder lies beside the module. With a name, as
    // further down, it lies under the application data folder.
    TLog log(HKEY_CURRENT_USER, kLogKey, u"P", u"");
    EXPECT_EQ(log.GetLogPath(), ExtractFilePath(GetModulePath()) + u"log/");
    log.SetLogPath(u"/var/tmp/logs");
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kLogKey));
    EXPECT_EQ(reg.ReadString(u"LogPath"), u"/var/tmp/logs/");
  }
  // The path stored by the first log has to go, or the second would find it and not work out its
  // own default.
  RegistryStore::DeleteValue(HKEY_CURRENT_USER, kLogKey, u"LogPath");
  TLog log(HKEY_CURRENT_USER, kLogKey, u"P", u"MyApp");
  EXPECT_EQ(log.GetLogPath(), GetSpecialFolder(CSIDL_APPDATA) + u"MyApp/log/");
}

TEST_F(LogTest, GettersReadOutOfRangeValuesAsTheirFallback) {
  const struct {
    TLogSetting setting;
    int32_t stored;
    int32_t read;
  } cases[] = {
      {TLogSetting::RollingMode, 7, 0},          {TLogSetting::RollingMode, -1, 0},
      {TLogSetting::RollingMode, 4, 4},          {TLogSetting::LogPctPercentage, 0, 1},
      {TLogSetting::LogPctPercentage, 25, 25},   {TLogSetting::NoOfRollingFilesToKeep, -3, 0},
      {TLogSetting::NoOfRollingFilesToKeep, 3, 3},
  };
  auto log = MakeLog();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.setting) << " = " << c.stored);
    // Setting stores the number as it is, with no range check. The limits apply only when a typed
    // getter reads it.
    log->Setting(c.setting).SetAsInteger(c.stored);
    // The last branch takes whatever is neither of the first two settings, so a row with a further
    // setting needs a branch of its own.
    const int32_t read = c.setting == TLogSetting::RollingMode        ? log->GetRollingMode()
                         : c.setting == TLogSetting::LogPctPercentage ? log->GetLogPctPercentage()
                                                                      : log->GetNoOfRollingFilesToKeep();
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(log->Setting(c.setting).GetAsInteger(), c.stored);  // the stored value stays
  }
  log->SetLogPctMax(0);
  EXPECT_EQ(log->GetLogPctMax(), 1);
}

TEST_F(LogTest, LinesAreWrittenInTheAnsiCodePage) {
  auto log = MakeLog();
  log->Info(u"\u00E9\u20AC\u00FC\u4E2D");
  // Each character becomes one byte of code page 1252: E9, 80 for the euro sign, and FC. The
  // Chinese character has no place there and turns into a question mark.
  EXPECT_EQ(Body(kLogTestFile).back(), "2015-11-06; 14:03:22 - \xE9\x80\xFC?");
}

TEST_F(LogTest, ThreadsLoggingAtOnceLoseNoLineAndMixNoCharacters) {
  auto log = MakeLog();
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      // Each thread repeats a letter of its own, 'A' to 'H', so a line mixed from two threads
      // holds two different letters.
      const WideString text(300, static_cast<char16_t>(u'A' + t));
      for (int i = 0; i < kLines; ++i) log->Info(text);
    });
  }
  for (std::thread& t : threads) t.join();
  const std::vector<std::string> lines = Body(kLogTestFile);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::map<char, int> per_thread;
  for (const std::string& line : lines) {
    // The stamp and " - " take 23 characters: 11 for the date and semicolon, 1 space, 8 for the
    // time, 3 for the dash and its spaces. The size must hold before substr and text[0] are used.
    ASSERT_EQ(line.size(), 23u + 300u);
    const std::string text = line.substr(23);
    ASSERT_EQ(text, std::string(300, text[0]));
    ++per_thread[text[0]];
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(per_thread[static_cast<char>('A' + t)], kLines);
}

TEST_F(LogTest, MemoViewerGetsBannersAndEveryLine) {
  auto log = MakeLog();
  std::vector<WideString> memo;
  // The viewer starts before the first logged line, so the header written when the file is created
  // passes through it too.
  log->StartMemoViewer([&](const WideString& line) { memo.push_back(line); });
  log->Info(u"x");
  log->StopMemoViewer();
  log->Info(u"not in the memo");
  // Three opening lines, six of the file's header, the one logged line and two closing lines. The
  // exact total also proves that the line logged after the stop did not arrive.
  ASSERT_EQ(memo.size(), 3u + 6u + 1u + 2u);
  EXPECT_EQ(memo[1], u"********** Log and Errors startet at 11/6/2015 2:03:22 PM**********");
  EXPECT_EQ(memo[3 + 3], u"  Logfile   Test Program   (Created:  2015-11-06; 14:03:22 )");  // header lines too
  EXPECT_EQ(memo[9], u"2015-11-06; 14:03:22 - x");
  EXPECT_EQ(memo[11], u"---------- Log and Errors stopped at 11/6/2015 2:03:22 PM----------");
}

TEST_F(LogTest, SupportRoutinesLogThroughTheProcessLog) {
  // Ownership of the log moves to the process-wide slot, and the free functions below reach it
  // there.
  InstallProcessLog(MakeLog());
  LogDebug(u"from a helper");
  LogError(u"helper", EConvertError(u"bad"));
  // After the release the slot is empty, so the next call has nowhere to write, and the tests that
  // follow do not inherit this log.
  ReleaseProcessLog();
  LogDebug(u"dropped");
  const std::vector<std::string> expected = {
      "2015-11-06; 14:03:22 [Debug] from a helper",
      "2015-11-06; 14:03:22 [*****Error] helper Error: bad",
  };
  EXPECT_EQ(Body(kLogTestFile), expected);
  EXPECT_EQ(GetLogTarget(), nullptr);
}

TEST(LogTextTest, BoolToText) {
  EXPECT_EQ(BoolToText(true), u"true");
  EXPECT_EQ(BoolToText(false), u"false");
}

}  // namespace
