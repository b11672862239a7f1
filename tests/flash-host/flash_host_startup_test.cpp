#include "flash-host/flash_host_startup.h"

#include <gtest/gtest.h>

#include "flash-host/flash_code_provider.h"
#include "flash-host/memory_url.h"
#include "platform/com/bind_context.h"
#include "platform/com/url_moniker.h"
#include "platform/flash/virtual_memory.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/fpu_control.h"
#include "platform/ui/application.h"
#include "tests/flash-host/binding_test_support.h"
#include "tests/flash-host/control_test_support.h"
#include "tests/flash-host/flash_host_test_support.h"
#include "tests/platform/win/registry_sandbox.h"

using namespace flash_test;

namespace {

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() : FSavedControlWord(Get8087CW()) {
    AddStandInSystemModules(FModules.Modules());
    ClearWorkingSetCalls();
  }
  ~StartupTest() override {
    FlashHostShutdown();
    Set8087CW(FSavedControlWord);
    ClearWorkingSetCalls();
  }
  TSystemModules& Modules() { return FModules.Modules(); }

 private:
  TRegistrySandbox FRegistry;
  TSystemModulesScope FModules;
  TRecordedCode FCode;
  uint16_t FSavedControlWord;
};

TEST_F(StartupTest, SetsUpTheProcessWideState) {
  FlashHostStartup();
  TFlashHostState& host = FlashHost();
  EXPECT_EQ(Get8087CW(), 0x133F);
  ASSERT_NE(FlashOCXCodeProvider(), nullptr);
  EXPECT_EQ(LoadedFlashVersion(), 0u);  // no control is registered here
  EXPECT_NE(host.WindowClassNames, nullptr);
  EXPECT_NE(host.WaveOutMap, nullptr);
  EXPECT_NE(host.SavedCursors, nullptr);
  EXPECT_TRUE(host.SoundEnabled);
  EXPECT_EQ(host.Volume, 100);
  const HMODULE urlmon = Modules().LoadLibraryA("urlmon.dll");
  EXPECT_EQ(host.CreateURLMoniker, Modules().GetProcAddress(urlmon, "CreateURLMoniker"));
  EXPECT_EQ(host.RegisterBindStatusCallback, Modules().GetProcAddress(urlmon, "RegisterBindStatusCallback"));
  Modules().FreeLibrary(urlmon);
  EXPECT_EQ(Modules().LoadCount("urlmon.dll"), 1);
  EXPECT_EQ(Modules().LoadCount("user32.dll"), 1);
  ASSERT_NE(host.WorkingSetTimer, nullptr);
  EXPECT_EQ(host.WorkingSetTimer->GetInterval(), 10000u);
  EXPECT_TRUE(host.WorkingSetTimer->GetEnabled());
}

TEST_F(StartupTest, TimerTrimsTheWorkingSetEveryTenSeconds) {
  TFakeClock clock(1000);
  FlashHostStartup();
  clock.Advance(9999);
  ProcessTimers();
  EXPECT_TRUE(WorkingSetCalls().empty());
  clock.Advance(1);
  ProcessTimers();
  ASSERT_EQ(WorkingSetCalls().size(), 1u);
  EXPECT_EQ(WorkingSetCalls()[0].Process, GetCurrentProcess());
  EXPECT_EQ(WorkingSetCalls()[0].Minimum, static_cast<SIZE_T>(-1));
  EXPECT_EQ(WorkingSetCalls()[0].Maximum, static_cast<SIZE_T>(-1));
  clock.Advance(10000);
  ProcessTimers();
  EXPECT_EQ(WorkingSetCalls().size(), 2u);
}

TEST_F(StartupTest, TrimWithoutTheSystemFunctionDoesNothing) {
  TSystemModulesScope bare;
  bare.Modules().AddModule("kernel32.dll", {});
  TrimWorkingSet();
  EXPECT_TRUE(WorkingSetCalls().empty());
  EXPECT_EQ(bare.Modules().LoadCount("kernel32.dll"), 0);
}

