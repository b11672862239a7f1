/*
 * Checks how the current Flash engine provider is put in place, used and replaced, with the engine
 * image coming from a stream or from the file registered for the installed control. The fixture
 * supplies recorded modules, code calls and log lines, and a test installs a provider, then looks
 * at the free functions and at those records. The current provider is global state shared by the
 * tests, so the fixture frees it after each one. Failure cases expect a provider that is still
 * present but reports version 0 and creates no object.
 */
#include "flash-host/flash_code_provider.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/flash/virtual_memory.h"
#include "platform/rtl/text.h"
#include "platform/win/registry_store.h"
#include "tests/flash-host/flash_host_test_support.h"
#include "tests/platform/win/registry_sandbox.h"

using namespace flash_test;

namespace {

// {D27CDB6C-AE6D-11CF-96B8-444553540000}
constexpr TGUID kIShockwaveFlash{0xD27CDB6C, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0, 0}};

// An otherwise empty type of its own, so a dynamic cast can prove that the object handed back was
// made by TFactory.
class TEngineObject : public IUnknown {};

class TFactory : public IClassFactory {
 public:
  HRESULT CreateInstance(IUnknown* outer, const TGUID& iid, std::shared_ptr<IUnknown>& object) override {
    Outer = outer;
    Iids.push_back(iid);
    object = std::make_shared<TEngineObject>();
    return S_OK;
  }
  HRESULT LockServer(bool) override { return S_OK; }
  // Starts as a non-null marker: the later check for nullptr can pass only if CreateInstance ran
  // and was given a null outer object.
  IUnknown* Outer = reinterpret_cast<IUnknown*>(1);
  std::vector<TGUID> Iids;
};

// A failed ASSERT here leaves only this helper, not the calling test, which would go on without
// the registration. The path goes into the key's unnamed value, so a second call replaces the
// first path.
void RegisterControlFile(const WideString& path) {
  ASSERT_EQ(RegistryStore::CreateKey(HKEY_CLASSES_ROOT, kFlashInprocServerKey), ERROR_SUCCESS);
  TRegValue value;
  value.Type = TRegDataType::REG_SZ;
  value.Text = path;
  ASSERT_EQ(RegistryStore::SetValue(HKEY_CLASSES_ROOT, kFlashInprocServerKey, u"", value), ERROR_SUCCESS);
}

// The fixture copied to a path of the given length in a private folder.
std::string CopyFixtureToPathOfLength(const std::string& folder, size_t length) {
  std::string path = folder + "/";
  // Fills up with 'p' and leaves four characters for ".ocx". With a 20-character folder and length
  // 200, path holds 21 characters with the slash, so 200 - 21 - 4 = 175 letters are added. The
  // length must be at least the folder's plus 5, or the unsigned subtraction wraps.
  path += std::string(length - path.size() - 4, 'p') + ".ocx";
  std::filesystem::copy_file(FixturePath("engine.dll"), path);
  return path;
}

class ProviderTest : public ::testing::Test {
 protected:
  // The destructor body runs before the members are destroyed, so the engine is freed while the
  // modules, code and log it may still use exist.
  ~ProviderTest() override { FreeFlashOCXCodeProvider(); }
  TFixtureModules modules;
  TRecordedCode code;
  TRecordingLog log;
};

TEST_F(ProviderTest, MapsTheStreamAndBecomesCurrent) {
  auto stream = StreamOf(FixtureBytes("engine.dll"));
  ReplaceFlashOCXImage(stream.get());
  TFlashOCXCodeProviderBasedOnStream* provider = FlashOCXCodeProvider();
  ASSERT_NE(provider, nullptr);
  ASSERT_NE(provider->Loader(), nullptr);
  // One byte per version part: 09.00.1C.00 is 9.0.28.0.
  EXPECT_EQ(provider->GetVersion(), 0x09001C00u);
  EXPECT_EQ(LoadedFlashVersion(), FullscreenMinFlashVersion());
  EXPECT_TRUE(provider->HookFunc("kernel32.dll", "LoadLibraryA", 0x1234));
  EXPECT_FALSE(provider->HookFunc("kernel32.dll", "Missing", 0x1234));
}

TEST_F(ProviderTest, CreateInstanceGoesThroughTheImagesClassFactory) {
  auto factory = std::make_shared<TFactory>();
  code.Invoker.SetClassFactory(factory);
  auto stream = StreamOf(FixtureBytes("engine.dll"));
  ReplaceFlashOCXImage(stream.get());
  std::shared_ptr<IUnknown> object;
  EXPECT_EQ(FlashOCXCodeProvider()->CreateInstance(kIShockwaveFlash, object), S_OK);
  EXPECT_NE(std::dynamic_pointer_cast<TEngineObject>(object), nullptr);
  ASSERT_EQ(code.Invoker.ClassObjectCalls().size(), 1u);
  EXPECT_EQ(code.Invoker.ClassObjectCalls()[0].first, CLSID_ShockwaveFlash);
  EXPECT_EQ(code.Invoker.ClassObjectCalls()[0].second, IID_IClassFactory);
  ASSERT_EQ(factory->Iids.size(), 1u);
  EXPECT_EQ(factory->Iids[0], kIShockwaveFlash);
  EXPECT_EQ(factory->Outer, nullptr);
  // One count is this test's own pointer, so just one other holder remains after the call.
  EXPECT_EQ(factory.use_count(), 2);  // the provider let go of the factory
}

