// The PDF reader's installation by system version and flags: the files
// written, the manifests, the per-user COM keys and type library, and the
// files in use that are reused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/flash/ole_aut32.h"
#include "platform/flash/procedure_table.h"
#include "platform/flash/stand_in_modules.h"
#include "platform/flash/system_modules.h"
#include "platform/rtl/text.h"
#include "platform/win/os_info.h"
#include "platform/win/processes.h"
#include "platform/win/registry.h"
#include "platform/win/resources.h"
#include "player/pdf_viewer_install.h"
#include "tests/platform/win/registry_sandbox.h"
#include "tests/platform/win/temp_folder_scope.h"
#include "tests/player/agent/agent_client.h"
#include "tests/player/player_test_util.h"

namespace pdf_viewer_install_test {

// Each resource's bytes are its own name, so a file tells where it came from.
const char16_t* const kResources[] = {u"PDFXCview",
                                      u"PDFXCviewAx",
                                      u"resource",
                                      u"WUXPDFViewer",
                                      u"WUXPDFViewerManifest_Regfree",
                                      u"WUXPDFViewerManifest",
                                      u"PDFXCviewAManifest",
                                      u"WUXPDFViewerManifest_NoRegfree",
                                      u"Interop_WinHttp",
                                      u"PDFXVW_Ar",
                                      u"pxcv_ua"};

// Fills a name's entry on the first call and returns the same bytes afterwards. Callers may hold
// the reference while other names are added, because a std::map does not move its elements.
const std::vector<uint8_t>& BytesOf(const char16_t* name) {
  static std::map<std::u16string, std::vector<uint8_t>> bytes;
  auto& b = bytes[name];
  if (b.empty()) {
    const std::string text = U8(name);
    b.assign(text.begin(), text.end());
  }
  return b;
}

// Reports success and writes nothing, so registry keys found after an installation do not come
// from the library's own registration.
HRESULT RegisterServerOk() { return S_OK; }

// The resources are registered before each test and taken out after it by the same name table, so
// a test may exchange the bytes behind a name without putting them back.
class PDFViewerInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    agent_.Set("XDG_CONFIG_HOME", temp_.Folder() + "/config");
    for (const char16_t* name : kResources) RegisterResource(name, u"BIN", BytesOf(name));
    AddStandInSystemModules(modules_.Modules());
    // The recorded calls outlive a single test, so they are cleared here for checks that expect
    // none.
    ClearTypeLibraryCalls();
    // A user's profile has its classes key.
    TRegistry reg;
    reg.OpenKey(u"Software\\Classes", true);
  }
  void TearDown() override {
    for (const char16_t* name : kResources) UnregisterResource(name, u"BIN");
  }
  // Changes the record behind OsInfo() in place, so it must run before the installation that is to
  // see the version. A system that is not NT gets the Linux platform id, whatever its version
  // numbers.
  void SetOs(bool nt, uint32_t major, uint32_t minor) {
    OsInfo().PlatformId = nt ? VER_PLATFORM_WIN32_NT : VER_PLATFORM_LINUX;
    OsInfo().MajorVersion = major;
    OsInfo().MinorVersion = minor;
  }
  // Text and Exists put the file name straight after this folder, so it has to end with a
  // separator.
  std::string Folder() const { return U8(GetPDFViewerFolder()); }
  std::string Text(const std::string& file) const { return player_test::ReadText(Folder() + file); }
  bool Exists(const std::string& file) const { return std::filesystem::exists(Folder() + file); }
  // Puts a module with a succeeding DllRegisterServer under the library's file name. A test that
  // expects the registration to succeed calls this before InstallPDFViewer; without it the
  // library's part fails.
  void InstallRegisteringDll() {
    modules_.Modules().AddModule("PDFXCviewAx.dll",
                                 {{"DllRegisterServer", 0, ProcedureAddress("PDFInstallRegisterServer", &RegisterServerOk)}});
  }

  // Members are destroyed in reverse order, so the temporary folder outlasts the scopes declared
  // after it.
  TTempFolderScope temp_;
  TAgentScope agent_;
  TRegistrySandbox registry_;
  TOsInfoScope os_;
  TSystemModulesScope modules_;
  player_test::TLogRecorder log_;
};

