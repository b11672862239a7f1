// TFormMain's start of the package's content: the dispatch by the start
// file's kind, extraction mode, the Office documents, the Flash host's
// set-up, its events and the full-screen keys.
#include "container-config/tolbeck_config.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/vzone/zone_paths.h"
#include "platform/win/contained_path.h"
#include "platform/win/message_queue.h"
#include "platform/win/named_mutex.h"
#include "platform/win/resources.h"
#include "platform/win/shell.h"
#include "platform/win/special_folders.h"
#include "player-secrets/player_secrets.h"
#include "player/flash_url_language.h"
#include "player/form_main.h"
#include "player/player_actions.h"
#include "player/player_command_line.h"
#include "player/start_dispatch.h"
#include "player/vlr_db_utils.h"
#include "player/warning_box.h"
#include "support/file_crc.h"
#include "support/file_helpers.h"
#include "support/language.h"
#include "support/log_calls.h"

namespace form_main_start {

// The form's header declares StartOfficeDocument with a plain int32_t, so these values are passed
// as numbers and the type stays private to this part.
enum TOfficeKind : int32_t { okPowerPoint, okExcel, okWord };

}  // namespace form_main_start

// Runs in a fixed order: mutex, extraction only, parameters, virtual zone, splash, and last the
// dispatch by kind, which relies on the zone flags and parameters set before it. oTolbeckConfig
// must already be set, as it is used without a test. An exception from any step is caught at the
// end and ends the player on the error.
void TFormMain::StartFlashApp(const WideString& start_file, const WideString& extract_file,
                              const WideString& extract_path, bool keep_structure) {
  using namespace form_main_start;
  try {
    const TTolbeckConfig& config = *oTolbeckConfig;
    // 1. The mutex marks that a player runs; nothing waits on it.
    if (hGlobalMutex != 0) CloseMutexHandle(hGlobalMutex);
    uint32_t error = 0;
    const WideString mutex_name = PlayerSecrets().MutexName;
    // Creating asks for full access, which an existing mutex of the same name may refuse; opening
    // it with SYNCHRONIZE alone may then still work. If both fail, the start goes on with only a
    // warning.
    hGlobalMutex = CreateMutexW(nullptr, false, mutex_name, error);
    if (hGlobalMutex == 0) hGlobalMutex = OpenMutexW(SYNCHRONIZE, false, mutex_name, error);
    if (hGlobalMutex == 0) LogWarn(u"falied to get global mutex handle");
    // 2.
    if (!extract_file.empty()) {
      LogInfo(u"Only ex file");
      // The player closes after the extraction; a failed one is its result.
      if (!ExtractOnly(extract_file, extract_path, keep_structure)) FEndedOnError = true;
      // Extraction ends here, before the zone and the dispatch, so none of the package's content
      // is started.
      bCloseMe = true;
      return;
    }
    // 3.-6.
    const WideString start = start_file.empty() ? config.StartFile : start_file;
    std::vector<WideString> parameters = StartParameters(config.ExeStartParam, BuildPassThroughParams());
    const WideString name = LowerCase(Trim(ExtractFileName(start)));
    // The default arguments apply only when neither the configuration nor the command line gave
    // any; a single argument from either is enough to drop them.
    if (name == u"pptview.exe" && parameters.empty()) parameters = SplitCommandLine(u"/S /L \"playlist.txt\"");
    if (name == u"video-player.exe") {
      // A quote in the file name would end the argument early on the
      // program's side; no file name holds one.
      if (sVideoFile.find(u'"') != WideString::npos) {
        LogError(u"The video file name \"" + sVideoFile + u"\" holds a quotation mark.");
        ShowErrorBox(1238);
        EndOnError();
        return;
      }
      // Written as "file" right after the parameters: the program reads it
      // as the end of the last argument.
      AppendToLastArgument(parameters, sVideoFile);
      // This switch has to follow AppendToLastArgument: added earlier, it would be the last
      // argument and the file name would be attached to it.
      if (config.WUXModule != 30) {
        LogInfo(u"disallow streaming...");
        parameters.push_back(u"/disablestreaming");
      }
    }
    // 7.-8.
    sEffectiveStartFile = start;
    // bInitVirtualZoneNeeded records that the start file asks for a zone. The other two flags are
    // set only once the zone is really up, so later steps, the save-back among them, can rely on
    // bUseVirtualZone.
    bUseVirtualZone = bEmulateCOMServer = bInitVirtualZoneNeeded = false;
    const TZoneNeed need = VirtualZoneNeed(start, config);
    bInitVirtualZoneNeeded = need.Needed;
    // 9.-10.
    bool zone_failed = false;
    if (bInitVirtualZoneNeeded) {
      if (PlayerActions().InitVirtualZone(config.AllowDisplayVirtualFiles, need.EmulateCOM, need.With64Bit)) {
        bUseVirtualZone = true;
        bEmulateCOMServer = need.EmulateCOM;
        LogInfo(u"init virtual zone ok");
      } else {
        LogError(u"virtual zone initialisation failed!");
        zone_failed = true;
      }
    } else {
      LogInfo(u"no virtual zone needed");
    }
    // The splash goes before the zone's failure is dealt with, so it is closed on that path too
    // and does not stand over the content or an error box.
    CloseSplash();
    if (zone_failed) {
      LogError(u"Terminate... Virtual zone is needed but was initialized incorrectly!");
      // The failed set-up may have left something behind, so the player ends through WM_CLOSE and
      // FormClose gets to run.
      EndOnError(true);
      return;
    }
    // 11.
    const TStartKind kind = StartFileKind(start, config);
    // Three sources name the film, each giving way to the next: the configured VideoStartFile, a
    // given sVideoFile, and a streaming URL, which beats both. With sVardexPath "/media/" and
    // VideoStartFile "intro" alone, the file is "/media/intro.wuxvideo".
    if (kind == TStartKind::Video) {
      if (!bResHasVideoPlayer) {
        LogError(u"Player does not support Video. terminating...");
        ShowErrorBox(1993, u"Video");
        EndOnError();
        return;
      }
      Hide();
      WideString file = sVideoFile;
      if (file.empty()) {
        file = sVardexPath + config.VideoStartFile + u".wuxvideo";
        LogInfo(u"File to play: " + file);
      }
      if (!config.VideoStreamingStartURL.empty()) file = config.VideoStreamingStartURL;
      WideString password = TTolbeckConfig::DecodeConfig(config.UseOwnVideoEncryptionKey ? config.OwnVideoEncryptionKey
                                                                                         : config.VideoEncryptionKey);
      // The password now exists twice, as wide and as ANSI text, and each buffer is wiped after
      // the start. A further copy made here would need its own wipe.
      AnsiString ansi_password = WideToAnsi(password);
      // The pass-through parameters are built afresh instead of using the list from above, so the
      // configured ExeStartParam does not reach this player.
      const bool started = PlayerActions().StartVideoPlayerForFile(file, ansi_password, BuildPassThroughParams());
      SecureZero(password.data(), password.size() * sizeof(char16_t));
      SecureZero(ansi_password.data(), ansi_password.size());
      if (!started) {
        LogError(u"Starting video player failed. terminating...");
        ShowErrorBox(1238);
        EndOnError();
      }
    } else if (kind == TStartKind::Program) {
      LogInfo(u"Starting extracting files for exe " + start + u"...");
      Hide();
      PlayerActions().StartProgress(oLanguage ? oLanguage->GetString(1379) : WideString());
      if (config.ExeExtractAllFiles) {
        // Programs that run unprotected or in the zone get the container's own folder; for the
        // others no folder is named.
        const WideString folder = config.ExeRunUnprotected || bUseVirtualZone ? sVardexPath : WideString();
        if (!PlayerActions().doExtractAllAndStartFile(start, folder, parameters, u"")) {
          // Only logged, unlike the failure of a single file below: if no program came of it, the
          // HasProcessToWatch test tells the user and closes the player.
          LogError(u"Extracting and starting " + start + u" failed.");
        }
      } else if (!PlayerActions().doFileAction(start, start, u"", parameters,
                                               bUseVirtualZone ? kActionStartInZone : kActionStart, false)) {
        LogError(u"Starting " + start + u" failed.");
        ShowErrorBox(1238);
        EndOnError();
        return;
      }
      // The hidden player ends with the started program; with none to wait
      // for it would wait for ever.
      if (!PlayerActions().HasProcessToWatch()) {
        LogError(u"No program was started for " + start + u"; closing.");
        ShowErrorBox(1238);
        // Files may have been extracted and a zone set up by now, so this end goes through
        // WM_CLOSE to let FormClose run, where the failure just above terminates directly.
        EndOnError(true);
      }
    } else if (kind == TStartKind::Pdf) {
      if (!bResHasPDFViewer) {
        LogError(u"Player does not support PDF. terminating...");
        ShowErrorBox(1993, u"PDF");
        EndOnError();
        return;
      }
      Hide();
      // With every file in its own container the installation folder is never used, whatever
      // PDFStartFromInstFolder says.
      const bool from_installation = config.EveryFileInItsOwnVardex ? false : config.PDFStartFromInstFolder;
      if (!PlayerActions().StartPDFViewerForFile(start, from_installation)) {
        LogError(u"Starting PDF viewer for " + start + u" failed.");
        ShowErrorBox(1238);
        EndOnError();
      }
    } else if (kind == TStartKind::PowerPoint) {
      StartOfficeDocument(start, okPowerPoint);
    } else if (kind == TStartKind::Excel) {
      StartOfficeDocument(start, okExcel);
    } else if (kind == TStartKind::Word) {
      StartOfficeDocument(start, okWord);
    } else {
      // The fallback: any kind not named above is handed to the Flash host.
      StartFlashContent(start);
    }
  } catch (const std::exception& e) {
    // Nothing was started: a hidden or empty player would wait for ever.
    LogError(u"Error starting Flash App", e);
    ShowErrorBox(1238);
    EndOnError();
  }
}

