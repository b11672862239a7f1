// The file actions, extraction and the launches on a real container, with
// the test agent as the started program: what is written where, what is
// removed at close, and the arguments and folder the started program gets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/flash/window_system.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/vzone/zone_kit_module.h"
#include "platform/vzone/zone_paths.h"
#include "platform/win/message_queue.h"
#include "platform/win/file_faults.h"
#include "platform/win/processes.h"
#include "platform/win/resources.h"
#include "platform/win/shell.h"
#include "platform/win/special_folders.h"
#include "platform/win/string_resources.h"
#include "player/form_main.h"
#include "player/player_file_actions.h"
#include "player/virtual_zone.h"
#include "player/vlr_db_utils.h"
#include "support/file_helpers.h"
#include "support/interface_texts.h"
#include "support/language.h"
#include "tests/platform/vzone/support/recording_zone_kit.h"
#include "tests/platform/win/temp_folder_scope.h"
#include "tests/player/agent/agent_client.h"
#include "tests/player/player_test_util.h"

namespace player_file_actions_test {

using player_test::Bytes;
using player_test::Pattern;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

class PlayerFileActions : public ::testing::Test {
 protected:
  void SetUp() override {
    Application().Initialize();
    fixture_.AddFiles({{"tools/agent.exe", AgentImage()},
                       {"app.exe", AgentImage()},
                       {"doc.txt", Text("plain text\n")},
                       {"data/readme.txt", Text("Readme line\n")},
                       {"report.docx", Pattern(40, 3)},
                       {"notelf.exe", Text("MZ, no program here\n")}});
    ASSERT_EQ(fixture_.MakeWithConfig(player_test::kConfigXml), "");
    form_ = std::make_unique<TFormMain>();
    form_->oTolbeckConfig = std::make_unique<TTolbeckConfig>();
    form_->slPath = std::make_unique<TStringList>();
    form_->slFilesToRemove = std::make_unique<TStringList>();
    form_->sVardexPath = Utf8ToWide(fixture_.Folder());
    TTolbeckConfig read;
    ASSERT_TRUE(OpenContainer(fixture_.Path(), form_->vlrdb, form_->vlrtbl, read, false, false, true, 1));
    form_->vlrtbl->SetIndexName(u"idx");
    // A folder of this test's own below the temporary folder.
    sub_ = "fa" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    form_->oTolbeckConfig->ExtractExePath = Utf8ToWide(sub_);
    actions_ = std::make_unique<TPlayerFileActions>(*form_, MissingPlayerActions());
  }
  void TearDown() override {
    NextCase();
    actions_.reset();
    if (form_) CloseDatabaseAndTable(form_->vlrdb, form_->vlrtbl);
    form_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(ExtractFolder(), ignored);
    SetShellOpener({u"xdg-open"});
  }

  // The started program gone, the delete list and the folder emptied.
  void NextCase() {
    if (form_ && form_->hProcess != 0) {
      WaitForSingleObject(form_->hProcess, 20000);
      CloseHandle(form_->hProcess);
      form_->hProcess = 0;
    }
    if (form_) form_->slFilesToRemove->Clear();
    std::error_code ignored;
    std::filesystem::remove_all(ExtractFolder(), ignored);
  }
  std::string ExtractFolder() const { return U8(IncludeTrailingPathDelimiter(GetTempPath())) + sub_; }
  std::vector<std::string> FilesToRemove() const {
    std::vector<std::string> files;
    for (int32_t i = 0; i < form_->slFilesToRemove->Count(); ++i) files.push_back(U8(form_->slFilesToRemove->Strings(i)));
    return files;
  }
  // The started agent's record, once it has ended.
  TAgentRecord Started() {
    TAgentRecord record;
    EXPECT_NE(form_->hProcess, 0u);
    if (form_->hProcess == 0) return record;
    EXPECT_TRUE(agent_.WaitForRecord(GetProcessId(form_->hProcess), record));
    return record;
  }

