// The Office starters with the recording Office applications, the viewers
// registered in the test registry and the agent as the viewer and the
// opener; and the save-back of an edited document end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/office/automation_servers.h"
#include "platform/office/ole_automation.h"
#include "platform/ole/ole_errors.h"
#include "platform/rtl/text.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/vzone/zone_kit_module.h"
#include "platform/vzone/zone_paths.h"
#include "platform/win/command_line.h"
#include "platform/win/message_queue.h"
#include "platform/win/processes.h"
#include "platform/win/registry.h"
#include "platform/win/resources.h"
#include "platform/win/shell.h"
#include "player/form_main.h"
#include "player/office_helpers.h"
#include "player/player_actions.h"
#include "player/player_file_actions.h"
#include "player/viewer_starters.h"
#include "player/virtual_zone.h"
#include "player/vlr_db_utils.h"
#include "support/file_crc.h"
#include "support/file_helpers.h"
#include "support/interface_texts.h"
#include "support/language.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/platform/office/support/fake_office.h"
#include "tests/platform/ui/support/scripted_file_dialogs.h"
#include "tests/platform/vzone/support/recording_zone_kit.h"
#include "tests/platform/win/registry_sandbox.h"
#include "tests/platform/win/temp_folder_scope.h"
#include "tests/player/agent/agent_client.h"
#include "tests/player/player_test_util.h"

namespace office_starters_test {

using player_test::Bytes;
using player_test::Pattern;

// Registers a program as the handler of a program id. The tests pass the agent here, so a started
// viewer leaves a record of its arguments.
void RegisterViewer(const WideString& id, const WideString& verb, const WideString& exe) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Classes\\" + id + u"\\shell\\" + verb + u"\\command", true));
  reg.WriteString(u"", u"\"" + exe + u"\" %1");
}

