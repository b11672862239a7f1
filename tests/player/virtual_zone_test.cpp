// The virtual zone over the recording kit: which kit files are chosen and
// written, the option calls in order, the refusals while the zone is not
// ready, zone files that only the resolver finds, COM registration and the
// carried resources written out.
#include "player/virtual_zone.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/flash/procedure_table.h"
#include "platform/flash/system_modules.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/vzone/zone_kit_module.h"
#include "platform/vzone/zone_paths.h"
#include "platform/win/processes.h"
#include "platform/win/resources.h"
#include "platform/win/special_folders.h"
#include "tests/platform/vzone/support/recording_zone_kit.h"
#include "tests/platform/win/temp_folder_scope.h"
#include "tests/player/agent/agent_client.h"
#include "tests/player/player_test_util.h"

namespace virtual_zone_test {

using player_test::Bytes;
using Options = std::vector<std::pair<DWORD, bool>>;

void WriteKitFile(const std::string& file, bool is64) {
  const std::span<const uint8_t> image = ZoneKitImage(is64);
  player_test::WriteFile(file, Bytes(image.begin(), image.end()));
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

const uint8_t kCarried[] = {'c', 'a', 'r', 'r', 'i', 'e', 'd'};

class VirtualZone : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = temp_.Folder() + "/program/";
    std::filesystem::create_directories(program_);
    VirtualZoneState().ProgramFolder = Utf8ToWide(program_);
    RegisterZoneKitResources();
    RegisterResource(u"Carried", u"BIN", kCarried);
  }
  void TearDown() override {
    TVirtualZoneState& state = VirtualZoneState();
    if (state.Ready) FreeVirtualZone();
    state.Kit.Unload();
    state.Ready = state.Extracted = state.Disabled = false;
    state.Dll32Path.clear();
    state.Dll64Path.clear();
    state.ProgramFolder.clear();
    UnregisterResource(u"VirtualZone", u"BIN");
    UnregisterResource(u"VirtualZone64", u"BIN");
    UnregisterResource(u"Carried", u"BIN");
  }

  std::string Temp() const { return WideToUtf8(GetTempPath()); }
  bool Logged(const std::string& line) const { return log_.Contains(line); }

  TTempFolderScope temp_;
  TSystemModulesScope modules_;
  player_test::TLogRecorder log_;
  std::string program_;
};

