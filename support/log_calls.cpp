/*
 * Forwards the support routines' log lines to one shared target held in an atomic pointer. Each
 * log call loads that pointer once and tests and uses the same copy, so a concurrent SetLogTarget
 * cannot turn it null between the two. The target must outlive any call that has already loaded
 * it.
 */
#include "log_calls.h"

#include <atomic>

#include "platform/rtl/exception.h"

namespace {

std::atomic<TLogTarget*> g_target{nullptr};

}  // namespace

void SetLogTarget(TLogTarget* target) { g_target.store(target); }

TLogTarget* GetLogTarget() { return g_target.load(); }

void LogDebug(WideStringView text) {
  if (TLogTarget* target = g_target.load()) target->Log(kLogTypeDebug, WideString(text));
}

void LogInfo(WideStringView text) {
  if (TLogTarget* target = g_target.load()) target->Log(kLogTypeInfo, WideString(text));
}

void LogWarn(WideStringView text) {
  if (TLogTarget* target = g_target.load()) target->Log(kLogTypeWarn, WideString(text));
}

void LogError(WideStringView text) {
  if (TLogTarget* target = g_target.load()) target->Log(kLogTypeError, WideString(text));
}

void LogError(WideStringView text, const std::exception& error) {
  TLogTarget* target = g_target.load();
  // Leaving here spares the message text from being built for nobody.
  if (!target) return;
  target->Log(kLogTypeError, WideString(text) + u" Error: " + ExceptionMessage(error));
}

void LogErrorOut(bool show, int32_t error_class, WideStringView output, WideStringView code) {
  if (TLogTarget* target = g_target.load()) target->ErrorOut(show, error_class, WideString(output), WideString(code));
}