class OfficeStarters : public ::testing::Test {
 protected:
  // Brings the form to the state it has with a container open, without running FormCreate:
  // settings, lists, paths and tables are set by hand. The extracted copies get the same bytes as
  // the container's entries, so an entry counts as changed only after a test edits its copy.
  void SetUp() override {
    Application().Initialize();
    ClearPostedMessages();
    RegisterInterfaceTexts();
    // The tests compare message boxes with texts looked up by number, so the language has to be
    // there before a starter runs.
    oLanguage = std::make_unique<TLanguage>(u"en");
    fixture_.AddFiles({{"report.docx", Pattern(300, 1)}, {"talk.ppt", Pattern(200, 2)}, {"other.txt", Pattern(50, 3)}});
    ASSERT_EQ(fixture_.MakeWithConfig(player_test::kConfigXml), "");
    form_ = std::make_unique<TFormMain>();
    form_->oTolbeckConfig = std::make_unique<TTolbeckConfig>();
    form_->oTolbeckConfig->OfficeAllowMultipleInstances = true;  // other test programs may run Office stand-ins
    form_->slPath = std::make_unique<TStringList>();
    form_->slFilesToRemove = std::make_unique<TStringList>();
    form_->sVardexPath = Utf8ToWide(fixture_.Folder() + "/");
    form_->sDataBaseFile = fixture_.Path();
    // Mode 2 lets a document be saved back. NoSaveCasesCloseAtOnce uses 1 for a read-only
    // container.
    form_->iDBOpenMode = 2;
    // Played read-only, as the player opens it; a save-back opens it for
    // writing itself.
    TTolbeckConfig read;
    // The container's own settings go into a separate object, which leaves the form's settings as
    // each test makes them.
    ASSERT_TRUE(OpenContainer(fixture_.Path(), form_->vlrdb, form_->vlrtbl, read, false, false, true, 1));
    form_->vlrtbl->SetIndexName(u"idx");
    launcher_ = std::make_shared<TPlayerFileActions>(*form_, MissingPlayerActions());
    starters_ = std::make_unique<TPlayerViewerStarters>(*form_, launcher_);
    // The documents as the player extracts them.
    folder_ = temp_.Folder() + "/Office/";
    // This makes the Office folder as well as the one below it, so the files can be written next.
    std::filesystem::create_directories(folder_ + "sub");
    player_test::WriteFile(folder_ + "report.docx", Pattern(300, 1));
    player_test::WriteFile(folder_ + "talk.ppt", Pattern(200, 2));
    player_test::WriteFile(folder_ + "other.txt", Pattern(50, 3));
  }
  // This runs even when an assertion in SetUp stopped it early, so the form may not exist yet;
  // hence the checks of form_. The objects that work on the form go before it does.
  void TearDown() override {
    for (TOfficeKind kind : {TOfficeKind::PowerPoint, TOfficeKind::Excel, TOfficeKind::Word}) {
      OfficeUnit(kind).Quit(false);
    }
    if (form_ && form_->hProcess != 0) {
      // Wait for the viewer or agent before its handle is closed, so that it does not run on into
      // the next test.
      WaitForSingleObject(form_->hProcess, 20000);
      CloseHandle(form_->hProcess);
      form_->hProcess = 0;
    }
    // The save thread goes before the starters, the tables and the form.
    if (form_) form_->saveThread.reset();
    starters_.reset();
    launcher_.reset();
    // The tables belong to the form, so they are closed while it still exists.
    if (form_) CloseDatabaseAndTable(form_->vlrdb, form_->vlrtbl);
    form_.reset();
    oLanguage.reset();
    ClearPostedMessages();
    SetShellOpener({u"xdg-open"});
  }
  WideString Doc(const std::string& name) const { return Utf8ToWide(folder_ + name); }
  // Reads the container through the form's own table, as a map from entry name to bytes. The table
  // must be open, and its cursor is left at the end.
  std::map<std::string, Bytes> Entries() {
    std::map<std::string, Bytes> entries;
    for (form_->vlrtbl->First(); !form_->vlrtbl->Eof(); form_->vlrtbl->Next()) {
      entries[WideToUtf8(form_->vlrtbl->FieldByName(u"ID").AsString())] =
          player_test::ReadBlob(*form_->vlrtbl, u"Val");
    }
    return entries;
  }
  // The messages posted to the form until the save has finished, the
  // finished message handled as the form handles it (which posts WM_CLOSE).
  std::vector<std::pair<UINT, WPARAM>> PumpSave() {
    std::vector<std::pair<UINT, WPARAM>> posted;
    for (;;) {
      TPostedMessage message;
      // An empty queue only means that the save thread has not posted yet, so the loop waits up to
      // 100 ms and looks again. It ends with WM_CLOSE alone.
      if (!TakePostedMessage(message)) {
        WaitForPostedMessage(100);
        continue;
      }
      // A message for another window is dropped; it is not put back into the queue.
      if (message.Window != form_->GetHandle()) continue;
      // Recorded before the check for WM_CLOSE, so the close is the last item of the list the
      // tests compare.
      posted.emplace_back(message.Message, message.WParam);
      if (message.Message == WM_CLOSE) break;
      TMessage handled;
      handled.Msg = message.Message;
      handled.WParam = message.WParam;
      // Handling this message makes the form post WM_CLOSE, and that is what ends the loop.
      // Without the call the loop would go on waiting.
      if (message.Message == kMsgSaveFinished) form_->WmSaveFinished(handled);
      if (message.Message == kMsgProgressWindow) form_->WmShowProgressSave(handled);
    }
    return posted;
  }
  // Takes messages until the form's WM_CLOSE turns up. Those before it are lost and those behind
  // it stay queued; when there is none, the queue is empty afterwards.
  bool WasClosed() {
    TPostedMessage message;
    while (TakePostedMessage(message)) {
      if (message.Window == form_->GetHandle() && message.Message == WM_CLOSE) return true;
    }
    return false;
  }

