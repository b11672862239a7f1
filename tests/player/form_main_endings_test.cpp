// The main form's start-up and its endings, run as the program runs them:
// FormCreate over a command line, a test registry folder, a container made
// by make-container's library and a recording stand-in for the player's
// other parts; the log goes to a file named with "-l".
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>

#include <filesystem>
#include <map>
#include <optional>

#include "flash-host/content_manager.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/win/command_line.h"
#include "platform/win/file_faults.h"
#include "platform/win/message_queue.h"
#include "platform/win/named_mutex.h"
#include "platform/win/registry.h"
#include "platform/win/resources.h"
#include "platform/win/special_folders.h"
#include "platform/win/temp_runs.h"
#include "platform/win/string_resources.h"
#include "player-secrets/player_secrets.h"
#include "player/form_main.h"
#include "support/file_helpers.h"
#include "support/interface_texts.h"
#include "support/language.h"
#include "support/log.h"
#include "support/log_calls.h"
#include "tests/platform/ui/support/scripted_file_dialogs.h"
#include "tests/platform/win/holding_child.h"
#include "tests/platform/win/registry_sandbox.h"
#include "tests/player/player_test_util.h"
#include "tests/player/recording_player_actions.h"

namespace {

using player_test::TContainerFixture;
using player_test::TPlayerActionsScope;

const uint8_t kResourceBytes[] = {1, 2, 3};

class FormMainEndings : public ::testing::Test {
 protected:
  void SetUp() override {
    FPreviousLogTarget = GetLogTarget();
    Application().Initialize();
    ClearPostedMessages();
    RegisterInterfaceTexts();
  }
  void TearDown() override {
    if (FForm != nullptr) Application().ReleaseComponent(FForm);
    FForm = nullptr;
    SetProcessResourceCallback({});
    ReleaseProcessLog();
    SetLogTarget(FPreviousLogTarget);
    // The log the start-up wrote holds none of the player's secrets.
    for (const WideString& secret : {PlayerSecrets().MenuToken, PlayerSecrets().MutexName}) {
      EXPECT_EQ(LogText().find(U8(secret)), std::string::npos) << "the log holds a secret";
    }
    oLanguage.reset();
    ClearPostedMessages();
    Application().Initialize();
    Application().OnException = nullptr;
    SetCommandLine({u"vantor-player"});
    for (const char16_t* name : FResources) UnregisterResource(name, u"BIN");
  }

  void Carry(std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names) {
      RegisterResource(name, u"BIN", kResourceBytes);
      FResources.push_back(name);
    }
  }
  // A container whose configuration starts the file given.
  WideString MakeContainer(const std::string& start_file, const std::string& extra = "") {
    FContainer.AddFiles({{start_file, {1, 2, 3}}});
    EXPECT_EQ(FContainer.MakeWithConfig("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Brisquet><Default>"
                                        "<Productname>Endings &amp; more</Productname><StartFile>" +
                                        start_file + "</StartFile>" + extra + "</Default></Brisquet>\n"),
              "");
    return FContainer.Path();
  }
  // Runs FormCreate over the arguments (after the program), logging to a file.
  void Create(std::vector<WideString> arguments) {
    arguments.insert(arguments.begin(), {u"vantor-player", u"-l", Utf8ToWide(LogFile())});
    SetCommandLine(arguments);
    FForm = &Application().CreateForm<TFormMain>();
    FForm->FormCreate();
  }
  std::string LogFile() const { return FContainer.Folder("run.log"); }
  std::string LogText() const { return player_test::ReadText(LogFile()); }
  bool Logged(const std::string& line) const { return LogText().find(line) != std::string::npos; }
  std::string RegistryValue(const std::string& key) {
    TRegistry registry;
    if (!registry.OpenKeyReadOnly(Utf8ToWide("Software\\Classes\\" + key))) return "<none>";
    return U8(registry.ReadString(u""));
  }
  bool MutexExists() {
    uint32_t error = 0;
    const THandle handle = OpenMutexW(MUTEX_ALL_ACCESS, false, PlayerSecrets().MutexName, error);
    if (handle != 0) CloseMutexHandle(handle);
    return handle != 0;
  }

  TLogTarget* FPreviousLogTarget = nullptr;
  TStringResourceScope FTexts;
  TRegistrySandbox FRegistry;
  vlr::components_test::TEngineScope FEngine;
  TContainerFixture FContainer;
  TPlayerActionsScope FActions;
  TScriptedMessageBoxes FBoxes;
  ui_test::TScriptedFileDialogs FDialogs;
  std::vector<const char16_t*> FResources;
  TFormMain* FForm = nullptr;
};

