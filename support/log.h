// TLog: the process-wide text log. Every line has a numeric log type; the
// settings (registry values under the key given to the constructor) decide
// which types are written. An admitted line gets a prefix (local date and
// time, indentation by the tracer depth, a tag for its type, the writing
// thread for some types), is written to the log file in the ANSI code page
// with CR LF and handed to the operating system at once.
//
// Line prefixes by type (D = "yyyy-mm-dd; hh:mm:ss", I = indentation,
// T = " Thread <id>" off the main thread, N = the type):
//   1000 debug          D I " [Debug" T "] "        gate LogDebug
//   1001 timer          (none)                      gate LogTimer
//   1002 information    D I " - "                   gate LogInformation
//   1003 user action    D I " [User] "              gate LogUserAction
//   1004 warning        D I " [>>>WARN" T "] "      gate LogWarn
//   1005 error          D I " [*****Error" T "] "   gate LogError
//   1006 continuation   (none)                      gate LogError
//   1007 tracer         D I " "                     gate LogCallstack
//   1010 restricted     D I " [DebugS] "            a valid "DebugS" ticket
//   other              D I " [" N T "]: "          LogLevel >= N
//
// The file (log_file.cpp): named from LogPath, a header, a date part by
// RollingMode and an ending; opened at the first admitted line; replaced
// when its rolling period ends; opened under a random suffix when the
// regular name cannot be opened (another process holds it). Error reports
// (log_error_out.cpp) and the diagnostics helpers (log_diagnostics.cpp) are
// further operations of the same object.
//
// Thread safety: every operation takes the object's lock, so lines written
// by several threads at once never mix and the file is opened and replaced
// by one thread at a time. The lock is not held while an error form is
// shown.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/rtl/string_list.h"
#include "platform/rtl/types.h"
#include "platform/win/registry.h"
#include "support/hk_reg.h"
#include "support/text_helpers.h"

class TStream;
class TLogRecordView;

// Log types with a meaning of their own.
inline constexpr int32_t kLogDebug = 1000;
inline constexpr int32_t kLogTimer = 1001;
inline constexpr int32_t kLogInformation = 1002;
inline constexpr int32_t kLogUserAction = 1003;
inline constexpr int32_t kLogWarn = 1004;
inline constexpr int32_t kLogError = 1005;
inline constexpr int32_t kLogContinuation = 1006;
inline constexpr int32_t kLogCallstack = 1007;
inline constexpr int32_t kLogSecure = 1010;

// The settings, in the order they are created (and stored at construction).
enum class TLogSetting : uint8_t {
  LoggingEnabled, ErrorShowEnabled, LogLevel, LogPath, LogFileNameHeader, LogFileNameDateFormat,
  LogFileNameEnding, MinLogFiles, MinLogDays, MaxLogSpaceInKB, IntervalDaysCheckLog, AutoDeleteLogFiles,
  LogTimer, LogDebugError, ShowDebugError, LogInfoError, ShowInfoError, LogNormalError, ShowNormalError,
  LogBadError, ShowBadError, LogInternalError, ShowInternalError, LogCriticalError, ShowCriticalError,
  LogDeadlyError, ShowDeadlyError, LogDebug, LogInformation, LogUserAction, LogWarn, LogError, LogCallstack,
  StacksizeMax, StacksizeMin, StacksizeDel, StackRemoved, StackSearch, UseIndention, Indention, StackStep,
  DebugS, NextLogCheck, LogPctFirstInfoSecs, LogPctSecondInfoMins, LogPctPercentage, LogPctDiffInfoSecs,
  LogPctLoglevel, RollingMode, NoOfRollingFilesToKeep,
  Count
};

// Receives every line written to the file (the memo viewer).
using TLogLineSink = std::function<void(const WideString& line)>;

