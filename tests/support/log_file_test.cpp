/*
 * Checks how the log names, opens, rolls over and cleans up its files. The tests set the clock and
 * the naming options, write a line to make the log open its file, and then look at the folder and
 * the contents. Failures are brought about from outside: a lock held on the file, a hook that
 * refuses names, a number source that fixes the random suffixes, or a path that cannot become a
 * folder. Hook and number source are set globally, so the test class clears them after each test.
 */
#include <ctime>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/random.h"
#include "platform/win/registry.h"
#include "support/log.h"
#include "support/log_file_internal.h"
#include "tests/support/log_fixture.h"

namespace {

namespace fs = std::filesystem;

// A source for Random that makes Random(36^4) answer the given numbers.
std::function<uint32_t()> SuffixSource(std::vector<uint32_t> values) {
  return [values, at = size_t{0}]() mutable {
    const uint64_t range = 36 * 36 * 36 * 36;
    const uint64_t v = values[at++ % values.size()];
    // Undoes a scaling of the form (r * range) >> 32. Rounding v * 2^32 / range up gives the
    // smallest r that lands on v: for v = 1 that is 2558, while 2557 would still give 0.
    return static_cast<uint32_t>(((v << 32) + range - 1) / range);
  };
}

// Holds an open-file-description lock on the file, as another process
// writing to it would.
class THeldFile {
 public:
  explicit THeldFile(const std::string& path) : FFd(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
    // The zeros matter: start 0 and length 0 cover the whole file however long it gets, and this
    // lock command demands a pid of 0.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // Such a lock belongs to the open file and not to the process, so it conflicts even with a
    // second open in the same process, as in these tests. A failed open also shows up here.
    EXPECT_EQ(::fcntl(FFd, F_OFD_SETLK, &lock), 0);
  }
  ~THeldFile() { ::close(FFd); }

 private:
  int FFd;
};

class LogFileTest : public LogFixture {
 protected:
  ~LogFileTest() override {
    // The hooks refer to local variables of the test body, so they must not be called once the
    // test is over.
    SetLogOpenFailureHook(nullptr);
    SetRandomSource(nullptr);
  }
  // Files in the folder, by name.
  std::vector<std::string> Names(const std::string& folder = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? Folder : folder)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is read in no fixed order, while the expected lists are sorted.
    std::sort(names.begin(), names.end());
    return names;
  }
};

const std::vector<std::string> kNewFileHeader = {
    std::string(78, '_'), std::string(78, '\xB0'), "", "  Logfile   Test Program   (Created:  2015-11-06; 14:03:22 )",
    "", "",
};

TEST_F(LogFileTest, FileNamesByRollingMode) {
  // Modes 0 and 7 follow the date format, and an empty or blank one leaves only the ending. Mode 2
  // ignores it: given a format with the hour, it still names the file by day. 6 November 2015 lies
  // in ISO week 45.
  const struct {
    int32_t mode;
    const char16_t* date_format;
    const char16_t* header;
    const char16_t* ending;
    const char* name;
  } cases[] = {
      {2, u"yyyy-mm-dd-hh", u"", u".log", "2015-11-06.log"},
      {0, u"yyyy-mm-dd-hh", u"", u".log", "2015-11-06-14.log"},
      {0, u"", u"", u".log", ".log"},
      {0, u"   ", u"", u".log", ".log"},
      {1, u"", u"", u".log", "2015-11-06 14h.log"},
      {3, u"", u"", u".log", "2015 w45.log"},
      {4, u"", u"", u".log", "2015-11.log"},
      {7, u"yyyymmdd", u"", u".log", "20151106.log"},
      {2, u"", u"player-", u".txt", "player-2015-11-06.txt"},
  };
  auto log = MakeLog();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log->SetRollingMode(c.mode);
    log->SetLogFileNameDateFormat(c.date_format);
    log->SetLogFileNameHeader(c.header);
    log->SetLogFileNameEnding(c.ending);
    log->Info(u"x");
    EXPECT_EQ(log->CurrentFileName(), Utf8ToWide(Path(c.name)));
    EXPECT_TRUE(Exists(c.name));
    // Closing makes the next Info open a file under the new settings. The file is removed because
    // .log occurs twice, and Exists must not find the earlier one.
    log->CloseLogFile();
    fs::remove(Path(c.name));
  }
}