// Builds the target in three steps: a base folder, the user's folder applied to it, and the
// entry's name resolved below the result. It shows no box; the caller turns false into the exit
// status.
bool TFormMain::ExtractOnly(const WideString& entry, const WideString& extract_path, bool keep_structure) {
  // The base: the user's temporary folder (what is extracted stays after
  // the run), or the configuration's folder below it when the resolver
  // keeps that below it.
  const WideString temp = GetUserTempPath();
  WideString base = ExtractionBaseFolder(temp, *oTolbeckConfig);
  // When the resolver gives back the temporary folder itself there is nothing to make. A
  // configured folder that can't be made is no failure, as the temporary one takes its place.
  if (base != temp && PlayerActions().ProvideExtractDir(base) < 0) {
    LogWarn(u"ExtractExePath \"" + Trim(oTolbeckConfig->ExtractExePath) + u"\" can not be made; the temporary folder is used.");
    base = temp;
  }
  // The folder the user named: absolute replaces the base, else appended.
  if (!extract_path.empty()) {
    const WideString folder = StringReplace(extract_path, u"\\", u"/", TReplaceFlag::ReplaceAll);
    // With the base "/tmp/", "out\docs" gives "/tmp/out/docs/", while "/data/x" replaces the base
    // and gives "/data/x/". The two parts are joined without a separator, so the base must already
    // end in one.
    base = IncludeTrailingPathDelimiter(IsAbsolutePath(extract_path) ? folder : base + folder);
  }
  // For the entry "docs/a.pdf" this is "docs/a.pdf" with the structure kept and "a.pdf" without
  // it.
  const WideString relative = keep_structure ? entry : ExtractFileName(entry);
  WideString target;
  // Only the entry's name is held below the base. The base itself may lie anywhere the user chose,
  // so this check has to come after the user's folder was applied.
  if (!ResolveContainedPath(base, relative, target)) {
    LogError(u"Can not extract \"" + entry + u"\": the name " + ContainedPathRefusal(base, relative) + u".");
    return false;
  }
  if (!PlayerActions().doFileAction(entry, entry, target, {}, kActionCopyKeep, true)) {
    LogError(u"Extracting \"" + entry + u"\" to " + target + u" failed.");
    return false;
  }
  return true;
}

