#include "platform/vzone/zone_kit_module.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "platform/flash/kernel_files.h"
#include "platform/flash/procedure_table.h"
#include "platform/flash/system_modules.h"
#include "platform/rtl/text.h"
#include "platform/vzone/zone_paths.h"
#include "platform/win/resources.h"
#include "tests/platform/vzone/support/recording_zone_kit.h"
#include "tests/platform/win/temp_folder_scope.h"

namespace {

const char* const kKitExports[] = {
    "BoxedAppSDK_Init",
    "BoxedAppSDK_Exit",
    "BoxedAppSDK_EnableOption",
    "BoxedAppSDK_SetLogFileW",
    "BoxedAppSDK_EnableDebugLog",
    "BoxedAppSDK_CreateVirtualFileW",
    "BoxedAppSDK_CreateVirtualDirectoryW",
    "BoxedAppSDK_RegisterCOMLibraryInVirtualRegistryW",
    "BoxedAppSDK_RegisterCOMServerInVirtualRegistryW",
    "BoxedAppSDK_SetBxSdk64DllPathW",
};

void WriteBytes(const std::string& file, std::span<const uint8_t> bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Whether another open file description can take the file exclusively.
bool InUse(const std::string& file) {
  const int probe = ::open(file.c_str(), O_RDONLY);
  const bool busy = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
  ::close(probe);
  return busy;
}

template <class F>
F* Export(HMODULE module, const char* name) {
  return ProcedureTarget<F>(GetProcAddress(module, name));
}

class ZoneKitModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit_file = temp.Folder() + "/vyr-virtual-zone-0.dll";
    WriteBytes(kit_file, ZoneKitImage(false));
  }
  TTempFolderScope temp;
  TSystemModulesScope modules;
  std::string kit_file;
};

// The product's resources are the kit files: written out, they load.
TEST_F(ZoneKitModuleTest, TheCarriedResourcesAreTheKitsFiles) {
  RegisterZoneKitResources();
  for (const bool is64 : {false, true}) {
    std::span<const uint8_t> data;
    ASSERT_TRUE(FindResource(is64 ? u"VirtualZone64" : u"VirtualZone", u"BIN", data));
    const std::string file = temp.Folder() + (is64 ? "/written64.dll" : "/written.dll");
    WriteBytes(file, data);
    EXPECT_TRUE(IsZoneKitFile(Utf8ToWide(file), is64));
    EXPECT_FALSE(IsZoneKitFile(Utf8ToWide(file), !is64));
  }
  const HMODULE module = LoadLibraryW(Utf8ToWide(temp.Folder() + "/written.dll"));
  ASSERT_NE(module, 0u);
  EXPECT_EQ(LoadLibraryW(Utf8ToWide(temp.Folder() + "/written64.dll")), 0u);  // not for this process
  EXPECT_TRUE(FreeLibrary(module));
  UnregisterResource(u"VirtualZone", u"BIN");
  UnregisterResource(u"VirtualZone64", u"BIN");
}