  TFakeOfficeMachineLock office_lock_;  // first made, last gone
  TTempFolderScope temp_;
  TRegistrySandbox registry_;
  player_test::TContainerFixture fixture_;
  player_test::TLogRecorder log_;
  TAgentScope agent_;
  TScriptedMessageBoxes boxes_;
  std::unique_ptr<TFormMain> form_;
  std::shared_ptr<TPlayerFileActions> launcher_;
  std::unique_ptr<TPlayerViewerStarters> starters_;
  std::string folder_;
};

// A "ppt" document is always a slide show; the form records the project.
TEST_F(OfficeStarters, PowerPointOpensThroughAutomation) {
  TFakeOffice office(TOfficeApp::PowerPoint);
  // This setting is what the form takes over as bOfficeProjectSaveBack when the document opens.
  form_->oTolbeckConfig->PPTAllowSave = true;
  ASSERT_TRUE(starters_->StartPPTViewerForFile(u"talk.ppt", Doc("talk.ppt")));
  EXPECT_TRUE(form_->bOfficeProjectUsed);
  EXPECT_TRUE(form_->bOfficeProjectSaveBack);
  EXPECT_TRUE(form_->bPowerPointStarted);
  EXPECT_EQ(form_->sOfficeProjectFileName, u"talk.ppt");
  EXPECT_EQ(form_->sOfficeProjectExtractedFilePath, Doc("talk.ppt"));
  const std::vector<WideString> calls = office.Calls();
  // The slide show call proves the show mode: nothing in the settings made here asks for it, so it
  // follows from the "ppt" name.
  EXPECT_NE(std::find(calls.begin(), calls.end(), u"SlideShowSettings.Run"), calls.end());
  EXPECT_TRUE(boxes_.Shown.empty());
}

// Another instance of the application running: one message, nothing tried.
TEST_F(OfficeStarters, AlreadyRunningStopsWithOneMessage) {
  TFakeOffice office(TOfficeApp::PowerPoint);
  // Creating an object first gives the starter a running instance to find. The variable keeps it
  // alive for the whole test.
  const std::shared_ptr<IDispatch> running = CreateOleObject(u"PowerPoint.Application");
  form_->oTolbeckConfig->OfficeAllowMultipleInstances = false;
  // A viewer is both allowed and registered, so the missing process below shows that the fallback
  // was not tried, and not that there was nothing to fall back to.
  form_->oTolbeckConfig->PPTAllowPPTViewer = true;
  RegisterViewer(u"PowerPointViewer.Show.15", u"show", Utf8ToWide(AgentProgram()));
  EXPECT_FALSE(starters_->StartPPTViewerForFile(u"talk.ppt", Doc("talk.ppt")));
  ASSERT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(boxes_.Shown[0].Text, oLanguage->GetString(1239));
  EXPECT_NE(boxes_.Shown[0].Flags & MB_ICONERROR, 0u);
  EXPECT_EQ(form_->hProcess, 0u);
  // The one object is the one made above; the starter created none.
  EXPECT_EQ(office.Created(), 1);
}

