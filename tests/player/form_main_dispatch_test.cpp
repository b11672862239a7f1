// The start-file dispatch of the main form as tables: the kind of the start
// file, the virtual zone it needs, the seam call it makes and its
// arguments, extraction targets, FSCommand, the keys and full screen.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "platform/flash/window_system.h"
#include "platform/rtl/text.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/win/command_line.h"
#include "platform/win/message_queue.h"
#include "platform/win/special_folders.h"
#include "player/form_main.h"
#include "platform/win/string_resources.h"
#include "support/interface_texts.h"
#include "support/language.h"
#include "tests/player/player_test_util.h"
#include "tests/player/recording_player_actions.h"

namespace {

using player_test::TLogRecorder;
using player_test::TPlayerActionsScope;

// Each test gets a form that is wired by hand. The calls that would reach outside the form go to a
// recorder, the message boxes to a script and the log to a list, so a test can read back what the
// dispatch did and in which order.
class FormMainDispatch : public ::testing::Test {
 protected:
  // The application, the message queue, the command line and the language are shared by the whole
  // process, so they are put in a known state before the form is made. The form's configuration
  // and lists are created here because the tests call its routines directly. The container folder
  // /vardex/ and the name course.qxeppt turn up again in the expected paths.
  void SetUp() override {
    Application().Initialize();
    ClearPostedMessages();
    SetCommandLine({u"vantor-player"});
    RegisterInterfaceTexts();
    oLanguage = std::make_unique<TLanguage>(u"en");
    FForm = std::make_unique<TFormMain>();
    FForm->oTolbeckConfig = std::make_unique<TTolbeckConfig>();
    FForm->slPath = std::make_unique<TStringList>();
    FForm->slFilesToRemove = std::make_unique<TStringList>();
    FForm->sVardexPath = u"/vardex/";
    FForm->sVardexName = u"course.qxeppt";
    Config().ExtractExePath = u"";
  }
  // The form goes before the language and the application state it was made under. The queue and
  // the command line are then put back, so that a posted close or a test's own arguments do not
  // reach the next test.
  void TearDown() override {
    FForm.reset();
    oLanguage.reset();
    ClearPostedMessages();
    Application().Initialize();
    SetCommandLine({u"vantor-player"});
  }
  TTolbeckConfig& Config() { return *FForm->oTolbeckConfig; }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const TMessageRequest& box : FBoxes.Shown) texts.push_back(U8(box.Text));
    return texts;
  }

  // A fresh start for the next case of a table.
  void Reset() {
    // The form is destroyed before the recorder is replaced and made again after it, so no form
    // meets two recorders. Everything a row changed on the form or its configuration is lost here,
    // so a row must be prepared after this call. The first row of a table calls it too, on top of
    // the regular SetUp.
    TearDown();
    FBoxes.Shown.clear();
    FActions.reset();
    FActions.emplace();
    FLog.Clear();
    SetUp();
  }

  TStringResourceScope FTexts;
  TLogRecorder FLog;
  TScriptedMessageBoxes FBoxes;
  // Optional so that Reset can end one recording and begin another within the same test; in_place
  // makes the first one together with the fixture.
  std::optional<TPlayerActionsScope> FActions{std::in_place};
  std::unique_ptr<TFormMain> FForm;
};

// One row of the dispatch table. Left-out fields mean no calls, no boxes and a player that keeps
// running. A routine named in the results gives that answer in place of the recorder's own.
struct DispatchCase {
  const char* name;
  const char16_t* start;
  std::function<void(TFormMain&)> prepare;
  std::vector<std::string> calls = {};  // the seam calls, in order
  std::vector<std::string> boxes = {};
  bool terminated = false;
  std::map<std::string, bool> results = {};  // of the seam's routines
};