TEST_F(LogFileTest, RollingFileIsReplacedWithoutHeaderWhenItsPeriodEnds) {
  // The boundary itself still belongs to the old file: 15:00:00 goes to 14h, 15:00:01 to 15h.
  // Weeks follow the ISO rule, so Sunday 3 January 2016 is in week 53 of 2015, and the Monday
  // after it starts week 1 of 2016.
  const struct {
    int32_t mode;
    TDateTime opened;
    TDateTime still_old;  // the last moment that writes to the old file
    const char* old_name;
    const char* new_name;
  } cases[] = {
      {1, EncodeDateTime(2015, 11, 6, 14, 3, 22, 0), EncodeDateTime(2015, 11, 6, 15, 0, 0, 0), "2015-11-06 14h.log",
       "2015-11-06 15h.log"},
      {2, EncodeDateTime(2015, 11, 6, 14, 3, 22, 0), EncodeDateTime(2015, 11, 7, 0, 0, 0, 0), "2015-11-06.log",
       "2015-11-07.log"},
      {3, EncodeDateTime(2016, 1, 3, 9, 0, 0, 0), EncodeDateTime(2016, 1, 4, 0, 0, 0, 0), "2015 w53.log",
       "2016 w01.log"},
      {4, EncodeDateTime(2016, 1, 31, 23, 0, 0, 0), EncodeDateTime(2016, 2, 1, 0, 0, 0, 0), "2016-01.log",
       "2016-02.log"},
  };
  auto log = MakeLog();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.new_name);
    log->SetRollingMode(c.mode);
    Clock.SetNow(c.opened);
    log->Info(u"first");
    Clock.SetNow(c.still_old);
    log->Info(u"last");
    Clock.Advance(1000);
    log->Info(u"next");
    EXPECT_EQ(Lines(c.old_name).size(), 6u + 2u);
    const std::vector<std::string> rolled = Lines(c.new_name);
    ASSERT_EQ(rolled.size(), 1u);  // no header
    EXPECT_TRUE(rolled[0].ends_with(" - next")) << rolled[0];
    log->CloseLogFile();
  }
}

TEST_F(LogFileTest, ModeZeroIsNeverReplaced) {
  auto log = MakeLog();
  log->SetRollingMode(0);
  log->Info(u"x");
  Clock.SetNow(EncodeDateTime(2015, 12, 24, 8, 0, 0, 0));
  log->Info(u"y");
  EXPECT_EQ(Names(), std::vector<std::string>{"2015-11-06-14.log"});
}