// Failures that fall back to a registered viewer, started with its
// arguments; without one the user is told.
TEST_F(OfficeStarters, FallbackTable) {
  // The first three rows reach the viewer after three different failures: no application, version
  // 11.0, and a document that will not open. The others show which text the user gets: 1216 when
  // no viewer is found, 1217 when it is not allowed even though registered, and 1996 when
  // PowerPoint has its key in the classes root but cannot be started.
  const struct {
    const char* name;
    bool office;  // the fake application registered
    TFakeOfficeScript script;
    bool viewer_allowed;
    bool viewer_registered;
    bool office_registered;  // the program id in the classes root
    bool started;
    int box_text;  // 0: none
  } cases[] = {
      {"not installed, viewer", false, {}, true, true, false, true, 0},
      {"too old, viewer", true, {u"11.0"}, true, true, false, true, 0},
      {"open fails, viewer", true, {u"16.0", true}, true, true, false, true, 0},
      {"not installed, no viewer", false, {}, true, false, false, false, 1216},
      {"viewer not allowed", false, {}, false, true, false, false, 1217},
      {"registered but not started", false, {}, false, false, true, false, 1996},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh registry for each case, so a viewer or program id registered by one row cannot help
    // the next.
    TRegistrySandbox registry;
    std::unique_ptr<TFakeOffice> office;
    if (c.office) office = std::make_unique<TFakeOffice>(TOfficeApp::PowerPoint, c.script);
    form_->oTolbeckConfig->PPTAllowPPTViewer = c.viewer_allowed;
    if (c.viewer_registered) RegisterViewer(u"PowerPointViewer.Show.14", u"show", Utf8ToWide(AgentProgram()));
    if (c.office_registered) {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(u"Software\\Classes\\PowerPoint.Application", true));
    }
    boxes_.Shown.clear();
    // Answering no keeps the table to the message itself; DownloadPageTable covers what follows a
    // yes.
    boxes_.Answer(IDNO);
    // The entry's name and the extracted path differ here on purpose. The viewer must get the
    // path, as the arguments "/S" and ".../talk.ppt" show.
    EXPECT_EQ(starters_->StartPPTViewerForFile(u"talk.pptx", Doc("talk.ppt")), c.started);
    // A document shown in a viewer is not recorded as an Office project, so there is nothing to
    // save back later.
    EXPECT_FALSE(form_->bOfficeProjectUsed);
    if (c.started) {
      TAgentRecord record;
      ASSERT_NE(form_->hProcess, 0u);
      ASSERT_TRUE(agent_.WaitForRecord(GetProcessId(form_->hProcess), record));
      EXPECT_EQ(record.Args, (std::vector<std::string>{"/S", folder_ + "talk.ppt"}));
      WaitForSingleObject(form_->hProcess, 20000);
      CloseHandle(form_->hProcess);
      // Reset by hand, so that a process seen in a later row was started by that row.
      form_->hProcess = 0;
      EXPECT_TRUE(boxes_.Shown.empty());
    } else {
      ASSERT_EQ(boxes_.Shown.size(), 1u);
      EXPECT_EQ(boxes_.Shown[0].Text, oLanguage->GetString(c.box_text));
    }
  }
}

// The product carries no Office: with no automation server and the viewer
// not allowed, a PowerPoint start file, extracted into the zone, ends the
// player after text 1217.
TEST_F(OfficeStarters, WithoutOfficeAPowerPointStartEndsThePlayer) {
  // Checks the precondition first: with an automation server registered, the rest of the test
  // would take another path.
  EXPECT_THROW(CreateOleObject(u"PowerPoint.Application"), EOleSysError);
  RegisterZoneKitResources();
  TRecordingZoneKitScope kit;
  // The fixture keeps owning starters_, so the shared pointer gets a deleter that does nothing. A
  // normal one would delete the object a second time.
  SetPlayerActions(std::shared_ptr<IPlayerActions>(starters_.get(), [](IPlayerActions*) {}));
  form_->StartFlashApp(u"talk.ppt", u"", u"", true);
  // The global actions are withdrawn at once, because they point to an object that TearDown
  // destroys.
  SetPlayerActions(nullptr);
  EXPECT_TRUE(form_->bUseVirtualZone);
  // The form's path is a path inside the zone. ZoneRealPath turns it into the place on disk where
  // the extracted bytes really are.
  EXPECT_EQ(player_test::ReadFile(U8(ZoneRealPath(form_->sVardexPath + u"Office/talk.ppt"))), Pattern(200, 2));
  ASSERT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(boxes_.Shown[0].Text, oLanguage->GetString(1217));
  EXPECT_TRUE(Application().Terminated());
  EXPECT_TRUE(form_->bAppIsClosing);
  // The start failed, so neither the started flag nor the project flag may be left set; both would
  // have the form follow a document that was never opened.
  EXPECT_FALSE(form_->bPowerPointStarted);
  EXPECT_FALSE(form_->bOfficeProjectUsed);
  EXPECT_EQ(form_->hProcess, 0u);
  EXPECT_TRUE(log_.Contains("Starting ppt talk.ppt failed!"));
  // TearDown knows nothing of the zone, so its flag, the zone itself and the two resources are
  // undone here.
  form_->bUseVirtualZone = false;
  FreeVirtualZone();
  UnregisterResource(u"VirtualZone", u"BIN");
  UnregisterResource(u"VirtualZone64", u"BIN");
}