// The steps are zone folder, extraction, checksum and viewer. The flag ok carries a failure past
// the remaining steps to the single ending at the bottom, so a new step must test it as well.
void TFormMain::StartOfficeDocument(const WideString& start, int32_t kind) {
  using namespace form_main_start;
  const TTolbeckConfig& config = *oTolbeckConfig;
  const bool extract_all = kind == okPowerPoint ? config.PPTExtractAll
                           : kind == okExcel    ? config.ExcelExtractAll
                                                : config.WordExtractAll;
  const bool allow_save = kind == okPowerPoint ? config.PPTAllowSave
                          : kind == okExcel    ? config.ExcelAllowSave
                                               : config.WordAllowSave;
  const WideString what = kind == okPowerPoint ? u"ppt" : kind == okExcel ? u"xlsx" : u"docx";
  Hide();
  const WideString folder = sVardexPath + u"Office/";
  WideString document = folder + ExtractFileName(start);
  // A single document that can be saved is named after its container: "report.docx.qxeword" gives
  // "report.docx", and "report.qxeword" with the start file "a.docx" also gives "report.docx".
  // When everything is extracted, the entry keeps its own name, because ExtractAllFiles is given
  // only the folder.
  if (!extract_all && allow_save && config.EveryFileInItsOwnVardex) {
    WideString named = sVardexName;
    if (const size_t dot = named.rfind(u'.'); dot != WideString::npos) named.resize(dot);
    if (named.find(u'.') == WideString::npos) named += u"." + StartFileExtension(start);
    document = folder + named;
  }
  bool ok = PlayerActions().CreateZoneDirectory(folder);
  // In this open mode SaveBackOfficeFile writes nothing back, so a user whose document would
  // otherwise be saved is told before it opens.
  if (allow_save && iDBOpenMode == 1 && oLanguage) {
    ShowWarningBox(oLanguage->GetString(1225), oLanguage->GetString(1231));
  }
  if (ok) {
    ok = extract_all ? vlrtbl && ExtractAllFiles(folder, u"", *vlrtbl, nullptr, bUseVirtualZone, false, u"", false,
                                                 false)
                     : PlayerActions().ExtractSingleFile(start, document, bUseVirtualZone);
    if (!ok) LogError(u"Cannot extract file " + start);
  }
  if (ok) {
    // Must lie between the extraction and the viewer's start: once the document is open the user
    // may change it, and SaveBackOfficeFile takes this value as the unedited state.
    iOfficefile_crc32 = FileCRC32(ZoneRealPath(document));
    LogInfo(u"CRC32 of " + document + u": " + IntToStr(iOfficefile_crc32));
    if (kind == okPowerPoint) {
      ok = PlayerActions().StartPPTViewerForFile(start, document);
      if (!ok) LogError(u"StartPPTViewerForFile() failed!");
    } else if (kind == okExcel) {
      ok = PlayerActions().StartXLSViewerForFile(start, document);
      if (!ok) LogError(u"StartXLSViewerForFile() failed!");
    } else {
      ok = PlayerActions().StartDOCViewerForFile(start, document);
      if (!ok) LogError(u"StartDOCViewerForFile() failed!");
    }
  }
  if (!ok) {
    LogError(u"Starting " + what + u" " + start + u" failed!");
    EndOnError();
  }
}

