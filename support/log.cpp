/*
 * Decides for a log line whether its type is switched on, builds its prefix and sends the text to
 * the log file and to an optional viewer callback. The constructor creates the settings from one
 * table, and later code finds them by their position in it. Log, LogStrings and WriteBlock follow
 * the same path: take the lock, call Admit once, then write through WriteLine; Admit also opens or
 * rolls the file, so writing depends on its success. The lock is recursive because Admit calls
 * GetRollingMode, which takes it again. InstallProcessLog makes one TLog the process's writer, and
 * a small adapter forwards the support routines' calls to it.
 */
#include "log.h"

#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/rtl/threads.h"
#include "platform/win/special_folders.h"
#include "support/date_time_token.h"
#include "support/file_helpers.h"
#include "support/log_calls.h"
#include "support/number_helpers.h"

std::unique_ptr<TLog> oLog;

namespace {

constexpr char16_t kLogLineDateFormat[] = u"yyyy-mm-dd; hh:mm:ss";

// Selects the THkReg constructor a setting is built with, and so the type of its default value.
enum class TKind : uint8_t { Bool, Int, Text, DateTime };

// One row of the settings table. Only the default that fits Kind is read: IntDefault for Bool and
// Int, TextDefault for Text. The DateTime row uses neither.
struct TSettingDef {
  const char16_t* Name;
  TKind Kind;
  int32_t IntDefault;  // Booleans: 0 or 1
  const char16_t* TextDefault;
};

// In the order of TLogSetting. LogPath and NextLogCheck get their defaults
// at construction.
constexpr TSettingDef kSettings[] = {
    {u"LoggingEnabled", TKind::Bool, 0, nullptr},
    {u"ErrorShowEnabled", TKind::Bool, 1, nullptr},
    {u"LogLevel", TKind::Int, 256, nullptr},
    {u"LogPath", TKind::Text, 0, u""},
    {u"LogFileNameHeader", TKind::Text, 0, u""},
    {u"LogFileNameDateFormat", TKind::Text, 0, u"yyyy-mm-dd-hh"},
    {u"LogFileNameEnding", TKind::Text, 0, u".log"},
    {u"MinLogFiles", TKind::Int, 10, nullptr},
    {u"MinLogDays", TKind::Int, 50, nullptr},
    {u"MaxLogSpaceInKB", TKind::Int, 3000, nullptr},
    {u"IntervalDaysCheckLog", TKind::Int, 7, nullptr},
    {u"AutoDeleteLogFiles", TKind::Bool, 0, nullptr},
    {u"LogTimer", TKind::Bool, 1, nullptr},
    {u"LogDebugError", TKind::Int, 1, nullptr},
    {u"ShowDebugError", TKind::Int, 1, nullptr},
    {u"LogInfoError", TKind::Int, 1, nullptr},
    {u"ShowInfoError", TKind::Int, 1, nullptr},
    {u"LogNormalError", TKind::Int, 1, nullptr},
    {u"ShowNormalError", TKind::Int, 1, nullptr},
    {u"LogBadError", TKind::Int, 1, nullptr},
    {u"ShowBadError", TKind::Int, 1, nullptr},
    {u"LogInternalError", TKind::Int, 1, nullptr},
    {u"ShowInternalError", TKind::Int, 1, nullptr},
    {u"LogCriticalError", TKind::Int, 1, nullptr},
    {u"ShowCriticalError", TKind::Int, 1, nullptr},
    {u"LogDeadlyError", TKind::Int, 1, nullptr},
    {u"ShowDeadlyError", TKind::Int, 1, nullptr},
    {u"LogDebug", TKind::Bool, 1, nullptr},
    {u"LogInformation", TKind::Bool, 1, nullptr},
    {u"LogUserAction", TKind::Bool, 1, nullptr},
    {u"LogWarn", TKind::Bool, 1, nullptr},
    {u"LogError", TKind::Bool, 1, nullptr},
    {u"LogCallstack", TKind::Bool, 0, nullptr},
    {u"StacksizeMax", TKind::Int, 200, nullptr},
    {u"StacksizeMin", TKind::Int, 50, nullptr},
    {u"StacksizeDel", TKind::Int, 100, nullptr},
    {u"StackRemoved", TKind::Text, 0, u"**REMOVED**"},
    {u"StackSearch", TKind::Int, 20, nullptr},
    {u"UseIndention", TKind::Bool, 1, nullptr},
    {u"Indention", TKind::Text, 0, u"  "},
    {u"StackStep", TKind::Int, 20, nullptr},
    {u"DebugS", TKind::Text, 0, u""},
    {u"NextLogCheck", TKind::DateTime, 0, nullptr},
    {u"LogPctFirstInfoSecs", TKind::Int, 60, nullptr},
    {u"LogPctSecondInfoMins", TKind::Int, 10, nullptr},
    {u"LogPctPercentage", TKind::Int, 10, nullptr},
    {u"LogPctDiffInfoSecs", TKind::Int, 60, nullptr},
    {u"LogPctLoglevel", TKind::Int, 1000, nullptr},
    {u"RollingMode", TKind::Int, 2, nullptr},
    {u"NoOfRollingFilesToKeep", TKind::Int, 10, nullptr},
};
// Setting() indexes by enum value, so row i must describe enumerator i. This check catches a
// missing or extra row but not two swapped ones; add a setting at the same place in both lists.
static_assert(std::size(kSettings) == static_cast<size_t>(TLogSetting::Count));

// Matches by name, so a new setting whose name starts with "LogPct" is also left out of the
// constructor's read and write-back pass.
bool IsProgressSetting(const TSettingDef& def) { return WideStringView(def.Name).starts_with(u"LogPct"); }

WideString DefaultLogPath(WideStringView app_name) {
  if (app_name.empty()) return ExtractFilePath(GetModulePath()) + u"log/";
  return GetSpecialFolder(CSIDL_APPDATA) + WideString(app_name) + u"/log/";
}

// Builds the setting for a Bool, Int or Text row. A DateTime row must not come here: it would fall
// through to the text branch with a null TextDefault. The constructor therefore creates
// NextLogCheck itself.
std::unique_ptr<THkReg> MakeSetting(const TSettingDef& def, HKEY root, WideStringView key,
                                    WideStringView app_name) {
  switch (def.Kind) {
    case TKind::Bool:
      // The comparison turns the default into a bool, so that the Boolean constructor is chosen
      // and not the integer one.
      return std::make_unique<THkReg>(key, def.Name, def.IntDefault != 0, root, -1);
    case TKind::Int:
      return std::make_unique<THkReg>(key, def.Name, def.IntDefault, root, -1);
    case TKind::Text:
    default:
      break;
  }
  const WideString fallback = WideStringView(def.Name) == u"LogPath" ? DefaultLogPath(app_name) : def.TextDefault;
  return std::make_unique<THkReg>(key, def.Name, WideStringView(fallback), root, -1);
}

// Hands the support routines' log calls to the process's log writer.
class TProcessLogTarget : public TLogTarget {
 public:
  // Looks at oLog on each call, so a call that arrives while no log is installed is dropped.
  void Log(int32_t log_type, const WideString& text) override {
    if (oLog) oLog->Log(log_type, text);
  }
  void ErrorOut(bool show, int32_t error_class, const WideString& output, const WideString& code) override {
    if (oLog) oLog->ErrorOut(show, error_class, output, code);
  }
};

// Has static lifetime and holds no state of its own, so the pointer given to SetLogTarget stays
// usable when one log replaces another.
TProcessLogTarget g_process_target;

}  // namespace

