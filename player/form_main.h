// TFormMain: the player's one main form. Its creation handler FormCreate is
// the whole start-up (command line, log and texts, file-type registration,
// finding and opening the container, caption, splash, Flash set-up and the
// hand-over to StartFlashApp); its event handlers answer the Flash host's
// requests (form_main_resources.cpp) and start the package's content by its
// kind (form_main_start.cpp); FormClose and FormDestroy end it.
//
// Two ways of ending: Application().Terminate() (the start-up endings,
// FSCommand "quit", Restart, start failures) runs only FormDestroy; a posted
// WM_CLOSE runs FormClose and then FormDestroy. Once bAppIsClosing is set,
// every event handler returns at once.
//
// Ownership: the form owns the container's database and table, the
// configuration record, the Flash host control, the splash form and its
// lists. The log, the settings object and the texts are process-wide.
//
// Thread safety: everything runs on the UI thread. The Flash host raises
// its resource events on the engine's binding threads; both handlers hand
// their work to the UI thread (Synchronize), so the served state (vlrtbl,
// slPath, sLastLoadedFile, sNextFile) is only touched there.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "container-config/tolbeck_config.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_table.h"
#include "flash-host/flash_host_control.h"
#include "platform/ole/windowed_control.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/timer.h"
#include "platform/win/processes.h"
#include "player/form_progress_load_gif.h"
#include "player/save_thread.h"
#include "player/splash_frm.h"
#include "support/rk_ini.h"

// The four parts of the player's file version, kept by start-up.
struct TPlayerVersion {
  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Release = 0;
  int32_t Build = 0;
};
const TPlayerVersion& PlayerVersion();
// The player's per-user settings, made by start-up (or on first use).
TRKIni& PlayerIni();

// The window messages of the save thread (handled by the watch's part).
inline constexpr uint32_t kMsgSaveFinished = 0x0400 + 301;
inline constexpr uint32_t kMsgProgressWindow = 0x0400 + 302;

// Key codes the form acts on.
inline constexpr uint16_t kKeyEscape = 27;
inline constexpr uint16_t kKeyF11 = 122;

// The control bar's alignment codes (the configuration's ControlBarPosition).
enum TControlBarAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TFormMain : public TWindowedForm {
 public:
  TFormMain();
  ~TFormMain() override;
  const char* ClassName() const override { return "TFormMain"; }

  // Key messages reach the form first (KeyPreview): a key's release runs
  // FormKeyUp, then the form handles the message as any other.
  void WndProc(TMessage& message) override;

  // The form's events.
  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormClose(TForm& sender, TCloseAction& action);
  void FormDestroy();
  void FormKeyUp(uint16_t key);
  void GlobalExceptionHandler(TComponent* sender, const std::exception& error);
  void CloseSplash();
  void Restart();
  void SpeedButtonHomeClick();
  // The process's exit status once the player has ended: 1 when it ended on
  // an error (no container opened, a start file it cannot play, a start
  // that failed, a severe error), else 0.
  int32_t ExitStatus() const { return FEndedOnError ? 1 : 0; }

  // Start-file dispatch and Flash set-up (form_main_start.cpp).
  void StartFlashApp(const WideString& start_file, const WideString& extract_file, const WideString& extract_path,
                     bool keep_structure);
  void SetUpFlashPlayer(TFlashHostControl& control);
  void FlashHostControlFSCommand(TFlashHostControl& sender, const WideString& command, const WideString& args);
  void FlashHostControlFlashCall(TFlashHostControl& sender, const WideString& request);
  void FlashHostControlProgress(TFlashHostControl& sender, int32_t percent_done);
  void FlashHostControlReadyStateChange(TFlashHostControl& sender, int32_t new_state);
  void ToggleFullscreen();

  // The watch of the started program (form_main_watch.cpp): its end closes
  // the player through its window, every 250 ms.
  void TimerCheckChildProcessRunningTimer();
  // Ends the started program (KillProcess's wait first) and stops the watch.
  void TerminateChildProcess();
  // The save thread's messages: finished (wParam 1 saved, 0 not) closes the
  // player; the progress window shown (kProgressShow) or hidden
  // (kProgressHide), any other wParam ignored.
  void WmSaveFinished(const TMessage& message);
  // The Office document's save-back once its application has closed it
  // (form_main_save.cpp): into the container, or a copy of it under a new
  // name; every path ends the player.
  void SaveBackOfficeFile();
  bool SaveAsNewVardex();
  // The container, played read-only, opened again for writing for the
  // save-back; false (logged, the container closed) when it cannot be.
  bool OpenContainerForWriting();
  void WmShowProgressSave(const TMessage& message);