TFlashHostControl& TFormMain::NewFlashControl() {
  if (currFlash != nullptr) {
    TFlashHostControl* previous = currFlash;
    // Cleared before the removal, so a resource request that arrives meanwhile finds no control
    // and does not set FlashVars on one that is going away.
    currFlash = nullptr;
    RemoveComponent(previous);
  }
  currFlash = &CreateComponent<TFlashHostControl>();
  // The event handlers are attached here, before any movie is loaded, so the first requests of a
  // movie already find them.
  SetUpFlashPlayer(*currFlash);
  return *currFlash;
}

// The window's mode and size are settled before the control is made, because the control takes its
// bounds from the form. The control in turn exists before the start file is fetched, so the file's
// query can reach it as FlashVars.
void TFormMain::StartFlashContent(const WideString& start) {
  const TTolbeckConfig& config = *oTolbeckConfig;
  if (!bResHasFlash) {
    LogError(u"FlashOCX is missing...");
    LogError(u"Player does not support SWF. terminating...");
    ShowErrorBox(1993, u"SWF");
    EndOnError();
    return;
  }
  bFlashStarted = true;
  switch (WindowModeOf(config)) {
    case TWindowMode::FullScreen:
      LogInfo(u"Setting fullscreen...");
      // ToggleFullscreen flips the state, so this relies on bFlashFullscreen still being false;
      // called on a full-screen form it would leave that mode.
      ToggleFullscreen();
      break;
    case TWindowMode::Maximized:
      LogInfo(u"Setting maximized...");
      WindowState = wsMaximized;
      bFlashFullscreen = false;
      break;
    case TWindowMode::Custom:
      LogInfo(u"Setting custom...");
      // SetUpFlashPlayer reads these two fields: a configured 1024 x 768 gives the control the
      // bounds 0, 0, 1024, 768.
      ClientWidth = config.PlayerWidth;
      ClientHeight = config.PlayerHeight;
      WindowState = wsNormal;
      bFlashFullscreen = false;
      break;
    case TWindowMode::Designed:
      bFlashFullscreen = false;
      break;
  }
  // Flash content is the one kind that plays inside this form; the branches for video, programs,
  // PDF and Office documents hide it.
  Application().ShowMainForm = true;
  try {
    TFlashHostControl& control = NewFlashControl();
    LogInfo(u"Flash starting up with item " + start + u"...");
    if (StartFileExtension(start) != u"flv") {
      TMemoryStream stream;
      // The start file takes the same road as any request of the running movie, with its own
      // source type, so URL adaptation, lookup and FlashVars work alike for both. The name is
      // passed in lower case.
      if (ProcessLoadExternalResource(kSourceStartFile, LowerCase(start), stream)) {
        LogInfo(u"Loading start file " + start + u" ...");
        control.PutMovieFromStream(stream);
        LogInfo(u"Start file " + start + u" loaded.");
      } else {
        LogError(u"Can not play startfile " + start + u"!");
      }
      control.Rewind();
      // The one AllowPrint setting decides both the host's standard menu and the movie's own menu.
      control.StandartMenu = config.AllowPrint;
      control.PutMenu(config.AllowPrint);
    } else {
      // For an FLV the movie loaded is the built-in player, not the start file. sMovieToLoad has
      // to be set first, because ProcessLoadExternalResource passes it on when that player asks
      // for its film.
      sMovieToLoad = start;
      const std::span<const uint8_t> movie = LoadResource(u"FLVPlayer", u"SWF");
      TMemoryStream stream;
      stream.WriteBuffer(movie.data(), static_cast<int32_t>(movie.size()));
      control.LoadMovieFromStream(0, stream);
      LogInfo(u"Loading FLV Player for movie " + start + u"...");
    }
    LogInfo(u"### Play...");
    control.Play();
    LogInfo(u"###Play end...");
  } catch (const std::exception& e) {
    // The movie cannot play: an empty window would wait for ever.
    LogError(u"Severe error starting flash app:", e);
    ShowErrorBox(1238);
    EndOnError();
  }
}

