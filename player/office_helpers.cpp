/*
 * Drives PowerPoint, Excel and Word through OLE automation with one class, whose differences
 * between the three come from constant tables. A unit must pass Init before Open will work; Open
 * then keeps the document, looks for a handle to the application's process and marks the unit as
 * started. IsRunning uses that handle and the count of open documents to notice when the user is
 * done, and Quit ends the application and returns the unit to its empty state. Apart from this, a
 * unit can search for an installed viewer program, which needs no Init.
 */
#include "player/office_helpers.h"

#include <unistd.h>

#include <exception>

#include "platform/office/automation_servers.h"
#include "platform/office/ole_automation.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/win/registry.h"
#include "support/file_helpers.h"
#include "support/log_calls.h"
#include "support/registration.h"

namespace office_helpers {

// The list in braces also names the viewers and serves IsInstanceRunning, while the single program
// name after it is the one whose process handle is opened. The collection name is used both to
// open a document and to count the open ones.
const TOfficeAppInfo kPowerPoint{TOfficeKind::PowerPoint,
                                 u"PowerPoint",
                                 u"PPT",
                                 u"PowerPoint.Application",
                                 {u"POWERPNT.EXE", u"PPTVIEW.EXE", u"PPVIEW32.EXE"},
                                 u"POWERPNT.EXE",
                                 u"Presentations",
                                 u"PPT_IsPresentationRuning",
                                 u"Powerpoint version: ",
                                 u"Version older than ppt 2007 detected (",
                                 u"PowerPoint version is too new (",
                                 u"Exception while opening powerpoint file "};
const TOfficeAppInfo kExcel{TOfficeKind::Excel,
                            u"Excel",
                            u"XLS",
                            u"Excel.Application",
                            {u"EXCEL.EXE", u"XLVIEW.EXE"},
                            u"EXCEL.EXE",
                            u"Workbooks",
                            u"XLS_IsRuning",
                            u"Excel version: ",
                            u"Version older than excel 2007 detected (",
                            u"Excel version is too new (",
                            u"Exception while opening excel file "};
const TOfficeAppInfo kWord{TOfficeKind::Word,
                           u"Word",
                           u"DOC",
                           u"Word.Application",
                           {u"WINWORD.EXE", u"WORDVIEW.EXE"},
                           u"WINWORD.EXE",
                           u"Documents",
                           u"DOC_IsRuning",
                           u"Word version: ",
                           u"Version older than Word 2007 detected (",
                           u"Word version is too new (",
                           u"Exception while opening Word file "};

constexpr uint32_t kRunningWaitMs = 16;
// Time an application gets after accepting Quit before its process is ended by force.
constexpr uint32_t kQuitWaitMs = 250;

// A Boolean argument, converted from an integer: a Boolean variant built in
// place trips the compiler's uninitialised-member check (a false alarm on
// the variant's unused array kind) in an optimised build.
OleVariant Flag(bool value) {
  OleVariant flag;
  VariantChangeType(flag, OleVariant(Variant(int32_t{value ? 1 : 0})), VT_BOOL);
  return flag;
}
OleVariant Text(const WideString& value) { return OleVariant(Variant(value)); }

// Automation may return a number or another type where text is wanted, so the value is converted
// first. One that cannot be converted becomes an empty string.
WideString AsText(const OleVariant& value) {
  OleVariant text;
  if (VariantChangeType(text, value, VT_BSTR) != S_OK) return u"";
  return text.Value().AsWide();
}

// The processes of this user whose program is the name.
uint32_t FindOwnProcess(const WideString& name) {
  for (const TProcessEntry& entry : ListProcesses()) {
    uint32_t uid = 0;
    // The name is compared without regard to case. A process whose user cannot be read is passed
    // over, as is one of another user, so that a copy running in someone else's session is never
    // watched or ended. The first match wins, and 0 means none.
    if (SameText(entry.ExeFile, name) && GetProcessUid(entry.ProcessID, uid) && uid == ::geteuid()) {
      return entry.ProcessID;
    }
  }
  return 0;
}

WideString ProgramFilesFolder() {
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  // Without the key the result is empty, and ViewerSearch then leaves out the step that needs this
  // folder.
  if (!registry.OpenKeyReadOnly(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion")) return u"";
  return registry.ReadString(u"ProgramFilesDir");
}

}  // namespace office_helpers

TOfficeUnit& PPTUnit() {
  // The unit is created on first use and lives until the program ends, so every caller shares the
  // same application, document and process handle.
  static TOfficeUnit unit(office_helpers::kPowerPoint);
  return unit;
}
TOfficeUnit& XLSUnit() {
  static TOfficeUnit unit(office_helpers::kExcel);
  return unit;
}
TOfficeUnit& DOCUnit() {
  static TOfficeUnit unit(office_helpers::kWord);
  return unit;
}
TOfficeUnit& OfficeUnit(TOfficeKind kind) {
  return kind == TOfficeKind::PowerPoint ? PPTUnit() : kind == TOfficeKind::Excel ? XLSUnit() : DOCUnit();
}

bool ParseOfficeVersion(const WideString& text, double& version) {
  // The same text in every locale: both separators are read as the decimal point.
  const WideString normal = StringReplace(Trim(text), u",", u".", TReplaceFlag::ReplaceAll);
  long double value = 0;
  if (!TryStrToFloat(normal, value, u'.')) return false;
  version = static_cast<double>(value);
  return true;
}

TOfficeUnit::~TOfficeUnit() {
  // Only the handle is closed here; the application itself is not told to quit.
  if (FProcess != 0) CloseHandle(FProcess);
}

// Drops the references and the handle without quitting the application, so a caller that wants it
// closed must call Quit on it before this. Afterwards Open refuses to work until Init has
// succeeded again.
void TOfficeUnit::Reset() {
  FApplication = OleVariant();
  FDocument = OleVariant();
  if (FProcess != 0) CloseHandle(FProcess);
  FProcess = 0;
  FStarted = false;
  FInitialised = false;
}

// The way out after a failed Init or Open: it keeps an application that was started for nothing
// from staying behind, and it works with an empty FApplication too.
void TOfficeUnit::QuitAndReset() {
  try {
    if (!VarIsNullOrEmpty(FApplication)) OleCall(FApplication, u"Quit", {});
  } catch (const std::exception&) {
    // The application may be gone already.
  }
  Reset();
}

bool TOfficeUnit::IsInstanceRunning() {
  try {
    // This looks at the process list and not at FStarted, so a copy the user opened, or a viewer,
    // counts as well.
    for (const char16_t* name : FInfo.InstanceProcesses) {
      if (office_helpers::FindOwnProcess(name) != 0) return true;
    }
  } catch (const std::exception& e) {
    LogError(WideString(u"Exception in ") + FInfo.Prefix + u"_IsInstanceRunning()", e);
  }
  return false;
}

bool TOfficeUnit::IsInstalled() {
  try {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    // The registered class name is taken as proof of installation, which avoids starting the
    // application just to find out.
    if (registry.OpenKeyReadOnly(FInfo.ProgId)) {
      LogDebug(WideString(FInfo.Name) + u" seems to be installed");
      return true;
    }
  } catch (const std::exception& e) {
    LogError(WideString(u"Exception in ") + FInfo.Prefix + u"_IsInstalled()", e);
  }
  return false;
}

bool TOfficeUnit::Init() {
  Reset();
  try {
    FApplication = OleVariant::Object(CreateOleObject(FInfo.ProgId), true);
    if (!VarIsNullOrEmpty(FApplication)) {
      // Reading the version is part of the test: if it throws, the unit is not marked as
      // initialised and the new application is quit again.
      const WideString version = office_helpers::AsText(OleGet(FApplication, u"Version"));
      LogInfo(FInfo.VersionLog + (u"\"" + version + u"\""));
      FInitialised = true;
      return true;
    }
  } catch (const std::exception& e) {
    LogError(WideString(u"Exception while opening ") + FInfo.Name + u" OLE Object \"" + FInfo.ProgId + u"\".", e);
  }
  QuitAndReset();
  return false;
}

bool TOfficeUnit::CheckVersion2007orAbove() {
  if (VarIsNullOrEmpty(FApplication)) return false;
  try {
    const WideString text = Trim(office_helpers::AsText(OleGet(FApplication, u"Version")));
    double version = 0;
    // Thrown to reach the handler below, which logs it and returns false, so an unreadable version
    // is refused like one out of range.
    if (!ParseOfficeVersion(text, version)) throw Exception(u"'" + text + u"' is not a valid floating point value");
    // The two limits let versions 12 to 16 pass: "11.0" stops here, "12.0" and "16.0" are
    // accepted, and "17.0" is refused by the second test.
    if (version <= 11.99) {
      LogWarn(FInfo.TooOld + text + u").");
      return false;
    }
    LogInfo(u"Version 2007 or newer detected. Version=" + text);
    if (version > 16.99) {
      LogWarn(FInfo.TooNew + text + u")");
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    LogError(WideString(u"Exception in ") + FInfo.Prefix + u"_CheckVersion2007orAbove().", e);
    return false;
  }
}

// Every failure, whether an exception, an empty document or a missing Init, leaves result false
// and meets at the end in QuitAndReset. The caller must therefore run Init again before another
// try.
bool TOfficeUnit::Open(const WideString& file, bool show_directly) {
  using office_helpers::Flag;
  using office_helpers::Text;
  bool result = false;
  if (!FInitialised) {
    LogError(WideString(FInfo.Prefix) + u" OLE Object was not initialized before!");
  } else {
    try {
      const OleVariant collection = OleGet(FApplication, FInfo.Collection);
      switch (FInfo.Kind) {
        case TOfficeKind::PowerPoint:
          if (show_directly) {
            LogInfo(u"directly show presentation...");
            OlePut(FApplication, u"Caption", Text(u""));
            // The three flags are read-only, untitled and with window. The direct show opens a
            // read-only copy without an editing window, because only the slide show is to be seen;
            // the other branch opens the file itself, editable and in a window.
            FDocument = OleCall(collection, u"Open", {Text(file), Flag(true), Flag(true), Flag(false)});
            if (VarIsNullOrEmpty(FDocument)) {
              LogError(u"opening presentation \"" + file + u"\" failed!");
              // This leaves only the switch; result is still false, so the clean-up at the end
              // runs.
              break;
            }
            OleCall(OleGet(FDocument, u"SlideShowSettings"), u"Run", {});
            OleCall(OleGet(FDocument, u"SlideShowWindow"), u"Activate", {});
          } else {
            LogInfo(u"open whole powerpoint application...");
            OlePut(FApplication, u"Visible", Flag(true));
            FDocument = OleCall(collection, u"Open", {Text(file), Flag(false), Flag(false), Flag(true)});
          }
          result = !VarIsNullOrEmpty(FDocument);
          break;
        case TOfficeKind::Excel:
          OlePut(FApplication, u"Visible", Flag(true));
          // The arguments go by position, so the five unused ones are filled with empty parameters
          // to reach the seventh, which suppresses Excel's message recommending read-only opening.
          FDocument = OleCall(collection, u"Open",
                              {Text(file), EmptyParam(), EmptyParam(), EmptyParam(), EmptyParam(), EmptyParam(),
                               Flag(true)});
          LogInfo(u"workbook name is: " + office_helpers::AsText(OleGet(FDocument, u"Name")));
          result = true;
          break;
        case TOfficeKind::Word:
          OlePut(FApplication, u"Visible", Flag(true));
          FDocument = OleCall(collection, u"Open", {Text(file)});
          result = true;
          break;
      }
      if (result) {
        // The handle is fetched now, while the application is known to be up. Its absence does not
        // fail Open; IsRunning then answers from FStarted alone.
        GetProcessHandle(false);
        FStarted = true;
      }
    } catch (const std::exception& e) {
      LogError(FInfo.OpenFailed + (u"\"" + file + u"\"."), e);
      result = false;
    }
  }
  if (!result) QuitAndReset();
  return result;
}

uint32_t TOfficeUnit::GetProcessId() {
  try {
    return office_helpers::FindOwnProcess(FInfo.ProcessName);
  } catch (const std::exception& e) {
    LogError(WideString(u"Exception in ") + FInfo.Prefix + u"_GetProcessId()", e);
    return 0;
  }
}

THandle TOfficeUnit::GetProcessHandle(bool full_access) {
  // The handle is kept after the first success, so full_access matters only for the call that
  // opens it. Reset or a detected end of the process clears it.
  if (FProcess != 0) return FProcess;
  const uint32_t pid = GetProcessId();
  if (pid == 0) {
    LogError(WideString(u"Cannot get processId of ") + FInfo.Name + u"!");
    return 0;
  }
  const uint32_t wanted = full_access ? PROCESS_ALL_ACCESS : SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE;
  FProcess = OpenProcess(wanted, true, pid);
  // Each further attempt asks for fewer rights. SYNCHRONIZE is enough for the wait in IsRunning,
  // whereas ending the process in Quit needs PROCESS_TERMINATE as well.
  if (FProcess == 0) FProcess = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, true, pid);
  if (FProcess == 0) FProcess = OpenProcess(SYNCHRONIZE, true, pid);
  if (FProcess == 0) LogError(WideString(u"Cannot get process handle of ") + FInfo.Name + u"!");
  return FProcess;
}

bool TOfficeUnit::IsRunning() {
  // Starting from FStarted means that an exception below, such as a call the application rejects
  // while busy, still reports it as running.
  bool result = FStarted;
  try {
    if (FStarted && FProcess != 0) {
      // The process is tested before any automation call, because the references are of no use
      // once it has ended. They are dropped here without a Quit for the same reason.
      if (WaitForSingleObject(FProcess, office_helpers::kRunningWaitMs) != WAIT_TIMEOUT) {
        LogWarn(WideString(FInfo.Name) + u" process was terminated unexpected...");
        FApplication = OleVariant();
        FDocument = OleVariant();
        CloseHandle(FProcess);
        FProcess = 0;
        FStarted = false;
        return false;
      }
      // A count of 0 means the user closed the last document while the application stayed open.
      // FApplication is kept in this case, so that Quit can still close it.
      if (OleGet(OleGet(FApplication, FInfo.Collection), u"Count").Value().AsInt64() <= 0) {
        FStarted = false;
        result = false;
      }
    }
  } catch (const std::exception& e) {
    LogWarn(WideString(u"Exception in ") + FInfo.RunningRoutine + u"():" + Utf8ToWide(e.what()));
  }
  return result;
}

// With terminate false the application is only asked to quit and may take its time. With true its
// process is also ended, provided a handle was obtained.
void TOfficeUnit::Quit(bool terminate) {
  LogInfo(WideString(u"Quit ") + FInfo.Name + u"...");
  bool quit_failed = false;
  try {
    if (!VarIsNullOrEmpty(FApplication)) OleCall(FApplication, u"Quit", {});
  } catch (const std::exception&) {
    LogError(WideString(u"Exception in ") + FInfo.Prefix + u"_Quit() while calling Quit.");
    // Remembered so that the forced end below does not wait for an application that never accepted
    // the request.
    quit_failed = true;
  }
  try {
    if (terminate) {
      // A server that took its Quit gets a moment to end by itself.
      if (!quit_failed) Sleep(office_helpers::kQuitWaitMs);
      if (FProcess != 0) TerminateProcess(FProcess, 0);
    }
  } catch (const std::exception& e) {
    LogError(WideString(u"Exception in ") + FInfo.Prefix + u"_Quit():", e);
  }
  // This must come last, since it closes the handle that TerminateProcess needs.
  Reset();
}

// Goes from the most specific place to the least: beside the player, the viewer's registered
// classes, the usual Office folder, and finally the program tied to the file extensions. The first
// file that really exists is returned, and an empty string means no viewer.
WideString TOfficeUnit::ViewerSearch() {
  const auto search = [](const WideString& name) { LogDebug(u"search for \"" + name + u"\""); };
  // A registry entry can outlive its program, so a path counts only when the file is there.
  const auto exists = [](const WideString& path) { return !path.empty() && FileExists(path); };
  struct TViewerSearch {
    std::vector<const char16_t*> ProgramFolder;  // names beside the player
    std::vector<const char16_t*> ProgIds;
    const char16_t* Verb;
    const char16_t* OfficePath;
    std::vector<const char16_t*> Extensions;
    std::vector<const char16_t*> ViewerNames;
  };
  static const TViewerSearch kPowerPoint{{u"PPTVIEW.EXE", u"PPVIEW32.EXE"},
                                         {u"PowerPointViewer.Show.15", u"PowerPointViewer.Show.14",
                                          u"PowerPointViewer.Show.12", u"PowerPointViewer.Show.11"},
                                         u"show",
                                         u"Microsoft Office/Office14/PPTVIEW.EXE",
                                         {u".pptx", u".pptm", u".ppt"},
                                         {u"PPTVIEW.EXE", u"PPVIEW32.EXE"}};
  static const TViewerSearch kExcel{{},
                                    {u"ExcelViewer.Sheet.15", u"ExcelViewer.Sheet.14", u"ExcelViewer.Sheet.12",
                                     u"ExcelViewer.Sheet.11", u"ExcelViewer.Sheet.8"},
                                    u"open",
                                    u"Microsoft Office/Office12/XLVIEW.EXE",
                                    {u".xlsx", u".xlsm", u".xls"},
                                    {u"XLVIEW.EXE"}};
  static const TViewerSearch kWord{{},
                                   {u"Wordview.Document.12"},
                                   u"open",
                                   u"Microsoft Office/OFFICE11/WORDVIEW.EXE",
                                   {u".docx", u".docm", u".doc"},
                                   {u"WORDVIEW.EXE"}};
  const TViewerSearch& s = FInfo.Kind == TOfficeKind::PowerPoint ? kPowerPoint
                           : FInfo.Kind == TOfficeKind::Excel    ? kExcel
                                                                 : kWord;
  const auto is_viewer = [&](const WideString& exe) {
    // The viewer names in the tables must be in capitals, because only the found name is
    // converted: "C:\Office\xlview.exe" becomes "XLVIEW.EXE" and matches.
    const WideString name = UpperCase(ExtractFileName(exe));
    for (const char16_t* viewer : s.ViewerNames) {
      if (name == viewer) return true;
    }
    return false;
  };
  const WideString own_folder = ExtractFilePath(GetModulePath());
  // The list is empty for Excel and Word, which therefore begin with the registered classes.
  for (const char16_t* name : s.ProgramFolder) {
    search(name);
    if (exists(own_folder + name)) return own_folder + name;
  }
  for (const char16_t* id : s.ProgIds) {
    search(id);
    const WideString exe = GetAssociatedExe(id, s.Verb);
    if (exists(exe)) return exe;
  }
  if (FInfo.Kind == TOfficeKind::Word) {
    // Word's own document handler counts only when it is the viewer.
    search(u"Word.Document.12");
    const WideString exe = GetAssociatedExe(u"Word.Document.12", u"open");
    if (exists(exe) && is_viewer(exe)) return exe;
  }
  const WideString program_files = office_helpers::ProgramFilesFolder();
  if (!program_files.empty()) {
    const WideString path = IncludeTrailingPathDelimiter(program_files) + s.OfficePath;
    search(path);
    if (exists(path)) return path;
  }
  LogDebug(u"search for extension");
  for (const char16_t* extension : s.Extensions) {
    const WideString exe = GetAssociatedExe(extension, u"open");
    // An extension without a program passes the turn to the next one.
    if (exe.empty()) continue;
    LogDebug(u"found application \"" + exe + u"\"");
    LogDebug(u"EXE file name is \"" + ExtractFileName(exe) + u"\"");
    if (is_viewer(exe) && exists(exe)) return exe;
    // The first extension that has a program decides. If .pptx opens with POWERPNT.EXE, which is
    // no viewer, the search ends with nothing and .pptm and .ppt are not tried.
    break;
  }
  return u"";
}

WideString TOfficeUnit::ViewerExePath() {
  static const char16_t* const kFound[] = {u"powerpoint viewer found at ", u"excel viewer found at ",
                                           u"Word viewer found at "};
  static const char16_t* const kMissing[] = {u"no powerpoint viewer installation found...",
                                             u"no excel viewer installation found...",
                                             u"no Word viewer installation found..."};
  // Both message tables are indexed by the kind's numeric value, so their order must follow that
  // of TOfficeKind.
  const size_t index = static_cast<size_t>(FInfo.Kind);
  try {
    const WideString path = ViewerSearch();
    if (!path.empty()) {
      LogInfo(kFound[index] + (u"\"" + path + u"\""));
    } else {
      LogWarn(kMissing[index]);
    }
    return path;
  } catch (const std::exception& e) {
    LogError(WideString(u"Exception in ") + (FInfo.Kind == TOfficeKind::PowerPoint ? u"PPTView" :
                                              FInfo.Kind == TOfficeKind::Excel      ? u"XLSView"
                                                                                    : u"DOCView") +
             u"_GetEXEPath(). " + Utf8ToWide(e.what()));
    // A failed search looks the same to the caller as a missing viewer; only the log tells them
    // apart.
    return u"";
  }
}