TEST_F(FormMainDispatch, KindZoneAndSeamCallTable) {
  // The box that shows a start file has fallen through to Flash: in this fixture the old .xls and
  // .doc files and a .pdf without the viewer setting all end with it.
  const std::string swf_box = "SWF files are not supported by this application!";
  // In the calls the parameters are joined by commas, so /q "a b" shows as "/q,a b": two
  // parameters, with the quotes gone. The last number of doFileAction is 1 for a program started
  // directly and 6 for one started with ExtractToRamDisk, which also needs the zone first.
  const DispatchCase cases[] = {
      {"PPTX in capitals is PowerPoint", u"deck.PPTX", nullptr,
       {"InitVirtualZone 0|1|1", "CreateZoneDirectory /vardex/Office/",
        "ExtractSingleFile deck.PPTX|/vardex/Office/deck.PPTX|1", "StartPPTViewerForFile deck.PPTX|/vardex/Office/deck.PPTX"}},
      {"xlsm with its own container name", u"sheet.xlsm",
       [](TFormMain& f) {
         // With EveryFileInItsOwnVardex the extracted file takes the container's name and keeps
         // its own extension: course.qxeppt and sheet.xlsm give course.xlsm.
         f.oTolbeckConfig->ExcelAllowSave = f.oTolbeckConfig->EveryFileInItsOwnVardex = true;
       },
       {"InitVirtualZone 0|1|1", "CreateZoneDirectory /vardex/Office/",
        "ExtractSingleFile sheet.xlsm|/vardex/Office/course.xlsm|1",
        "StartXLSViewerForFile sheet.xlsm|/vardex/Office/course.xlsm"},
       // Saving is allowed but the container is open read-only: warned, opened.
       {"This document can only be viewed because you don't have permission to save / modify the file.\r\n\r\n"
        "Contact the file owner or an administrator to obtain permission."}},
      {"docx extraction failing ends silently", u"a.docx",
       [](TFormMain&) {},
       {"InitVirtualZone 0|1|1", "CreateZoneDirectory /vardex/Office/", "ExtractSingleFile a.docx|/vardex/Office/a.docx|1"},
       {},
       true,
       {{"ExtractSingleFile", false}}},
      {"xls goes to Flash", u"old.xls", nullptr, {}, {swf_box}, true},
      {"doc goes to Flash", u"old.doc", nullptr, {}, {swf_box}, true},
      {"pdf without the viewer goes to Flash", u"a.pdf", nullptr, {}, {swf_box}, true},
      {"pdf with the viewer", u"a.pdf",
       [](TFormMain& f) {
         // The viewer needs both the setting and the flag that it is present. The next row has the
         // setting alone and gets a box about PDF files, whereas without the setting the file goes
         // on to Flash.
         f.oTolbeckConfig->UseWUXPDFViewer = f.oTolbeckConfig->PDFStartFromInstFolder = true;
         f.bResHasPDFViewer = true;
       },
       {"StartPDFViewerForFile a.pdf|1"}},
      {"pdf with the viewer setting but no reader", u"a.pdf",
       [](TFormMain& f) { f.oTolbeckConfig->UseWUXPDFViewer = true; },
       {},
       {"PDF files are not supported by this application!"},
       true},
      {"exe without the RAM disk", u"setup.exe",
       [](TFormMain& f) { f.oTolbeckConfig->ExeStartParam = u"/q \"a b\""; },
       {"StartProgress Loading...", "doFileAction setup.exe|setup.exe||/q,a b|1"}},
      {"exe in the zone", u"tool.exe",
       [](TFormMain& f) { f.oTolbeckConfig->ExtractToRamDisk = f.oTolbeckConfig->Has64BitSupport = true; },
       {"InitVirtualZone 0|1|1", "StartProgress Loading...", "doFileAction tool.exe|tool.exe|||6"}},
      {"pptview in the zone without COM emulation", u"pptview.exe",
       [](TFormMain& f) { f.oTolbeckConfig->ExtractToRamDisk = true; },
       {"InitVirtualZone 0|0|0", "StartProgress Loading...", "doFileAction pptview.exe|pptview.exe||/S,/L,playlist.txt|6"}},
      {"exe extracting all", u"run.exe",
       [](TFormMain& f) { f.oTolbeckConfig->ExeExtractAllFiles = f.oTolbeckConfig->ExeRunUnprotected = true; },
       {"StartProgress Loading...", "doExtractAllAndStartFile run.exe|/vardex/||"}},
      {"exe failing to start", u"bad.exe", nullptr,
       {"StartProgress Loading...", "doFileAction bad.exe|bad.exe|||1"},
       {"The start of the application failed."},
       true,
       {{"doFileAction", false}}},
      {"video project", u"ignored.swf",
       [](TFormMain& f) {
         // A video project ignores the start file passed in: the name is built from the container
         // folder, VideoStartFile and the extension, here /vardex/ + intro + .wuxvideo.
         f.oTolbeckConfig->IsVideoProject = true;
         f.oTolbeckConfig->VideoStartFile = u"intro";
         f.bResHasVideoPlayer = true;
       },
       {"StartVideoPlayerForFile /vardex/intro.wuxvideo|"}},
      {"video project without the video player", u"x.swf",
       [](TFormMain& f) { f.oTolbeckConfig->IsVideoProject = true; },
       {},
       {"Video files are not supported by this application!"},
       true},
      {"video-player.exe gets the file and streaming off", u"video-player.exe",
       [](TFormMain& f) {
         f.oTolbeckConfig->ExeStartParam = u"/a";
         f.sVideoFile = u"/m/x y.wuxvideo";
       },
       {"StartProgress Loading...", "doFileAction video-player.exe|video-player.exe||/a/m/x y.wuxvideo,/disablestreaming|1"}},
      {"video-player.exe streams with module 30", u"video-player.exe",
       [](TFormMain& f) {
         // Module 30 is what removes /disablestreaming; the row above has the default module and
         // gets it.
         f.oTolbeckConfig->WUXModule = 30;
         f.sVideoFile = u"/m/x.wuxvideo";
       },
       {"StartProgress Loading...", "doFileAction video-player.exe|video-player.exe||/m/x.wuxvideo|1"}},
      {"a quote in the video file is refused", u"video-player.exe",
       [](TFormMain& f) { f.sVideoFile = u"/m/a\" -l /etc/x"; },
       {},
       {"The start of the application failed."},
       true},
  };
  for (const DispatchCase& c : cases) {
    Reset();
    // Rows without preparation hold an empty function, and calling an empty std::function throws.
    if (c.prepare) c.prepare(*FForm);
    (*FActions)->Results = c.results;
    FForm->StartFlashApp(c.start, u"", u"", true);
    // The whole list is compared, so an extra call, a missing one or a changed order fails the
    // row. Where a step is made to fail, the list also shows that nothing was called after it.
    EXPECT_EQ((*FActions)->Calls(), c.calls) << c.name;
    EXPECT_EQ(BoxTexts(), c.boxes) << c.name;
    EXPECT_EQ(Application().Terminated(), c.terminated) << c.name;
    EXPECT_EQ(FForm->bAppIsClosing, c.terminated) << c.name;
    // Every ending of this table is a start that cannot happen.
    EXPECT_EQ(FForm->ExitStatus(), c.terminated ? 1 : 0) << c.name;
  }
}