// A kit file loads with the kit's exports and is in use until its last
// free, which ends the kit and its zone.
TEST_F(ZoneKitModuleTest, AKitFileLoadsWithItsExportsAndStaysInUse) {
  ASSERT_EQ(LoadedZoneKit(), nullptr);
  const HMODULE module = LoadLibraryW(Utf8ToWide(kit_file));
  ASSERT_NE(module, 0u);
  for (const char* name : kKitExports) EXPECT_NE(GetProcAddress(module, name), 0u) << name;
  EXPECT_EQ(GetProcAddress(module, "BoxedAppSDK_Missing"), 0u);
  EXPECT_TRUE(InUse(kit_file));
  ASSERT_NE(LoadedZoneKit(), nullptr);

  auto init = Export<TBoxedAppSDK_Init>(module, "BoxedAppSDK_Init");
  auto option = Export<TBoxedAppSDK_EnableOption>(module, "BoxedAppSDK_EnableOption");
  auto create = Export<TBoxedAppSDK_CreateVirtualFileW>(module, "BoxedAppSDK_CreateVirtualFileW");
  auto server = Export<TBoxedAppSDK_RegisterCOMServerInVirtualRegistryW>(
      module, "BoxedAppSDK_RegisterCOMServerInVirtualRegistryW");
  ASSERT_TRUE(init && option && create && server);
  ASSERT_TRUE(init());
  option(2, TRUE);
  EXPECT_TRUE(LoadedZoneKit()->GetOption(2));
  EXPECT_EQ(server(u"\"/z/PDFXCview.exe\" /regserver"), S_OK);
  const std::string document = temp.Folder() + "/doc.docx";
  const HANDLE file = create(Utf8ToWide(document).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  WideString real;
  ASSERT_TRUE(ResolveZonePath(Utf8ToWide(document), real));
  EXPECT_EQ(ZoneRealPath(Utf8ToWide(document)), real);
  EXPECT_EQ(ZoneRealPath(u"/elsewhere/x"), u"/elsewhere/x");
  const std::string zone = WideToUtf8(LoadedZoneKit()->ZoneFolder());

  // A second load of the same file counts; another kit file beside it fails.
  EXPECT_EQ(LoadLibraryW(Utf8ToWide(kit_file)), module);
  const std::string second = temp.Folder() + "/bxsdk32.dll";
  WriteBytes(second, ZoneKitImage(false));
  EXPECT_EQ(LoadLibraryW(Utf8ToWide(second)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(InUse(second));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(InUse(kit_file));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(InUse(kit_file));
  EXPECT_EQ(LoadedZoneKit(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(zone));
  EXPECT_FALSE(ResolveZonePath(Utf8ToWide(document), real));
  EXPECT_EQ(GetProcAddress(module, "BoxedAppSDK_Init"), 0u);
  // Now the other kit file loads, with a kit of its own.
  const HMODULE other = LoadLibraryW(Utf8ToWide(second));
  ASSERT_NE(other, 0u);
  EXPECT_FALSE(LoadedZoneKit()->IsStarted());
  EXPECT_TRUE(FreeLibrary(other));
}

// The save thread resolves zone paths while the UI thread goes on making
// zone files and at last frees the kit: every answer is the backing file
// while the zone lives, and the path itself once it is gone.
TEST_F(ZoneKitModuleTest, AWorkerResolvesWhileTheKitWorksAndGoes) {
  const HMODULE module = LoadLibraryW(Utf8ToWide(kit_file));
  ASSERT_NE(module, 0u);
  auto create = Export<TBoxedAppSDK_CreateVirtualFileW>(module, "BoxedAppSDK_CreateVirtualFileW");
  ASSERT_TRUE(Export<TBoxedAppSDK_Init>(module, "BoxedAppSDK_Init")());
  const WideString document = Utf8ToWide(temp.Folder() + "/office/report.docx");
  CloseHandle(create(document.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, 0));
  const WideString backing = ZoneRealPath(document);
  ASSERT_NE(backing, document);

  std::atomic<bool> stop{false};
  std::atomic<int> backed{0}, unbacked{0}, wrong{0};
  std::thread worker([&] {
    while (!stop.load()) {
      const WideString real = ZoneRealPath(document);
      (real == backing ? backed : real == document ? unbacked : wrong)++;
      WideString ignored;
      ResolveZonePath(document + u".tmp", ignored);
    }
  });
  for (int i = 0; i < 200; ++i) {
    const WideString file = Utf8ToWide(temp.Folder() + "/office/part" + std::to_string(i) + ".xml");
    CloseHandle(create(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, 0));
  }
  while (backed.load() == 0) std::this_thread::yield();
  EXPECT_EQ(unbacked.load(), 0);
  EXPECT_TRUE(FreeLibrary(module));
  while (unbacked.load() == 0) std::this_thread::yield();
  stop = true;
  worker.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(ZoneRealPath(document), document);
}

// Any other library is a module of the registry found by its file name; a
// path must name a file. Here a COM library's own registration cannot load
// unless a test installs a module of that name.
TEST_F(ZoneKitModuleTest, OtherLibrariesAreRegistryModulesByFileName) {
  const std::string library = temp.Folder() + "/PDFXCviewAx.dll";
  std::ofstream(library) << "MZ a library with no code here";
  EXPECT_EQ(LoadLibraryW(Utf8ToWide(library)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(InUse(library));
  static int registered;
  registered = 0;  // the test may run again in one process
  HRESULT (*register_server)() = [] {
    ++registered;
    return S_OK;
  };
  modules.Modules().AddModule("PDFXCviewAx.dll",
                              {{"DllRegisterServer", 0, ProcedureAddress("DllRegisterServer", register_server)}});
  EXPECT_EQ(LoadLibraryW(Utf8ToWide(temp.Folder() + "/missing/PDFXCviewAx.dll")), 0u);
  const HMODULE module = LoadLibraryW(Utf8ToWide(library));
  ASSERT_NE(module, 0u);
  auto call = ProcedureTarget<HRESULT()>(GetProcAddress(module, "DllRegisterServer"));
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call(), S_OK);
  EXPECT_EQ(registered, 1);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(LoadLibraryW(u"oleaut32.dll"), 0u);  // this test's registry has none
}

// The recording kit: its start fails on cue, exports go missing on cue,
// and every call is kept in order, also after the kit has gone.
TEST_F(ZoneKitModuleTest, TheRecordingKitFailsAndLacksOnCue) {
  TRecordingZoneKitScope recording({true, {"BoxedAppSDK_SetBxSdk64DllPathW", "BoxedAppSDK_EnableDebugLog"}});
  const HMODULE module = LoadLibraryW(Utf8ToWide(kit_file));
  ASSERT_NE(module, 0u);
  EXPECT_EQ(GetProcAddress(module, "BoxedAppSDK_SetBxSdk64DllPathW"), 0u);
  EXPECT_EQ(GetProcAddress(module, "BoxedAppSDK_EnableDebugLog"), 0u);
  EXPECT_FALSE(Export<TBoxedAppSDK_Init>(module, "BoxedAppSDK_Init")());
  auto option = Export<TBoxedAppSDK_EnableOption>(module, "BoxedAppSDK_EnableOption");
  auto create = Export<TBoxedAppSDK_CreateVirtualFileW>(module, "BoxedAppSDK_CreateVirtualFileW");
  for (const DWORD o : {2u, 6u, 7u, 8u}) option(o, o != 6);
  for (const DWORD o : {3u, 5u, 2u, 6u, 7u, 8u, 1u}) option(o, FALSE);
  EXPECT_EQ(create(u"/z/a.doc", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, 0), INVALID_HANDLE_VALUE);
  Export<TBoxedAppSDK_Exit>(module, "BoxedAppSDK_Exit")();
  EXPECT_TRUE(FreeLibrary(module));
  const std::vector<std::pair<DWORD, bool>> expected = {{2, true},  {6, false}, {7, true},  {8, true},
                                                         {3, false}, {5, false}, {2, false}, {6, false},
                                                         {7, false}, {8, false}, {1, false}};
  EXPECT_EQ(recording.OptionCalls(), expected);
  ASSERT_FALSE(recording.Calls().empty());
  EXPECT_EQ(recording.Calls().front(), "Init");
  EXPECT_EQ(recording.Calls()[recording.Calls().size() - 3], "CreateVirtualFile(/z/a.doc)");
  EXPECT_EQ(recording.Calls().back(), "Exit");  // the unload's own end follows the explicit one
}

}  // namespace