// Yes opens the configured page through the opener, a page that is no web
// address is never opened, and without a fixed page nothing is.
TEST_F(OfficeStarters, DownloadPageTable) {
  // With the agent as the opener, the address it was asked to open can be read from its record.
  SetShellOpener({Utf8ToWide(AgentProgram())});
  const struct {
    const char16_t* configured;
    // The second row shows that the scheme is matched without regard to case and that the address
    // is passed on unchanged.
    const char* opened;  // nullptr: nothing
  } cases[] = {
      {u"https://example.org/viewer", "https://example.org/viewer"},
      {u"HTTP://example.org/v", "HTTP://example.org/v"},
      {u"file:///bin/sh", nullptr},
      {u"", nullptr},
  };
  // The viewer is allowed but none is registered, and there is no Word either. That leads to the
  // question about the download page.
  form_->oTolbeckConfig->WordAllowDOCViewer = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.configured));
    // Each case has its own agent folder, so a record found there was not left by the case before.
    TAgentScope agent;
    form_->oTolbeckConfig->WordViewerDownloadURL = c.configured;
    boxes_.Answer(IDYES);
    log_.Clear();
    EXPECT_FALSE(starters_->StartDOCViewerForFile(u"report.docx", Doc("report.docx")));
    TAgentRecord record;
    if (c.opened) {
      // 0 is passed for the process id, because the form keeps no process for an opener launch.
      ASSERT_TRUE(agent.WaitForRecord(0, record));
      EXPECT_EQ(record.Args, std::vector<std::string>{c.opened});
    } else {
      EXPECT_TRUE(log_.Contains("No download page of the viewer is set; nothing is opened."));
      // Nothing tells the test that no start will come, so it gives an unwanted one 300 ms to
      // leave a record.
      EXPECT_FALSE(WaitForAgentRecord(agent.Folder(), 0, record, std::chrono::milliseconds(300)));
    }
  }
}

// Word edits and closes the document: the CRC differs, the save thread
// writes it back with one show, one hide and a finished message, and the
// player closes; the container then holds the new bytes.
TEST_F(OfficeStarters, SaveBackEndToEnd) {
  TFakeOffice office(TOfficeApp::Word);
  // Without the zone the form closes at once and saves nothing, as the "no zone" row of the next
  // test shows.
  form_->bUseVirtualZone = true;
  form_->oTolbeckConfig->WordAllowSave = true;
  // The checksum of the untouched copy is the base for the later comparison, so it must be taken
  // before Word can edit the file.
  form_->iOfficefile_crc32 = FileCRC32(Doc("report.docx"));
  ASSERT_TRUE(starters_->StartDOCViewerForFile(u"report.docx", Doc("report.docx")));
  // The timer's handler is called directly, so no time has to pass. The first call finds the
  // document open and does nothing; the second one, after the close, starts the save.
  form_->TimerCheckChildProcessRunningTimer();
  EXPECT_EQ(PostedMessageCount(), 0u);
  office.EditDocument(" changed");
  office.CloseDocument();
  form_->TimerCheckChildProcessRunningTimer();
  EXPECT_FALSE(form_->bWordStarted);
  ASSERT_TRUE(form_->saveThread);
  const auto posted = PumpSave();
  // The thread posts the first three, and the form's handler adds WM_CLOSE when PumpSave passes it
  // the finished message. The 1 is the result of a save that worked.
  EXPECT_EQ(posted, (std::vector<std::pair<UINT, WPARAM>>{{kMsgProgressWindow, kProgressShow},
                                                          {kMsgProgressWindow, kProgressHide},
                                                          {kMsgSaveFinished, 1},
                                                          {WM_CLOSE, 0}}));
  form_->saveThread.reset();
  Bytes expected = Pattern(300, 1);
  // The edit adds text to the end of the document, so the entry grows from 300 to 308 bytes.
  for (char c : std::string(" changed")) expected.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(Entries().at("report.docx"), expected);
  // What another opening reads.
  CloseDatabaseAndTable(form_->vlrdb, form_->vlrtbl);
  TTolbeckConfig config;
  // The first check read through the table the form holds after the save. Opening the container
  // again shows that the new bytes are in the file itself.
  ASSERT_TRUE(OpenContainer(fixture_.Path(), form_->vlrdb, form_->vlrtbl, config, false, false, true, 1));
  form_->vlrtbl->SetIndexName(u"idx");
  EXPECT_EQ(Entries().at("report.docx"), expected);
}