TEST_F(ProviderTest, ClassObjectRefusedGivesFailAndNoObject) {
  auto stream = StreamOf(FixtureBytes("engine.dll"));
  ReplaceFlashOCXImage(stream.get());
  std::shared_ptr<IUnknown> object;
  EXPECT_EQ(FlashOCXCodeProvider()->CreateInstance(kIShockwaveFlash, object), E_FAIL);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ProviderTest, WithoutEngineTheProviderStaysAndMakesNothing) {
  pe_test::Bytes damaged = FixtureBytes("engine.dll");
  damaged[0x3C] = 0xF0;  // e_lfanew past the end
  struct Case {
    const char* what;
    std::unique_ptr<TMemoryStream> stream;
    bool logged;
  };
  Case cases[] = {{"no stream", nullptr, false}, {"damaged image", StreamOf(damaged), true}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a line logged by an earlier case could satisfy the check of a later one.
    log.Lines.clear();
    ReplaceFlashOCXImage(c.stream.get());
    ASSERT_NE(FlashOCXCodeProvider(), nullptr);
    EXPECT_EQ(LoadedFlashVersion(), 0u);
    std::shared_ptr<IUnknown> object;
    EXPECT_EQ(FlashOCXCodeProvider()->CreateInstance(kIShockwaveFlash, object), E_FAIL);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(log.Has(u"The Flash engine image could not be mapped. Error: Cannot map the DLL image: no PE signature"),
              c.logged);
  }
}

TEST_F(ProviderTest, ReplacingFreesTheOldEngine) {
  auto stream = StreamOf(FixtureBytes("engine.dll"));
  ReplaceFlashOCXImage(stream.get());
  // The base address is noted now, because the provider that knows it is gone after the next
  // replacement.
  const HMODULE first = FlashOCXCodeProvider()->Loader()->Module();
  ReplaceFlashOCXImage(nullptr);
  MEMORY_BASIC_INFORMATION info;
  EXPECT_EQ(VirtualQuery(reinterpret_cast<void*>(first), &info, sizeof info), 0u);
  EXPECT_EQ(modules.Modules().LoadCount("kernel32.dll"), 0);
  // The detach call must be the last entry call, so no code of the image is entered after it was
  // told to go.
  EXPECT_EQ(code.Invoker.EntryCalls().back().Reason, DLL_PROCESS_DETACH);
}

TEST_F(ProviderTest, InstalledControlIsMappedFromTheRegisteredFile) {
  TRegistrySandbox registry;
  RegisterControlFile(Utf8ToWide(FixturePath("engine.dll")));
  AdoptFlashOCXCodeProvider(std::make_unique<TFlashOCXCodeProviderBasedOnSystemInstalledOCX>());
  EXPECT_EQ(LoadedFlashVersion(), 0x09001C00u);
  EXPECT_EQ(RegisteredFlashVersion(), 0x09001C00u);
}

TEST_F(ProviderTest, InstalledControlMissingGivesNoEngine) {
  struct Case {
    const char* what;
    const char* path;  // nullptr: nothing registered
  };
  const Case cases[] = {{"no key", nullptr}, {"no file", "/nonexistent/Flash.ocx"}, {"empty path", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new sandbox for each case keeps one case's key from being seen by the next.
    TRegistrySandbox registry;
    // An empty path still creates the key with an empty value, unlike nullptr, which leaves the
    // key out.
    if (c.path) RegisterControlFile(Utf8ToWide(c.path));
    AdoptFlashOCXCodeProvider(std::make_unique<TFlashOCXCodeProviderBasedOnSystemInstalledOCX>());
    ASSERT_NE(FlashOCXCodeProvider(), nullptr);
    EXPECT_EQ(LoadedFlashVersion(), 0u);
    EXPECT_EQ(RegisteredFlashVersion(), 0u);
  }
}

TEST_F(ProviderTest, RegisteredVersionReadsPathsUpToTheSystemLimit) {
  // A wide path longer than 129 characters (which a 260-byte buffer would
  // cut) still gives the version; one above 260 characters gives none,
  // as for the provider itself.
  TRegistrySandbox registry;
  struct Case {
    size_t length;
    uint32_t version;
  };
  for (const Case& c : {Case{200, 0x09001C00u}, Case{260, 0x09001C00u}, Case{261, 0}}) {
    SCOPED_TRACE(c.length);
    const std::string path = CopyFixtureToPathOfLength(registry.Folder(), c.length);
    // Each length yields a different file name, so the copies don't collide in the shared folder,
    // while the registered path is overwritten on each pass.
    RegisterControlFile(Utf8ToWide(path));
    EXPECT_EQ(RegisteredFlashVersion(), c.version);
    AdoptFlashOCXCodeProvider(std::make_unique<TFlashOCXCodeProviderBasedOnSystemInstalledOCX>());
    EXPECT_EQ(LoadedFlashVersion(), c.version);
  }
}

}  // namespace