// Support is not a plain minimum version: 6.1 and 10.0 have it, 6.3 between them does not. The
// last row has the supported number 10.0 and fails on the platform alone.
TEST_F(PDFViewerInstall, RegFreeCOMByVersion) {
  const struct {
    bool nt;
    uint32_t major, minor;
    bool supported;
  } cases[] = {{true, 5, 0, false}, {true, 5, 1, true},  {true, 5, 2, true},  {true, 6, 1, true},
               {true, 6, 3, false}, {true, 10, 0, true}, {false, 10, 0, false}};
  for (const auto& c : cases) {
    SetOs(c.nt, c.major, c.minor);
    EXPECT_EQ(IsRegFreeCOMSupported(), c.supported) << c.major << "." << c.minor;
  }
}

// A normal installation by version and flag: the reader's manifest, the
// library's manifest and whether the component is registered per user.
TEST_F(PDFViewerInstall, NormalInstallationTable) {
  // The version picks the manifests, and force only adds the registration: "7 forced" has the same
  // manifests as "7" but is registered as well. Where registration-free COM is not supported, the
  // reader gets the NoRegfree manifest, the library gets none, and the component is registered
  // without being forced.
  const struct {
    const char* name;
    bool nt;
    uint32_t major, minor;
    bool force;
    const char* manifest;
    bool library_manifest;
    bool registered;
  } cases[] = {
      {"xp", true, 5, 1, false, "WUXPDFViewerManifest", true, false},
      {"server 2003", true, 5, 2, false, "WUXPDFViewerManifest", true, false},
      {"7", true, 6, 1, false, "WUXPDFViewerManifest", true, false},
      {"10", true, 10, 0, false, "WUXPDFViewerManifest", true, false},
      {"7 forced", true, 6, 1, true, "WUXPDFViewerManifest", true, true},
      {"8.1", true, 6, 3, false, "WUXPDFViewerManifest_NoRegfree", false, true},
      {"not NT", false, 10, 0, false, "WUXPDFViewerManifest_NoRegfree", false, true},
  };
  InstallRegisteringDll();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTypeLibraryCalls();
    SetOs(c.nt, c.major, c.minor);
    // A library manifest of an earlier installation.
    std::filesystem::create_directories(Folder());
    // The old text makes both outcomes visible: a row with a library manifest must replace it, and
    // a row without one must delete it.
    player_test::WriteText(Folder() + "PDFXCviewAx.X.manifest", "earlier");
    EXPECT_TRUE(InstallPDFViewer(false, c.force, true));
    // These six files do not depend on the row. Comparing with the resource name also checks the
    // renaming, as when PDFXVW_Ar becomes Languages/PDFXVW_Ar.xml.
    EXPECT_EQ(Text("Corvane PDF Reader.exe"), "WUXPDFViewer");
    EXPECT_EQ(Text("PDFXCview.exe"), "PDFXCview");
    EXPECT_EQ(Text("PDFXCviewAx.dll"), "PDFXCviewAx");
    EXPECT_EQ(Text("resource.dat"), "resource");
    EXPECT_EQ(Text("Interop.WinHttp.dll"), "Interop_WinHttp");
    EXPECT_EQ(Text("Languages/PDFXVW_Ar.xml"), "PDFXVW_Ar");
    EXPECT_EQ(Text("Corvane PDF Reader.exe.manifest"), c.manifest);
    EXPECT_EQ(Exists("PDFXCviewAx.X.manifest"), c.library_manifest);
    if (c.library_manifest) {
      EXPECT_EQ(Text("PDFXCviewAx.X.manifest"), "PDFXCviewAManifest");
    }
    TRegistry reg;
    // The loop does not clear the registry between rows, so the rows that expect no key stand
    // before the first one that registers. A new unregistered row belongs above "7 forced".
    EXPECT_EQ(reg.KeyExists(u"Software\\Classes\\CLSID\\{FA8A2DAF-0603-4D2C-AB34-FAB373B571DC}"), c.registered);
    const std::vector<TTypeLibraryCall> calls = TypeLibraryCalls();
    // The calls were cleared at the start of the row, so a match belongs to this installation. The
    // type library has to come from the EXE, not the DLL, and the call must have succeeded.
    const bool type_library = std::any_of(calls.begin(), calls.end(), [&](const TTypeLibraryCall& call) {
      return call.Function == "RegisterTypeLibForUser" && U8(call.Path) == Folder() + "PDFXCview.exe" &&
             call.Result == S_OK;
    });
    EXPECT_EQ(type_library, c.registered);
    std::filesystem::remove_all(Folder());
  }
}