class TLog {
 public:
  // Creates the settings under root\reg_path, reads each (except the five
  // progress settings) and writes it straight back. app_name only chooses
  // the default folder: empty = "log/" beside the program, else the
  // application-data folder + app_name + "/log/". No file is opened yet.
  TLog(HKEY root, WideStringView reg_path, WideStringView prog_name, WideStringView app_name);
  // Closes the file without a trailer (as the end of the process would).
  ~TLog();
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  // ---- writing (never raise) ----
  void Debug(WideStringView text) { Log(kLogDebug, text); }
  void Trace(WideStringView text) { Log(kLogDebug, text); }
  void Info(WideStringView text) { Log(kLogInformation, text); }
  void Warn(WideStringView text) { Log(kLogWarn, text); }
  void Error(WideStringView text) { Log(kLogError, text); }
  // text + " Error: " + the exception's message.
  void Error(WideStringView text, const std::exception& error);
  void Secure(WideStringView text) { Log(kLogSecure, text); }
  // True when the line was written.
  bool Log(int32_t log_type, WideStringView text);
  // prefix + text, then each string behind four blanks ("    <empty>" for
  // none); Prefix is not inserted.
  void LogStrings(int32_t log_type, WideStringView text, const TStringList& lines);

  void StartMemoViewer(TLogLineSink memo);
  void StopMemoViewer();

  // ---- the file ----
  bool CloseLogFile();
  // Ends a running timer, writes the trailer and closes the file; no line
  // is admitted afterwards.
  bool EndLog();
  // Deletes old log files (only while AutoDeleteLogFiles is on) and sets
  // NextLogCheck.
  bool CheckOldLogs();
  bool IsFileOpen() const;
  // The name of the open file ("" when closed).
  WideString CurrentFileName() const;

  // ---- error report ----
  // Logs a classified error as a framed block and shows it in the error
  // form when the settings say so; error may be null.
  void ErrorOut(bool show, int32_t error_class, WideStringView output, WideStringView error_code,
                const std::exception* error = nullptr);

  // ---- diagnostics ----
  void TimerStart(WideStringView text);
  void TimerControl(WideStringView comment);
  bool TimerEnd();
  void Push(WideStringView pid);
  void Pop(WideStringView pid);
  void LogCallstack(int32_t depth);
  int32_t StackDepth() const;
  void LogBuffer(WideStringView text, std::span<const char16_t> data, int32_t bytes_per_line);
  void LogStream(WideStringView text, TStream& stream, int64_t start, int64_t count, int32_t bytes_per_line);
  void LogBinStr(WideStringView text, WideStringView s, int32_t bytes_per_line);
  void ResetLogPct(int32_t max);
  void LogPct(int32_t x, WideStringView text);
  bool LogRecord(const TLogRecordView& record);
  // table may be null.
  WideString RecordKeyInfo(const TLogRecordView* table, bool show_field_names);

  // ---- properties ----
  bool GetLoggingEnabled() const;
  void SetLoggingEnabled(bool value);
  bool GetErrorShowEnabled() const;
  void SetErrorShowEnabled(bool value);
  bool GetAutoDeleteLogFiles() const;
  void SetAutoDeleteLogFiles(bool value);
  bool GetLog_Timer() const;
  void SetLog_Timer(bool value);
  int32_t GetLogLevel() const;
  void SetLogLevel(int32_t value);
  int32_t GetMinLogFiles() const;
  void SetMinLogFiles(int32_t value);
  int32_t GetMinLogDays() const;
  void SetMinLogDays(int32_t value);
  int32_t GetMaxLogSpaceInKB() const;
  void SetMaxLogSpaceInKB(int32_t value);
  int32_t GetIntervalDaysCheckLog() const;
  void SetIntervalDaysCheckLog(int32_t value);
  int32_t GetLogPctFirstInfoSecs() const;
  void SetLogPctFirstInfoSecs(int32_t value);
  int32_t GetLogPctSecondInfoMins() const;
  void SetLogPctSecondInfoMins(int32_t value);
  int32_t GetLogPctDiffInfoSecs() const;
  void SetLogPctDiffInfoSecs(int32_t value);
  int32_t GetLogPctLoglevel() const;
  void SetLogPctLoglevel(int32_t value);
  // 1 when 0 is stored.
  int32_t GetLogPctPercentage() const;
  void SetLogPctPercentage(int32_t value);
  // 0 when the stored value lies outside 0 to 4.
  int32_t GetRollingMode() const;
  void SetRollingMode(int32_t value);
  // 0 for a negative stored value.
  int32_t GetNoOfRollingFilesToKeep() const;
  void SetNoOfRollingFilesToKeep(int32_t value);
  WideString GetLogFileNameHeader() const;
  void SetLogFileNameHeader(WideStringView value);
  WideString GetLogFileNameDateFormat() const;
  void SetLogFileNameDateFormat(WideStringView value);
  WideString GetLogFileNameEnding() const;
  void SetLogFileNameEnding(WideStringView value);
  // A real folder: read and stored with a trailing "/".
  WideString GetLogPath() const;
  void SetLogPath(WideStringView value);
  // Not stored; 0 is taken as 1.
  int32_t GetLogPctMax() const;
  void SetLogPctMax(int32_t value);
  const WideString& GetProgramName() const { return sProgramName; }
  void SetProgramName(WideStringView value);
  WideString GetPrefix() const;
  void SetPrefix(WideStringView value);
  void SetDebugSkey(WideStringView value);
  void SetDebugSdiffMin(int32_t value);
  // Any setting by its name in the table (tests and the owner's tools).
  THkReg& Setting(TLogSetting setting) const { return *FSettings[static_cast<size_t>(setting)]; }