// First match wins: bxsdk32.dll beside the program (with its own log
// there), else vyr-virtual-zone.dll beside it, else the carried kit
// written into the private temporary folder, which the free removes again.
TEST_F(VirtualZone, KitFileChoice) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, bool>> beside;  // file, is64
    bool use64;
    const char* dll32;  // "program/..." or "temp/..."
    const char* dll64;
    bool kit_log;
  };
  const Case cases[] = {
      {"bxsdk32 only", {{"bxsdk32.dll", false}}, false, "program/bxsdk32.dll", "", true},
      {"bxsdk32 with 64", {{"bxsdk32.dll", false}, {"bxsdk64.dll", true}}, true, "program/bxsdk32.dll",
       "program/bxsdk64.dll", true},
      {"bxsdk32, 64 not there", {{"bxsdk32.dll", false}}, true, "program/bxsdk32.dll", "", true},
      {"bxsdk64 unused without 64", {{"bxsdk32.dll", false}, {"bxsdk64.dll", true}}, false, "program/bxsdk32.dll",
       "", true},
      {"bxsdk32 before the product's name",
       {{"vyr-virtual-zone.dll", false}, {"bxsdk32.dll", false}},
       false,
       "program/bxsdk32.dll",
       "",
       true},
      {"the product's name with 64",
       {{"vyr-virtual-zone.dll", false}, {"vyr-virtual-zone-64.dll", true}},
       true,
       "program/vyr-virtual-zone.dll",
       "program/vyr-virtual-zone-64.dll",
       false},
      {"a 64-bit file alone is not chosen", {{"bxsdk64.dll", true}}, true, "temp/vyr-virtual-zone-0.dll",
       "temp/vyr-virtual-zone-64-0.dll", false},
      {"carried, 32 only", {}, false, "temp/vyr-virtual-zone-0.dll", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(program_);
    std::filesystem::create_directories(program_);
    for (const auto& [file, is64] : c.beside) WriteKitFile(program_ + file, is64);
    const auto where = [&](const std::string& path) {
      if (path.empty()) return path;
      return (path.starts_with("program/") ? program_ + path.substr(8) : Temp() + path.substr(5));
    };
    const std::string dll32 = where(c.dll32);
    const std::string dll64 = where(c.dll64);
    log_.Clear();
    TRecordingZoneKitScope kit;

    ASSERT_TRUE(InitVirtualZone(false, true, c.use64));
    EXPECT_TRUE(IsVirtualZoneReady());
    const TVirtualZoneState& state = VirtualZoneState();
    EXPECT_EQ(WideToUtf8(state.Dll32Path), dll32);
    EXPECT_EQ(WideToUtf8(state.Dll64Path), dll64);
    const bool carried = std::string(c.dll32).starts_with("temp/");
    EXPECT_EQ(state.Extracted, carried);
    EXPECT_EQ(LoadedZoneKit()->Dll64Path(), Utf8ToWide(dll64));
    EXPECT_EQ(Logged("64 bit not supported"), !c.use64);
    if (!dll64.empty()) {
      EXPECT_TRUE(Logged("Setting 64 bit dll path..."));
      EXPECT_TRUE(Logged("result:00000000"));
    }
    std::vector<std::string> expected{"Init"};
    if (c.kit_log) {
      expected.push_back("SetLogFile(" + program_ + "bxsdk32.log)");
      expected.push_back("EnableDebugLog(1)");
      EXPECT_TRUE(Logged("Log path: \"" + program_ + "bxsdk32.log\""));
    }
    for (const char* option : {"EnableOption(2, 1)", "EnableOption(6, 1)", "EnableOption(7, 1)",
                               "EnableOption(8, 1)"}) {
      expected.push_back(option);
    }
    if (!dll64.empty()) expected.push_back("SetBxSdk64DllPath(" + dll64 + ")");
    EXPECT_EQ(kit.Calls(), expected);

    FreeVirtualZone();
    EXPECT_FALSE(IsVirtualZoneReady());
    EXPECT_EQ(LoadedZoneKit(), nullptr);
    EXPECT_EQ(kit.Calls().back(), "Exit");
    // Files written from the resources go; those beside the program stay.
    EXPECT_EQ(Exists(dll32), !carried);
    if (!dll64.empty()) {
      EXPECT_EQ(Exists(dll64), !carried);
    }
    if (carried) {
      EXPECT_TRUE(Logged("delete virtual zone DLL:" + dll32));
    }
  }
}

// A carried kit file another running player has loaded is in use: it stays
// and the next number is taken; a stale one is deleted and its number used.
TEST_F(VirtualZone, ACandidateInUseByAnotherProcessIsLeftAlone) {
  const std::string busy = Temp() + "vyr-virtual-zone-0.dll";
  player_test::WriteFile(busy, AgentImage());
  ::chmod(busy.c_str(), 0700);
  const std::string stale = Temp() + "vyr-virtual-zone-64-0.dll";
  player_test::WriteFile(stale, {1, 2, 3});
  TAgentScope agent;
  agent.UseCue();
  int error = 0;
  const THandle process = StartProcess({Utf8ToWide(busy)}, u"", error);
  ASSERT_NE(process, 0u) << error;
  TAgentRecord record;
  ASSERT_TRUE(agent.WaitForRecord(GetProcessId(process), record));  // it holds its file from here on

  TRecordingZoneKitScope kit;
  EXPECT_TRUE(InitVirtualZone(false, false, true));
  const TVirtualZoneState& state = VirtualZoneState();
  EXPECT_EQ(WideToUtf8(state.Dll32Path), Temp() + "vyr-virtual-zone-1.dll");
  EXPECT_EQ(WideToUtf8(state.Dll64Path), stale);
  EXPECT_TRUE(Logged("dll already existing:" + busy));
  EXPECT_TRUE(Logged("64 bit dll already existing:" + stale));
  EXPECT_TRUE(IsZoneKitFile(Utf8ToWide(stale), true));
  EXPECT_EQ(player_test::ReadFile(busy), AgentImage());
  FreeVirtualZone();
  EXPECT_TRUE(Exists(busy));
  EXPECT_FALSE(Exists(Temp() + "vyr-virtual-zone-1.dll"));
  EXPECT_FALSE(Exists(stale));

  agent.Cue(0);
  EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
  CloseHandle(process);
}

