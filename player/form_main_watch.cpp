// The main form's watch of the program it started: the hidden player lives
// only until that program ends.
#include <exception>

#include "platform/flash/window_system.h"
#include "platform/rtl/sysutils.h"
#include "platform/win/message_queue.h"
#include "player/form_main.h"
#include "player/form_progress_load_gif.h"
#include "player/office_helpers.h"
#include "support/file_helpers.h"
#include "support/language.h"
#include "support/log_calls.h"
#include "support/process_helpers.h"

// Each tick first checks bAppIsClosing, so nothing is started while the form is already going
// down. An Office project is watched through the three started flags and never reaches the wait on
// hProcess. Exceptions are logged here and go no further, so a failed check leaves the watch in
// place for the next tick.
void TFormMain::TimerCheckChildProcessRunningTimer() {
  if (bAppIsClosing) return;
  try {
    if (bOfficeProjectUsed) {
      // Each application once: its flag is cleared before the save-back.
      if (bPowerPointStarted && !PPT_IsPresentationRuning()) {
        bPowerPointStarted = false;
        LogInfo(u"powerPoint presentation was closed by user. Quitting player and PowerPoint...");
        PPT_Quit(false);
        SaveBackOfficeFile();
      }
      if (bExcelStarted && !XLS_IsRuning()) {
        bExcelStarted = false;
        LogInfo(u"excel was closed by user. Quitting player and Excel...");
        XLS_Quit(false);
        SaveBackOfficeFile();
      }
      if (bWordStarted && !DOC_IsRuning()) {
        bWordStarted = false;
        LogInfo(u"word was closed by user. Quitting player and Word...");
        DOC_Quit(false);
        SaveBackOfficeFile();
      }
      return;
    }
    // WAIT_TIMEOUT is the one answer that means the program still runs, so a wait that fails
    // counts as its end too. The wait holds up the form for at most 16 ms. WM_CLOSE is posted
    // rather than sent, which lets this handler return before the form begins to close.
    if (hProcess != 0 && WaitForSingleObject(hProcess, 16) != WAIT_TIMEOUT) {
      LogInfo(u"Child process was terminated...");
      PostMessageW(GetHandle(), WM_CLOSE, 0, 0);
    }
  } catch (const std::exception& e) {
    LogError(u"Exception in TimerCheckChildProcessRunningTimer()!", e);
  }
}

void TFormMain::TerminateChildProcess() {
  // The watch stops first, so that no later tick takes the shutdown below for the user closing the
  // program.
  TimerCheckChildProcessRunning.SetEnabled(false);
  if (bOfficeProjectUsed) {
    // With this flag and the three started flags cleared, a second call does not quit the
    // applications again.
    bOfficeProjectUsed = false;
    if (bPowerPointStarted) PPT_Quit(true);
    if (bExcelStarted) XLS_Quit(true);
    if (bWordStarted) DOC_Quit(true);
    bPowerPointStarted = bExcelStarted = bWordStarted = false;
  } else if (hProcess != 0) {
    KillProcess(hProcess);
  } else {
    LogDebug(u"no child process to terminate...");
  }
}

WideString GetAppNameOfWindow(HWND window) {
  constexpr UINT kLongest = 2048;
  WideString name(kLongest + 1, u'\0');
  // The call returns the number of characters written, and the resize cuts the buffer to it. A
  // window without a readable module name gives 0 and so an empty string.
  name.resize(GetWindowModuleFileNameW(window, name.data(), kLongest + 1));
  return name;
}

void TFormMain::WmSaveFinished(const TMessage& message) {
  if (bAppIsClosing) return;
  LogInfo(u"Result of saving is " + IntToStr(static_cast<int64_t>(message.WParam)) + u"!");
  LogInfo(u"Saving thread finished. Sending WM_CLOSE...");
  // The close follows whatever result WParam carries; the value is only logged.
  PostMessageW(GetHandle(), WM_CLOSE, 0, 0);
}

void TFormMain::WmShowProgressSave(const TMessage& message) {
  if (bAppIsClosing) return;
  if (message.WParam == kProgressShow) {
    ShowProgressWindow(*this, oLanguage ? oLanguage->GetString(1987) : WideString(), true);
  } else if (message.WParam == kProgressHide) {
    HideProgressWindow(*this);
  }
}

// "Talk.pptx.exe" has its last dot at 9, which leaves "Talk.pptx"; the dot at 4 then gives "pptx"
// and the result ".pptx". A name with a single dot, such as "Talk.exe", gives an empty string. The
// letters keep the case they have in the file name.
WideString GetOfficeSaveExtension(const WideString& container_file) {
  // The extension before the container's own one.
  const WideString name = ExtractFileName(container_file);
  const size_t last = name.rfind(u'.');
  if (last == WideString::npos || last == 0) return u"";
  const WideString inner = name.substr(0, last);
  const size_t dot = inner.rfind(u'.');
  if (dot == WideString::npos) return u"";
  const WideString extension = inner.substr(dot + 1);
  if (extension.empty()) return u"";
  // The colons on both sides make this a whole-word test: "PP" becomes ":PP:", which is not in the
  // list, although "PP" alone would be found inside "PPT".
  if (Pos(u":" + UpperCase(extension) + u":", u":PPT:PPTX:PPTM:XLSX:XLSM:DOCX:DOCM:") == 0) return u"";
  return u"." + extension;
}