TEST_F(FormMainEndings, DelayDeleteTriesTwentyTimesOnALockedFile) {
  const std::string file = FContainer.Folder("locked.tmp");
  player_test::WriteFile(file, {1});
  THoldingChild holder([&] {
    const int fd = ::open(file.c_str(), O_RDONLY);
    return fd >= 0 && ::flock(fd, LOCK_SH) == 0;
  });
  ASSERT_TRUE(holder.Holds());
  {
    TFakeClock clock;
    Create({u"-delaydelete", Utf8ToWide(file)});
    EXPECT_EQ(clock.Tick(), 20000u);
  }
  EXPECT_TRUE(FileExists(Utf8ToWide(file)));
  EXPECT_TRUE(Application().Terminated());
  EXPECT_EQ(FForm->ExitStatus(), 0);
  EXPECT_FALSE(FForm->vlrdb);
  holder.Kill();
  TearDown();
  SetUp();
  TFakeClock second;
  Create({u"-delaydelete", Utf8ToWide(file)});
  EXPECT_EQ(second.Tick(), 1000u);
  EXPECT_FALSE(FileExists(Utf8ToWide(file)));
}

// "-l" is stored as the log's setting, which the next run starts from: each
// run's lines, its first ones included, go to the file it names.
TEST_F(FormMainEndings, EachRunLogsToTheFileItNames) {
  const std::string first = FContainer.Folder("first.log");
  const std::string second = FContainer.Folder("second.log");
  for (const std::string& log : {first, second}) {
    TearDown();
    SetUp();
    SetCommandLine({u"vantor-player", u"-l", Utf8ToWide(log), u"-reg"});
    FForm = &Application().CreateForm<TFormMain>();
    FForm->FormCreate();
    ReleaseProcessLog();  // the file closed, as at the end of the process
  }
  for (const std::string& log : {first, second}) {
    const std::string text = player_test::ReadText(log);
    SCOPED_TRACE(log + ":\n" + text);
    const std::vector<std::string> lines = {"Number of arguments: 3", "Argument 2: " + log, "Operating system: ",
                                            "Just register file extensions. terminating..."};
    for (const std::string& line : lines) {
      const size_t at = text.find(line);
      EXPECT_NE(at, std::string::npos) << line;
      EXPECT_EQ(text.find(line, at + 1), std::string::npos) << line << " twice";
    }
  }
}

TEST_F(FormMainEndings, RegistrationByResourceFlagsThenTheEndings) {
  struct Case {
    const char* name;
    std::vector<WideString> arguments;
    std::initializer_list<const char16_t*> resources;
    std::map<std::string, std::string> keys;  // registry key -> default value ("": the command)
    bool dialog_shown;
  };
  const Case cases[] = {
      {"-reg with Flash and the zone", {u"-reg"}, {u"FlashOCXCode", u"VirtualZone"},
       {{".qxeswf", "KestrovaSWF.file"}, {".qxeexe", "KestrovaEXE.file"}, {".qxeword", "KestrovaWord.file"},
        {"KestrovaSWF.file\\shell\\open\\command", ""}, {".qxepdf", "<none>"}, {".qxefile", "<none>"},
        {"wuxvideo", "<none>"}},
       false},
      {"-ipdf silent with every resource", {u"-ipdf", u" silent "},
       {u"FlashOCXCode", u"VirtualZone", u"WUXPDFViewer", u"VideoPlayer"},
       {{".qxefile", "Kestrova.file"}, {".qxepdf", "KestrovaPDF.file"}, {".wuxvideo", "Kestrova.mediafile"},
        {"Kestrova.mediafile", "Kestrova Media File"}, {"wuxvideo", "URL:wuxvideo Protocol"}},
       false},
      // Any other value has no effect: the player goes on to look for a
      // container, finds none and asks; the dialog is cancelled.
      {"-ipdf loud", {u"-ipdf", u"loud"}, {u"WUXPDFViewer"}, {{".qxepdf", "KestrovaPDF.file"}}, true},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    FDialogs.Shown.clear();
    Carry(c.resources);
    Create(c.arguments);
    EXPECT_TRUE(Application().Terminated()) << c.name;
    EXPECT_TRUE(FForm->bAppIsClosing) << c.name;
    EXPECT_FALSE(FForm->vlrdb) << c.name;
    for (const auto& [key, value] : c.keys) {
      if (value.empty()) {
        EXPECT_TRUE(RegistryValue(key).ends_with("\" -f \"%1\"")) << c.name << " " << key;
      } else {
        EXPECT_EQ(RegistryValue(key), value) << c.name << " " << key;
      }
    }
    EXPECT_EQ(FDialogs.Shown.size(), c.dialog_shown ? 1u : 0u) << c.name;
    // A cancelled open dialog opened no container: the run failed.
    EXPECT_EQ(FForm->ExitStatus(), c.dialog_shown ? 1 : 0) << c.name;
  }
  EXPECT_TRUE(Logged("User did not choose a database, terminating app."));
  // No container was found to open: said so, and no line names an empty one.
  EXPECT_TRUE(Logged("No container to open: none that exists was named, and none lies beside the player as " +
                     U8(ExtractFilePath(GetModulePath()) + GetFileNameNoExt(GetModulePath())) +
                     " with the extension .qxefile, .qxeswf, .qxepdf, .qxeppt, .qxeexcel, .qxeword or .qxeexe."));
  EXPECT_FALSE(Logged("Database  ")) << LogText();
  EXPECT_FALSE(Logged("Databasefile  ")) << LogText();
}