  player_test::TContainerFixture fixture_;
  player_test::TLogRecorder log_;
  TAgentScope agent_;
  std::unique_ptr<TFormMain> form_;
  std::unique_ptr<TPlayerFileActions> actions_;
  std::string sub_;
};

// Each action against a target file given or not and the original-path
// setting: the file written, the delete list, the launch.
TEST_F(PlayerFileActions, ActionTable) {
  struct Case {
    const char* name;
    int32_t action;
    const char* target;  // a name below the extraction folder, or ""
    bool original_path;
    bool result;
    const char* written;  // relative to the extraction folder; "" none
    bool removed;
    bool launched;
  };
  const Case cases[] = {
      {"start", kActionStart, "", false, true, "agent.exe", true, true},
      {"copy", kActionCopy, "", false, true, "agent.exe", true, false},
      {"copy into a missing folder", kActionCopy, "new/dir/a.bin", false, true, "new/dir/a.bin", true, false},
      {"startkeep drops the entry's folder", kActionStartKeep, "", false, true, "agent.exe", false, true},
      {"copykeep", kActionCopyKeep, "kept.bin", false, true, "kept.bin", false, false},
      {"start in the original path", kActionStart, "", true, true, "agent.exe", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    form_->oTolbeckConfig->MaintainOriginalPath = c.original_path;
    const bool result = actions_->doFileAction(u"tools\\agent.exe", u"tools\\agent.exe", W(c.target),
                                               {u"--dir=%PATH%", u"two words"}, c.action, false);
    EXPECT_EQ(result, c.result);
    const std::string written = ExtractFolder() + "/" + c.written;
    EXPECT_EQ(player_test::ReadFile(written), AgentImage());
    EXPECT_EQ(FilesToRemove(), c.removed ? std::vector<std::string>{written} : std::vector<std::string>{});
    if (!c.launched) {
      EXPECT_EQ(form_->hProcess, 0u);
      continue;
    }
    const TAgentRecord record = Started();
    const std::string folder = std::filesystem::path(written).parent_path().string();
    EXPECT_EQ(record.Args, (std::vector<std::string>{"--dir=" + folder, "two words"}));
    const std::string cwd = c.original_path ? std::filesystem::path(U8(GetModulePath())).parent_path().string()
                                            : std::filesystem::current_path().string();
    EXPECT_EQ(record.Cwd, cwd);
  }
}

// The same actions in the virtual zone: written below the container's
// folder in the zone only (the program start renamed unless in
// compatibility mode), the started program given its backing file, its
// folder and an argument that is exactly a zone path as real paths, other
// arguments as they are; the delete list holds the zone paths.
TEST_F(PlayerFileActions, ActionTableInTheZone) {
  TTempFolderScope temp;
  RegisterZoneKitResources();
  TRecordingZoneKitScope kit;
  ASSERT_TRUE(InitVirtualZone(false, true, false));
  form_->bUseVirtualZone = true;
  struct Case {
    const char* name;
    int32_t action;
    const char* target;
    bool compatibility;
    bool original_path;
    const char* written;  // below the container's folder, in the zone
    bool removed;
    bool launched;
  };
  const Case cases[] = {
      {"start", kActionStart, "", false, false, "agent.exe", true, true},
      {"start in the zone", kActionStartInZone, "", false, false, "agent .exe", true, true},
      {"start in the zone, compatibility", kActionStartInZone, "", true, false, "agent.exe", true, true},
      {"copy to a target", kActionCopy, "sub/a.bin", false, false, "sub/a.bin", true, false},
      {"startkeep", kActionStartKeep, "", false, false, "agent.exe", false, true},
      {"copykeep", kActionCopyKeep, "kept.bin", false, false, "kept.bin", false, false},
      {"start in the original path", kActionStart, "", false, true, "agent.exe", true, true},
  };
  const std::string container_folder = fixture_.Folder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    form_->oTolbeckConfig->CompatibilityMode = c.compatibility;
    form_->oTolbeckConfig->MaintainOriginalPath = c.original_path;
    EXPECT_TRUE(actions_->doFileAction(u"tools\\agent.exe", u"tools\\agent.exe", W(c.target),
                                       {u"%path%", u"--dir=%path%"}, c.action, false));
    const std::string written = container_folder + "/" + c.written;
    const std::string backing = U8(ZoneRealPath(W(written)));
    EXPECT_FALSE(std::filesystem::exists(written));
    ASSERT_NE(backing, written);
    EXPECT_EQ(player_test::ReadFile(backing), AgentImage());
    EXPECT_EQ(FilesToRemove(), c.removed ? std::vector<std::string>{written} : std::vector<std::string>{});
    if (!c.launched) {
      EXPECT_EQ(form_->hProcess, 0u);
      continue;
    }
    const TAgentRecord record = Started();
    EXPECT_EQ(record.Exe, backing);
    const std::string folder = std::filesystem::path(written).parent_path().string();
    const std::string backing_folder = std::filesystem::path(backing).parent_path().string();
    EXPECT_EQ(record.Args, (std::vector<std::string>{backing_folder, "--dir=" + folder}));
    const std::string cwd = c.original_path ? std::filesystem::path(U8(GetModulePath())).parent_path().string()
                                            : std::filesystem::current_path().string();
    EXPECT_EQ(record.Cwd, cwd);
  }
  // RUN finds the file the zone holds in the container's folder.
  NextCase();
  ASSERT_TRUE(actions_->doFileAction(u"app.exe", u"app.exe", u"", {}, kActionCopyKeep, false));
  EXPECT_FALSE(actions_->doFileAction(u"app.exe", u"app.exe", u"", {}, kActionRun, false));
  EXPECT_EQ(Started().Exe, U8(ZoneRealPath(W(container_folder + "/app.exe"))));
  NextCase();
  form_->bUseVirtualZone = false;
  FreeVirtualZone();
  UnregisterResource(u"VirtualZone", u"BIN");
  UnregisterResource(u"VirtualZone64", u"BIN");
}

// "%path%" stays inside its argument when the folder holds blanks.
TEST_F(PlayerFileActions, PathPlaceholderWithBlanks) {
  form_->oTolbeckConfig->ExtractExePath = Utf8ToWide(sub_ + "/with blanks");
  ASSERT_TRUE(actions_->doFileAction(u"app.exe", u"app.exe", u"", {u"%path%", u"-x"}, kActionStart, false));
  const TAgentRecord record = Started();
  EXPECT_EQ(record.Args, (std::vector<std::string>{ExtractFolder() + "/with blanks", "-x"}));
}

// Names from content that lead out of the folder are refused: nothing is
// written and nothing starts.
// The log says why and names the file and the entry.
TEST_F(PlayerFileActions, RefusedTargets) {
  struct Case {
    const char* name;
    std::string entry;
    const char* target;
    int32_t action;
    std::string logged;
  };
  const std::string long_name = std::string(300, 'n') + ".exe";
  const std::string no_run = " to run below the extraction or the container's folder.";
  const Case cases[] = {
      {"target with ..", "app.exe", "../escaped.exe", kActionStart,
       "The file \"../escaped.exe\" of the entry \"app.exe\" is refused: the name holds a \"..\" part."},
      {"absolute target", "app.exe", "/tmp/escaped.exe", kActionCopy,
       "The file \"/tmp/escaped.exe\" of the entry \"app.exe\" is refused: the name is absolute."},
      {"no name", "", "", kActionStart, "The file \"\" of the entry \"\" is refused: the name is empty."},
      {"a name too long for the system", long_name, "", kActionCopy,
       "The file \"" + long_name + "\" of the entry \"" + long_name + "\" is refused: the name can not be examined below " +
           ExtractFolder() + ": File name too long."},
      {"run outside", "../../../bin/sh", "", kActionRun, "No file \"../../../bin/sh\"" + no_run},
      {"run absolute", "/bin/sh", "", kActionRun, "No file \"/bin/sh\"" + no_run},
      {"run of a missing file", "nothing-here.exe", "", kActionRun, "No file \"nothing-here.exe\"" + no_run},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    EXPECT_FALSE(actions_->doFileAction(W(c.entry), W(c.entry), W(c.target), {}, c.action, false));
    EXPECT_EQ(form_->hProcess, 0u);
    EXPECT_TRUE(FilesToRemove().empty());
    EXPECT_FALSE(std::filesystem::exists("/tmp/escaped.exe"));
    EXPECT_TRUE(log_.Contains(c.logged)) << ::testing::PrintToString(log_.Lines());
  }
}

// RUN starts a file the player put out, returns false and deletes nothing.
TEST_F(PlayerFileActions, RunOfAnExtractedFile) {
  ASSERT_TRUE(actions_->doFileAction(u"app.exe", u"app.exe", u"", {}, kActionCopyKeep, false));
  EXPECT_FALSE(actions_->doFileAction(u"app.exe", u"app.exe", u"", {u"%path%"}, kActionRun, false));
  const TAgentRecord record = Started();
  EXPECT_EQ(record.Args, std::vector<std::string>{ExtractFolder()});
  EXPECT_TRUE(FilesToRemove().empty());
}

// Extraction mode's own resolved path is taken as it stands.
TEST_F(PlayerFileActions, ResolvedTargetAsItStands) {
  const std::string target = ExtractFolder() + "/own/doc.txt";
  ASSERT_TRUE(actions_->doFileAction(u"doc.txt", u"doc.txt", W(target), {}, kActionCopyKeep, true));
  EXPECT_EQ(player_test::ReadFile(target), Text("plain text\n"));
}

// A file that is neither ELF nor "#!" goes to the opener, which leaves no
// process to watch.
TEST_F(PlayerFileActions, DocumentGoesToTheOpener) {
  SetShellOpener({W(AgentProgram())});
  ASSERT_TRUE(actions_->doFileAction(u"doc.txt", u"doc.txt", u"", {}, kActionStart, false));
  EXPECT_EQ(form_->hProcess, 0u);
  TAgentRecord record;
  ASSERT_TRUE(agent_.WaitForRecord(0, record));
  EXPECT_EQ(record.Args, std::vector<std::string>{ExtractFolder() + "/doc.txt"});
}

// A launch that fails names what could not be started: the program, or the
// opener a document goes to, not the document that is there.
TEST_F(PlayerFileActions, AFailedLaunchNamesWhatCouldNotStart) {
  const std::string doc = ExtractFolder() + "/doc.txt";
  const struct {
    const char* name;
    std::vector<WideString> opener;
    const char16_t* entry;
    std::string logged;
  } cases[] = {
      {"a missing opener", {u"/nonexistent/xdg-open"}, u"doc.txt",
       "Opening \"" + doc + "\" failed: its opener \"/nonexistent/xdg-open\" could not be started: "
       "No such file or directory"},
      {"no opener set", {}, u"doc.txt", "Opening \"" + doc + "\" failed: no opener program is set."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    log_.Clear();
    SetShellOpener(c.opener);
    EXPECT_TRUE(actions_->doFileAction(c.entry, c.entry, u"", {}, kActionStartKeep, false));
    EXPECT_TRUE(log_.Contains(c.logged)) << ::testing::PrintToString(log_.Lines());
  }
}

TEST_F(PlayerFileActions, ExtractSingleFileFailures) {
  ASSERT_TRUE(ForceDirectoryExists(W(ExtractFolder())));
  EXPECT_FALSE(actions_->ExtractSingleFile(u"missing.bin", W(ExtractFolder() + "/m.bin"), false));
  EXPECT_TRUE(log_.Contains("Can not get data stream for file."));
  EXPECT_FALSE(actions_->ExtractSingleFile(u"app.exe", W(ExtractFolder() + "/no/such/folder/m.bin"), false));
  EXPECT_TRUE(log_.Contains("Can not create real/virtual file"));
}

// An entry the container lacks leaves a file already at the target as it
// was, whichever road asks for it: nothing joins the delete list, nothing
// starts, and the log says why.
TEST_F(PlayerFileActions, AMissingEntryLeavesTheTargetAsItWas) {
  TStringResourceScope texts;
  RegisterInterfaceTexts();
  struct Case {
    const char* name;
    int32_t action;     // -1: ExtractSingleFile itself; -2: FSCommand "exec"
    const char* target;  // below the extraction folder
  };
  const Case cases[] = {
      {"extract", -1, "notes.txt"},
      {"copykeep to a target", kActionCopyKeep, "notes.txt"},
      {"copy", kActionCopy, "notes.txt"},
      {"start", kActionStart, "notes.txt"},
      {"startkeep", kActionStartKeep, "notes.txt"},
      {"exec", -2, "notes.txt"},
  };
  SetPlayerActions(std::shared_ptr<IPlayerActions>(actions_.get(), [](IPlayerActions*) {}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    log_.Clear();
    const std::string target = ExtractFolder() + "/" + c.target;
    player_test::WriteText(target, "the user's own notes");
    bool result = true;
    if (c.action == -1) {
      result = actions_->ExtractSingleFile(u"notes.txt", W(target), false);
    } else if (c.action == -2) {
      TFlashHostControl control;  // no engine: the sender is only passed on
      form_->FlashHostControlFSCommand(control, u"exec", u"notes.txt");
      result = false;
    } else {
      const WideString named = c.action == kActionCopyKeep ? W(c.target) : WideString();
      result = actions_->doFileAction(u"notes.txt", u"notes.txt", named, {}, c.action, false);
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(player_test::ReadText(target), "the user's own notes");
    EXPECT_TRUE(FilesToRemove().empty());
    EXPECT_EQ(form_->hProcess, 0u);
    EXPECT_TRUE(log_.Contains("Can not get data stream for file."));
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(ExtractFolder())) {
      names.push_back(file.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{c.target});
  }
  SetPlayerActions(nullptr);
}

// A file already at the target is replaced only by a whole new one: a
// write that cannot be finished leaves it and no half-written file.
TEST_F(PlayerFileActions, ATargetIsReplacedOnlyWhenTheNewFileIsWhole) {
  const std::string target = ExtractFolder() + "/doc.txt";
  player_test::WriteText(target, "older text");
  {
    TFileFaultScope faults({{TFileOperation::Flush, 1, 1000}});
    EXPECT_FALSE(actions_->ExtractSingleFile(u"doc.txt", W(target), false));
  }
  EXPECT_EQ(player_test::ReadText(target), "older text");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ExtractFolder()), {}), 1);
  {
    TFileFaultScope faults({{TFileOperation::Read, 1, 1000}});
    EXPECT_FALSE(actions_->ExtractSingleFile(u"data\\readme.txt", W(target), false));
  }
  EXPECT_EQ(player_test::ReadText(target), "older text");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ExtractFolder()), {}), 1);
  EXPECT_TRUE(actions_->ExtractSingleFile(u"doc.txt", W(target), false));
  EXPECT_EQ(player_test::ReadText(target), "plain text\n");
}