TEST_F(PDFViewerInstall, TheCOMKeysValueForValue) {
  // Version 6.3 has no registration-free COM, so the keys are written although force is false.
  SetOs(true, 6, 3);
  InstallRegisteringDll();
  ASSERT_TRUE(InstallPDFViewer(false, false, true));
  // LocalServer32 must hold this path in quotation marks, so that a folder with blanks still reads
  // as one program name.
  const WideString exe = Utf8ToWide(Folder()) + u"PDFXCview.exe";
  const WideString clsid = u"CLSID\\{FA8A2DAF-0603-4D2C-AB34-FAB373B571DC}";
  // The keys are relative to Software\Classes, and an empty name stands for the key's default
  // value.
  const struct {
    WideString key;
    const char16_t* name;
    WideString data;
  } keys[] = {
      {u"AppID\\PDFXCview.EXE", u"", u""},
      {u"AppID\\PDFXCview.EXE", u"AppID", u""},
      {u"PDFXCview.CoPDFXCviewMgr", u"", u"CoPDFXCviewMgr Class"},
      {u"PDFXCview.CoPDFXCviewMgr\\CLSID", u"", u"{FA8A2DAF-0603-4D2C-AB34-FAB373B571DC}"},
      {u"PDFXCview.CoPDFXCviewMgr\\CurVer", u"", u"PDFXCview.CoPDFXCviewMgr.1"},
      {u"PDFXCview.CoPDFXCviewMgr.1", u"", u"CoPDFXCviewMgr Class"},
      {u"PDFXCview.CoPDFXCviewMgr.1\\CLSID", u"", u"{FA8A2DAF-0603-4D2C-AB34-FAB373B571DC}"},
      {clsid, u"", u"CoPDFXCviewMgr Class"},
      {clsid, u"AppID", u""},
      {clsid + u"\\LocalServer32", u"", u"\"" + exe + u"\""},
      {clsid + u"\\VersionIndependentProgID", u"", u"PDFXCview.CoPDFXCviewMgr"},
      {clsid + u"\\ProgID", u"", u"PDFXCview.CoPDFXCviewMgr.1"},
      {clsid + u"\\TypeLib", u"", u"{661EF0B7-6AD3-4988-BD89-F6C67DB04D78}"},
  };
  TRegistry reg;
  for (const auto& k : keys) {
    SCOPED_TRACE(U8(k.key) + " " + U8(k.name));
    ASSERT_TRUE(reg.OpenKeyReadOnly(u"Software\\Classes\\" + k.key));
    // Some rows expect empty data, so the value's existence is checked apart from its text; an
    // empty string alone would not show that it was written.
    EXPECT_TRUE(reg.ValueExists(k.name));
    EXPECT_EQ(reg.ReadString(k.name), k.data);
    reg.CloseKey();
  }
  EXPECT_TRUE(log_.Contains("registering PDF DLL ActiveX successfully"));
  EXPECT_TRUE(log_.Contains("registering PDF EXE ActiveX successfully"));
}