  // The Flash resource protocol (form_main_resources.cpp).
  void FlashHostControlLoadExternalResource(TFlashHostControl& sender, const WideString& url, TStream& stream);
  void OnGlobalLoadExternalResource(const WideString& url, TStream& stream);
  bool ProcessLoadExternalResource(int32_t source_type, const WideString& url, TStream& stream);

  // Controls.
  TGroupBox TrGroupBoxCtrl;
  TControlBarAlign TrGroupBoxCtrlAlign = alLeft;
  TButton SpeedButtonHome;
  TTimer TimerCheckChildProcessRunning;
  TSaveDialog SaveDialogVardex;

  // Fields, in the design's order.
  std::unique_ptr<TFormSplash> frmSplash;
  std::unique_ptr<TFormProgressLoadGif> frmProgressLoad;  // while the progress window shows
  std::unique_ptr<vlr::TVLRDatabase> vlrdb;
  std::unique_ptr<vlr::TVLRTable> vlrtbl;
  std::unique_ptr<TTolbeckConfig> oTolbeckConfig;
  WideString sMovieToLoad;
  std::unique_ptr<TStringList> slPath;
  WideString sLastLoadedFile;
  TFlashHostControl* currFlash = nullptr;  // owned as a component of the form
  WideString sNextFile;
  WideString sStartFile;
  WideString sExtractFile;
  WideString sExtractFilePath;
  bool bKeepExtractDirStructure = true;
  std::unique_ptr<TStringList> slFilesToRemove;
  bool bCloseMe = false;
  WideString sVardexPath;
  WideString sVardexName;
  WideString sEffectiveStartFile;
  bool bUseVirtualZone = false;
  bool bEmulateCOMServer = false;
  bool bInitVirtualZoneNeeded = false;
  WideString sDataBaseFile;
  int32_t iDBOpenMode = 1;
  WideString sVideoFile;
  THandle hGlobalMutex = 0;
  WideString sIconFile;
  THandle hProcess = 0;
  bool bOfficeProjectUsed = false;
  bool bOfficeProjectSaveBack = false;
  bool bOfficeProjectExtractAll = false;
  WideString sOfficeProjectFileName;
  WideString sOfficeProjectExtractedFilePath;
  bool bPowerPointStarted = false;
  bool bExcelStarted = false;
  bool bWordStarted = false;
  uint32_t iOfficefile_crc32 = 0;
  // The save thread while it runs; the UI thread leaves vlrtbl alone until
  // its finished message. Freed (joined) by FormClose.
  std::unique_ptr<TSaveThread> saveThread;
  bool bFlashStarted = false;
  bool bFlashFullscreen = false;
  TWindowState lastWindowState = wsNormal;
  bool bAppIsClosing = false;
  bool bResHasVideoPlayer = false;
  bool bResHasPDFViewer = false;
  bool bResHasFlash = false;
  bool bResHasVirtualZone = false;
  // The form's client size (the designed 800 x 600) and whether it is
  // centred on the screen.
  int32_t ClientWidth = 800;
  int32_t ClientHeight = 600;

 private:
  bool DeleteAndQuit(const WideString& file);
  void RegisterFileTypes();
  bool FindAndOpenContainer();
  // A container that exists but does not open: the user is told which and
  // why, and the player ends on the error.
  void RefuseContainer(const WideString& container, const WideString& failure);
  void FitLanguage();
  void WriteCustomIcon();
  // Ends the player by terminating the application (FormClose is skipped).
  void TerminatePlayer();
  // Ends the player on an error: terminated, or through WM_CLOSE (FormClose
  // runs) when what was already done must be undone.
  void EndOnError(bool through_close = false);
  void ShowErrorBox(int32_t text, WideStringView argument = u"");
  TFlashHostControl& NewFlashControl();
  bool FEndedOnError = false;
  bool ExtractOnly(const WideString& entry, const WideString& extract_path, bool keep_structure);
  void StartOfficeDocument(const WideString& start_file, int32_t kind);
  void StartFlashContent(const WideString& start_file);
  WideString PlayerFile() const;
};

// The resource "BIN"/"FlashOCXCode", when the program carries it, becomes the
// Flash host's engine image (the unit's initialisation; the program calls it
// before the form exists, after the Flash host's start-up).
void InitializeFlashFrm();

// The file name of the module that made the window, at most 2,048
// characters; "" for a window that does not exist (form_main_watch.cpp).
WideString GetAppNameOfWindow(HWND window);

// "." + the Office extension before the container's own one when it is one
// a document is saved back to (PPT, PPTX, PPTM, XLSX, XLSM, DOCX, DOCM, any
// case), else "": ".docx" for "report.docx.qxeword".
WideString GetOfficeSaveExtension(const WideString& container_file);