TEST_F(PlayerFileActions, ProvideExtractDir) {
  const std::string folder = ExtractFolder() + "/a/b";
  EXPECT_EQ(actions_->ProvideExtractDir(W(folder)), 1);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(actions_->ProvideExtractDir(W(folder)), 0);
  player_test::WriteText(ExtractFolder() + "/file", "x");
  EXPECT_LT(actions_->ProvideExtractDir(W(ExtractFolder() + "/file/below")), 0);
}

// Every file is written, the program starts in the folder with its icon
// beside it, and all of it joins the delete list.
TEST_F(PlayerFileActions, ExtractAllAndStartProgram) {
  TTolbeckConfig& config = *form_->oTolbeckConfig;
  config.ExeDeleteAllFiles = true;
  config.UseCustomIcon = true;
  form_->sIconFile = W(ExtractFolder() + "_icon");
  player_test::WriteText(U8(form_->sIconFile), "icon");
  ASSERT_TRUE(actions_->doExtractAllAndStartFile(u"app.exe", u"", {u"--dir=%path%"}, u""));
  const TAgentRecord record = Started();
  EXPECT_EQ(record.Args, std::vector<std::string>{"--dir=" + ExtractFolder()});
  EXPECT_EQ(record.Cwd, ExtractFolder());
  EXPECT_EQ(player_test::ReadFile(ExtractFolder() + "/data/readme.txt"), Text("Readme line\n"));
  EXPECT_EQ(player_test::ReadFile(ExtractFolder() + "/Icon.ico"), Text("icon"));
  const std::vector<std::string> removed = FilesToRemove();
  for (const char* file : {"/app.exe", "/data/readme.txt", "/Icon.ico", "/report.docx"}) {
    EXPECT_NE(std::find(removed.begin(), removed.end(), ExtractFolder() + file), removed.end()) << file;
  }
  std::filesystem::remove(U8(form_->sIconFile));
}

