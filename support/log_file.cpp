// The log writer's file: naming by rolling mode, opening with a fallback
// folder and retries under random names, the header lines, closing, the end
// of logging and the clean-up of old files.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/random.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/win/files.h"
#include "platform/win/special_folders.h"
#include "support/date_helpers.h"
#include "support/file_helpers.h"
#include "support/log.h"
#include "support/log_file_internal.h"
#include "support/number_helpers.h"

namespace {

constexpr char16_t kHeaderDateFormat[] = u" yyyy-mm-dd; hh:mm:ss ";
constexpr char16_t kLogFileLineDateFormat[] = u"yyyy-mm-dd; hh:mm:ss";
// Random suffixes are four base-36 digits: 0 to 36^4 - 1.
constexpr int32_t kSuffixRange = 36 * 36 * 36 * 36;
constexpr int32_t kSuffixDraws = 101;
constexpr int32_t kMaxFailedOpens = 10;

// One file of the clean-up pass.
struct RecLogfile {
  WideString sLogfilename;  // name without folder
  TDateTime dtTimestamp = 0;  // last write, local time
  int64_t lSize = 0;
};

std::mutex g_hook_lock;
TLogOpenFailureHook g_open_hook;

bool OpenIsRefused(const WideString& file_name) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  return g_open_hook && g_open_hook(file_name);
}

WideString Rule(char16_t c) { return WideString(78, c); }

// Opens for appending and takes an exclusive lock on the whole file, the
// stand-in for opening a file without sharing: a second writer of the same
// log (another process, or another log object) is refused.
int OpenExclusively(const WideString& file_name) {
  const int fd = ::open(WideToUtf8(file_name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void SetLogOpenFailureHook(TLogOpenFailureHook hook) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_open_hook = std::move(hook);
}

// ---- naming ------------------------------------------------------------------------

WideString TLog::FormLogFileName(WideStringView suffix, TDateTime now) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDateTime(now, year, month, day, hour, minute, second, msec);
  WideString date_part;
  switch (GetRollingMode()) {
    case 1:
      date_part = Format(u"%.4d-%.2d-%.2d %.2dh", {year, month, day, hour});
      dtRollingModeSwitchTime = NextHourStart(now);
      break;
    case 2:
      date_part = Format(u"%.4d-%.2d-%.2d", {year, month, day});
      dtRollingModeSwitchTime = NextDayStart(now);
      break;
    case 3: {
      int iso_year = 0;
      const int week = WeekOfTheYear(now, iso_year);
      date_part = Format(u"%.4d w%.2d", {iso_year, week});
      dtRollingModeSwitchTime = NextWeekStart(now);
      break;
    }
    case 4:
      date_part = Format(u"%.4d-%.2d", {year, month});
      dtRollingModeSwitchTime = NextMonthStart(now);
      break;
    default: {
      const WideString format = GetLogFileNameDateFormat();
      if (!Trim(format).empty()) date_part = FormatDateTime(format, now);
      break;
    }
  }
  return GetLogPath() + GetLogFileNameHeader() + date_part + WideString(suffix) + GetLogFileNameEnding();
}

// ---- opening -----------------------------------------------------------------------

bool TLog::EnsureLogFolder() {
  const WideString folder = GetLogPath();
  if (folder.empty() || ForceDirectoryExists(folder)) return true;
  // The user's private temporary folder (never a shared one, where another
  // user could have put a link in our way).
  // The user's, not a run's own, which goes when the run ends.
  const WideString temp = GetUserTempPath();
  if (temp.empty()) return false;
  SetLogPath(IncludeTrailingPathDelimiter(temp) + u"log/");
  return ForceDirectoryExists(GetLogPath());
}

bool TLog::TryOpenLogFile(const WideString& file_name, bool with_header, TDateTime now) {
  if (OpenIsRefused(file_name)) return false;
  const bool exists = FileExists(file_name);
  const int fd = OpenExclusively(file_name);
  if (fd < 0) return false;
  FLogFile = fd;
  FLogFileName = file_name;
  bFileIsOpen = true;
  if (!with_header) return true;
  const WideString stamp = FormatDateTime(kHeaderDateFormat, now);
  if (exists) {
    WriteLines({Rule(u'='), u"", u"  Log-Start " + sProgramName + u"   (" + stamp + u")", u"", u""});
  } else {
    WriteLines({Rule(u'_'), Rule(u'\u00B0'), u"", u"  Logfile   " + sProgramName + u"   (Created: " + stamp + u")",
                u"", u""});
  }
  return true;
}

bool TLog::OpenLogFile(bool with_header, TDateTime now) {
  if (!EnsureLogFolder()) return false;
  WideString file_name = FormLogFileName(u"", now);
  for (int32_t failures = 0;;) {
    if (TryOpenLogFile(file_name, with_header, now)) return true;
    if (++failures == 1) Randomize();
    if (failures > kMaxFailedOpens) return false;
    bool found = false;
    for (int32_t draw = 0; draw < kSuffixDraws && !found; ++draw) {
      file_name = FormLogFileName(WideString(u".").append(IntToBase36(Random(kSuffixRange), 4)), now);
      found = !FileExists(file_name);
    }
    if (!found) return false;
  }
}

bool TLog::ReplaceLogFile(TDateTime now) {
  CloseLogFile();
  if (OpenLogFile(false, now)) return true;
  bDoTryOpen = false;
  return false;
}

// ---- closing -----------------------------------------------------------------------

void TLog::CloseFileDescriptor() {
  if (FLogFile >= 0) ::close(FLogFile);
  FLogFile = -1;
  bFileIsOpen = false;
  FLogFileName.clear();
}

bool TLog::CloseLogFile() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (!bFileIsOpen) return false;
  const int fd = FLogFile;
  FLogFile = -1;
  CloseFileDescriptor();
  // The descriptor is gone even when close reports a failure, so the file
  // counts as closed; the failure is logged (into a file opened anew).
  if (::close(fd) != 0) {
    const int code = errno;
    Error(u"Logfile could not be closed.", EOSError(Utf8ToWide(std::strerror(code)), code));
  }
  return true;
}

