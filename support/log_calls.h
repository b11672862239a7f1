// The log lines of the support routines. The process log writer is their
// target once it exists; tests install a recording target. Without a target
// the lines are dropped, as they would be with logging turned off.
#pragma once

#include <cstdint>
#include <exception>

#include "platform/rtl/types.h"

// Log types of the lines the support routines write.
inline constexpr int32_t kLogTypeDebug = 1000;
inline constexpr int32_t kLogTypeInfo = 1002;
inline constexpr int32_t kLogTypeWarn = 1004;
inline constexpr int32_t kLogTypeError = 1005;

// Error class the helpers report their internal errors with ("Interner
// Fehler"); they never ask for the report to be shown.
inline constexpr int32_t kErrorClassInternal = 4;

class TLogTarget {
 public:
  virtual ~TLogTarget() = default;
  virtual void Log(int32_t log_type, const WideString& text) = 0;
  // The log writer's classified error report.
  virtual void ErrorOut(bool show, int32_t error_class, const WideString& output, const WideString& code) = 0;
};

// Not owned; nullptr removes the target. Set it before other threads log.
void SetLogTarget(TLogTarget* target);
TLogTarget* GetLogTarget();

void LogDebug(WideStringView text);
void LogInfo(WideStringView text);
void LogWarn(WideStringView text);
void LogError(WideStringView text);
// text + " Error: " + the exception's message.
void LogError(WideStringView text, const std::exception& error);
void LogErrorOut(bool show, int32_t error_class, WideStringView output, WideStringView code);
