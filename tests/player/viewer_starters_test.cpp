// The PDF reader's and the video player's starters on a real container,
// with the test agent as the reader and as the video player.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/rtl/clock.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/ui/application.h"
#include "platform/flash/procedure_table.h"
#include "platform/flash/stand_in_modules.h"
#include "platform/flash/system_modules.h"
#include "platform/win/command_line.h"
#include "platform/win/named_pipe.h"
#include "platform/win/os_info.h"
#include "platform/win/registry.h"
#include "platform/win/registry_store.h"
#include "platform/win/processes.h"
#include "platform/win/resources.h"
#include "platform/win/special_folders.h"
#include "player/form_main.h"
#include "player/pdf_viewer_install.h"
#include "player/player_file_actions.h"
#include "player/video_player_install.h"
#include "player/viewer_starters.h"
#include "player/vlr_db_utils.h"
#include "support/file_helpers.h"
#include "tests/platform/win/registry_sandbox.h"
#include "tests/platform/win/temp_folder_scope.h"
#include "tests/player/agent/agent_client.h"
#include "tests/player/player_test_util.h"

namespace viewer_starters_test {

using player_test::Bytes;
using player_test::Pattern;

const Bytes& Placeholder() {
  static const Bytes bytes(64, 0x5A);
  return bytes;
}

// The reader's resources: the agent as the reader, placeholders for the rest.
void RegisterReaderResources(bool register_them) {
  const char16_t* others[] = {u"PDFXCview", u"PDFXCviewAx", u"resource", u"WUXPDFViewerManifest_Regfree",
                              u"WUXPDFViewerManifest", u"PDFXCviewAManifest", u"WUXPDFViewerManifest_NoRegfree",
                              u"Interop_WinHttp", u"PDFXVW_De", u"pxcv_ua"};
  if (register_them) {
    RegisterResource(u"WUXPDFViewer", u"BIN", AgentImage());
    for (const char16_t* name : others) RegisterResource(name, u"BIN", Placeholder());
  } else {
    UnregisterResource(u"WUXPDFViewer", u"BIN");
    for (const char16_t* name : others) UnregisterResource(name, u"BIN");
  }
}

class ViewerStarters : public ::testing::Test {
 protected:
  void SetUp() override {
    Application().Initialize();
    agent_.Set("XDG_CONFIG_HOME", temp_.Folder() + "/config");
    fixture_.AddFiles({{"docs/a.pdf", Pattern(100, 1)}});
    ASSERT_EQ(fixture_.MakeWithConfig(player_test::kConfigXml), "");
    form_ = std::make_unique<TFormMain>();
    form_->oTolbeckConfig = std::make_unique<TTolbeckConfig>();
    form_->oTolbeckConfig->ExtractExePath = u"sub1";
    form_->slPath = std::make_unique<TStringList>();
    form_->slFilesToRemove = std::make_unique<TStringList>();
    form_->sVardexPath = Utf8ToWide(fixture_.Folder() + "/");
    player_test::WriteFile(fixture_.Folder("movie.flv"), Pattern(50, 2));
    form_->sDataBaseFile = fixture_.Path();
    TTolbeckConfig read;
    ASSERT_TRUE(OpenContainer(fixture_.Path(), form_->vlrdb, form_->vlrtbl, read, false, false, true, 1));
    launcher_ = std::make_shared<TPlayerFileActions>(*form_, MissingPlayerActions());
    starters_ = std::make_unique<TPlayerViewerStarters>(*form_, launcher_);
    RegisterReaderResources(true);
    RegisterResource(u"VideoPlayer", u"BIN", AgentImage());
    // A system on which manifests work, unless a test says otherwise.
    OsInfo().PlatformId = VER_PLATFORM_WIN32_NT;
    OsInfo().MajorVersion = 10;
    OsInfo().MinorVersion = 0;
  }
  void TearDown() override {
    EndStarted();
    RegisterReaderResources(false);
    UnregisterResource(u"VideoPlayer", u"BIN");
    starters_.reset();
    launcher_.reset();
    if (form_) CloseDatabaseAndTable(form_->vlrdb, form_->vlrtbl);
    form_.reset();
  }
  void EndStarted() {
    if (form_ && form_->hProcess != 0) {
      WaitForSingleObject(form_->hProcess, 20000);
      CloseHandle(form_->hProcess);
      form_->hProcess = 0;
    }
  }
  TAgentRecord Started() {
    TAgentRecord record;
    EXPECT_NE(form_->hProcess, 0u);
    if (form_->hProcess != 0) {
      EXPECT_TRUE(agent_.WaitForRecord(GetProcessId(form_->hProcess), record));
    }
    return record;
  }
  std::string ReaderFolder() const { return U8(GetPDFViewerFolder()); }
  void SetStoredVersion(int32_t build_delta) {
    TRKIni& ini = PlayerIni();
    ini.VYRInstPDFViewerMajor->SetAsInteger(PlayerVersion().Major);
    ini.VYRInstPDFViewerMinor->SetAsInteger(PlayerVersion().Minor);
    ini.VYRInstPDFViewerEdition->SetAsInteger(PlayerVersion().Release);
    ini.VYRInstPDFViewerBuild->SetAsInteger(PlayerVersion().Build + build_delta);
  }

