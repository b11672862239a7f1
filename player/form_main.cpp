/*
 * Runs the player's main form from start-up to shutdown. FormCreate sets up log, settings and
 * texts, finds and opens the container, applies the configuration read from it and starts the
 * Flash application. FormClose stops the timer and the save thread, closes the container and
 * deletes the files this run wrote and listed; FormDestroy, called by the destructor, frees lists,
 * configuration and virtual zone. bAppIsClosing links the two halves: TerminatePlayer, EndOnError
 * and FormClose set it, and the show, activation, key and exception handlers return at once when
 * they see it.
 */
#include "player/form_main.h"

#include <filesystem>
#include <system_error>

#include "flash-host/content_manager.h"
#include "flash-host/flash_code_provider.h"
#include "platform/flash/window_system.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/vzone/zone_paths.h"
#include "platform/win/command_line.h"
#include "platform/win/message_queue.h"
#include "platform/win/named_mutex.h"
#include "platform/win/registry.h"
#include "platform/win/resources.h"
#include "platform/win/special_folders.h"
#include "platform/win/temp_runs.h"
#include "player/player_actions.h"
#include "player/player_command_line.h"
#include "player/player_utils.h"
#include "player/select_vardex_dialog.h"
#include "player/vlr_db_utils.h"
#include "support/application_info.h"
#include "support/command_line_helpers.h"
#include "support/error_msg.h"
#include "support/file_helpers.h"
#include "support/language.h"
#include "support/log.h"
#include "support/log_calls.h"
#include "support/os_version.h"
#include "support/registration.h"
#include "support/rk_ini.h"
#include "support/text_helpers.h"

namespace form_main {

// Filled by FormCreate from the player's own file; until then PlayerVersion returns its initial
// value.
TPlayerVersion g_version;
// The settings object; created by start-up, lives as long as the process.
std::unique_ptr<TRKIni> g_ini;

// Twenty tries with a wait of one second before each: DeleteAndQuit gives up after some 20
// seconds.
constexpr uint32_t kDelayDeleteTries = 20;
constexpr uint32_t kDelayDeleteWait = 1000;  // milliseconds
constexpr uint32_t kSplashTime = 3000;       // milliseconds
constexpr uint32_t kChildWatchInterval = 250;
// The open mode of a container being played: read-only.
constexpr int32_t kPlayOpenMode = 1;

WideString Num(int64_t value) { return IntToStr(value); }

// A relative container name names a file of the working folder, as any
// file a command line names; the player's own folder is only where the
// default containers lie.
WideString FromWorkingFolder(const WideString& file) {
  if (file.empty() || IsAbsolutePath(file)) return file;
  std::error_code error;
  // The error-code form reports failure without throwing, and the name is then returned unchanged.
  // lexically_normal works on the text alone: with the working folder /data/run, "../a.qxeswf"
  // gives "/data/a.qxeswf".
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(WideToUtf8(file)), error);
  return error ? file : Utf8ToWide(absolute.lexically_normal().string());
}

WideString VersionText(uint32_t packed) {
  return Num(packed >> 24) + u"." + Num((packed >> 16) & 0xFF) + u"." + Num((packed >> 8) & 0xFF) + u"." +
         Num(packed & 0xFF);
}

}  // namespace form_main

const TPlayerVersion& PlayerVersion() { return form_main::g_version; }

TRKIni& PlayerIni() {
  // A call made before FormCreate has read the version creates the settings under the initial
  // version number. FormCreate later replaces the object, so a reference taken before that must
  // not be kept.
  if (!form_main::g_ini) form_main::g_ini = std::make_unique<TRKIni>(form_main::g_version.Major);
  return *form_main::g_ini;
}