// The options at the start, when disabled and when enabled again, in order;
// a second disable and an enable without a disable change nothing.
TEST_F(VirtualZone, OptionCallsInOrder) {
  struct Case {
    bool display;
    bool emulate;
  };
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(std::to_string(c.display) + std::to_string(c.emulate));
    TRecordingZoneKitScope kit;
    ASSERT_TRUE(InitVirtualZone(c.display, c.emulate, false));
    const bool hide = !c.display;
    EXPECT_EQ(kit.OptionCalls(), (Options{{2, true}, {6, hide}, {7, c.emulate}, {8, c.emulate}}));

    log_.Clear();
    ReEnableVirtualZone();
    EXPECT_TRUE(Logged("ReEnableVirtualZone() not possible. Virutal zone is not disabled...."));
    EXPECT_EQ(kit.OptionCalls().size(), 4u);

    DisableVirtualZone();
    DisableVirtualZone();
    EXPECT_TRUE(Logged("Disable virtual zone..."));
    EXPECT_TRUE(Logged("DisableVirtualZone() not possible. Virutal zone is already disabled...."));
    ReEnableVirtualZone();
    EXPECT_TRUE(Logged("Reenable virtual zone..."));
    const Options all = kit.OptionCalls();
    const Options after(all.begin() + 4, all.end());
    EXPECT_EQ(after, (Options{{3, false}, {5, false}, {2, false}, {6, false}, {7, false}, {8, false}, {1, false},
                              {3, true}, {5, true}, {2, true}, {6, hide}, {7, c.emulate}, {8, c.emulate},
                              {1, false}}));
    EXPECT_FALSE(VirtualZoneState().Disabled);
    FreeVirtualZone();
  }
}

// Not ready (never started, a kit whose start fails, or freed): every
// routine that needs the kit refuses with its own message.
TEST_F(VirtualZone, RefusalsWhileNotReady) {
  const auto refusals = [&](const char* when) {
    SCOPED_TRACE(when);
    log_.Clear();
    DisableVirtualZone();
    ReEnableVirtualZone();
    FreeVirtualZone();
    EXPECT_EQ(log_.Lines(), std::vector<std::string>(3, "Virtual Zone was not initialized before."));
    log_.Clear();
    EXPECT_EQ(CreateZoneFileStream(Utf8ToWide(program_ + "a.txt"), true), nullptr);
    EXPECT_TRUE(Logged("Cannot create virtual file, because Virtual Zone was not initialized!"));
    EXPECT_FALSE(CreateZoneDirectory(Utf8ToWide(program_ + "Office/")));
    EXPECT_TRUE(Logged("Virtual zone was not initialized before!"));
    EXPECT_FALSE(Exists(program_ + "a.txt"));
  };
  refusals("never started");
  {
    TRecordingZoneKitScript failing;
    failing.InitFails = true;
    TRecordingZoneKitScope kit(failing);
    EXPECT_FALSE(InitVirtualZone(false, true, true));
    EXPECT_TRUE(Logged("Virtual zone cannot be initialized"));
    // The steps after the start still run; then the kit goes, unloaded,
    // and its files written from the resources with it.
    EXPECT_EQ(kit.OptionCalls().size(), 4u);
    EXPECT_FALSE(VirtualZoneState().Kit.Loaded());
    EXPECT_FALSE(Exists(WideToUtf8(VirtualZoneState().Dll32Path)));
    EXPECT_FALSE(Exists(WideToUtf8(VirtualZoneState().Dll64Path)));
    EXPECT_TRUE(std::filesystem::is_empty(Temp()));
    refusals("its start failed");
  }
  {
    TRecordingZoneKitScope kit;
    ASSERT_TRUE(InitVirtualZone(false, true, false));
    FreeVirtualZone();
    refusals("freed");
  }
}