 private:
  // Admission and prefix; opens or replaces the file as needed.
  // REQUIRES: FLock held.
  bool Admit(int32_t log_type, WideString& prefix);
  bool TicketIsValid(TDateTime now) const;
  void WriteLine(WideStringView line);  // REQUIRES: FLock held, file open
  void WriteLines(std::initializer_list<WideStringView> lines);
  // Admits one line of the type and writes the lines without a prefix;
  // false when not admitted. Raises what writing raised (the memo viewer's
  // callback).
  bool WriteBlock(int32_t log_type, const std::vector<WideString>& lines);
  int32_t IntSetting(TLogSetting setting) const { return Setting(setting).GetAsInteger(); }
  bool BoolSetting(TLogSetting setting) const { return Setting(setting).GetAsBoolean(); }
  WideString TextSetting(TLogSetting setting) const { return Setting(setting).GetAsString(); }

  // log_file.cpp
  WideString FormLogFileName(WideStringView suffix, TDateTime now);
  bool OpenLogFile(bool with_header, TDateTime now);
  bool TryOpenLogFile(const WideString& file_name, bool with_header, TDateTime now);
  bool ReplaceLogFile(TDateTime now);
  bool EnsureLogFolder();
  void CloseFileDescriptor();

  // log_diagnostics.cpp
  void WriteDumpLine(WideStringView line);  // REQUIRES: FLock held
  void WriteDump(WideStringView header, WideStringView end_line, const std::function<bool(uint32_t&)>& next,
                 int32_t per_line, const std::function<WideString(int64_t first)>& label);

  // log_error_out.cpp
  bool LogErrorBlock(const std::vector<WideString>& block);  // REQUIRES: FLock held

  mutable std::recursive_mutex FLock;
  std::vector<std::unique_ptr<THkReg>> FSettings;
  WideString sProgramName;
  bool bFileIsOpen = false;
  bool bDoTryOpen = true;
  bool bLoggingStopped = false;
  int FLogFile = -1;  // descriptor of the open file
  WideString FLogFileName;
  TDateTime dtRollingModeSwitchTime = 0;
  TLogLineSink memoViewer;
  WideString sPrefix;
  WideString sDebugSkey;
  int32_t iDebugSdiffMin = 0;
  std::vector<WideString> slStack;
  int32_t iStkCount = 0;
  int32_t iTimerCount = 0;
  TDateTime dtTimerStart = 0;
  TDateTime dtTimerInterim = 0;
  TDateTime dtLogPctStart = 0;
  TDateTime dtLogPctLast = 0;
  int32_t iLogPctMax = 1;
  bool bLogPctReachedFirst = false;
  bool bLogPctReachedSecond = false;
  int32_t iLogPctLastPct = 0;
};

// The process's log writer; null until InstallProcessLog.
extern std::unique_ptr<TLog> oLog;
// Makes log the process's log writer and the target of the support
// routines' log calls (log_calls.h). Call before other threads log.
void InstallProcessLog(std::unique_ptr<TLog> log);
// Detaches and destroys the process's log writer.
void ReleaseProcessLog();

// "true" or "false", the form of Booleans in log lines.
inline WideString BoolToText(bool flag) { return BoolToString(flag); }