// ---- construction ------------------------------------------------------------------

TLog::TLog(HKEY root, WideStringView reg_path, WideStringView prog_name, WideStringView app_name)
    : sProgramName(prog_name) {
  // The number of settings created so far is the index of the row in hand. NextLogCheck comes
  // after IntervalDaysCheckLog in the table, so the interval can already be read here. With the
  // default of 7, a start on the 3rd at any hour gives the 10th at midnight.
  for (const TSettingDef& def : kSettings) {
    if (FSettings.size() == static_cast<size_t>(TLogSetting::NextLogCheck)) {
      // Today (midnight) plus the interval, the stored one when there is one.
      const TDateTime next = DateOf(Now()) + IntSetting(TLogSetting::IntervalDaysCheckLog);
      FSettings.push_back(std::make_unique<THkReg>(reg_path, def.Name, next, root, -1));
    } else {
      FSettings.push_back(MakeSetting(def, root, reg_path, app_name));
    }
  }
  // Runs only once all settings exist, and one registry object serves the whole pass.
  TRegistry reg;
  for (size_t i = 0; i < FSettings.size(); ++i) {
    if (!IsProgressSetting(kSettings[i])) FSettings[i]->IniAction(0, &reg);
  }
}

TLog::~TLog() { CloseFileDescriptor(); }