TEST_F(FormMainEndings, TheOpenDialogAnswers) {
  const WideString container = MakeContainer("setup.exe");
  // A bad choice: the box of text 1226 naming the file, and the end.
  FDialogs.Choose(Utf8ToWide(FContainer.Folder("files/setup.exe")));
  Create({});
  ASSERT_EQ(FBoxes.Shown.size(), 1u);
  EXPECT_TRUE(U8(FBoxes.Shown[0].Text)
                  .starts_with("Severe error while opening the database!\n\nThe container " +
                               FContainer.Folder("files/setup.exe") + " can not be opened: "))
      << U8(FBoxes.Shown[0].Text);
  EXPECT_EQ(FBoxes.Shown[0].Caption, u"Error");
  EXPECT_TRUE(Application().Terminated());
  EXPECT_EQ(FForm->ExitStatus(), 1);
  EXPECT_TRUE((*FActions).Calls().empty());

  // A protected-video index file naming the container beside it.
  TearDown();
  SetUp();
  FBoxes.Shown.clear();
  std::vector<uint8_t> index(200, 0);
  const std::u16string name = u"sample.qxeexe";
  for (size_t i = 0; i < name.size(); ++i) index[36 + 2 * i] = static_cast<uint8_t>(name[i]);
  const std::string index_file = FContainer.Folder("Movie.WUXVIDEO");
  player_test::WriteFile(index_file, index);
  FDialogs.Choose(Utf8ToWide(index_file));
  Create({u"-f", u"/nowhere/missing.qxeexe"});
  EXPECT_TRUE(FBoxes.Shown.empty());
  ASSERT_TRUE(FForm->vlrdb);
  EXPECT_EQ(FForm->sVideoFile, Utf8ToWide(index_file));
  EXPECT_EQ(FForm->sDataBaseFile, container);
  EXPECT_EQ(FForm->Caption, u"Endings & more");
  EXPECT_TRUE(Logged("Databasefile /nowhere/missing.qxeexe given with -f does not exist."));
}