// Expects a fresh control and the form's final client size. The handlers attached below capture
// the form itself, which works because the form owns the control and so outlives it.
void TFormMain::SetUpFlashPlayer(TFlashHostControl& control) {
  control.SetParent(this);
  control.SetBounds(0, 0, ClientWidth, ClientHeight);
  control.PutAlignMode(0);
  control.PutAllowScriptAccess(u"always");
  control.PutBackgroundColor(-1);
  control.PutDeviceFont(false);
  control.PutEmbedMovie(false);
  control.PutFrameNum(-1);
  control.PutLoop(true);
  control.PutPlaying(true);
  control.PutQuality(1);
  control.PutQuality2(u"High");
  control.PutScale(u"ShowAll");
  control.PutStacking(u"below");
  control.PutWMode(u"Window");
  control.OnFlashCall = [this](TFlashHostControl& sender, const WideString& request) {
    FlashHostControlFlashCall(sender, request);
  };
  control.OnFSCommand = [this](TFlashHostControl& sender, const WideString& command, const WideString& args) {
    FlashHostControlFSCommand(sender, command, args);
  };
  control.OnLoadExternalResource = [this](TFlashHostControl& sender, const WideString& url, TStream& stream) {
    FlashHostControlLoadExternalResource(sender, url, stream);
  };
  control.OnProgress = [this](TFlashHostControl& sender, int32_t percent_done) {
    FlashHostControlProgress(sender, percent_done);
  };
  control.OnReadyStateChange = [this](TFlashHostControl& sender, int32_t new_state) {
    FlashHostControlReadyStateChange(sender, new_state);
  };
}