// ---- admission ---------------------------------------------------------------------

bool TLog::TicketIsValid(TDateTime now) const {
  const WideString ticket = TextSetting(TLogSetting::DebugS);
  // A ticket is nine digits plus its salt; a key without digits cannot
  // decode any ticket (the key cipher would have nothing to turn with).
  if (ticket.size() < 9 || KeepBase62Digits(sDebugSkey).empty()) return false;
  // Whatever exceeds nine characters counts as salt: a ticket of 12 characters is decoded with a
  // salt length of 3. A result of 0 means that no time could be taken from it.
  const TDateTime when = DecodeDateTimeText(ticket, sDebugSkey, static_cast<int32_t>(ticket.size() - 9));
  if (when == 0) return false;
  // Date-times count in days, so 1440 turns the distance into minutes: 0.25 day is 360. The
  // ticket's time may lie before or after now, and a distance equal to the limit still passes.
  const double minutes = (when > now ? when - now : now - when) * 1440.0;
  return minutes <= iDebugSdiffMin;
}

// Checks run from cheap to costly: the stop flag and main switch, then the type's own gate, and
// only then the file. A type that is switched off thus neither opens nor rolls a file. The prefix
// may be filled even when the result is false, so callers use it only after true.
bool TLog::Admit(int32_t log_type, WideString& prefix) {
  if (bLoggingStopped || !BoolSetting(TLogSetting::LoggingEnabled)) return false;
  const TDateTime now = Now();
  // Stays empty on the main thread, so a tag names a thread only for lines from other threads.
  const WideString thread = IsMainThread() ? WideString() : u" Thread " + IntToStr(GetCurrentThreadId());
  WideString head = FormatDateTime(kLogLineDateFormat, now);
  if (BoolSetting(TLogSetting::UseIndention)) {
    const WideString step = TextSetting(TLogSetting::Indention);
    // One step per tracer level: at depth 2 the default step of two blanks indents by four.
    for (int32_t i = 0; i < iStkCount; ++i) head += step;
  }
  // Builds the prefix from the finished head and returns the type's switch; head must be complete
  // before the first use.
  const auto gated = [&](TLogSetting gate, const WideString& tag) {
    prefix = head + tag;
    return BoolSetting(gate);
  };
  // For types written without date, indentation or tag. Clearing matters because the caller's
  // string may hold earlier text.
  const auto bare = [&](TLogSetting gate) {
    prefix.clear();
    return BoolSetting(gate);
  };
  bool admitted = false;
  switch (log_type) {
    case kLogDebug: admitted = gated(TLogSetting::LogDebug, u" [Debug" + thread + u"] "); break;
    case kLogTimer: admitted = bare(TLogSetting::LogTimer); break;
    case kLogInformation: admitted = gated(TLogSetting::LogInformation, u" - "); break;
    case kLogUserAction: admitted = gated(TLogSetting::LogUserAction, u" [User] "); break;
    case kLogWarn: admitted = gated(TLogSetting::LogWarn, u" [>>>WARN" + thread + u"] "); break;
    case kLogError: admitted = gated(TLogSetting::LogError, u" [*****Error" + thread + u"] "); break;
    // Shares the switch of kLogError, so an error line and its continuation lines are turned on or
    // off together.
    case kLogContinuation: admitted = bare(TLogSetting::LogError); break;
    case kLogCallstack: admitted = gated(TLogSetting::LogCallstack, u" "); break;
    case kLogSecure:
      prefix = head + u" [DebugS] ";
      admitted = TicketIsValid(now);
      break;
    default:
      prefix = head + u" [" + IntToStr(log_type) + thread + u"]: ";
      // Any other number is compared with the level: at the default of 256, type 256 is written
      // and type 257 is not.
      admitted = IntSetting(TLogSetting::LogLevel) >= log_type;
      break;
  }
  if (!admitted) return false;
  // A failed open clears bDoTryOpen, so later lines do not repeat the attempt while the flag stays
  // false. The line is then refused as a whole and does not reach the viewer either.
  if (!bFileIsOpen) {
    if (bDoTryOpen) OpenLogFile(true, now);
    if (!bFileIsOpen) bDoTryOpen = false;
    return bFileIsOpen;
  }
  // Mode 0 keeps the same file. In modes 1 to 4 the file is replaced before the line is written,
  // so the first line after the switch time lands in the new file; a line at exactly that time
  // still goes to the old one. If the replacement fails, the line is refused.
  const int32_t mode = GetRollingMode();
  if (mode >= 1 && mode <= 4 && dtRollingModeSwitchTime < now) return ReplaceLogFile(now);
  return true;
}