TEST_F(LogFileTest, HeadersOfNewAndAppendedFilesAndTheTrailer) {
  {
    // The inner block ends the first log before the second opens the same file, so the second
    // finds it free and appends.
    auto log = MakeLog();
    log->Info(u"one");
    log->EndLog();
  }
  Clock.SetNow(EncodeDateTime(2015, 11, 6, 18, 30, 0, 0));
  auto log = MakeLog();
  log->Info(u"two");
  std::vector<std::string> expected = kNewFileHeader;
  const std::vector<std::string> rest = {
      "2015-11-06; 14:03:22 - one",
      "",
      "",
      "",
      "Test Program   Logging ends 2015-11-06; 14:03:22",
      std::string(78, '='),
      std::string(78, '='),
      std::string(78, '='),
      std::string(78, '='),
      "",
      "  Log-Start Test Program   ( 2015-11-06; 18:30:00 )",
      "",
      "",
      "2015-11-06; 18:30:00 - two",
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(Lines("2015-11-06.log"), expected);
}

TEST_F(LogFileTest, HeldRegularNameGivesAFileWithRandomSuffix) {
  auto log = MakeLog();
  std::ofstream(Path("2015-11-06.log")) << "someone else's";
  THeldFile held(Path("2015-11-06.log"));
  // k3f0 = 20 * 36^3 + 3 * 36^2 + 15 * 36 + 0
  SetRandomSource(SuffixSource({20 * 46656 + 3 * 1296 + 15 * 36}));
  log->Info(u"x");
  EXPECT_EQ(log->CurrentFileName(), Utf8ToWide(Path("2015-11-06.k3f0.log")));
  std::vector<std::string> expected = kNewFileHeader;
  expected.push_back("2015-11-06; 14:03:22 - x");
  EXPECT_EQ(Lines("2015-11-06.k3f0.log"), expected);
  // Not even a header may be added to a file that somebody else holds.
  EXPECT_EQ(Bytes("2015-11-06.log"), "someone else's");
}

TEST_F(LogFileTest, SecondWriterOfTheSameLogGetsAFileOfItsOwn) {
  auto first = MakeLog();
  auto second = MakeLog();
  first->Info(u"one");
  second->Info(u"two");
  EXPECT_EQ(first->CurrentFileName(), Utf8ToWide(Path("2015-11-06.log")));
  // The suffix is random here, so only the difference between the names can be checked.
  EXPECT_NE(second->CurrentFileName(), first->CurrentFileName());
  first->EndLog();
  second->Info(u"three");
  EXPECT_EQ(Body("2015-11-06.log").front(), "2015-11-06; 14:03:22 - one");
}

TEST_F(LogFileTest, SuffixDrawsPassOverNamesThatExist) {
  auto log = MakeLog();
  std::ofstream(Path("2015-11-06.0000.log")) << "taken";
  std::ofstream(Path("2015-11-06.zzzz.log")) << "taken";
  std::vector<WideString> refused;
  // Notes each name about to be opened, refused or not. The draws give 0000, zzzz (36^4 - 1) and
  // 0001; the first two exist and are passed over without an attempt, which leaves two names in
  // the list.
  SetLogOpenFailureHook([&](const WideString& name) {
    refused.push_back(name);
    return refused.size() == 1;  // only the regular name
  });
  SetRandomSource(SuffixSource({0, 1679615, 1}));
  log->Info(u"x");
  EXPECT_EQ(log->CurrentFileName(), Utf8ToWide(Path("2015-11-06.0001.log")));
  EXPECT_EQ(refused.size(), 2u);
}

TEST_F(LogFileTest, OpeningGivesUpAfterElevenAttemptsAndStaysClosed) {
  auto log = MakeLog();
  int attempts = 0;
  SetLogOpenFailureHook([&](const WideString&) {
    ++attempts;
    return true;
  });
  EXPECT_FALSE(log->Log(kLogInformation, u"x"));
  // The regular name once, then ten names with a suffix.
  EXPECT_EQ(attempts, 11);
  SetLogOpenFailureHook(nullptr);
  EXPECT_FALSE(log->Log(kLogInformation, u"y"));  // no further attempt for this object
  EXPECT_FALSE(log->IsFileOpen());
  EXPECT_EQ(attempts, 11);
  EXPECT_TRUE(Names().empty());
}

TEST_F(LogFileTest, OpeningGivesUpWhenEverySuffixIsTaken) {
  auto log = MakeLog();
  std::ofstream(Path("2015-11-06.abcd.log")) << "taken";
  int attempts = 0;
  SetLogOpenFailureHook([&](const WideString&) { return ++attempts > 0; });
  // Each draw gives the same existing name, so no open follows the refused regular one. The draws
  // have to be limited in number, or this call would not return.
  SetRandomSource(SuffixSource({10 * 46656 + 11 * 1296 + 12 * 36 + 13}));  // always "abcd"
  EXPECT_FALSE(log->Log(kLogInformation, u"x"));
  EXPECT_EQ(attempts, 1);
}

TEST_F(LogFileTest, FailedRollOverLeavesTheFileClosed) {
  auto log = MakeLog();
  log->Info(u"x");
  // Matches the new day's regular name and those with a suffix alike, so the roll-over has nowhere
  // to go. The log does not return to the old file.
  SetLogOpenFailureHook([](const WideString& name) { return name.find(u"2015-11-07") != WideString::npos; });
  Clock.SetNow(EncodeDateTime(2015, 11, 7, 0, 0, 1, 0));
  EXPECT_FALSE(log->Log(kLogInformation, u"dropped"));
  EXPECT_FALSE(log->IsFileOpen());
  SetLogOpenFailureHook(nullptr);
  EXPECT_FALSE(log->Log(kLogInformation, u"dropped too"));
  EXPECT_EQ(Names(), std::vector<std::string>{"2015-11-06.log"});
}

TEST_F(LogFileTest, MissingFoldersAreCreatedAndAnImpossibleOneFallsBackToTemp) {
  auto log = MakeLog();
  log->SetLogPath(Utf8ToWide(Path("a/b/c")));
  log->Info(u"x");
  EXPECT_TRUE(Exists("a/b/c/2015-11-06.log"));
  log->CloseLogFile();

  std::ofstream(Path("plain")) << "a file, not a folder";
  // A folder cannot be made below a plain file, which forces the fallback.
  log->SetLogPath(Utf8ToWide(Path("plain/log")));
  const char* saved = std::getenv("TMPDIR");
  // Copied because a later setenv may invalidate the pointer that getenv gave.
  const std::string saved_tmp = saved ? saved : "";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_runtime = runtime ? runtime : "";
  fs::create_directory(Path("tmp"));
  ::setenv("TMPDIR", Path("tmp").c_str(), 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  // The file must be opened while the changed environment is in force, as the fallback folder is
  // looked up then.
  log->Info(u"y");
  saved ? ::setenv("TMPDIR", saved_tmp.c_str(), 1) : ::unsetenv("TMPDIR");
  if (runtime) ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);

  const WideString fallback = Utf8ToWide(Path("tmp/vantor-" + std::to_string(::geteuid()) + "/log/"));
  EXPECT_EQ(log->GetLogPath(), fallback);
  EXPECT_EQ(log->CurrentFileName(), fallback + u"2015-11-06.log");
  TRegistry reg(KEY_READ);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kLogKey));
  EXPECT_EQ(reg.ReadString(u"LogPath"), fallback);  // remembered for later runs
}