// Commands and arguments are compared exactly, case included. Two of them end the player, "quit"
// and "QVB" with "Exit()"; both terminate the application, so FormClose does not run. Any other
// command except "exec" is only logged.
void TFormMain::FlashHostControlFSCommand(TFlashHostControl&, const WideString& command, const WideString& args) {
  if (bAppIsClosing) return;
  LogInfo(u"Flash command " + command + u"(" + args + u")");
  if (command == u"quit") TerminatePlayer();
  if (command == u"QVB" && args == u"Exit()") TerminatePlayer();
  // The argument serves as both the entry and its target name, and no start parameters are passed.
  // A failure is only logged, and the movie plays on.
  if (command == u"exec" && !PlayerActions().doFileAction(args, args, u"", {}, kActionStartKeep, false)) {
    LogWarn(u"Executing " + args + u" failed.");
  }
}

void TFormMain::FlashHostControlFlashCall(TFlashHostControl&, const WideString& request) {
  if (bAppIsClosing) return;
  // The call is only logged; the movie gets no return value.
  LogInfo(u"FlashCall " + request);
}

void TFormMain::FlashHostControlProgress(TFlashHostControl&, int32_t percent_done) {
  if (bAppIsClosing) return;
  LogInfo(u"Progress " + IntToStr(percent_done));
}

// The ready state is not waited for: StartFlashContent calls Play right after loading.
void TFormMain::FlashHostControlReadyStateChange(TFlashHostControl&, int32_t) {}

void TFormMain::ToggleFullscreen() {
  if (bFlashFullscreen) {
    // Leaving full screen returns to the state saved on entry: a form that was maximised before is
    // maximised again, now with its border.
    WindowState = lastWindowState;
    BorderStyle = bsSizeable;
    bFlashFullscreen = false;
    return;
  }
  // Has to be saved before the lines below overwrite WindowState, or leaving full screen would
  // have nothing to return to.
  lastWindowState = WindowState;
  BorderStyle = bsNone;
  // The bounds belong to the normal state, so the form is made normal before they are set and
  // maximised only afterwards. They are those of the work area, which leaves out the taskbar.
  WindowState = wsNormal;
  const TRect area = Screen().WorkAreaRect();
  SetBounds(area.Left, area.Top, area.Width(), area.Height());
  WindowState = wsMaximized;
  bFlashFullscreen = true;
}