// A kit without an entry point the start needs fails the start, logged;
// one without the 64-bit entry point answers E_NOTIMPL for it.
TEST_F(VirtualZone, MissingEntryPoints) {
  {
    TRecordingZoneKitScript script;
    script.MissingExports = {"BoxedAppSDK_EnableOption"};
    TRecordingZoneKitScope kit(script);
    EXPECT_FALSE(InitVirtualZone(false, true, false));
    EXPECT_TRUE(log_.HasLineStarting("Exception while initializing virtual zone."));
    EXPECT_FALSE(IsVirtualZoneReady());
    VirtualZoneState().Kit.Unload();
  }
  {
    TRecordingZoneKitScript script;
    script.MissingExports = {"BoxedAppSDK_SetBxSdk64DllPathW"};
    TRecordingZoneKitScope kit(script);
    EXPECT_TRUE(InitVirtualZone(false, true, true));
    EXPECT_TRUE(Logged("result:80004001"));
    FreeVirtualZone();
  }
  // No kit file can be made: nothing is loaded.
  UnregisterResource(u"VirtualZone", u"BIN");
  EXPECT_FALSE(InitVirtualZone(false, true, false));
  EXPECT_TRUE(log_.HasLineStarting("Exception while initializing virtual zone."));
  EXPECT_FALSE(VirtualZoneState().Kit.Loaded());
}

// A zone file is absent at its path: the player finds it through the
// resolver, and the free removes it.
TEST_F(VirtualZone, ZoneFilesLieOnlyBehindTheResolver) {
  TRecordingZoneKitScope kit;
  ASSERT_TRUE(InitVirtualZone(false, true, false));
  const std::string path = program_ + "Office/report.docx";
  ASSERT_TRUE(CreateZoneDirectory(Utf8ToWide(program_ + "Office/")));
  {
    std::unique_ptr<TStream> file = CreateZoneFileStream(Utf8ToWide(path), true);
    ASSERT_NE(file, nullptr);
    file->WriteBuffer("zone", 4);
  }
  EXPECT_TRUE(Logged("Create virtual file \"" + path + "\""));
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(Exists(program_ + "Office"));
  const std::string backing = WideToUtf8(ZoneRealPath(Utf8ToWide(path)));
  ASSERT_NE(backing, path);
  EXPECT_TRUE(backing.starts_with(Temp()));
  EXPECT_EQ(player_test::ReadText(backing), "zone");
  struct stat zone_folder;
  ASSERT_EQ(::stat(WideToUtf8(LoadedZoneKit()->ZoneFolder()).c_str(), &zone_folder), 0);
  EXPECT_EQ(zone_folder.st_mode & 0777, 0700u);

  // The real half: a real file, and a failure with the system's error.
  {
    std::unique_ptr<TStream> file = CreateZoneFileStream(Utf8ToWide(program_ + "real.txt"), false);
    ASSERT_NE(file, nullptr);
    file->WriteBuffer("real", 4);
  }
  EXPECT_EQ(player_test::ReadText(program_ + "real.txt"), "real");
  EXPECT_EQ(CreateZoneFileStream(Utf8ToWide(program_ + "missing/x.txt"), false), nullptr);
  EXPECT_TRUE(log_.HasLineStarting("creating the file in the real file system failed! (windows error:"));
  // A path the zone cannot hold.
  EXPECT_EQ(CreateZoneFileStream(u"relative.txt", true), nullptr);
  EXPECT_TRUE(Logged("creating the file in the virtual zone failed!"));

  FreeVirtualZone();
  EXPECT_FALSE(Exists(backing));
  EXPECT_EQ(ZoneRealPath(Utf8ToWide(path)), Utf8ToWide(path));
}

int g_register_result = 0;
int g_register_calls = 0;
HRESULT RecordingDllRegisterServer() {
  ++g_register_calls;
  return g_register_result;
}

