// The Office members of the starters: the document opened in PowerPoint,
// Excel or Word through automation, else in the free viewer when allowed,
// else the user told (and offered the viewer's download page).
#include <exception>

#include "platform/rtl/sysutils.h"
#include "platform/ui/message_box.h"
#include "player/office_helpers.h"
#include "player/viewer_starters.h"
#include "support/error_msg.h"
#include "support/language.h"
#include "support/log_calls.h"
#include "support/process_helpers.h"

namespace office_starters {

// One row per application, so that StartOfficeDocument can run the same steps for all three and
// take the differences from here. The member pointers say which setting or form flag belongs to
// the application; they are applied to the actual configuration and form when a document is
// started.
struct TOfficeStarter {
  TOfficeKind Kind;
  const char16_t* AllowViewerLog;
  const char16_t* AlreadyOpenLog;
  const char16_t* NotRunningLog;
  const char16_t* InitFailed;
  const char16_t* OpenFailed;
  // Logged when the version check fails, just before the application is told to quit.
  const char16_t* QuitLog;
  const char16_t* ViewerLog;
  const char16_t* FailureLog;
  // These three are numbers of language strings, which Text looks up when a message is shown.
  int32_t AlreadyRunningText;
  int32_t ViewerRequiredText;
  int32_t ApplicationRequiredText;
  // The application's settings and the form's flag of its start.
  bool TTolbeckConfig::*AllowViewer;
  WideString TTolbeckConfig::*DownloadURL;
  bool TTolbeckConfig::*AllowSave;
  bool TTolbeckConfig::*ExtractAll;
  // Set only after a document was opened through automation; a start in the free viewer leaves it
  // alone.
  bool TFormMain::*StartedFlag;
};

// The row order matters: StartOfficeDocument uses its kind as the index, and its callers below
// pass 0 for PowerPoint, 1 for Excel and 2 for Word. FixedViewerDownloadPage counts the same way,
// so the two must be changed together.
const TOfficeStarter kStarters[] = {
    {TOfficeKind::PowerPoint, u"PPTAllowPPTViewer: ", u"Cannot continue, because powerpoint instance is already open!",
     u"Ok powerpoint ist not running, continue...", u"PPT_Init() failed!", u"PPT_Open() failed!",
     u"Cannot use PowerPoint, version is older than 2007!", u"opening powerpoint viewer for ",
     u"Presentation could not be started!", 1239, 1216, 1217, &TTolbeckConfig::PPTAllowPPTViewer,
     &TTolbeckConfig::PPTViewerDownloadURL, &TTolbeckConfig::PPTAllowSave, &TTolbeckConfig::PPTExtractAll,
     &TFormMain::bPowerPointStarted},
    {TOfficeKind::Excel, u"ExcelAllowXLSViewer: ", u"Cannot continue, because excel instance is already open!",
     u"Ok excel ist not running, continue...", u"XLS_Init() failed!", u"XLS_Open() failed!",
     u"Cannot use Excel, version is older than 2007!", u"opening excel viewer for ", u"Excel could not be started!",
     1240, 1221, 1222, &TTolbeckConfig::ExcelAllowXLSViewer, &TTolbeckConfig::ExcelViewerDownloadURL,
     &TTolbeckConfig::ExcelAllowSave, &TTolbeckConfig::ExcelExtractAll, &TFormMain::bExcelStarted},
    {TOfficeKind::Word, u"WordAllowDOCViewer: ", u"Cannot continue, because word instance is already open!",
     u"Ok word ist not running, continue...", u"DOC_Init() failed!", u"DOC_Open() failed!",
     u"Cannot use Word, version is older than 2007!", u"opening word viewer for ", u"Word could not be started!", 1820,
     1816, 1817, &TTolbeckConfig::WordAllowDOCViewer, &TTolbeckConfig::WordViewerDownloadURL,
     &TTolbeckConfig::WordAllowSave, &TTolbeckConfig::WordExtractAll, &TFormMain::bWordStarted},
};

// Without a language object the text is empty, so the message boxes can still be called.
WideString Text(int32_t number) { return oLanguage ? oLanguage->GetString(number) : WideString(); }

// The comparison is in lower case, so a scheme in capitals passes too. Only the beginning is
// tested, and an address written without its scheme is refused.
bool IsWebAddress(const WideString& url) {
  const WideString lower = LowerCase(url);
  return lower.starts_with(u"http://") || lower.starts_with(u"https://");
}

}  // namespace office_starters

// Uses the numbers of kStarters; whatever is neither 0 nor 1 gets the Word viewer's page.
WideString FixedViewerDownloadPage(int32_t kind) {
  switch (kind) {
    case 0:
      return Utf8ToWide(VLR_PPT_VIEWER_PAGE);
    case 1:
      return Utf8ToWide(VLR_XLS_VIEWER_PAGE);
    default:
      return Utf8ToWide(VLR_DOC_VIEWER_PAGE);
  }
}

void TPlayerViewerStarters::OpenViewerDownloadPage(const WideString& configured, const WideString& fixed) {
  using namespace office_starters;
  WideString page = configured;
  // Only a web page is opened from the configuration: the opener would run
  // anything else.
  if (!page.empty() && !IsWebAddress(page)) {
    LogError(u"The viewer's download address \"" + page + u"\" is no web page; the fixed page is taken.");
    page.clear();
  }
  // Reached with an empty page both when nothing was configured and when the configured address
  // was refused above.
  if (page.empty()) page = fixed;
  if (page.empty()) {
    LogWarn(u"No download page of the viewer is set; nothing is opened.");
    return;
  }
  OpenDocument(page);
}