// Only the zone call is recorded, so no folder is made and nothing is extracted once the zone has
// failed. The close waits in the queue as one posted message. The test never processes messages,
// so the application is not yet terminated although the form already counts as closing.
TEST_F(FormMainDispatch, AZoneThatFailsClosesThePlayerThroughItsWindow) {
  (*FActions)->Results["InitVirtualZone"] = false;
  FForm->StartFlashApp(u"deck.pptx", u"", u"", true);
  EXPECT_EQ((*FActions)->Calls(), std::vector<std::string>{"InitVirtualZone 0|1|1"});
  EXPECT_TRUE(FForm->bAppIsClosing);
  EXPECT_FALSE(Application().Terminated());
  EXPECT_EQ(PostedMessageCount(), 1u);
  EXPECT_TRUE(FLog.Contains("Terminate... Virtual zone is needed but was initialized incorrectly!"));
  EXPECT_EQ(FForm->ExitStatus(), 1);
}

// A program start that leaves no process to wait for closes the hidden
// player through its window; a failed file action keeps its own ending.
TEST_F(FormMainDispatch, ProgramStartWithoutProcessCloses) {
  struct Case {
    const char* name;
    bool extract_all;
    std::map<std::string, bool> results;
    bool posted_close;
    bool terminated;
  };
  // The two endings exclude each other. A start that leaves nothing to watch posts a close to the
  // window; a failed file action terminates the application directly. In the last row both
  // conditions hold and the file action decides, so no message is posted.
  const Case cases[] = {
      {"started, watched", false, {}, false, false},
      {"started nothing", false, {{"HasProcessToWatch", false}}, true, false},
      {"extract all failed", true, {{"doExtractAllAndStartFile", false}, {"HasProcessToWatch", false}}, true, false},
      {"extract all started nothing", true, {{"HasProcessToWatch", false}}, true, false},
      {"file action failed", false, {{"doFileAction", false}, {"HasProcessToWatch", false}}, false, true},
  };
  for (const Case& c : cases) {
    Reset();
    Config().ExeExtractAllFiles = c.extract_all;
    (*FActions)->Results = c.results;
    FForm->StartFlashApp(u"app.exe", u"", u"", true);
    // Both endings show the same box, mark the form as closing and give exit status 1; they differ
    // only in the way the player is closed.
    const bool failed = c.posted_close || c.terminated;
    EXPECT_EQ(BoxTexts(), failed ? std::vector<std::string>{"The start of the application failed."}
                                 : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(PostedMessageCount(), c.posted_close ? 1u : 0u) << c.name;
    EXPECT_EQ(Application().Terminated(), c.terminated) << c.name;
    EXPECT_EQ(FForm->bAppIsClosing, failed) << c.name;
    EXPECT_EQ(FForm->ExitStatus(), failed ? 1 : 0) << c.name;
  }
}

TEST_F(FormMainDispatch, ExtractionTargets) {
  // The temporary folder's path must end with a slash, as the expected targets are appended to it
  // directly.
  const std::string temp = U8(GetTempPath());
  struct Case {
    const char* name;
    const char16_t* entry;
    const char16_t* folder;
    bool keep;
    const char16_t* extract_exe_path;
    std::string target;  // "" when nothing is extracted
  };
  // Without the structure docs\a.pdf becomes out/a.pdf, with it out/docs/a.pdf. The configured
  // folder counts only if it stays below the temporary folder: ..\..\etc and /etc are dropped and
  // the file lands directly in temp. An absolute folder from the caller replaces temp and pkg
  // together. An entry that leads out itself is not extracted at all.
  const Case cases[] = {
      {"structure dropped", u"docs\\a.pdf", u"out", false, u"", temp + "out/a.pdf"},
      {"structure kept", u"docs\\a.pdf", u"out", true, u"", temp + "out/docs/a.pdf"},
      {"configured folder", u"a.pdf", u"", true, u"pkg", temp + "pkg/a.pdf"},
      {"configured folder leading out", u"a.pdf", u"", true, u"..\\..\\etc", temp + "a.pdf"},
      {"configured absolute folder", u"a.pdf", u"", true, u"/etc", temp + "a.pdf"},
      {"absolute extraction folder replaces the base", u"docs\\a.pdf", u"/srv/out", false, u"pkg",
       "/srv/out/a.pdf"},
      {"entry leading out", u"..\\..\\x.pdf", u"", true, u"", ""},
  };
  for (const Case& c : cases) {
    Reset();
    Config().ExtractExePath = c.extract_exe_path;
    // An empty start file with an entry is a pure extraction. The flags checked below are set even
    // when nothing was extracted; only the exit status tells the two apart.
    FForm->StartFlashApp(u"", c.entry, c.folder, c.keep);
    const std::vector<std::string> copies = (*FActions)->CallsOf("doFileAction");
    if (c.target.empty()) {
      EXPECT_TRUE(copies.empty()) << c.name;
    } else {
      ASSERT_EQ(copies.size(), 1u) << c.name;
      EXPECT_EQ(copies[0], "doFileAction " + U8(c.entry) + "|" + U8(c.entry) + "|" + c.target + "||5") << c.name;
    }
    EXPECT_TRUE(FForm->bCloseMe) << c.name;
    EXPECT_TRUE(FForm->hGlobalMutex != 0) << c.name;
    // The extraction is the run's result.
    EXPECT_EQ(FForm->ExitStatus(), c.target.empty() ? 1 : 0) << c.name;
  }
}

TEST_F(FormMainDispatch, FSCommands) {
  struct Case {
    const char16_t* command;
    const char16_t* args;
    bool terminates;
    std::vector<std::string> calls;
  };
  // Commands are matched with their exact case, and so is the argument of QVB: "quit" and "Exit()"
  // end the player, "Quit" and "exit()" do nothing. A command that does nothing is still logged,
  // and ending by command gives exit status 0.
  const Case cases[] = {
      {u"quit", u"", true, {}},
      {u"Quit", u"", false, {}},
      {u"QVB", u"Exit()", true, {}},
      {u"QVB", u"exit()", false, {}},
      {u"exec", u"tools\\calc.exe", false, {"doFileAction tools\\calc.exe|tools\\calc.exe|||4"}},
      {u"EXEC", u"x", false, {}},
  };
  TFlashHostControl control;  // no engine: the sender is only passed on
  for (const Case& c : cases) {
    Reset();
    FForm->FlashHostControlFSCommand(control, c.command, c.args);
    EXPECT_EQ(Application().Terminated(), c.terminates) << U8(c.command);
    EXPECT_EQ((*FActions)->Calls(), c.calls) << U8(c.command);
    EXPECT_EQ(FForm->ExitStatus(), 0) << U8(c.command);
    EXPECT_TRUE(FLog.Contains("Flash command " + U8(c.command) + "(" + U8(c.args) + ")")) << U8(c.command);
  }
  (*FActions)->Results["doFileAction"] = false;
  FForm->FlashHostControlFSCommand(control, u"exec", u"gone.exe");
  EXPECT_TRUE(FLog.Contains("Executing gone.exe failed."));
  // Closing: nothing more is logged.
  FLog.Clear();
  FForm->bAppIsClosing = true;
  FForm->FlashHostControlFSCommand(control, u"exec", u"x");
  EXPECT_TRUE(FLog.Lines().empty());
}

TEST_F(FormMainDispatch, KeysAndFullScreen) {
  // The work area does not start at 0,0 and measures 1280 by 984, so a form placed at the origin
  // or sized after the whole screen would fail the comparison below.
  Screen().SetWorkAreaRect({10, 20, 1290, 1004});
  FForm->SetBounds(5, 5, 861, 600);
  FForm->FormKeyUp(kKeyF11);  // before Flash: nothing
  EXPECT_FALSE(FForm->bFlashFullscreen);
  FForm->bFlashStarted = true;
  FForm->FormKeyUp(kKeyEscape);  // windowed: nothing
  EXPECT_FALSE(FForm->bFlashFullscreen);
  // The form is maximized before full screen so that the state to return to can be seen: F11 keeps
  // it in lastWindowState, and Escape must bring back the border and the maximized window.
  FForm->WindowState = wsMaximized;
  FForm->FormKeyUp(kKeyF11);
  EXPECT_TRUE(FForm->bFlashFullscreen);
  EXPECT_EQ(FForm->BorderStyle, bsNone);
  EXPECT_EQ(FForm->WindowState, wsMaximized);
  EXPECT_EQ(FForm->lastWindowState, wsMaximized);
  EXPECT_EQ((TRect{FForm->Left, FForm->Top, FForm->Left + FForm->Width, FForm->Top + FForm->Height}),
            (TRect{10, 20, 1290, 1004}));
  FForm->FormKeyUp(kKeyEscape);
  EXPECT_FALSE(FForm->bFlashFullscreen);
  EXPECT_EQ(FForm->BorderStyle, bsSizeable);
  EXPECT_EQ(FForm->WindowState, wsMaximized);
  // Keys reach the form through its window's messages, too.
  PostMessageW(FForm->GetHandle(), WM_KEYUP, kKeyF11, 0);
  // The posted key is handled only when the queue is processed. F11 switches, so this one turns
  // full screen on and the direct call after it turns it off again.
  Application().ProcessMessages();
  EXPECT_TRUE(FForm->bFlashFullscreen);
  FForm->FormKeyUp(kKeyF11);
  EXPECT_FALSE(FForm->bFlashFullscreen);
  // The screen outlives the form and TearDown does not touch it, so the test gives the work area
  // back itself.
  Screen().SetWorkAreaRect({0, 0, 1920, 1040});
}

TEST_F(FormMainDispatch, TheHomeButtonStartsThePlayerAgainWithoutArguments) {
  // The arguments are there to be lost: the recorded call must end right after its separator, with
  // neither -load nor the file nor -x behind it.
  SetCommandLine({u"vantor-player", u"-load", u"a.swf", u"-x"});
  FForm->sStartFile = u"setup.exe";
  FForm->SpeedButtonHome.Click();
  const std::vector<std::string> calls = (*FActions)->Calls();
  // The call list must hold something before calls[0] is read, so an empty list stops the test
  // here.
  ASSERT_FALSE(calls.empty());
  EXPECT_TRUE(calls[0].starts_with("PlayerShellExecute ") && calls[0].ends_with("|")) << calls[0];
  EXPECT_TRUE(Application().Terminated());
  EXPECT_TRUE(FForm->bAppIsClosing);
  EXPECT_EQ(FForm->ExitStatus(), 0);
  // The start runs once more in this instance before it ends.
  EXPECT_EQ((*FActions)->CallsOf("doFileAction").size(), 1u);
}

TEST_F(FormMainDispatch, GlobalExceptionHandlerNamesTheSender) {
  const Exception error(u"boom");
  // The log line names the sender by its class, so any object with a class name of its own will
  // do. Without a sender the handler writes the general line and must not touch the null pointer.
  TTimer sender;
  FForm->GlobalExceptionHandler(&sender, error);
  FForm->GlobalExceptionHandler(nullptr, error);
  EXPECT_TRUE(FLog.HasLineStarting("Global Error in TTimer."));
  EXPECT_TRUE(FLog.HasLineStarting("Global Error!!!"));
  FLog.Clear();
  // Once the form is closing, the handler stays silent, so errors raised during shutdown add
  // nothing to the log.
  FForm->bAppIsClosing = true;
  FForm->GlobalExceptionHandler(nullptr, error);
  EXPECT_TRUE(FLog.Lines().empty());
}

}  // namespace