bool TLog::EndLog() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (bFileIsOpen) {
    if (iTimerCount > 0) TimerEnd();
    try {
      WriteLines({u"", u"", u"", sProgramName + u"   Logging ends " + FormatDateTime(kLogFileLineDateFormat, Now()),
                  Rule(u'='), Rule(u'='), Rule(u'=')});
    } catch (const std::exception&) {
      // the trailer is lost; the file is closed all the same
    }
    bLoggingStopped = true;
    CloseLogFile();
  }
  bLoggingStopped = true;
  return true;
}

bool TLog::IsFileOpen() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return bFileIsOpen;
}

WideString TLog::CurrentFileName() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FLogFileName;
}

// ---- clean-up ----------------------------------------------------------------------

bool TLog::CheckOldLogs() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  namespace fs = std::filesystem;
  const WideString folder = GetLogPath();
  const WideString header = GetLogFileNameHeader();
  const WideString ending = GetLogFileNameEnding();
  std::vector<RecLogfile> logfiles;
  std::error_code error;
  for (fs::directory_iterator it(WideToUtf8(folder.empty() ? u"." : folder), error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const WideString name = Utf8ToWide(it->path().filename().string());
    if (name.size() < header.size() + ending.size() || !name.starts_with(header) || !name.ends_with(ending)) continue;
    RecLogfile entry;
    entry.sLogfilename = name;
    if (!FileAge(folder + name, entry.dtTimestamp)) continue;
    const uintmax_t size = it->file_size(error);
    entry.lSize = error ? 0 : static_cast<int64_t>(size);
    logfiles.push_back(entry);
  }
  std::stable_sort(logfiles.begin(), logfiles.end(),
                   [](const RecLogfile& a, const RecLogfile& b) { return a.dtTimestamp < b.dtTimestamp; });

  const TDateTime today = DateOf(Now());
  const bool auto_delete = GetAutoDeleteLogFiles();
  int64_t remaining_bytes = 0;
  for (const RecLogfile& entry : logfiles) remaining_bytes += entry.lSize;
  const auto count = static_cast<int64_t>(logfiles.size());
  // Each candidate is measured against the entries from itself to the
  // newest, so that deleting it lets the next one be judged by what remains.
  for (int64_t i = 0; i < count; ++i) {
    const RecLogfile& entry = logfiles[static_cast<size_t>(i)];
    const auto age = static_cast<int64_t>(today - DateOf(entry.dtTimestamp));
    if (age <= GetMinLogDays() || GetMinLogFiles() >= count - i || remaining_bytes / 1024 <= GetMaxLogSpaceInKB()) {
      break;
    }
    if (auto_delete) DeleteFileQuiet(folder + entry.sLogfilename);
    remaining_bytes -= entry.lSize;
  }
  Setting(TLogSetting::NextLogCheck).SetAsDateTime(today + GetIntervalDaysCheckLog());
  return true;
}