// Tries automation first, then the viewer, and returns True as soon as one of them has been
// started. The entry is the document's name in the project, the document its extracted file: the
// first decides the slide show, the second is what gets opened.
bool TPlayerViewerStarters::StartOfficeDocument(int32_t kind, const WideString& entry, const WideString& document) {
  using namespace office_starters;
  const TOfficeStarter& s = kStarters[kind];
  TOfficeUnit& unit = OfficeUnit(s.Kind);
  // Stands in when the form has no configuration. It lives as long as the function, because config
  // and download below are references into whichever object was chosen.
  const TTolbeckConfig empty_config;
  const TTolbeckConfig& config = FForm.oTolbeckConfig ? *FForm.oTolbeckConfig : empty_config;
  const bool viewer_allowed = config.*s.AllowViewer;
  const WideString& download = config.*s.DownloadURL;
  bool started = false;
  try {
    LogInfo(s.AllowViewerLog + WideString(viewer_allowed ? u"true" : u"false"));
    // 2. Another instance would take the document over.
    const bool stopped = !config.OfficeAllowMultipleInstances && unit.IsInstanceRunning();
    // A running instance ends the attempt altogether: neither automation nor the viewer is tried,
    // and the user is told here. When several instances are allowed, the condition above does not
    // even look for one.
    if (stopped) {
      LogError(s.AlreadyOpenLog);
      ApplicationMessageBox(Text(s.AlreadyRunningText), sMsgCaption,
                            MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
    }
    // Only the log depends on this handle; the start goes on whatever the answer is.
    if (config.OfficeAllowMultipleInstances && unit.GetProcessHandle(false) == 0) LogInfo(s.NotRunningLog);
    if (!stopped) {
      if (!unit.Init()) {
        LogError(s.InitFailed);
      } else {
        bool opened = false;
        if (unit.CheckVersion2007orAbove()) {
          LogInfo(u"opening \"" + document + u"\"");
          // An old-format file goes straight into the slide show: "talk.PPT" does so under any
          // setting, while "talk.pptx" follows PPTStartPresentation. Excel and Word pass False.
          const bool show_directly = kind == 0 && (LowerCase(GetFileExtNoDot(entry)) == u"ppt" ||
                                                   config.PPTStartPresentation);
          opened = unit.Open(document, show_directly);
          if (opened) {
            LogInfo(u"Ok");
            // The form keeps what it needs to know about the open document: its project name, its
            // extracted path and whether it may be saved back. These are set only after a
            // successful opening, so a failed start leaves the previous values.
            FForm.bOfficeProjectUsed = true;
            FForm.bOfficeProjectSaveBack = config.*s.AllowSave;
            FForm.bOfficeProjectExtractAll = config.*s.ExtractAll;
            FForm.sOfficeProjectFileName = entry;
            FForm.sOfficeProjectExtractedFilePath = document;
            FForm.*s.StartedFlag = true;
            started = true;
          } else {
            LogError(s.OpenFailed);
          }
        } else {
          LogError(s.QuitLog);
        }
        // Covers both a refused version and a failed opening, since Init has already succeeded by
        // then. After a successful opening the application stays up with the document.
        if (!opened) unit.Quit(false);
      }
      // 5. The free viewer instead.
      if (!started && viewer_allowed) {
        LogInfo(u"Try starting viewer...");
        const WideString viewer = unit.ViewerExePath();
        if (!viewer.empty()) {
          LogInfo(s.ViewerLog + (u"\"" + document + u"\""));
          std::vector<WideString> arguments;
          if (kind == 0) arguments.push_back(u"/S");
          arguments.push_back(document);
          // The launcher's answer is not looked at: handing the document to a viewer that was
          // found counts as started.
          FLauncher->PlayerShellExecuteForViewer(viewer, arguments, true);
          started = true;
        }
      }
    }
    if (started) return true;
    LogError(s.FailureLog);
    // The user has already seen the message about the running instance, so no second one follows.
    if (stopped) return false;
    // Stays at No unless the viewer question is asked, so the download page opens only after an
    // explicit Yes. Where the viewer is not allowed, the user only gets a notice, whose text
    // depends on whether the application is installed.
    int32_t answer = IDNO;
    if (viewer_allowed) {
      answer = TopMostInfoMsgBox(sMsgCaption, Text(s.ViewerRequiredText), true);
    } else {
      TopMostInfoMsgBox(sMsgCaption, Text(unit.IsInstalled() ? 1996 : s.ApplicationRequiredText), false);
    }
    if (answer == IDYES) OpenViewerDownloadPage(download, FixedViewerDownloadPage(kind));
    return false;
  } catch (const std::exception& e) {
    // An exception anywhere in the attempt ends as False with a log entry, without a message box.
    LogError(s.FailureLog, e);
    return false;
  }
}

bool TPlayerViewerStarters::StartPPTViewerForFile(const WideString& entry, const WideString& document) {
  return StartOfficeDocument(0, entry, document);
}
bool TPlayerViewerStarters::StartXLSViewerForFile(const WideString& entry, const WideString& document) {
  return StartOfficeDocument(1, entry, document);
}
bool TPlayerViewerStarters::StartDOCViewerForFile(const WideString& entry, const WideString& document) {
  return StartOfficeDocument(2, entry, document);
}