// A server gets its path quoted once and " /regserver"; a library goes
// through its own DllRegisterServer with option 1 on around it when it can
// load (here only a module the system's registry holds), else through the
// kit; without a kit both fail, logged.
TEST_F(VirtualZone, COMRegistration) {
  EXPECT_FALSE(RegisterZoneCOMServer(u"/z/x.exe"));
  EXPECT_TRUE(log_.HasLineStarting("failed to register COM server \"/z/x.exe\""));
  EXPECT_FALSE(RegisterZoneCOMLibrary(u"/z/x.dll", false));
  EXPECT_TRUE(log_.HasLineStarting("failed to register COM library \"/z/x.dll\""));

  TRecordingZoneKitScope kit;
  ASSERT_TRUE(InitVirtualZone(false, true, false));
  const struct {
    const char16_t* path;
    const char* line;
  } servers[] = {
      {u"/z/PDFXCview.exe", "RegisterCOMServer(\"/z/PDFXCview.exe\" /regserver)"},
      {u"\"/z/a b.exe\"", "RegisterCOMServer(\"/z/a b.exe\" /regserver)"},
      {u"\"/z/half.exe", "RegisterCOMServer(\"/z/half.exe /regserver)"},
  };
  for (const auto& server : servers) {
    EXPECT_TRUE(RegisterZoneCOMServer(server.path));
    EXPECT_EQ(kit.Calls().back(), server.line);
  }
  EXPECT_TRUE(Logged("result is: 0"));

  // The library in the zone; a module of its name is what can load.
  const std::string library = program_ + "PDFXCviewAx.dll";
  ASSERT_NE(CreateZoneFileStream(Utf8ToWide(library), true), nullptr);
  const struct {
    const char* name;
    bool own_way;
    bool module;
    int result;
    bool own_called;
    bool kit_called;
  } libraries[] = {
      {"the kit's way", false, false, 0, false, true},
      {"own way, nothing loads", true, false, 0, false, true},
      {"own way done", true, true, 0, true, false},
      {"own way fails", true, true, 5, true, true},
  };
  bool module_added = false;
  for (const auto& c : libraries) {
    SCOPED_TRACE(c.name);
    // Added once, after the cases that must find nothing to load.
    if (c.module && !module_added) {
      modules_.Modules().AddModule("PDFXCviewAx.dll", {{"DllRegisterServer", 0,
                                                        ProcedureAddress<TDllRegisterServer>(
                                                            "DllRegisterServer", &RecordingDllRegisterServer)}});
      module_added = true;
    }
    g_register_result = c.result;
    g_register_calls = 0;
    const size_t before = kit.Calls().size();
    log_.Clear();
    EXPECT_TRUE(RegisterZoneCOMLibrary(Utf8ToWide(library), c.own_way));
    const std::vector<std::string> calls(kit.Calls().begin() + static_cast<ptrdiff_t>(before), kit.Calls().end());
    std::vector<std::string> expected;
    if (c.own_called) expected = {"EnableOption(1, 1)", "EnableOption(1, 0)"};
    if (c.kit_called) expected.push_back("RegisterCOMLibrary(" + library + ")");
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(g_register_calls, c.own_called ? 1 : 0);
    EXPECT_EQ(Logged("register using own way..."), c.own_way);
    if (c.own_called) {
      EXPECT_TRUE(Logged("DllRegisterServer result is: " + std::to_string(c.result)));
    }
    if (c.module) {
      EXPECT_EQ(modules_.Modules().LoadCount("PDFXCviewAx.dll"), 0);
    }
  }
}

// A carried resource written to a file, in the zone or not; a file there
// that cannot be deleted stays and counts as written.
TEST_F(VirtualZone, ExtractBinResource) {
  const std::string file = program_ + "out.bin";
  EXPECT_TRUE(ExtractBinResource(u"Carried", Utf8ToWide(file), false));
  EXPECT_EQ(player_test::ReadText(file), "carried");
  player_test::WriteText(file, "older");
  EXPECT_TRUE(ExtractBinResource(u"Carried", Utf8ToWide(file), false));
  EXPECT_EQ(player_test::ReadText(file), "carried");

  player_test::WriteText(file, "in use");
  const int holder = ::open(file.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_SH), 0);
  log_.Clear();
  EXPECT_TRUE(ExtractBinResource(u"Carried", Utf8ToWide(file), false));
  EXPECT_EQ(player_test::ReadText(file), "in use");
  EXPECT_TRUE(Logged("file cannot be deleted!"));
  EXPECT_TRUE(Logged("File already existing!"));
  ::close(holder);

  EXPECT_FALSE(ExtractBinResource(u"NotCarried", Utf8ToWide(program_ + "none.bin"), false));
  EXPECT_TRUE(log_.HasLineStarting("Error creating file \"" + program_ + "none.bin\" from ressource \"NotCarried\""));
  EXPECT_FALSE(ExtractBinResource(u"Carried", Utf8ToWide(program_ + "zone.bin"), true));  // no zone yet

  TRecordingZoneKitScope kit;
  ASSERT_TRUE(InitVirtualZone(false, true, false));
  const std::string zone_file = program_ + "lang/de.xml";
  EXPECT_TRUE(ExtractBinResource(u"Carried", Utf8ToWide(zone_file), true));
  EXPECT_FALSE(Exists(zone_file));
  EXPECT_EQ(player_test::ReadText(WideToUtf8(ZoneRealPath(Utf8ToWide(zone_file)))), "carried");
}

}  // namespace virtual_zone_test