// The cases that close at once without a save.
TEST_F(OfficeStarters, NoSaveCasesCloseAtOnce) {
  const struct {
    const char* name;
    bool zone, save_back, edited, thread_running;
    int32_t open_mode;
    const char* log;
  } cases[] = {
      {"unchanged", true, true, false, false, 2, "CRC32 values are equal, no save needed..."},
      {"read-only container", true, true, true, false, 1, nullptr},
      {"save-back off", true, false, true, false, 2, nullptr},
      {"no zone", false, true, true, false, 2, nullptr},
      {"test drive", true, true, true, false, 2, nullptr},
  };
  // Each row breaks just one condition of a save; with the others met, the missing save can be put
  // down to that one. For the test drive the broken condition is the command line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool test_drive = std::string(c.name) == "test drive";
    SetCommandLine(test_drive ? std::vector<WideString>{u"vantor-player", u"-testdrive"}
                              : std::vector<WideString>{u"vantor-player"});
    boxes_.Shown.clear();
    log_.Clear();
    form_->bUseVirtualZone = c.zone;
    form_->bOfficeProjectSaveBack = c.save_back;
    form_->bOfficeProjectExtractAll = false;
    form_->iDBOpenMode = c.open_mode;
    form_->sOfficeProjectFileName = u"report.docx";
    form_->sOfficeProjectExtractedFilePath = Doc("report.docx");
    // Flipping one bit of the stored checksum makes the copy look edited without touching the
    // file. With a mask of 0 the two values stay equal.
    form_->iOfficefile_crc32 = FileCRC32(Doc("report.docx")) ^ (c.edited ? 1u : 0u);
    form_->SaveBackOfficeFile();
    EXPECT_FALSE(form_->saveThread);
    // This also takes the close message out of the queue, so the next row cannot pass on an old
    // one.
    EXPECT_TRUE(WasClosed());
    EXPECT_TRUE(log_.Contains("do not save..."));
    if (c.log) {
      EXPECT_TRUE(log_.Contains(c.log));
    }
    // Only the test drive tells the user that nothing is saved; the other rows close without a
    // word.
    ASSERT_EQ(boxes_.Shown.size(), test_drive ? 1u : 0u);
    if (test_drive) {
      EXPECT_EQ(boxes_.Shown[0].Text, oLanguage->GetString(1431));
      EXPECT_EQ(boxes_.Shown[0].Caption, oLanguage->GetString(1227));
    }
  }
  // The last row leaves the test drive switch on the command line, and TearDown does not reset it.
  SetCommandLine({u"vantor-player"});
  // Checked once for all rows: none of them may have written to the container.
  EXPECT_EQ(Entries().at("report.docx"), Pattern(300, 1));
}

