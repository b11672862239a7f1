// The main form's watch of the program it started: the hidden player lives
// only until that program ends.
#include <exception>

#include "platform/flash/window_system.h"
#include "platform/win/message_queue.h"
#include "player/form_main.h"
#include "support/log_calls.h"
#include "support/process_helpers.h"

void TFormMain::TimerCheckChildProcessRunningTimer() {
  if (bAppIsClosing) return;
  try {
    // Office applications opened through automation are watched by the
    // Office part; the program watch waits for the last started process.
    if (bOfficeProjectUsed) return;
    if (hProcess != 0 && WaitForSingleObject(hProcess, 16) != WAIT_TIMEOUT) {
      LogInfo(u"Child process was terminated...");
      PostMessageW(GetHandle(), WM_CLOSE, 0, 0);
    }
  } catch (const std::exception& e) {
    LogError(u"Exception in TimerCheckChildProcessRunningTimer()!", e);
  }
}

void TFormMain::TerminateChildProcess() {
  TimerCheckChildProcessRunning.SetEnabled(false);
  if (hProcess != 0) {
    KillProcess(hProcess);
  } else {
    LogDebug(u"no child process to terminate...");
  }
}

WideString GetAppNameOfWindow(HWND window) {
  constexpr UINT kLongest = 2048;
  WideString name(kLongest + 1, u'\0');
  name.resize(GetWindowModuleFileNameW(window, name.data(), kLongest + 1));
  return name;
}