// ---- writing -----------------------------------------------------------------------

void TLog::WriteLine(WideStringView line) {
  if (FLogFile >= 0) {
    // One write per line: the line reaches the system whole, at once. A
    // full disk loses the line, as the caller is never told.
    const AnsiString bytes = WideToAnsi(line) + "\r\n";
    WriteToHandle(FLogFile, bytes.data(), bytes.size());
  }
  // The viewer gets the original wide text without CR LF. It runs with the lock held, so the
  // callback must not log through this object: the recursive lock would let the call in and lead
  // back here.
  if (memoViewer) memoViewer(WideString(line));
}

void TLog::WriteLines(std::initializer_list<WideStringView> lines) {
  for (const WideStringView line : lines) WriteLine(line);
}

bool TLog::WriteBlock(int32_t log_type, const std::vector<WideString>& lines) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  WideString prefix;
  // One admission covers the whole block, so a rolling switch cannot split it between two files,
  // and the held lock keeps other threads' lines out. The prefix is only a by-product here.
  if (!Admit(log_type, prefix)) return false;
  for (const WideString& line : lines) WriteLine(line);
  return true;
}

bool TLog::Log(int32_t log_type, WideStringView text) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  try {
    WideString prefix;
    if (!Admit(log_type, prefix)) return false;
    if (sPrefix.empty()) {
      WriteLine(prefix + WideString(text));
    } else {
      // Trimming removes the blank after the type tag, so the braces follow it directly: with
      // sPrefix "abc" a user action ends in "[User]{abc} text". A type without a prefix starts
      // with "{abc} ".
      WriteLine(Trim(prefix) + u"{" + sPrefix + u"} " + WideString(text));
    }
    return true;
  } catch (const std::exception&) {
    return false;  // a log line never raises to its caller
  }
}

void TLog::Error(WideStringView text, const std::exception& error) {
  Log(kLogError, WideString(text) + u" Error: " + ExceptionMessage(error));
}