TFormMain::TFormMain() {
  Width = ClientWidth + TrGroupBoxCtrl.Width;
  Height = ClientHeight;
  TrGroupBoxCtrl.SetParent(this);
  // Room for the button, 53 wide and placed at 4, with 4 left on its other side.
  TrGroupBoxCtrl.Width = 61;
  SpeedButtonHome.SetParent(&TrGroupBoxCtrl);
  SpeedButtonHome.SetBounds(4, 4, 53, 53);
  SpeedButtonHome.OnClick = [this] { SpeedButtonHomeClick(); };
  // Off until FormCreate is nearly done; an earlier tick would find the form half set up.
  TimerCheckChildProcessRunning.SetEnabled(false);
  TimerCheckChildProcessRunning.SetInterval(form_main::kChildWatchInterval);
  TimerCheckChildProcessRunning.OnTimer = [this](TTimer&) { TimerCheckChildProcessRunningTimer(); };
  OnShow = [this] { FormShow(); };
  OnClose = [this](TForm& sender, TCloseAction& action) { FormClose(sender, action); };
}

TFormMain::~TFormMain() {
  FormDestroy();
  // Ending by termination skips FormClose: the mutex goes with the form, as
  // it would with the process.
  if (hGlobalMutex != 0) CloseMutexHandle(hGlobalMutex);
  // The Flash control goes before the form's window and the engine's world.
  if (currFlash != nullptr) {
    TFlashHostControl* control = currFlash;
    // Cleared before the removal, so that code run by it finds no control through this member.
    currFlash = nullptr;
    RemoveComponent(control);
  }
}

WideString TFormMain::PlayerFile() const { return GetModulePath(); }

void TFormMain::TerminatePlayer() {
  bAppIsClosing = true;
  Application().Terminate();
}

// Ends the run in one of two ways: by termination, which skips FormClose, or by a posted WM_CLOSE,
// which takes the form's normal close once control is back in the message loop.
void TFormMain::EndOnError(bool through_close) {
  FEndedOnError = true;
  if (!through_close) {
    TerminatePlayer();
    return;
  }
  bAppIsClosing = true;
  PostMessageW(GetHandle(), WM_CLOSE, 0, 0);
}

