// The watch of the started program with real processes (the test agent)
// under the fake clock: the end of the last started program closes the
// player, an opener launch is not watched, TerminateChildProcess ends a
// program that keeps running.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/flash/system_modules.h"
#include "platform/flash/window_system.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"
#include "platform/ui/application.h"
#include "platform/ui/timer.h"
#include "platform/win/files.h"
#include "platform/win/message_queue.h"
#include "platform/win/processes.h"
#include "platform/win/shell.h"
#include "player/form_main.h"
#include "player/player_file_actions.h"
#include "tests/player/agent/agent_client.h"
#include "tests/player/player_test_util.h"

namespace form_main_watch_test {

class FormMainWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    Application().Initialize();
    ClearPostedMessages();
    form_ = std::make_unique<TFormMain>();
    form_->oTolbeckConfig = std::make_unique<TTolbeckConfig>();
    form_->slFilesToRemove = std::make_unique<TStringList>();
    actions_ = std::make_unique<TPlayerFileActions>(*form_, MissingPlayerActions());
    form_->TimerCheckChildProcessRunning.SetEnabled(true);
  }
  void TearDown() override {
    if (form_->hProcess != 0) {
      TerminateProcess(form_->hProcess, 0);
      WaitForSingleObject(form_->hProcess, 20000);
      CloseHandle(form_->hProcess);
      form_->hProcess = 0;
    }
    form_.reset();
    ClearPostedMessages();
    SetShellOpener({u"xdg-open"});
  }

  // Starts the agent, waiting for its cue, through the launch routine.
  THandle Start() {
    EXPECT_TRUE(actions_->PlayerShellExecute(W(AgentProgram()), {u"x"}));
    TAgentRecord record;
    EXPECT_TRUE(agent_.WaitForRecord(GetProcessId(form_->hProcess), record));
    return form_->hProcess;
  }
  // One watch period on the fake clock.
  void Tick() {
    clock_.Advance(250);
    ProcessTimers();
  }
  static void WaitForEnd(THandle process) { ASSERT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0); }

  TFakeClock clock_;
  player_test::TLogRecorder log_;
  TAgentScope agent_;
  std::unique_ptr<TFormMain> form_;
  std::unique_ptr<TPlayerFileActions> actions_;
};

TEST_F(FormMainWatch, TheProgramsEndClosesThePlayer) {
  agent_.UseCue();
  Start();
  Tick();
  EXPECT_EQ(PostedMessageCount(), 0u);
  agent_.Cue(0);
  WaitForEnd(form_->hProcess);
  Tick();
  TPostedMessage message;
  ASSERT_TRUE(TakePostedMessage(message));
  EXPECT_EQ(message.Message, WM_CLOSE);
  EXPECT_EQ(message.Window, form_->GetHandle());
  EXPECT_TRUE(log_.Contains("Child process was terminated..."));
}

// A later launch replaces the watched program: the first one's end does
// not close the player, the second one's does.
TEST_F(FormMainWatch, ALaterLaunchIsWatchedInstead) {
  const std::string cue = agent_.UseCue();
  Start();
  const THandle first = OpenProcess(PROCESS_ALL_ACCESS, false, GetProcessId(form_->hProcess));
  ASSERT_NE(first, 0u);
  agent_.Set("VLR_AGENT_CUE", cue + "2");
  Start();
  agent_.Cue(0);  // the first one's cue
  WaitForEnd(first);
  CloseHandle(first);
  Tick();
  EXPECT_EQ(PostedMessageCount(), 0u);
  std::filesystem::rename(cue, cue + "2");
  WaitForEnd(form_->hProcess);
  Tick();
  EXPECT_EQ(PostedMessageCount(), 1u);
}

// The opener ends at once: watching it would close the player before the
// viewer read the document.
TEST_F(FormMainWatch, AnOpenerLaunchIsNotWatched) {
  SetShellOpener({W(AgentProgram())});
  const std::string document = agent_.Folder() + "/doc.txt";
  player_test::WriteText(document, "text");
  EXPECT_TRUE(actions_->PlayerShellExecute(W(document), {}));
  EXPECT_EQ(form_->hProcess, 0u);
  TAgentRecord record;
  ASSERT_TRUE(agent_.WaitForRecord(0, record));
  Tick();
  EXPECT_EQ(PostedMessageCount(), 0u);
}

TEST_F(FormMainWatch, TerminateChildProcessEndsAProgramThatKeepsRunning) {
  agent_.UseCue();
  const THandle process = Start();
  form_->TerminateChildProcess();
  EXPECT_FALSE(form_->TimerCheckChildProcessRunning.GetEnabled());
  EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
  form_->hProcess = 0;
  CloseHandle(process);
  form_->TerminateChildProcess();
  EXPECT_TRUE(log_.Contains("no child process to terminate..."));
}

TEST_F(FormMainWatch, SilentWhileClosing) {
  Start();
  WaitForEnd(form_->hProcess);
  form_->bAppIsClosing = true;
  Tick();
  EXPECT_EQ(PostedMessageCount(), 0u);
}

// The module that made a window: the program for its own windows (the
// form's), a loaded module by its name, nothing for a window that is gone
// or a module no longer loaded; a long name is cut at 2,048 characters.
TEST(GetAppNameOfWindow, ByTheWindowsInstance) {
  TSystemModulesScope modules;
  const AnsiString long_name = AnsiString(3000, 'n') + ".dll";
  modules.Modules().AddModule("viewer.dll", {});
  modules.Modules().AddModule(long_name, {});
  const HMODULE viewer = LoadLibraryA("viewer.dll");
  const HMODULE long_module = LoadLibraryA(long_name.c_str());
  ASSERT_NE(viewer, 0u);
  ASSERT_NE(long_module, 0u);
  const auto window_of = [](HINSTANCE instance) {
    return CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 10, 10, 0, 0, instance, nullptr);
  };
  TFormMain form;
  const HWND viewer_window = window_of(viewer);
  const HWND gone = window_of(kProgramInstance);
  DestroyWindow(gone);
  const struct {
    const char* name;
    HWND window;
    WideString expected;
  } cases[] = {
      {"the form's window", form.GetHandle(), GetModuleFileName()},
      {"no instance", window_of(0), GetModuleFileName()},
      {"a loaded module's window", viewer_window, u"viewer.dll"},
      {"a long name", window_of(long_module), AnsiToWide(long_name.substr(0, 2048))},
      {"a window that is gone", gone, u""},
      {"no window", 0, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetAppNameOfWindow(c.window), c.expected);
  }
  FreeLibrary(viewer);
  EXPECT_EQ(GetAppNameOfWindow(viewer_window), u"");
  FreeLibrary(long_module);
}

}  // namespace form_main_watch_test