// A container that exists but does not open is reported before anything
// else, in a box that names the file and the reason, and the player ends on
// the error; the open dialog is only for a player that found no container.
// The refused file keeps its bytes.
TEST_F(FormMainEndings, ARefusedContainerIsReportedInsteadOfTheOpenDialog) {
  struct Case {
    const char* name;
    // Makes the refused file from a good container's bytes.
    void (*spoil)(player_test::Bytes& bytes);
    bool unreadable;     // every read of a file fails (as root, no mode bits deny one)
    const char* reason;  // what the box's reason holds (the engine's text); nullptr: cut short
  };
  const Case cases[] = {
      {"not a container", [](player_test::Bytes& bytes) { bytes.assign(300, 'x'); }, false, "signature not found"},
      {"an empty file", [](player_test::Bytes& bytes) { bytes.clear(); }, false, "signature not found"},
      {"a damaged header",
       [](player_test::Bytes& bytes) { std::fill(bytes.begin() + 4, bytes.begin() + 12, uint8_t{0xFF}); }, false,
       "Invalid version number = NAN"},
      {"unreadable", [](player_test::Bytes&) {}, true, "Input/output error"},
      // A half download: the engine names the file and both lengths.
      {"a byte short", [](player_test::Bytes& bytes) { bytes.pop_back(); }, false, nullptr},
      {"half of it", [](player_test::Bytes& bytes) { bytes.resize(bytes.size() / 2); }, false, nullptr},
  };
  const WideString container = MakeContainer("setup.exe");
  const std::string file = U8(container);
  const player_test::Bytes made = player_test::ReadFile(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    FBoxes.Shown.clear();
    FDialogs.Shown.clear();
    player_test::Bytes bytes = made;
    c.spoil(bytes);
    player_test::WriteFile(file, bytes);
    {
      std::optional<TFileFaultScope> faults;
      if (c.unreadable) faults.emplace(std::initializer_list<TFileFault>{{TFileOperation::Read, 1, 1000000}});
      Create({u"-f", container});
    }
    EXPECT_TRUE(FDialogs.Shown.empty());
    ASSERT_EQ(FBoxes.Shown.size(), 1u);
    EXPECT_EQ(FBoxes.Shown[0].Caption, u"Error");
    const std::string text = U8(FBoxes.Shown[0].Text);
    const std::string named = "Severe error while opening the database!\n\nThe container " + file + " can not be opened: ";
    EXPECT_TRUE(text.starts_with(named)) << text;
    const std::string reason = c.reason != nullptr ? std::string(c.reason)
                                                   : "Invalid database file " + file +
                                                         " - the file is truncated: it holds " +
                                                         std::to_string(bytes.size()) + " bytes, its pages need " +
                                                         std::to_string(made.size()) + " bytes";
    EXPECT_NE(text.find(reason, named.size()), std::string::npos) << text;
    EXPECT_TRUE(Application().Terminated());
    EXPECT_EQ(FForm->ExitStatus(), 1);
    EXPECT_FALSE(FForm->vlrdb);
    EXPECT_TRUE((*FActions).Calls().empty());
    EXPECT_EQ(player_test::ReadFile(file), bytes);
  }
}

// A container named without a folder lies in the working folder, not in the
// player's: the info XML and every extraction beside it name that folder.
TEST_F(FormMainEndings, ABareContainerNameIsInTheWorkingFolder) {
  const WideString container = MakeContainer("setup.exe");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(FContainer.Folder());
  Create({u"-f", ExtractFileName(container)});
  std::filesystem::current_path(previous);
  ASSERT_TRUE(FForm->vlrdb);
  EXPECT_EQ(FForm->sDataBaseFile, container);
  EXPECT_EQ(FForm->sVardexPath, ExtractFilePath(container));
  EXPECT_EQ(FForm->sVardexName, ExtractFileName(container));
}

TEST_F(FormMainEndings, CloseMessageRunsFormCloseTerminateSkipsIt) {
  const WideString container = MakeContainer("setup.exe");
  // A file of the delete list that another process keeps open (taken before
  // the player holds its mutex, which a forked child would share).
  const std::string kept = FContainer.Folder("kept.tmp");
  const std::string gone = FContainer.Folder("gone.tmp");
  player_test::WriteFile(kept, {1});
  player_test::WriteFile(gone, {1});
  THoldingChild holder([&] {
    const int fd = ::open(kept.c_str(), O_RDONLY);
    return fd >= 0 && ::flock(fd, LOCK_SH) == 0;
  });
  Create({u"-f", container, u"-x", u"a b"});
  ASSERT_FALSE(Application().Terminated());
  // The default configuration extracts programs into the zone.
  EXPECT_EQ((*FActions).CallsOf("doFileAction"),
            std::vector<std::string>{"doFileAction setup.exe|setup.exe||-x,a b|6"});
  EXPECT_EQ(FForm->iDBOpenMode, 2);
  EXPECT_EQ(FForm->sVardexName, u"sample.qxeexe");
  EXPECT_TRUE(MutexExists());

  // The kept file is logged, and the steps after it still run; a file the
  // run did not write (the user's own of a listed name) stays.
  const std::string users = FContainer.Folder("users.tmp");
  player_test::WriteFile(users, {2});
  for (const std::string& file : {kept, gone}) ASSERT_TRUE(NoteWrittenFile(Utf8ToWide(file)));
  FForm->slFilesToRemove->Add(Utf8ToWide(kept));
  FForm->slFilesToRemove->Add(Utf8ToWide(users));
  FForm->slFilesToRemove->Add(Utf8ToWide(gone));

  PostMessageW(FForm->GetHandle(), WM_CLOSE, 0, 0);
  Application().Run();
  EXPECT_TRUE(Application().Terminated());
  EXPECT_TRUE(FForm->bAppIsClosing);
  EXPECT_FALSE(FForm->vlrdb);
  EXPECT_FALSE(MutexExists());
  EXPECT_TRUE(FileExists(Utf8ToWide(kept)));
  EXPECT_FALSE(FileExists(Utf8ToWide(gone)));
  EXPECT_TRUE(Logged("File " + kept + " could not be deleted."));
  EXPECT_TRUE(FileExists(Utf8ToWide(users)));
  EXPECT_TRUE(Logged("File " + users + " was not written by this run; it is not deleted."));
  EXPECT_EQ((*FActions).CallsOf("DeleteVideoPlayerInstallPath").size(), 1u);
  EXPECT_TRUE(Logged("Vantor will be stopped!"));
  EXPECT_FALSE(oLanguage);
  EXPECT_EQ(FForm->ExitStatus(), 0);

  // Terminating (FSCommand "quit") runs only the destruction.
  TearDown();
  SetUp();
  Create({u"-f", container});
  TFlashHostControl control;
  FForm->FlashHostControlFSCommand(control, u"quit", u"");
  Application().Run();
  EXPECT_TRUE(Application().Terminated());
  EXPECT_TRUE(FForm->vlrdb);  // FormClose did not run
  EXPECT_EQ((*FActions).CallsOf("DeleteVideoPlayerInstallPath").size(), 1u);
}