// Can be called before the texts exist or after FormClose has freed them: the message is then
// empty and the caption a fixed word.
void TFormMain::ShowErrorBox(int32_t text, WideStringView argument) {
  const WideString message =
      oLanguage ? (argument.empty() ? oLanguage->GetString(text) : oLanguage->GetString(text, {WideString(argument)}))
                : WideString();
  const WideString caption = oLanguage ? oLanguage->GetString(1227) : WideString(u"Error");
  ApplicationMessageBox(message, caption, MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
}

// The order of the steps carries dependencies: the version names the log and the settings, the
// settings give the language, the texts serve the error boxes of the container search, and the
// container's configuration steers what follows. Each early return comes after a call that has
// asked the application to end.
void TFormMain::FormCreate() {
  using namespace form_main;
  // 1. Start-up: the tool-window style, the error mode and COM do nothing here.
  bAppIsClosing = false;
  // 2.
  currFlash = nullptr;
  frmSplash.reset();
  vlrdb.reset();
  vlrtbl.reset();
  sLastLoadedFile.clear();
  slFilesToRemove = std::make_unique<TStringList>();
  slPath = std::make_unique<TStringList>();
  // Exists from here on with its defaults; OpenContainer is later handed this same object.
  oTolbeckConfig = std::make_unique<TTolbeckConfig>();
  sMsgCaption = u"Vantor";
  sStartFile.clear();
  sExtractFile.clear();
  sExtractFilePath.clear();
  bKeepExtractDirStructure = true;
  bOfficeProjectUsed = bOfficeProjectSaveBack = bOfficeProjectExtractAll = false;
  bFlashStarted = bFlashFullscreen = false;
  lastWindowState = wsNormal;
  // 3.
  TApplicationInfo info;
  info.GetBuildInfo(PlayerFile());
  g_version = {info.V1, info.V2, info.V3, info.V4};
  const WideString major = Num(g_version.Major);
  // 4.
  InstallProcessLog(std::make_unique<TLog>(
      HKEY_CURRENT_USER, u"\\Software\\Quorvel\\Kestrova\\" + major + u"\\Log",
      u"Kestrova Player " + major + u"." + Num(g_version.Minor) + u"." + Num(g_version.Release) + u"." +
          Num(g_version.Build) + u" (" + info.FileDate + u")",
      u""));
  // 6. Before the first line: the file opens at the first line written, and
  // the log this run names takes all of its lines.
  const WideString log_option = GetParamValue(u"l", u"");
  if (!log_option.empty() && oLog) {
    // "-l logs\run.1.txt" gives the folder "logs\", the header "run.1" and the ending ".txt", as
    // the name is split at its last dot. A name without a folder goes to the player's own. The
    // word off, in upper or lower case, turns logging off.
    if (LowerCase(log_option) != u"off") {
      oLog->SetLoggingEnabled(true);
      WideString folder = ExtractFilePath(log_option);
      if (folder.empty()) folder = ExtractFilePath(PlayerFile());
      oLog->SetLogPath(folder);
      oLog->SetLogLevel(256);
      // No date part: the file is the one named.
      oLog->SetRollingMode(0);
      oLog->SetLogFileNameDateFormat(u"");
      const WideString name = ExtractFileName(log_option);
      const size_t dot = name.rfind(u'.');
      oLog->SetLogFileNameHeader(dot == WideString::npos ? name : name.substr(0, dot));
      oLog->SetLogFileNameEnding(dot == WideString::npos ? WideString() : name.substr(dot));
    } else {
      oLog->SetLoggingEnabled(false);
      oLog->SetLogFileNameDateFormat(u"yyyy-mm-dd-hh");
      oLog->SetLogFileNameHeader(u"");
      oLog->SetLogFileNameEnding(u".log");
    }
  }
  LogDebug(u"Number of arguments: " + Num(ParamCount()));
  // Argument 0 is the program itself, which ParamCount leaves out, so the loop includes the count
  // as its last index.
  for (int32_t i = 0; i <= ParamCount(); ++i) LogDebug(u"Argument " + Num(i) + u": " + ParamStr(i));
  try {
    const WideString name = GetOSVersionName();
    LogInfo(u"Operating system: " + (name.empty() ? WideString(u"<could not be determined>")
                                                   : name + u", 64 Bit " + GetOSVersionNumbers()));
  } catch (const std::exception&) {
    LogInfo(u"Operating system: <could not be determined>");
  }
  // 5.
  g_ini = std::make_unique<TRKIni>(g_version.Major);
  // 7.
  Application().OnException = [this](TComponent* sender, const std::exception& error) {
    GlobalExceptionHandler(sender, error);
  };
  // 8.
  const int32_t language = g_ini->GetLanguage();
  oLanguage = std::make_unique<TLanguage>(Num(language));
  ApplySystemAutoLanguage(*oLanguage);
  // Zero stands for no stored choice. The language the texts object then reports is stored, so
  // with a nonzero number the next start takes the first branch.
  if (language != 0) {
    oLanguage->SetLanguage(Num(language));
  } else {
    oLanguage->SetLanguage(u"0");
    g_ini->SetLanguage(oLanguage->GetLanguage());
  }
  // 9.
  if (HasParam(u"delaydelete")) {
    // This mode does nothing but delete one file: it returns before file types are registered or a
    // container is sought.
    DeleteAndQuit(GetParamValue(u"delaydelete", u""));
    return;
  }
  // 10.
  bResHasVideoPlayer = ResourceExists(u"BIN", u"VideoPlayer");
  bResHasPDFViewer = ResourceExists(u"BIN", u"WUXPDFViewer");
  bResHasFlash = ResourceExists(u"BIN", u"FlashOCXCode");
  bResHasVirtualZone = ResourceExists(u"BIN", u"VirtualZone");
  // 11.
  if (!IsSpecialVersion(PlayerFile()) && !bAppIsClosing && !IsPathInTempDir(PlayerFile())) RegisterFileTypes();
  // 12.
  if (Trim(GetParamValue(u"ipdf", u"")) == u"silent") {
    // Step 11 has already run, so this mode, like -reg below, ends after the registration and
    // without opening a container.
    Hide();
    TerminatePlayer();
    return;
  }
  // 13.
  if (HasParam(u"reg")) {
    LogInfo(u"Just register file extensions. terminating...");
    TerminatePlayer();
    return;
  }
  // 14.-17.
  if (!FindAndOpenContainer()) return;
  // 18.
  FitLanguage();
  // 19.
  vlrtbl->SetIndexName(u"idx");
  // 20.
  Caption = oLanguage->GetString(1580, {oTolbeckConfig->Productname});
  Application().Title = oTolbeckConfig->Productname;
  sMsgCaption = oTolbeckConfig->Productname;
  // 21.
  const int32_t bar = oTolbeckConfig->ControlBarPosition;
  // The number comes from the container, so it is checked before the cast; a value outside the
  // range of the enumeration becomes alNone.
  TrGroupBoxCtrlAlign = bar >= alNone && bar <= alClient ? static_cast<TControlBarAlign>(bar) : alNone;
  TrGroupBoxCtrl.Visible = TrGroupBoxCtrl.Enabled = oTolbeckConfig->UseControlBar;
  SpeedButtonHome.Hint = oLanguage->GetString(1461);
  // 22.
  if (oTolbeckConfig->ShowSplash && !HasParam(u"ex")) {
    // An extraction run, marked by -ex, shows no splash. The picture lies in the container, which
    // is open by now.
    frmSplash = std::make_unique<TFormSplash>();
    ReadGDIPPictureFromTable(frmSplash->ImageSplash.Picture, u"SplashImage");
    frmSplash->ShowMe(kSplashTime, oTolbeckConfig->AppVersion);
  }
  // 23.
  if (oTolbeckConfig->UseCustomIcon) WriteCustomIcon();
  // 24.
  const uint32_t registered = RegisteredFlashVersion();
  // The registered and the loaded version are asked for separately, and zero means none. Neither
  // answer stops start-up: a missing Flash is logged and the steps below still run.
  LogInfo(registered != 0 ? u"Installed Flash version: " + VersionText(registered)
                          : WideString(u"No Flash installed."));
  const uint32_t loaded = LoadedFlashVersion();
  if (loaded != 0) {
    LogInfo(u"Using Flash version: " + VersionText(loaded));
  } else {
    LogError(u"Can not use Flash!.");
  }
  // 25.
  SetProcessResourceCallback([this](const WideString& url, TStream& stream) {
    // Installed before StartFlashApp, so that the application's first requests already arrive
    // here.
    OnGlobalLoadExternalResource(url, stream);
  });
  // 26.
  sStartFile = GetParamValue(u"load", u"");
  sExtractFile = GetParamValue(u"ex", u"");
  sExtractFilePath = GetParamValue(u"exp", u"");
  bKeepExtractDirStructure = IsTrueText(GetParamValue(u"exs", u"yes"));
  if (oTolbeckConfig->UseAdvancedMenu) {
    // In menu mode the file named by -load waits in sNextFile while the configured start file is
    // loaded first. ConvertAndInterpret leaves NextFile alone for a start request, so loading the
    // menu does not overwrite it.
    sNextFile = sStartFile;
    sStartFile = oTolbeckConfig->StartFile;
  }
  // 27.
  TimerCheckChildProcessRunning.SetEnabled(true);
  // 28.
  StartFlashApp(sStartFile, sExtractFile, sExtractFilePath, bKeepExtractDirStructure);
  // 29.
  if (bCloseMe) {
    // With no size and no border the window stays out of sight until the posted close is handled;
    // the form is still being created here, so it is not closed directly.
    Width = Height = 0;
    BorderStyle = bsNone;
    PostMessageW(GetHandle(), WM_CLOSE, 0, 0);
  }
}

bool TFormMain::DeleteAndQuit(const WideString& file) {
  bool deleted = false;
  // Waits before each try, the first included, so that a process still holding the file has time
  // to end. The calling thread is blocked meanwhile. The application ends whether or not the file
  // went; the result tells which.
  for (uint32_t i = 0; i < form_main::kDelayDeleteTries && !deleted; ++i) {
    Sleep(form_main::kDelayDeleteWait);
    deleted = DeleteFileQuiet(file);
  }
  TerminatePlayer();
  return deleted;
}

void TFormMain::RegisterFileTypes() {
  const WideString exe = PlayerFile();
  const WideString database = u"Kestrova Database";
  // The quotes around %1 keep a path with spaces in one argument. FindAndOpenContainer reads it
  // back through -f, and a media file through -video.
  const WideString suffix = u" -f \"%1\"";
  if (bResHasFlash) RegisterFileExtension(u"qxeswf", u"KestrovaSWF.file", exe, database, 7, suffix);
  if (bResHasPDFViewer) RegisterFileExtension(u"qxepdf", u"KestrovaPDF.file", exe, database, 5, suffix);
  if (bResHasVirtualZone) {
    RegisterFileExtension(u"qxeexcel", u"KestrovaExcel.file", exe, database, 3, suffix);
    RegisterFileExtension(u"qxeppt", u"KestrovaPPT.file", exe, database, 6, suffix);
    RegisterFileExtension(u"qxeword", u"KestrovaWord.file", exe, database, 8, suffix);
    RegisterFileExtension(u"qxeexe", u"KestrovaEXE.file", exe, database, 4, suffix);
  }
  if (bResHasVideoPlayer) {
    RegisterFileExtension(u"wuxvideo", u"Kestrova.mediafile", exe, u"Kestrova Media File", 2, u" -video \"%1\"");
    RegisterUrlProtocol(u"wuxvideo", exe, u"-video \"%1\"", 1);
  }
  // The general extension goes to a player that has all four parts; one that lacks a part leaves
  // this registration untouched.
  if (bResHasFlash && bResHasPDFViewer && bResHasVirtualZone && bResHasVideoPlayer) {
    RegisterFileExtension(u"qxefile", u"Kestrova.file", exe, database, 1, suffix);
  }
}

// Takes the first container found in this order: the one named by -f, the one belonging to a video
// index file, a default for the player, and last the user's choice in a dialog. On success the
// database, table and configuration are ready and the container's folder and name are stored; each
// false return follows a call to EndOnError.
bool TFormMain::FindAndOpenContainer() {
  const WideString player_folder = ExtractFilePath(PlayerFile());
  // 14.1
  WideString container = GetParamValue(u"f", u"");
  if (!container.empty() && !FileExists(container)) {
    // Not fatal: with the name cleared, the search goes on as if -f had not been given.
    LogWarn(u"Databasefile " + container + u" given with -f does not exist.");
    container.clear();
  }
  // 14.2, 14.3
  sVideoFile = GetParamValue(u"wuxvideo", u"");
  if (sVideoFile.empty()) sVideoFile = GetParamValue(u"video", u"");
  // The index file is followed just when -f gave nothing, yet sVideoFile stays set in both cases.
  if (container.empty() && !sVideoFile.empty()) container = LocateContainerOfIndexFile(sVideoFile, player_folder);
  // 14.4
  if (container.empty()) container = FindDefaultContainer(PlayerFile());
  // Made absolute before it is stored, so that a later change of the working folder can not point
  // the name at another file.
  container = form_main::FromWorkingFolder(container);
  // 15.
  if (!container.empty() && IsFileReadOnly(container)) {
    if (ClearReadOnly(container)) {
      LogDebug(u"Read-only attribute of " + container + u" removed.");
    } else {
      LogWarn(u"Read-only attribute of " + container + u" could not be removed.");
    }
  }
  sDataBaseFile = container;
  // Tested after the read-only attribute was cleared, so that a successful removal counts. 2
  // stands for writable and 1 for read-only; the value does not alter the mode used to open the
  // container below.
  iDBOpenMode = CanOpenForWrite(container) ? 2 : 1;
  if (container.empty()) {
    LogWarn(u"No container to open: none that exists was named, and none lies beside the player as " +
            player_folder + GetFileNameNoExt(PlayerFile()) +
            u" with the extension .qxefile, .qxeswf, .qxepdf, .qxeppt, .qxeexcel, .qxeword or .qxeexe.");
  } else if (iDBOpenMode == 1) {
    LogWarn(u"Database " + container + u" can only be opened read-only.");
  }
  // 16. Played read-only, so that playing never changes the container; the
  // save-back opens it for writing (iDBOpenMode says whether it can). The
  // open dialog is for a player that found no container: one that exists
  // and is refused (damaged, cut short, not a container) is reported.
  const bool log_all = form_main::g_ini && form_main::g_ini->Dbg->GetAsBoolean();
  WideString failure;
  if (!container.empty() && !OpenContainer(container, vlrdb, vlrtbl, *oTolbeckConfig, log_all, false, true,
                                            form_main::kPlayOpenMode, u"", &failure)) {
    RefuseContainer(container, failure);
    return false;
  }
  if (container.empty()) {
    TSelectVardexDialog dialog(this, bResHasVideoPlayer, bResHasPDFViewer, bResHasFlash, bResHasVirtualZone);
    dialog.SetPath(player_folder);
    dialog.ShowModal();
    WideString chosen = dialog.GetSelectedFile();
    if (chosen.empty()) {
      LogInfo(u"User did not choose a database, terminating app.");
      EndOnError();
      return false;
    }
    if (LowerCase(chosen).ends_with(u".wuxvideo")) {
      sVideoFile = chosen;
      chosen = LocateContainerOfIndexFile(chosen, player_folder);
      // An index file whose container does not exist leaves the name empty, which ends in the
      // error box below.
      if (!FileExists(chosen)) chosen.clear();
    }
    container = form_main::FromWorkingFolder(chosen);
    sDataBaseFile = container;
    // Worked out again, because the value set before the dialog belonged to an empty name.
    iDBOpenMode = CanOpenForWrite(container) ? 2 : 1;
    if (container.empty()) {
      LogError(u"Can not open database: the chosen file names no container.");
      ShowErrorBox(1226);
      EndOnError();
      return false;
    }
    if (!OpenContainer(container, vlrdb, vlrtbl, *oTolbeckConfig, log_all, false, true, form_main::kPlayOpenMode,
                       u"", &failure)) {
      RefuseContainer(container, failure);
      return false;
    }
  }
  // 17.
  sVardexPath = ExtractFilePath(container);
  // A name without a folder can remain when FromWorkingFolder failed to resolve it; the player's
  // folder then stands in.
  if (sVardexPath.empty()) sVardexPath = player_folder;
  sVardexName = ExtractFileName(container);
  return true;
}

// Shows the reason OpenContainer gave after the translated headline and then ends the run. A
// missing oLanguage gives an empty headline, but the container's name and the reason still appear.
void TFormMain::RefuseContainer(const WideString& container, const WideString& failure) {
  LogError(u"Can not open database " + container + u".");
  const WideString headline = oLanguage ? oLanguage->GetString(1226) : WideString();
  const WideString caption = oLanguage ? oLanguage->GetString(1227) : WideString(u"Error");
  ApplicationMessageBox(headline + u"\n\nThe container " + container + u" can not be opened: " + failure, caption,
                        MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
  EndOnError();
}

// Keeps the stored language if the container offers it; otherwise the container's default is
// applied and also stored, so later starts use it as well. A default whose code is not above zero
// changes nothing. An exception is logged and start-up goes on.
void TFormMain::FitLanguage() {
  try {
    TrkLanguage& table = oLanguage->rklang;
    const WideString list = table.FitLanguages(oTolbeckConfig->Languages, oTolbeckConfig->DefaultLanguage);
    const int32_t stored = form_main::g_ini->GetLanguage();
    const bool applicable = stored != 0 && table.IsLanguageInSet(stored, list);
    if (stored == 0 || !applicable) {
      const int32_t code = table.GetLanguage(oTolbeckConfig->DefaultLanguage);
      if (code > 0) {
        form_main::g_ini->SetLanguage(code);
        oLanguage->SetLanguage(form_main::Num(code));
      }
    }
  } catch (const std::exception& e) {
    LogError(u"Error checking if language in registry is applicable", e);
  }
}

void TFormMain::WriteCustomIcon() {
  // Below the private temporary folder, so that no other user can predict
  // or take the name.
  sIconFile = GetTempPath() + u"ig" + FormatDateTime(u"mhhyyyyddmmnns", Now()) + u"_ico";
  // sIconFile keeps the name even if nothing could be written; FormClose checks that the file
  // exists before deleting it.
  if (!ReadFileFromTable(sIconFile, u"IconImage")) LogWarn(u"Custom icon could not be written.");
  // Loading it as the windows' icons does nothing here.
}

void TFormMain::FormShow() {
  if (bAppIsClosing) return;
  CloseSplash();
  // Posted and not closed directly, so that the form finishes showing first.
  if (bCloseMe) PostMessageW(GetHandle(), WM_CLOSE, 0, 0);
}

void TFormMain::FormActivate() {
  if (bAppIsClosing) return;
  CloseSplash();
}

void TFormMain::CloseSplash() {
  // Freed once the splash itself has raised bCloseMe; until then it stays, and the next show or
  // activation asks again.
  if (frmSplash && frmSplash->bCloseMe) frmSplash.reset();
}

void TFormMain::GlobalExceptionHandler(TComponent* sender, const std::exception& error) {
  // Errors that arrive while the application is ending are dropped here; at other times they are
  // logged and the application runs on.
  if (bAppIsClosing) return;
  if (sender != nullptr) {
    LogError(u"Global Error in " + Utf8ToWide(sender->ClassName()) + u".", error);
  } else {
    LogError(u"Global Error!!!", error);
  }
}

void TFormMain::Restart() {
  // The launch comes before the request to end, so the old and the new process can run side by
  // side for a moment.
  PlayerActions().PlayerShellExecute(PlayerFile(), {});
  TerminatePlayer();
}

void TFormMain::SpeedButtonHomeClick() {
  Restart();
  StartFlashApp(sStartFile, sExtractFile, sExtractFilePath, bKeepExtractDirStructure);
}

void TFormMain::WndProc(TMessage& message) {
  // The form's own handlers run first, and the message then still goes to the base class, which
  // keeps the default window behaviour.
  if (message.Msg == WM_KEYUP) FormKeyUp(static_cast<uint16_t>(message.WParam));
  if (message.Msg == kMsgSaveFinished) WmSaveFinished(message);
  if (message.Msg == kMsgProgressWindow) WmShowProgressSave(message);
  TWindowedForm::WndProc(message);
}

void TFormMain::FormKeyUp(uint16_t key) {
  if (bAppIsClosing || !bFlashStarted) return;
  // Escape leaves fullscreen but does not enter it, while F11 works both ways.
  if (key == kKeyEscape && bFlashFullscreen) ToggleFullscreen();
  if (key == kKeyF11) ToggleFullscreen();
}

void TFormMain::FormClose(TForm&, TCloseAction&) {
  // Each step logs its own failure and the next one runs.
  bAppIsClosing = true;
  try {
    // The timer stops first, so that no further tick meets objects the steps below have freed.
    TimerCheckChildProcessRunning.SetEnabled(false);
  } catch (const std::exception& e) {
    LogError(u"Exception while disabling timers", e);
  }
  try {
    if (!sIconFile.empty() && FileExists(sIconFile) && !DeleteFileQuiet(sIconFile)) {
      LogWarn(u"File \"" + sIconFile + u"\" can not be deleted.");
    }
  } catch (const std::exception& e) {
    LogError(u"Exception while deleting the icon file", e);
  }
  try {
    if (hGlobalMutex != 0) CloseMutexHandle(hGlobalMutex);
    // Zero tells the destructor that the handle is already closed.
    hGlobalMutex = 0;
  } catch (const std::exception& e) {
    LogError(u"Exception while closing the mutex", e);
  }
  // The save thread ends before the container it writes into closes.
  try {
    saveThread.reset();
  } catch (const std::exception& e) {
    LogError(u"Exception while freeing the save thread", e);
  }
  try {
    // Both are tested because start-up can end before a container was opened.
    if (vlrdb && vlrtbl) CloseDatabaseAndTable(vlrdb, vlrtbl);
  } catch (const std::exception& e) {
    LogError(u"Exception while closing database.", e);
  }
  try {
    // Comes after the save thread has ended and the container is closed, so neither can still be
    // using a listed file. The loop condition also covers a list that was not created.
    for (int32_t i = 0; slFilesToRemove && i < slFilesToRemove->Count(); ++i) {
      const WideString& file = slFilesToRemove->Strings(i);
      // A zone file is deleted at its backing file, never at a real file of
      // the same path; only the very file this run wrote goes.
      const WideString real = ZoneRealPath(file);
      if (!IsWrittenFile(real)) {
        LogWarn(u"File " + file + u" was not written by this run; it is not deleted.");
      } else if (!DeleteFileQuiet(real)) {
        LogWarn(u"File " + file + u" could not be deleted.");
      }
    }
  } catch (const std::exception& e) {
    LogError(u"Exception while deleting files", e);
  }
  try {
    PlayerActions().DeleteVideoPlayerInstallPath();
  } catch (const std::exception& e) {
    LogError(u"Exception while removing the video player", e);
  }
  try {
    // From here on ShowErrorBox falls back to its fixed caption; the last log line needs no texts.
    oLanguage.reset();
    LogInfo(u"Vantor will be stopped!");
  } catch (const std::exception& e) {
    LogError(u"Exception while freeing the texts", e);
  }
}

void TFormMain::FormDestroy() {
  try {
    slPath.reset();
    slFilesToRemove.reset();
    oTolbeckConfig.reset();
  } catch (...) {
    // Freeing lists ends this step silently.
  }
  try {
    // The zone is freed here and not in FormClose, because the deletion there still maps file
    // names with ZoneRealPath.
    if (PlayerActions().IsVirtualZoneReady()) PlayerActions().FreeVirtualZone();
  } catch (const std::exception& e) {
    LogError(u"Exception while freeing the virtual zone", e);
  }
}

// Passes the Flash control built into the player to ReplaceFlashOCXImage. A player without that
// resource returns early and replaces nothing.
void InitializeFlashFrm() {
  std::span<const uint8_t> image;
  if (!FindResource(u"FlashOCXCode", u"BIN", image)) return;
  TMemoryStream stream;
  stream.WriteBuffer(image.data(), static_cast<int32_t>(image.size()));
  // Writing leaves the position at the end; without this step a reader starting at the current
  // position would find nothing.
  stream.SetPosition(0);
  // stream is a local object, so the call must have taken what it needs from it before this
  // function returns.
  ReplaceFlashOCXImage(&stream);
}
