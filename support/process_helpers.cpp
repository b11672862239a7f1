/*
 * Wraps the platform's process calls so that callers get plain values: a handle, a flag or a
 * process number. The starting routines and KillProcess turn exceptions into such a value, or drop
 * them where there is no result. KillProcess also leaves its wait result in a shared variable that
 * LastWaitResult reads.
 */
#include "process_helpers.h"

#include <atomic>
#include <cerrno>
#include <exception>

#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"
#include "platform/win/os_info.h"
#include "platform/win/shell.h"
#include "support/log_calls.h"

namespace {

// Atomic, so reading it from another thread is no data race. It is 0 until the first wait, and a
// KillProcess call with a null handle leaves it as it was.
std::atomic<uint32_t> g_last_wait{0};

}  // namespace

THandle ShellExecuteAndGetProcess(const WideString& file, const WideString& parameters, const WideString& folder,
                                  int32_t) {
  try {
    return ShellExecuteOpen(file, parameters, folder);
  } catch (const std::exception&) {
    return 0;
  }
}

void ShellOpen(const WideString& target) {
  try {
    // Nobody receives this handle, so it is closed here; the started process runs on.
    if (const THandle process = ShellExecuteOpen(target, u"", u"")) CloseHandle(process);
  } catch (const std::exception&) {
  }
}

void OpenDocument(const WideString& target) { ShellOpen(Trim(target)); }

uint32_t LastWaitResult() { return g_last_wait.load(); }

bool KillProcess(THandle process) {
  try {
    if (process == 0) {
      LogDebug(u"no process to terminate...");
      return false;
    }
    const uint32_t wait = WaitForSingleObject(process, 500);
    g_last_wait.store(wait);
    // Only a timeout shows that the process still runs. One that ended before or within the 500 ms
    // also lands here, so false does not mean that it is still alive.
    if (wait != WAIT_TIMEOUT) {
      LogError(u"WaitForSingleObject failed (exit code: " + IntToStr(wait) + u")");
      return false;
    }
    LogDebug(u"Process is still running...");
    if (TerminateProcess(process, 0)) {
      LogDebug(u"TerminateProcess succeeded");
      return true;
    }
    LogError(u"TerminateProcess failed with error code " + IntToStr(errno));
    return false;
  } catch (const std::exception& e) {
    LogError(u"Exception in KillProcess():", e);
    return false;
  }
}

bool GetProcessOwner(uint32_t pid, WideString& user, WideString& domain) {
  uint32_t uid = 0;
  // When the process has no known uid the account is not looked up, and user and domain keep what
  // the caller passed in.
  return GetProcessUid(pid, uid) && AccountOfUid(uid, user, domain);
}

uint32_t FindProcessOfSameUser(WideStringView text) {
  WideString host_user, host_domain;
  GetProcessOwner(GetCurrentProcessId(), host_user, host_domain);
  LogDebug(u"host username:" + host_user);
  LogDebug(u"host domain:" + host_domain);
  const WideString wanted = LocaleUpperCaseWide(text);
  for (const TProcessEntry& entry : ListProcesses()) {
    // The name is tested first, so owners are looked up for matching entries only. An empty text
    // matches every name, and this process's own entry is not filtered out.
    if (LocaleUpperCaseWide(entry.ExeFile).find(wanted) == WideString::npos) continue;
    WideString user, domain;
    GetProcessOwner(entry.ProcessID, user, domain);
    LogDebug(u"entry username:" + user);
    LogDebug(u"entry domain:" + domain);
    if (user == host_user && domain == host_domain) {
      LogDebug(u"same user, return pid: " + IntToStr(entry.ProcessID));
      return entry.ProcessID;
    }
    LogDebug(u"user does not fit for pid: " + IntToStr(entry.ProcessID));
  }
  return 0;
}