void TLog::LogStrings(int32_t log_type, WideStringView text, const TStringList& lines) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // An exception, for instance from the viewer, ends the list silently; lines already written
  // remain.
  try {
    WideString prefix;
    // Admitted once for heading and strings, so they stay together in one file.
    if (!Admit(log_type, prefix)) return;
    WriteLine(prefix + WideString(text));
    if (lines.Count() == 0) WriteLine(u"    <empty>");
    for (int32_t i = 0; i < lines.Count(); ++i) WriteLine(u"    " + lines[i]);
  } catch (const std::exception&) {
  }
}

void TLog::StartMemoViewer(TLogLineSink memo) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // An empty callback detaches the current viewer without the closing lines that StopMemoViewer
  // sends. The banner below goes to the viewer only, not to the file.
  memoViewer = std::move(memo);
  if (!memoViewer) return;
  memoViewer(u"");
  memoViewer(u"********** Log and Errors startet at " + DateTimeToStr(Now()) + u"**********");
  memoViewer(u"");
}

void TLog::StopMemoViewer() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // Makes a second stop harmless; the closing lines must be sent before the callback is dropped.
  if (!memoViewer) return;
  memoViewer(u"");
  memoViewer(u"---------- Log and Errors stopped at " + DateTimeToStr(Now()) + u"----------");
  memoViewer = nullptr;
}

// ---- properties --------------------------------------------------------------------

#define VLR_LOG_SETTER(ArgType, Name, Key, Setter)      \
  void TLog::Set##Name(ArgType value) {                 \
    std::lock_guard<std::recursive_mutex> guard(FLock); \
    Setting(TLogSetting::Key).Setter(value);            \
  }

// Defines a getter and setter pair that reads or changes the setting under the lock. The setter
// has a macro of its own so that properties with a hand-written getter can use it alone.
#define VLR_LOG_PROPERTY(Type, ArgType, Name, Key, Getter, Setter) \
  Type TLog::Get##Name() const {                                   \
    std::lock_guard<std::recursive_mutex> guard(FLock);            \
    return Setting(TLogSetting::Key).Getter();                     \
  }                                                                \
  VLR_LOG_SETTER(ArgType, Name, Key, Setter)

// Name and Key agree except for Log_Timer, which is stored as LogTimer.
VLR_LOG_PROPERTY(bool, bool, LoggingEnabled, LoggingEnabled, GetAsBoolean, SetAsBoolean)
VLR_LOG_PROPERTY(bool, bool, ErrorShowEnabled, ErrorShowEnabled, GetAsBoolean, SetAsBoolean)
VLR_LOG_PROPERTY(bool, bool, AutoDeleteLogFiles, AutoDeleteLogFiles, GetAsBoolean, SetAsBoolean)
VLR_LOG_PROPERTY(bool, bool, Log_Timer, LogTimer, GetAsBoolean, SetAsBoolean)
VLR_LOG_PROPERTY(int32_t, int32_t, LogLevel, LogLevel, GetAsInteger, SetAsInteger)
VLR_LOG_PROPERTY(int32_t, int32_t, MinLogFiles, MinLogFiles, GetAsInteger, SetAsInteger)
VLR_LOG_PROPERTY(int32_t, int32_t, MinLogDays, MinLogDays, GetAsInteger, SetAsInteger)
VLR_LOG_PROPERTY(int32_t, int32_t, MaxLogSpaceInKB, MaxLogSpaceInKB, GetAsInteger, SetAsInteger)
VLR_LOG_PROPERTY(int32_t, int32_t, IntervalDaysCheckLog, IntervalDaysCheckLog, GetAsInteger, SetAsInteger)
VLR_LOG_PROPERTY(int32_t, int32_t, LogPctFirstInfoSecs, LogPctFirstInfoSecs, GetAsInteger, SetAsInteger)
VLR_LOG_PROPERTY(int32_t, int32_t, LogPctSecondInfoMins, LogPctSecondInfoMins, GetAsInteger, SetAsInteger)
VLR_LOG_PROPERTY(int32_t, int32_t, LogPctDiffInfoSecs, LogPctDiffInfoSecs, GetAsInteger, SetAsInteger)
VLR_LOG_PROPERTY(int32_t, int32_t, LogPctLoglevel, LogPctLoglevel, GetAsInteger, SetAsInteger)
VLR_LOG_PROPERTY(WideString, WideStringView, LogFileNameHeader, LogFileNameHeader, GetAsString, SetAsString)
VLR_LOG_PROPERTY(WideString, WideStringView, LogFileNameDateFormat, LogFileNameDateFormat, GetAsString, SetAsString)
VLR_LOG_PROPERTY(WideString, WideStringView, LogFileNameEnding, LogFileNameEnding, GetAsString, SetAsString)
// The getters of these three mend stored values out of range.
VLR_LOG_SETTER(int32_t, LogPctPercentage, LogPctPercentage, SetAsInteger)
VLR_LOG_SETTER(int32_t, RollingMode, RollingMode, SetAsInteger)
VLR_LOG_SETTER(int32_t, NoOfRollingFilesToKeep, NoOfRollingFilesToKeep, SetAsInteger)