// Extracted beside the container (an unprotected program), a file of an
// entry's name that this run did not write is the user's: it is neither
// written over nor deleted at close, and the log says why.
TEST_F(PlayerFileActions, ExtractAllNeverTakesTheUsersFiles) {
  TTolbeckConfig& config = *form_->oTolbeckConfig;
  config.ExeDeleteAllFiles = true;
  config.UseCustomIcon = true;
  form_->sIconFile = W(ExtractFolder() + "_icon");
  player_test::WriteText(U8(form_->sIconFile), "icon");
  const std::string beside = fixture_.Folder();
  player_test::WriteText(beside + "/doc.txt", "the user's own doc");
  player_test::WriteText(beside + "/Icon.ico", "the user's own icon");
  ASSERT_TRUE(actions_->doExtractAllAndStartFile(u"app.exe", W(beside), {}, u""));
  EXPECT_EQ(Started().Exe, beside + "/app.exe");
  EXPECT_EQ(player_test::ReadFile(beside + "/data/readme.txt"), Text("Readme line\n"));
  EXPECT_EQ(player_test::ReadText(beside + "/doc.txt"), "the user's own doc");
  EXPECT_EQ(player_test::ReadText(beside + "/Icon.ico"), "the user's own icon");
  EXPECT_TRUE(log_.HasLineStarting("The file \"" + beside + "/doc.txt\" was not written by this run"));
  EXPECT_TRUE(log_.HasLineStarting("The file \"" + beside + "/Icon.ico\" was not written by this run"));
  const std::vector<std::string> removed = FilesToRemove();
  EXPECT_NE(std::find(removed.begin(), removed.end(), beside + "/app.exe"), removed.end());
  EXPECT_EQ(std::find(removed.begin(), removed.end(), beside + "/doc.txt"), removed.end());
  EXPECT_EQ(std::find(removed.begin(), removed.end(), beside + "/Icon.ico"), removed.end());
  NextCase();
  // A file this run wrote is its own to write over, changed or not.
  player_test::WriteText(beside + "/report.docx", "changed in place");
  ASSERT_TRUE(actions_->doExtractAllAndStartFile(u"doc.txt", W(beside), {}, u""));
  EXPECT_EQ(player_test::ReadText(beside + "/doc.txt"), "the user's own doc");
  EXPECT_EQ(player_test::ReadFile(beside + "/report.docx"), Pattern(40, 3));
  std::filesystem::remove(U8(form_->sIconFile));
}

