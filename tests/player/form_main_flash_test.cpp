// The main form's Flash content end to end against the stand-in engine's
// world: the form starts a container's start movie, whose script asks for a
// page, the info file, the menu file and moveback and then quits; also with
// the movies bound on a worker thread, whose requests reach the player off
// the UI thread. The log never holds the player's secrets.
#include <gtest/gtest.h>

#include <cstdio>

#include "flash-host/content_manager.h"
#include "platform/rtl/text.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/win/command_line.h"
#include "platform/win/message_queue.h"
#include "platform/win/resources.h"
#include "platform/win/string_resources.h"
#include "player-secrets/player_secrets.h"
#include "player/form_main.h"
#include "support/interface_texts.h"
#include "support/language.h"
#include "support/log.h"
#include "support/log_calls.h"
#include "tests/flash-host/stand_in_engine/stand_in_engine_world.h"
#include "tests/platform/win/registry_sandbox.h"
#include "tests/player/player_test_util.h"
#include "tests/player/recording_player_actions.h"

namespace {

using player_test::TContainerFixture;

const uint8_t kFlashResource[] = {1};
const char kPage[] = "The menu page.\n";

std::string ServedData(const std::vector<flash_test::TEngineBindRecord>& binds, const std::string& ending) {
  for (const auto& bind : binds) {
    const std::string url = U8(bind.Url);
    if (url.size() >= ending.size() && url.compare(url.size() - ending.size(), ending.size(), ending) == 0) {
      return bind.Completed ? bind.Data : "<not completed>";
    }
  }
  return "<no bind>";
}

class FormMainFlash : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    FPreviousLogTarget = GetLogTarget();
    Application().Initialize();
    ClearPostedMessages();
    RegisterInterfaceTexts();
    RegisterResource(u"FlashOCXCode", u"BIN", kFlashResource);
  }
  void TearDown() override {
    SetProcessResourceCallback({});
    ReleaseProcessLog();
    SetLogTarget(FPreviousLogTarget);
    oLanguage.reset();
    ClearPostedMessages();
    Application().Initialize();
    Application().OnException = nullptr;
    Application().ShowMainForm = true;
    SetCommandLine({u"vantor-player"});
    UnregisterResource(u"FlashOCXCode", u"BIN");
  }
  std::string LogText() const { return player_test::ReadText(FContainer.Folder("flash.log")); }

  TLogTarget* FPreviousLogTarget = nullptr;
  TStringResourceScope FTexts;
  TRegistrySandbox FRegistry;
  vlr::components_test::TEngineScope FEngine;
  TContainerFixture FContainer;
  player_test::TPlayerActionsScope FActions;
  TScriptedMessageBoxes FBoxes;
};

TEST_P(FormMainFlash, TheStartMovieIsServedFromTheContainer) {
  const auto bytes = [](const std::string& text) { return player_test::Bytes(text.begin(), text.end()); };
  FContainer.AddFiles({{"start.swf", bytes("GET menu/page.swf\nGET wux2flash-info.xml\nGET http://moveback\n"
                                           "GET gone.swf\nFSCOMMAND quit\n")},
                       {"menu/page.swf", bytes(kPage)}});
  ASSERT_EQ(FContainer.MakeWithConfig(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Brisquet><Default><Productname>Flash</Productname>"
                "<StartFile>start.swf</StartFile><AppVersion>2.5</AppVersion><PlayerSizeType>2</PlayerSizeType>"
                "<ConvertAllHyperlinks>false</ConvertAllHyperlinks></Default></Brisquet>\n"),
            "");

  flash_test::TStandInEngineOptions options;
  options.BindOnWorkerThread = GetParam();
  flash_test::TStandInEngineWorld world(options);
  SetCommandLine({u"vantor-player", u"-f", FContainer.Path(), u"-l", Utf8ToWide(FContainer.Folder("flash.log"))});
  TFormMain& form = Application().CreateForm<TFormMain>();
  form.FormCreate();
  ASSERT_TRUE(form.bFlashStarted);
  EXPECT_TRUE(Application().ShowMainForm);
  Application().Run();  // until the movie's "quit"
  if (auto object = world.Engine().Object()) object->JoinWorkers();
  EXPECT_TRUE(Application().Terminated());

  const std::vector<flash_test::TEngineBindRecord> binds = world.Engine().Binds();
  EXPECT_EQ(ServedData(binds, "menu/page.swf"), kPage);
  EXPECT_EQ(ServedData(binds, "http://moveback"), kPage);
  // Not in the container: the player writes nothing (the host then tries
  // its own moniker, which finds nothing either).
  const std::string gone = ServedData(binds, "gone.swf");
  EXPECT_TRUE(gone.empty() || gone == "<not completed>") << gone;
  const std::string info = ServedData(binds, "wux2flash-info.xml");
  EXPECT_NE(info.find("\t<Vardex-Name>sample.qxeexe</Vardex-Name>\r\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\t<StartExe>start.swf</StartExe>\r\n\t<AppVersion>2.5</AppVersion>\r\n"), std::string::npos);
  EXPECT_EQ(world.Engine().FSCommands(), std::vector<WideString>{u"quit()"});
  if (GetParam()) {
    bool off_thread = false;
    for (const auto& bind : binds) off_thread = off_thread || bind.OnWorkerThread;
    EXPECT_TRUE(off_thread);
  }
  EXPECT_TRUE(world.Engine().Violations().empty());

  const std::string log = LogText();
  EXPECT_NE(log.find(" Data menu\\page.swf handed out. FV set to \"\""), std::string::npos);
  // Relative to the last entry served, as the configuration's default asks.
  EXPECT_NE(log.find("Can not get data stream for menu\\gone.swf."), std::string::npos) << log;
  EXPECT_NE(log.find("Flash command quit()"), std::string::npos);
  // The start request keeps the configured window.
  EXPECT_EQ(form.WindowState, wsNormal);
  EXPECT_FALSE(form.bFlashFullscreen);

  Application().ReleaseComponent(&form);
  for (const WideString& secret : {PlayerSecrets().MenuToken, PlayerSecrets().MutexName}) {
    EXPECT_EQ(LogText().find(U8(secret)), std::string::npos) << "the log holds a secret";
  }
}