#undef VLR_LOG_PROPERTY
#undef VLR_LOG_SETTER

int32_t TLog::GetLogPctPercentage() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  const int32_t value = IntSetting(TLogSetting::LogPctPercentage);
  // Only 0 is replaced; a negative value is returned as it is. The stored setting is not
  // corrected.
  return value == 0 ? 1 : value;
}

int32_t TLog::GetRollingMode() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  const int32_t value = IntSetting(TLogSetting::RollingMode);
  // A stored 5 or -1 reads as 0, which Admit treats as no rolling.
  return value < 0 || value > 4 ? 0 : value;
}

int32_t TLog::GetNoOfRollingFilesToKeep() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  const int32_t value = IntSetting(TLogSetting::NoOfRollingFilesToKeep);
  return value < 0 ? 0 : value;
}

WideString TLog::GetLogPath() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // Added on reading too, since the registry value may have been entered without the delimiter.
  return IncludeTrailingPathDelimiter(TextSetting(TLogSetting::LogPath));
}

void TLog::SetLogPath(WideStringView value) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  Setting(TLogSetting::LogPath).SetAsString(IncludeTrailingPathDelimiter(value));
}

int32_t TLog::GetLogPctMax() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return iLogPctMax;
}

void TLog::SetLogPctMax(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  iLogPctMax = value == 0 ? 1 : value;
}

void TLog::SetProgramName(WideStringView value) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  sProgramName = WideString(value);
}

WideString TLog::GetPrefix() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // Returns a copy made under the lock, so a later SetPrefix from another thread cannot change the
  // caller's text.
  return sPrefix;
}

void TLog::SetPrefix(WideStringView value) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  sPrefix = WideString(value);
}

void TLog::SetDebugSkey(WideStringView value) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  sDebugSkey = WideString(value);
}

void TLog::SetDebugSdiffMin(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // Minutes allowed on either side of the ticket's time. At 0 only an exact match passes, and a
  // negative value rejects every ticket.
  iDebugSdiffMin = value;
}

// ---- the process's log writer ------------------------------------------------------

void InstallProcessLog(std::unique_ptr<TLog> log) {
  // Detaches first, because the assignment below destroys the previous log and no support routine
  // may reach it meanwhile. Passing null leaves the process without a log target.
  SetLogTarget(nullptr);
  oLog = std::move(log);
  if (oLog) SetLogTarget(&g_process_target);
}

void ReleaseProcessLog() {
  // Same order as on installing: the target goes before the object it forwards to.
  SetLogTarget(nullptr);
  oLog.reset();
}