// A start file of another kind is extracted with the rest and not started.
TEST_F(PlayerFileActions, ExtractAllStartsNoDocument) {
  ASSERT_TRUE(actions_->doExtractAllAndStartFile(u"report.docx", u"", {}, u""));
  EXPECT_EQ(form_->hProcess, 0u);
  EXPECT_EQ(player_test::ReadFile(ExtractFolder() + "/report.docx"), Pattern(40, 3));
  EXPECT_TRUE(FilesToRemove().empty());
}

// The progress window shows only when the configuration asks for it and
// goes once the file is written.
TEST_F(PlayerFileActions, ProgressWindow) {
  for (const bool configured : {false, true}) {
    SCOPED_TRACE(configured);
    NextCase();
    form_->oTolbeckConfig->ShowProgressWindow = configured;
    actions_->StartProgress(u"Unpacking...");
    ASSERT_EQ(form_->frmProgressLoad != nullptr, configured);
    if (configured) {
      EXPECT_TRUE(form_->frmProgressLoad->Visible);
      EXPECT_EQ(form_->frmProgressLoad->Label1.Caption, u"Unpacking...");
      EXPECT_FALSE(form_->frmProgressLoad->AdvPictureProgress.Visible);
      // 212 x 47, centred on the work area, a tool window.
      const TFormProgressLoadGif& window = *form_->frmProgressLoad;
      EXPECT_EQ(window.Width, 212);
      EXPECT_EQ(window.Height, 47);
      EXPECT_NEAR(window.Left + window.Width / 2, Screen().WorkAreaLeft() + Screen().WorkAreaWidth() / 2, 1);
      EXPECT_NEAR(window.Top + window.Height / 2, Screen().WorkAreaTop() + Screen().WorkAreaHeight() / 2, 1);
      EXPECT_EQ(window.ExStyle & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
    }
    ASSERT_TRUE(actions_->doFileAction(u"doc.txt", u"doc.txt", u"", {}, kActionCopy, false));
    EXPECT_EQ(form_->frmProgressLoad, nullptr);
  }
}

// A program start file that cannot run here goes to the opener and leaves
// no process to wait for: text 1238 under caption 1227, and the player
// closes with the extracted file removed.
TEST_F(PlayerFileActions, AProgramThatCannotRunClosesThePlayer) {
  TStringResourceScope texts;
  RegisterInterfaceTexts();
  oLanguage = std::make_unique<TLanguage>(u"en");
  TScriptedMessageBoxes boxes;
  SetShellOpener({u"/bin/true"});
  ClearPostedMessages();
  form_->oTolbeckConfig->ExtractToRamDisk = false;
  SetPlayerActions(std::shared_ptr<IPlayerActions>(actions_.get(), [](IPlayerActions*) {}));
  form_->StartFlashApp(u"notelf.exe", u"", u"", true);
  SetPlayerActions(nullptr);
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Text, u"The start of the application failed.");
  EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
  EXPECT_EQ(PostedMessageCount(), 1u);
  const std::string extracted = ExtractFolder() + "/notelf.exe";
  EXPECT_TRUE(std::filesystem::exists(extracted));
  TCloseAction action = caHide;
  form_->FormClose(*form_, action);
  EXPECT_FALSE(std::filesystem::exists(extracted));
  ClearPostedMessages();
  oLanguage.reset();
}

}  // namespace player_file_actions_test