  TTempFolderScope temp_;
  TRegistrySandbox registry_;
  TOsInfoScope os_;
  player_test::TContainerFixture fixture_;
  player_test::TLogRecorder log_;
  TAgentScope agent_;
  std::unique_ptr<TFormMain> form_;
  std::shared_ptr<TPlayerFileActions> launcher_;
  std::unique_ptr<TPlayerViewerStarters> starters_;
};

TEST_F(ViewerStarters, EncodePDFParamsTable) {
  const struct {
    bool save, save_no_commenting, from_installation;
    const char16_t* options;
  } cases[] = {
      {false, false, false, u"-extract "},
      {true, false, false, u"-extract -allowwrite "},
      {false, true, false, u"-extract -allowwrite "},
      {true, true, true, u""},
  };
  for (const auto& c : cases) {
    TTolbeckConfig config;
    config.SavePDFChanges = c.save;
    config.SavePDFChangesNoCommenting = c.save_no_commenting;
    EXPECT_EQ(EncodePDFParams(config, c.from_installation), c.options);
    SetCommandLine({u"vantor-player", u"-f", u"x", u"-testdrive"});
    EXPECT_EQ(EncodePDFParams(config, c.from_installation), WideString(c.options) + u"-testdrive ");
    SetCommandLine({u"vantor-player"});
  }
}

// The reader gets the document, its options and the container as separate
// arguments in the container's folder, and the container is closed first:
// another opening that wants it alone succeeds meanwhile.
TEST_F(ViewerStarters, PDFReaderStartsWithTheContainerClosed) {
  form_->oTolbeckConfig->SavePDFChanges = true;
  ASSERT_TRUE(starters_->StartPDFViewerForFile(u"docs/a b.pdf", false));
  EXPECT_FALSE(form_->vlrdb);
  EXPECT_FALSE(form_->vlrtbl);
  std::unique_ptr<vlr::TVLRDatabase> database;
  std::unique_ptr<vlr::TVLRTable> table;
  TTolbeckConfig config;
  EXPECT_TRUE(OpenContainer(fixture_.Path(), database, table, config, false, false, true, 3));
  CloseDatabaseAndTable(database, table);
  const TAgentRecord record = Started();
  EXPECT_EQ(record.Args, (std::vector<std::string>{"docs/a b.pdf", "-extract", "-allowwrite", "-DB", U8(fixture_.Path())}));
  EXPECT_EQ(std::filesystem::path(record.Cwd), std::filesystem::path(fixture_.Folder()));
  EXPECT_EQ(record.Exe, ReaderFolder() + "Corvane PDF Reader.exe");
  // The version written is the player's own.
  EXPECT_EQ(PlayerIni().VYRInstPDFViewerBuild->GetAsInteger(), PlayerVersion().Build);

  EndStarted();
  EXPECT_FALSE(starters_->StartPDFViewerForFile(u"a.pdf\" -allowwrite \"", false));
  EXPECT_EQ(form_->hProcess, 0u);
}

// A reader that cannot start leaves the container open, so that the movie
// that asked goes on being served: a player without the reader writes
// nothing for it (no folder), one whose installation fails
// keeps the container too.
TEST_F(ViewerStarters, APDFReaderThatCannotStartLeavesTheContainerOpen) {
  const std::string config_home = temp_.Folder() + "/config";
  RegisterReaderResources(false);
  EXPECT_FALSE(starters_->StartPDFViewerForFile(u"docs/a.pdf", false));
  EXPECT_TRUE(form_->vlrdb);
  EXPECT_TRUE(form_->vlrtbl);
  EXPECT_EQ(form_->hProcess, 0u);
  EXPECT_TRUE(log_.Contains("The PDF document \"docs/a.pdf\" can not be shown: this player carries no PDF reader."));
  EXPECT_FALSE(std::filesystem::exists(config_home)) << "written below " << config_home;

  RegisterReaderResources(true);
  PlayerIni().VYRRegMode->SetAsInteger(2);  // into the zone, and there is none
  EXPECT_FALSE(starters_->StartPDFViewerForFile(u"docs/a.pdf", false));
  EXPECT_TRUE(form_->vlrdb);
  EXPECT_TRUE(form_->vlrtbl);
  PlayerIni().VYRRegMode->SetAsInteger(0);
}

// Which files are written again by the stored version and VYRRegMode.
TEST_F(ViewerStarters, PDFReaderVersionAndRegistrationModeTable) {
  const struct {
    const char* name;
    int32_t reg_mode;
    int32_t build_delta;  // the stored version's build against the player's
    bool started;
    bool rewritten;
    bool registered;  // per-user COM keys written
  } cases[] = {
      {"same version", 0, 0, true, false, false},
      {"another build", 0, 1, true, true, false},
      {"zone without a zone", 2, 0, false, false, false},
      // Last: the keys stay in the sandbox.
      {"forced registration", 1, 0, true, false, true},
  };
  // A DLL whose registration succeeds, for the forced registration.
  TSystemModulesScope modules;
  AddStandInSystemModules(modules.Modules());
  HRESULT (*const do_register)() = [] { return S_OK; };
  modules.Modules().AddModule("PDFXCviewAx.dll",
                              {{"DllRegisterServer", 0, ProcedureAddress("PDFDllRegisterServer", do_register)}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Installed once, then a marker in the component's server file.
    SetStoredVersion(0);
    PlayerIni().VYRRegMode->SetAsInteger(0);
    ASSERT_TRUE(InstallPDFViewer(false, false, true));
    player_test::WriteText(ReaderFolder() + "PDFXCview.exe", "marker");
    SetStoredVersion(c.build_delta);
    PlayerIni().VYRRegMode->SetAsInteger(c.reg_mode);
    log_.Clear();
    TTolbeckConfig config;
    if (!form_->vlrdb) {
      ASSERT_TRUE(OpenContainer(fixture_.Path(), form_->vlrdb, form_->vlrtbl, config, false, false, true, 1));
    }
    EXPECT_EQ(starters_->StartPDFViewerForFile(u"docs/a.pdf", false), c.started);
    EXPECT_EQ(player_test::ReadText(ReaderFolder() + "PDFXCview.exe") != "marker", c.rewritten);
    TRegistry registry;
    EXPECT_EQ(registry.KeyExists(u"Software\\Classes\\CLSID\\" + WideString(kPDFViewerClassId)), c.registered);
    if (!c.started) {
      EXPECT_TRUE(log_.Contains("Start failed! pdf viewer was not installed correctly!"));
    }
    if (c.started) Started();
    EndStarted();
  }
}

// The video player gets its arguments by WUXModule and the configuration's
// flags, and the password through its pipe (the digest it recorded).
TEST_F(ViewerStarters, VideoPlayerArgumentsAndHandOver) {
  agent_.Set("VLR_AGENT_MODE", "video");
  agent_.Set("VLR_AGENT_KEY_BITS", "1024");
  const struct {
    int32_t module;
    bool close_after, no_timeline, no_menu;
    std::vector<std::string> between;  // the arguments between the file and the pipe option
    std::vector<std::string> after;    // after the pipe's name
  } cases[] = {
      {0, false, false, false, {"/disablestreaming"}, {}},
      {30, true, false, false, {"/closeafterplayback"}, {}},
      {40, false, true, true, {"/disabletimeline"}, {"/disablemenu"}},
      {7, true, true, true, {"/disablestreaming", "/closeafterplayback", "/disabletimeline"}, {"/disablemenu"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    TTolbeckConfig& config = *form_->oTolbeckConfig;
    config.WUXModule = c.module;
    config.CloseVideoAfterPlayback = c.close_after;
    config.DisableVideoTimeline = c.no_timeline;
    config.DisableVideoMenu = c.no_menu;
    ASSERT_TRUE(
        starters_->StartVideoPlayerForFile(u"movie.flv", player_test::kVideoAnsiPassword, {u"extra one", u"two"}));
    const TAgentRecord record = Started();
    std::vector<std::string> expected{fixture_.Folder() + "/movie.flv"};
    expected.insert(expected.end(), c.between.begin(), c.between.end());
    expected.push_back("/passwordpipe");
    expected.push_back(U8(NamedPipeSocketPath(GetVideoPlayerPipeName())));
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    expected.push_back("extra one");
    expected.push_back("two");
    EXPECT_EQ(record.Args, expected);
    EXPECT_EQ(record.PasswordSha256, AgentPasswordSha256(Utf8ToWide(player_test::kVideoAnsiPassword)));
    EXPECT_EQ(record.Exe, U8(GetTempPath()) + "videosub1/video-player.exe");
    EndStarted();
  }
  for (const std::string& line : log_.Lines()) {
    EXPECT_EQ(line.find("Geheim"), std::string::npos) << line;
  }
}

// Another user who made "vantor-<uid>" in the temporary folder first cannot
// stop the hand-over: the player's private folder is one of its own, and
// the video player is told the pipe's full path there.
TEST_F(ViewerStarters, VideoPasswordReachesThePlayerWhenTheFolderNameIsTaken) {
  TTempFolderScope squatted_temp;
  const std::string squatted = squatted_temp.Folder() + "/vantor-" + std::to_string(::geteuid());
  ASSERT_EQ(::mkdir(squatted.c_str(), 0777), 0);
  ::chmod(squatted.c_str(), 0777);
  agent_.Set("VLR_AGENT_MODE", "video");
  agent_.Set("VLR_AGENT_KEY_BITS", "1024");
  ASSERT_TRUE(starters_->StartVideoPlayerForFile(u"movie.flv", player_test::kVideoAnsiPassword, {}));
  const TAgentRecord record = Started();
  EXPECT_EQ(record.PasswordSha256, AgentPasswordSha256(Utf8ToWide(player_test::kVideoAnsiPassword)));
  EXPECT_FALSE(log_.Contains("The video player's password pipe did not open in time."));
  EXPECT_FALSE(U8(GetTempPath()).starts_with(squatted + "/"));
  EXPECT_TRUE(std::filesystem::is_empty(squatted));
  EndStarted();
}

TEST_F(ViewerStarters, VideoNamesAndTheProtocol) {
  // A quote is refused before anything starts.
  EXPECT_FALSE(starters_->StartVideoPlayerForFile(u"a.flv\" /passwordpipe \"x", "pw", {}));
  EXPECT_EQ(form_->hProcess, 0u);
  // qxevideo:// becomes http:// in any case; a name found nowhere stays.
  agent_.Set("VLR_AGENT_MODE", "video");
  agent_.Set("VLR_AGENT_VIDEO", "nopipe");
  ASSERT_TRUE(starters_->StartVideoPlayerForFile(u"QXEVideo://host/clip.flv", "pw", {}));
  EXPECT_EQ(Started().Args.at(0), "http://host/clip.flv");
  EndStarted();
  // ExtractExePath that would leave the temporary folder: "video" alone.
  form_->oTolbeckConfig->ExtractExePath = u"/../../elsewhere";
  ASSERT_TRUE(starters_->StartVideoPlayerForFile(u"movie.flv", "pw", {}));
  EXPECT_EQ(Started().Exe, U8(GetTempPath()) + "video/video-player.exe");
}

// The hand-over's retry ends when the video player has ended, and at the
// overall limit on the tick clock while it runs without a pipe.
TEST_F(ViewerStarters, VideoPasswordRetryIsBounded) {
  agent_.Set("VLR_AGENT_MODE", "video");
  agent_.Set("VLR_AGENT_VIDEO", "die");
  ASSERT_TRUE(starters_->StartVideoPlayerForFile(u"movie.flv", "pw", {}));
  EXPECT_TRUE(log_.Contains("The video player has ended before its password pipe opened."));
  EndStarted();

  agent_.Set("VLR_AGENT_VIDEO", "nopipe");
  agent_.UseCue();
  {
    TFakeClock clock(1000);
    ASSERT_TRUE(starters_->StartVideoPlayerForFile(u"movie.flv", "pw", {}));
    EXPECT_GE(clock.Tick() - 1000, kVideoPasswordRetryLimitMs);
    EXPECT_LT(clock.Tick() - 1000, kVideoPasswordRetryLimitMs + 100);
  }
  EXPECT_TRUE(log_.Contains("The video player's password pipe did not open in time."));
  agent_.Cue(0);
}

}  // namespace viewer_starters_test