TEST_F(StartupTest, ShutdownFreesTheHostsLibrariesInOrder) {
  FlashHostStartup();
  FlashHostShutdown();
  std::vector<std::string> frees;
  for (const TModuleEvent& e : Modules().Events()) {
    if (!e.Load) frees.push_back(e.Module);
  }
  EXPECT_EQ(frees, (std::vector<std::string>{"urlmon.dll", "user32.dll"}));
  EXPECT_EQ(FlashOCXCodeProvider(), nullptr);
  EXPECT_EQ(FlashHost().WindowClassNames, nullptr);
  EXPECT_EQ(FlashHost().WorkingSetTimer, nullptr);
}

// The system's URL moniker answers asynchronously; the message loop
// delivers its answers from start-up to shut-down.
TEST_F(StartupTest, TheMessageLoopDeliversURLBindsUntilShutdown) {
  ResetURLMonikers();
  AddURLResource(u"http://host/a", "abc");
  Application().Initialize();
  auto bind = [](const std::shared_ptr<TRecordingCallback>& callback) {
    std::shared_ptr<IMoniker> moniker;
    ASSERT_EQ(CreateURLMoniker(nullptr, u"http://host/a", moniker), S_OK);
    std::shared_ptr<IBindCtx> context;
    CreateBindCtx(0, context);
    std::shared_ptr<IBindStatusCallback> previous;
    RegisterBindStatusCallback(context.get(), callback, previous, 0);
    std::shared_ptr<IUnknown> object;
    EXPECT_EQ(moniker->BindToStorage(context.get(), nullptr, IID_IStream, object), MK_S_ASYNCHRONOUS);
  };
  FlashHostStartup();
  auto during = std::make_shared<TRecordingCallback>(false);
  bind(during);
  EXPECT_TRUE(during->Events().empty());
  Application().ProcessMessages();
  ASSERT_FALSE(during->Events().empty());
  EXPECT_EQ(during->Events().back(), "stop 00000000");

  FlashHostShutdown();
  auto after = std::make_shared<TRecordingCallback>(false);
  bind(after);
  Application().ProcessMessages();
  EXPECT_TRUE(after->Events().empty());
  ResetURLMonikers();
}

TEST(StartupFailures, MissingSystemPartsStopTheStartWithTheirMessage) {
  struct Case {
    bool urlmon, create_url_moniker, register_bind_status_callback, user32;
    const char16_t* message;
  };
  const Case cases[] = {
      {false, true, true, true, u"LoadLibrary(urlmon.dll) failed"},
      {true, false, true, true, u"GetProcAddress(CreateURLMoniker) failed"},
      {true, true, false, true, u"GetProcAddress(RegisterBindStatusCallback) failed"},
      {true, true, true, false, u"LoadLibrary(user32.dll) failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.message));
    TRegistrySandbox registry;
    TRecordedCode code;
    TSystemModulesScope scope;
    std::vector<TModuleExport> urlmon_exports;
    if (c.create_url_moniker) urlmon_exports.push_back({"CreateURLMoniker", 1, RegisterForeignProcedure("C")});
    if (c.register_bind_status_callback) {
      urlmon_exports.push_back({"RegisterBindStatusCallback", 2, RegisterForeignProcedure("R")});
    }
    if (c.urlmon) scope.Modules().AddModule("urlmon.dll", urlmon_exports);
    if (c.user32) scope.Modules().AddModule("user32.dll", {});
    try {
      FlashHostStartup();
      ADD_FAILURE() << "started";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    FlashHostShutdown();
    EXPECT_EQ(scope.Modules().LoadCount("urlmon.dll"), 0);
  }
}

TEST_F(StartupTest, TheContentManagerStartsAtIdOneWithNoResourceHandler) {
  bool asked = false;
  SetProcessResourceCallback([&](const WideString&, TStream&) { asked = true; });
  FlashHostStartup();
  ASSERT_NE(FlashHost().ContentManager, nullptr);
  auto control = std::make_shared<TTestControl>();
  std::unique_ptr<TStream> stream;
  FlashHost().ContentManager->LoadMovieUsingStream(control, false, -1, stream);
  EXPECT_EQ(control->Calls().back(), "PutMovie " + U8(MemoryMovieURL(1)));
  TEngineBind bind(*FlashHost().ContentManager, u"http://host/a");
  EXPECT_FALSE(asked);
  FlashHostShutdown();
  EXPECT_EQ(FlashHost().ContentManager, nullptr);
}

}  // namespace