// Without the library's own registration (it cannot load here) the EXE is
// still registered, and the installation fails.
TEST_F(PDFViewerInstall, ALibraryThatCannotRegisterFailsTheRegistration) {
  SetOs(true, 6, 3);
  EXPECT_FALSE(InstallPDFViewer(false, false, true));
  EXPECT_TRUE(log_.Contains("registering PDF DLL ActiveX failed"));
  EXPECT_TRUE(log_.Contains("registering PDF EXE ActiveX successfully"));
  // The spelling "componets" is part of the logged text and has to match it exactly.
  EXPECT_TRUE(log_.Contains("registering componets failed!"));
}

TEST_F(PDFViewerInstall, NothingWrittenWhenCompleteAndTheZoneNotReady) {
  SetOs(true, 6, 1);
  ASSERT_TRUE(InstallPDFViewer(false, false, true));
  // The new text differs from the resource names, so a file written again by the second
  // installation would show.
  for (const char* file : {"PDFXCview.exe", "Corvane PDF Reader.exe.manifest"}) {
    player_test::WriteText(Folder() + file, "kept");
  }
  // Without this, the message checked below could come from the first installation.
  log_.Clear();
  EXPECT_TRUE(InstallPDFViewer(false, false, false));
  EXPECT_EQ(Text("PDFXCview.exe"), "kept");
  EXPECT_EQ(Text("Corvane PDF Reader.exe.manifest"), "kept");
  EXPECT_TRUE(log_.Contains("reg free com is used..."));
  // This covers both installations, since the calls were last cleared in SetUp.
  EXPECT_TRUE(TypeLibraryCalls().empty());

  // The folder has to be gone first, so that the last check proves the refused installation did
  // not create it.
  std::filesystem::remove_all(Folder());
  EXPECT_FALSE(InstallPDFViewer(true, false, true));
  EXPECT_TRUE(log_.Contains("cannot install virtual pdf viewer because initialisation of virtual zone failed!"));
  EXPECT_FALSE(std::filesystem::exists(Folder()));
}

// The reader still running from an earlier start keeps its program file.
TEST_F(PDFViewerInstall, AFileInUseIsReused) {
  // Version 10.0 needs no registration, so the installation succeeds without the registering
  // library.
  SetOs(true, 10, 0);
  UnregisterResource(u"WUXPDFViewer", u"BIN");
  // The reader is given the bytes of a real program, because the name text used elsewhere could
  // not be started. The file is then held by a running process.
  RegisterResource(u"WUXPDFViewer", u"BIN", AgentImage());
  ASSERT_TRUE(InstallPDFViewer(false, false, true));
  const std::string reader = Folder() + "Corvane PDF Reader.exe";
  // Starting the file needs the execute permission, which is added here rather than relied on from
  // the installation.
  std::filesystem::permissions(reader, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  // The cue is set up before the start, so that the agent stays alive until Cue(0) below.
  agent_.UseCue();
  int error = 0;
  const THandle running = StartProcess({Utf8ToWide(reader)}, u"", error);
  ASSERT_NE(running, 0u) << error;
  TAgentRecord record;
  // The record shows that the program is really running before the second installation meets its
  // file.
  ASSERT_TRUE(agent_.WaitForRecord(GetProcessId(running), record));
  // Linux refuses to open a running program's file for writing, yet the installation has to report
  // success.
  EXPECT_TRUE(InstallPDFViewer(false, false, true));
  EXPECT_EQ(player_test::ReadFile(reader), AgentImage());
  agent_.Cue(0);
  // The process has to end before the fixture removes its folder; the wait gives up after 20
  // seconds.
  EXPECT_EQ(WaitForSingleObject(running, 20000), WAIT_OBJECT_0);
  CloseHandle(running);
}

}  // namespace pdf_viewer_install_test