// A video start file plays through the movie the program carries for videos
// ("SWF"/"FLVPlayer"), which asks for the video as http://FLV/FlashVideo.flv;
// without that movie the start fails: a message and the end, never an
// empty window. The preload URL the host binds first is not looked up.
TEST_P(FormMainFlash, AVideoStartFilePlaysThroughTheVideoMovie) {
  const char kVideo[] = "FLV video bytes\n";
  const char kVideoMovie[] = "GET http://FLV/FlashVideo.flv\nFSCOMMAND quit\n";
  FContainer.AddFiles({{"clips/intro.flv", player_test::Bytes(kVideo, kVideo + sizeof kVideo - 1)}});
  ASSERT_EQ(FContainer.MakeWithConfig(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Brisquet><Default><Productname>Video</Productname>"
                "<StartFile>clips\\intro.flv</StartFile><PlayerSizeType>2</PlayerSizeType></Default></Brisquet>\n"),
            "");
  for (const bool carried : {true, false}) {
    SCOPED_TRACE(carried ? "the video movie carried" : "no video movie");
    TearDown();
    SetUp();
    FBoxes.Shown.clear();
    if (carried) {
      RegisterResource(u"FLVPlayer", u"SWF",
                       {reinterpret_cast<const uint8_t*>(kVideoMovie), sizeof kVideoMovie - 1});
    }
    flash_test::TStandInEngineOptions options;
    options.BindOnWorkerThread = GetParam();
    flash_test::TStandInEngineWorld world(options);
    SetCommandLine({u"vantor-player", u"-f", FContainer.Path(), u"-l", Utf8ToWide(FContainer.Folder("flash.log"))});
    TFormMain& form = Application().CreateForm<TFormMain>();
    form.FormCreate();
    Application().Run();
    if (auto object = world.Engine().Object()) object->JoinWorkers();
    EXPECT_TRUE(Application().Terminated());
    const std::string log = LogText();
    if (carried) {
      EXPECT_EQ(ServedData(world.Engine().Binds(), "http://FLV/FlashVideo.flv"), kVideo);
      EXPECT_EQ(world.Engine().FSCommands(), std::vector<WideString>{u"quit()"});
      EXPECT_TRUE(FBoxes.Shown.empty());
      EXPECT_EQ(form.ExitStatus(), 0);
      EXPECT_NE(log.find("Loading FLV Player for movie clips\\intro.flv..."), std::string::npos) << log;
      // On a worker the preload's request may come after the movie's "quit",
      // when the player no longer answers.
      if (!GetParam()) {
        EXPECT_NE(log.find("No lookup for \"file://46A10F369771449587DE913EFC0A258\". It is the Flash host's preload"),
                  std::string::npos)
            << log;
      }
      EXPECT_EQ(log.find("Can not"), std::string::npos) << log;
      UnregisterResource(u"FLVPlayer", u"SWF");
    } else {
      ASSERT_EQ(FBoxes.Shown.size(), 1u);
      EXPECT_EQ(FBoxes.Shown[0].Text, u"The start of the application failed.");
      EXPECT_EQ(form.ExitStatus(), 1);
      EXPECT_NE(log.find("Severe error starting flash app:"), std::string::npos) << log;
    }
    Application().ReleaseComponent(&form);
    ReleaseProcessLog();
    std::remove(FContainer.Folder("flash.log").c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Binding, FormMainFlash, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OnWorkerThread" : "OnTheUIThread";
                         });

}  // namespace