// All files extracted: every entry is written back, changed or not; an
// entry whose copy is missing keeps its bytes.
TEST_F(OfficeStarters, ListFormKeepsEntriesNeverExtracted) {
  vlr::sql_test::TLocalProcessors processors;
  // The copy is removed, but the container still has the entry. The save must leave such an entry
  // alone and must not empty or delete it.
  std::filesystem::remove(folder_ + "other.txt");
  // Both the length and the content change, from 300 to 400 bytes, so old and new data cannot be
  // mixed up.
  player_test::WriteFile(folder_ + "report.docx", Pattern(400, 9));
  form_->bUseVirtualZone = true;
  form_->bOfficeProjectSaveBack = true;
  // With this flag the save goes through the entries of the container and not just the one named
  // below. No checksum is set, since none is compared.
  form_->bOfficeProjectExtractAll = true;
  form_->sOfficeProjectFileName = u"report.docx";
  form_->sOfficeProjectExtractedFilePath = Doc("report.docx");
  form_->SaveBackOfficeFile();
  ASSERT_TRUE(form_->saveThread);
  const auto posted = PumpSave();
  // Items 0 and 1 are the progress window's show and hide, so the result of the save is the third.
  EXPECT_EQ(posted.at(2), (std::pair<UINT, WPARAM>{kMsgSaveFinished, 1}));
  form_->saveThread.reset();
  const auto entries = Entries();
  EXPECT_EQ(entries.at("report.docx"), Pattern(400, 9));
  EXPECT_EQ(entries.at("talk.ppt"), Pattern(200, 2));
  EXPECT_EQ(entries.at("other.txt"), Pattern(50, 3));
}

}  // namespace office_starters_test