// Sets the file's last write to the local date-time.
void SetFileTime(const std::string& path, int year, int month, int day) {
  std::tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  // -1 lets mktime find out whether summer time applies on that date.
  local.tm_isdst = -1;
  const struct timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(LogFileTest, CleanUpDeletesOldFilesBeyondTheLimitsOnlyWhenAllowed) {
  const struct {
    const char* name;
    int month;  // of 2015; the clock says 6 November
    bool auto_delete;
    std::vector<std::string> left;
  } cases[] = {
      // 12 x 300 KB older than 50 days: the two oldest are beyond every
      // limit (12 and 11 files, 3,600 and 3,300 KB); at the third only 10
      // files remain.
      {"old files, deletion on", 8, true, {"f02.log", "f03.log", "f04.log", "f05.log", "f06.log", "f07.log",
                                           "f08.log", "f09.log", "f10.log", "f11.log"}},
      {"old files, deletion off", 8, false, {}},
      {"young files", 10, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = Path(std::to_string(c.month) + (c.auto_delete ? "on" : "off"));
    fs::create_directory(folder);
    std::vector<std::string> all;
    for (int i = 0; i < 12; ++i) {
      const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i) + ".log";
      std::ofstream(folder + "/" + name) << std::string(300 * 1024, 'x');
      // f00 is the oldest. With month 8 it is 97 days old on 6 November and f11 is 86, all past
      // the 50; with month 10 the ages run from 36 down to 25 days.
      SetFileTime(folder + "/" + name, 2015, c.month, 1 + i);
      all.push_back(name);
    }
    std::ofstream(folder + "/other.txt") << "not a log";
    SetFileTime(folder + "/other.txt", 2014, 1, 1);
    all.push_back("other.txt");
    auto log = MakeLog();
    log->SetLogPath(Utf8ToWide(folder));
    log->SetAutoDeleteLogFiles(c.auto_delete);
    log->SetIntervalDaysCheckLog(3);
    EXPECT_TRUE(log->CheckOldLogs());
    // An empty list means that nothing may go. The text file is older than all the logs and stays
    // in every case.
    std::vector<std::string> left = c.left.empty() ? all : c.left;
    if (!c.left.empty()) left.push_back("other.txt");
    EXPECT_EQ(Names(folder), left);
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kLogKey));
    // Three days after the clock's 6 November, stored even when nothing was deleted.
    EXPECT_EQ(reg.ReadFloat(u"NextLogCheck"), EncodeDate(2015, 11, 9));
  }
}

}  // namespace