// Playing a container never changes its bytes or its length: not an older
// one without the Flags column, not one with bytes after its last page, not
// one cut short (a half download), which is refused and reported, however
// little it lacks.
TEST_F(FormMainEndings, PlayingNeverChangesTheContainer) {
  struct Case {
    const char* name;
    bool two_column;
    int64_t change;  // bytes appended (> 0) or cut off (< 0); 0 with refused: cut to half
    bool refused;
  };
  const Case cases[] = {
      {"as made", false, 0, false},
      {"older, without Flags", true, 0, false},
      {"bytes appended", false, 100, false},
      {"a byte short", false, -1, true},
      {"half of it", false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    TContainerFixture container;
    container.AddFiles({{"setup.exe", player_test::Pattern(70000, 3)}});
    TContainerRequest request;
    request.TwoColumn = c.two_column;
    ASSERT_EQ(container.MakeWithConfig("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Brisquet><Default>"
                                       "<StartFile>setup.exe</StartFile></Default></Brisquet>\n",
                                       request),
              "");
    const std::string file = U8(container.Path());
    player_test::Bytes bytes = player_test::ReadFile(file);
    if (c.change > 0) bytes.insert(bytes.end(), static_cast<size_t>(c.change), 0x5A);
    if (c.change < 0) bytes.resize(bytes.size() - static_cast<size_t>(-c.change));
    if (c.refused) bytes.resize(bytes.size() / 2);
    player_test::WriteFile(file, bytes);
    Create({u"-f", container.Path()});
    if (c.refused) {
      EXPECT_FALSE(FForm->vlrdb);
      EXPECT_TRUE(Logged("Database " + file + " can not be opened."));
    } else if (c.change >= 0) {
      EXPECT_TRUE(FForm->vlrdb);
    }
    if (!Application().Terminated()) {
      PostMessageW(FForm->GetHandle(), WM_CLOSE, 0, 0);
      Application().Run();
    }
    Application().ReleaseComponent(FForm);
    FForm = nullptr;
    EXPECT_EQ(player_test::ReadFile(file), bytes);
  }
}

TEST_F(FormMainEndings, ExtractionModeShowsNoSplashAndEndsByItself) {
  const WideString container = MakeContainer("docs/a.pdf", "<ShowSplash>true</ShowSplash>");
  Create({u"-f", container, u"-ex", u"docs\\a.pdf", u"-exp", u"out", u"-exs", u"false"});
  EXPECT_FALSE(FForm->frmSplash);
  EXPECT_TRUE(FForm->bCloseMe);
  EXPECT_EQ(FForm->BorderStyle, bsNone);
  const std::vector<std::string> copies = (*FActions).CallsOf("doFileAction");
  ASSERT_EQ(copies.size(), 1u);
  // Below the configuration's extraction folder in the temporary folder.
  const std::string temp = U8(GetTempPath());
  EXPECT_TRUE(copies[0].starts_with("doFileAction docs\\a.pdf|docs\\a.pdf|" + temp)) << copies[0];
  EXPECT_TRUE(copies[0].ends_with("/out/a.pdf||5")) << copies[0];
  Application().Run();  // the posted WM_CLOSE ends it through FormClose
  EXPECT_TRUE(Application().Terminated());
  EXPECT_FALSE(FForm->vlrdb);
  EXPECT_TRUE(Logged("Vantor will be stopped!"));
}

}  // namespace