namespace office_starters_test {

// SaveAsNewVardex on a container named report.docx.qxeword: the new name
// made from what the user typed, the copy opened in its place, and the
// failures that leave the copy's target as it was (or remove a new one).
TEST_F(OfficeStarters, SaveAsNewVardexTable) {
  ui_test::TScriptedFileDialogs dialogs;
  const std::string base = temp_.Folder() + "/saved/";
  std::filesystem::create_directories(base);
  const std::string container = base + "report.docx.qxeword";
  // The rows work on files in their own folder, so the container opened by SetUp is closed before
  // its file is copied.
  CloseDatabaseAndTable(form_->vlrdb, form_->vlrtbl);
  std::filesystem::copy_file(U8(fixture_.Path()), container);
  // This file can be copied but not opened as a container, which gives the rows where the failure
  // comes after the copy.
  player_test::WriteText(base + "garbage.docx.qxeword", "no database here");
  // The typed name decides the target: "x" gets both extensions and becomes "x.docx.qxeword",
  // "y.bin" keeps its own and gets the container's, and "z.QXEFILE" already has a container
  // extension, in whatever case, and stays as typed. Declining the question or choosing the open
  // file counts as success with no copy made, while cancelling the dialog returns false without an
  // error box.
  const struct {
    const char* name;
    bool own_container;
    int answer;          // to the question
    const char* typed;   // nullptr: cancelled
    const char* source;  // the open container's file below base
    bool existed;        // the target exists before
    bool result;
    const char* target;  // the file the name becomes; nullptr none
    bool target_is_container;
    bool error_box;
  } cases[] = {
      {"not its own container", false, IDYES, "x", "report.docx.qxeword", false, true, nullptr, false, false},
      {"answered no", true, IDNO, "x", "report.docx.qxeword", false, true, nullptr, false, false},
      {"cancelled", true, IDYES, nullptr, "report.docx.qxeword", false, false, nullptr, false, false},
      {"the open file", true, IDYES, "report.docx.qxeword", "report.docx.qxeword", true, true, nullptr, false, false},
      {"no extension", true, IDYES, "x", "report.docx.qxeword", false, true, "x.docx.qxeword", true, false},
      {"another extension", true, IDYES, "y.bin", "report.docx.qxeword", false, true, "y.bin.qxeword", true, false},
      {"a container extension", true, IDYES, "z.QXEFILE", "report.docx.qxeword", false, true, "z.QXEFILE", true, false},
      {"copy fails", true, IDYES, "old.qxeword", "missing.docx.qxeword", true, false, "old.qxeword", false, true},
      {"open fails, new", true, IDYES, "new.qxeword", "garbage.docx.qxeword", false, false, nullptr, false, true},
      {"open fails, existed", true, IDYES, "kept.qxeword", "garbage.docx.qxeword", true, false, "kept.qxeword", false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = base + c.source;
    // Each row names its source anew, because a successful row leaves the form on the copy it
    // made.
    form_->sDataBaseFile = Utf8ToWide(source);
    form_->oTolbeckConfig->EveryFileInItsOwnVardex = c.own_container;
    // In the row where the user picks the open file, the target is the source itself and must not
    // be overwritten with the old bytes.
    if (c.typed && c.existed && std::string(c.typed) != c.source) player_test::WriteText(base + c.typed, "old bytes");
    boxes_.Shown.clear();
    // An answer or a file choice is queued only when the row gets as far as asking for it. One
    // left over would be used by the next row.
    if (c.own_container) boxes_.Answer(c.answer);
    if (c.own_container && c.answer == IDYES) {
      if (c.typed) {
        dialogs.Choose(Utf8ToWide(base + c.typed));
      } else {
        dialogs.Cancel();
      }
    }
    dialogs.Shown.clear();
    EXPECT_EQ(form_->SaveAsNewVardex(), c.result);
    if (c.own_container) {
      ASSERT_FALSE(boxes_.Shown.empty());
      EXPECT_EQ(boxes_.Shown[0].Text, oLanguage->GetString(1995));
      EXPECT_EQ(boxes_.Shown[0].Caption, oLanguage->GetString(1992));
    }
    if (c.answer == IDYES && c.own_container) {
      ASSERT_EQ(dialogs.Shown.size(), 1u);
      // The filter offers the extension of the open container, here "qxeword", and not a fixed
      // one.
      const WideString x = GetFileExtNoDot(Utf8ToWide(source));
      EXPECT_EQ(dialogs.Shown[0].Filter, u"Kestrova Database(*." + x + u")|*." + x);
      EXPECT_EQ(dialogs.Shown[0].Title, oLanguage->GetString(1994));
    }
    // One comparison covers both directions. The error box can only be the second one, after the
    // question, so rows without an error must not have a second box with text 1981.
    EXPECT_EQ(boxes_.Shown.size() == 2 && boxes_.Shown[1].Text == oLanguage->GetString(1981), c.error_box);
    if (c.target) {
      const std::string target = base + c.target;
      ASSERT_TRUE(std::filesystem::exists(target));
      if (c.target_is_container) {
        // After a successful copy the form works on the new file, and its table reads the same
        // entry from there.
        EXPECT_EQ(form_->sDataBaseFile, Utf8ToWide(target));
        ASSERT_TRUE(form_->vlrtbl);
        EXPECT_EQ(Entries().at("report.docx"), Pattern(300, 1));
      } else if (std::string(c.source) == "missing.docx.qxeword") {
        // The source does not exist, so the copy fails before anything is written and the old file
        // keeps its content.
        EXPECT_EQ(player_test::ReadText(target), "old bytes");
      }
    }
    if (std::string(c.name) == "open fails, new") {
      // The target was made by the failed attempt itself, so it is removed again. In the row where
      // it existed before, the file must still be there.
      EXPECT_FALSE(std::filesystem::exists(base + "new.qxeword"));
    }
    // Once a name was chosen, a failure leaves the form without an open table. The cancelled row
    // is left out, as it stops before the container is touched.
    if (!c.result && c.answer == IDYES && c.typed) {
      EXPECT_FALSE(form_->vlrtbl);
    }
    // Closes whatever the row opened, so the next one starts without a table again.
    CloseDatabaseAndTable(form_->vlrdb, form_->vlrtbl);
  }
}

}  // namespace office_starters_test
