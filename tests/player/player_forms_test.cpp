// The splash form, the warning box, the container open dialog and the small
// checks of the start-up.
#include <gtest/gtest.h>

#include "platform/rtl/clock.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/message_box.h"
#include "platform/ui/timer.h"
#include "platform/win/resources.h"
#include "platform/win/special_folders.h"
#include "platform/win/string_resources.h"
#include "player/player_utils.h"
#include "player/select_vardex_dialog.h"
#include "player/splash_frm.h"
#include "player/warning_box.h"
#include "support/language.h"
#include "tests/platform/ui/support/picture_bytes.h"
#include "tests/platform/ui/support/scripted_file_dialogs.h"
#include "tests/player/player_test_util.h"

namespace player_forms_test {

// A GIF header of the size.
void LoadGif(TPicture& picture, uint16_t width, uint16_t height) {
  const std::vector<uint8_t> bytes = ui_test::GifBytes(width, height);
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Writing leaves the position at the end of the stream; without the rewind the picture would
  // start reading past its header and find no size.
  stream.SetPosition(0);
  picture.LoadFromStream(stream);
}

TEST(FormSplash, SizedToThePictureWithAndWithoutAVersion) {
  struct TCase {
    const char16_t* version;
    uint16_t width, height;
    int32_t form_width, form_height;
    bool label;
  };
  // The form is the picture plus one pixel each way, so 400x300 gives 401x301. A version adds the
  // 58 pixel text panel below, 301 + 58 = 359. A version of blanks only counts as none.
  const TCase cases[] = {
      {u"", 400, 300, 401, 301, false},
      {u"   ", 10, 20, 11, 21, false},
      {u"3.0", 400, 300, 401, 301 + 58, true},
  };
  for (const TCase& c : cases) {
    TFormSplash splash;
    LoadGif(splash.ImageSplash.Picture, c.width, c.height);
    // A new recorder for each case, in place before ShowMe, so the lines found below come from
    // this case's call.
    player_test::TLogRecorder log;
    splash.ShowMe(3000, c.version);
    EXPECT_EQ(splash.Width, c.form_width);
    EXPECT_EQ(splash.Height, c.form_height);
    EXPECT_EQ(splash.LabelVersion.Visible, c.label);
    EXPECT_EQ(splash.PanelText.Height, c.label ? 58 : 0);
    if (c.label) {
      EXPECT_EQ(splash.LabelVersion.Caption, u" 3.0");  // no texts loaded: text 1795 is ""
    }
    EXPECT_TRUE(splash.Visible);
    EXPECT_FALSE(splash.bCloseMe);
    EXPECT_TRUE(log.Contains("Picture size now is " + std::to_string(c.width) + "x" + std::to_string(c.height)));
    // The same 500x380 is expected in every row, so this line does not report the fitted Width and
    // Height checked above.
    EXPECT_TRUE(log.Contains("Splash Forms size is 500x380"));
  }
  // With borders: two of each side's widths and one pixel more.
  TFormSplash splash;
  LoadGif(splash.ImageSplash.Picture, 100, 50);
  splash.PanelImgBorderWidth = 2;
  splash.BorderWidth = 3;
  splash.ShowMe(3000, u"");
  // 100 + 2 * (2 + 3) + 1 = 111, and for the height 50 + 10 + 1 = 61.
  EXPECT_EQ(splash.Width, 111);
  EXPECT_EQ(splash.Height, 61);
}

// The texts' translation of the form names it in the log.
TEST(FormSplash, TheTranslationNamesTheForm) {
  TStringResourceScope texts;
  oLanguage = std::make_unique<TLanguage>(u"en");
  player_test::TLogRecorder log;
  TFormSplash splash;
  splash.ShowMe(3000, u"");
  // The language is a global; left set, it would reach the tests that run after this one.
  oLanguage.reset();
  EXPECT_TRUE(log.Contains("Translating 0 components of form FormSplash"));
}

TEST(FormSplash, TheTimerClosesItAfterTheDisplayTime) {
  // The fake clock has to stand before ShowMe starts the timer, so that the 3000 ms count from its
  // time and no real waiting is needed.
  TFakeClock clock;
  TFormSplash splash;
  LoadGif(splash.ImageSplash.Picture, 10, 10);
  splash.ShowMe(3000, u"1.0");
  clock.Advance(2999);
  // The timers are run at 2999 ms too, so a timer that fires one millisecond early is caught.
  ProcessTimers();
  EXPECT_FALSE(splash.bCloseMe);
  clock.Advance(1);
  ProcessTimers();
  EXPECT_TRUE(splash.bCloseMe);
  EXPECT_FALSE(splash.Visible);
  EXPECT_FALSE(splash.TimerCloseSplash.GetEnabled());
}

TEST(WarningBox, TopmostWarningWithOk) {
  TScriptedMessageBoxes boxes;
  boxes.Answer(IDOK);
  ShowWarningBox(u"Careful", u"Vantor");
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Text, u"Careful");
  EXPECT_EQ(boxes.Shown[0].Caption, u"Vantor");
  // The flags are compared as a whole: an additional flag fails as much as a missing one.
  EXPECT_EQ(boxes.Shown[0].Flags, MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND);
}

TEST(SelectVardexDialog, FilterByTheFourResources) {
  const WideString base = u"*.qxeexe;*.qxeppt;*.qxeexcel;*.qxeword";
  struct TCase {
    bool video, pdf, flash, zone;
    const char16_t* extra;
  };
  // The pattern "*.qxefile" comes only with all four resources; the zone alone adds nothing, as
  // the third row shows. The additions keep the order pdf, flash, video, which is not the order of
  // the arguments.
  const TCase cases[] = {
      {false, false, false, false, u""},
      {true, true, true, true, u";*.qxefile;*.qxepdf;*.qxeswf;*.wuxvideo"},
      {true, false, false, true, u";*.wuxvideo"},
      {false, true, false, false, u";*.qxepdf"},
      {false, false, true, false, u";*.qxeswf"},
      {true, true, true, false, u";*.qxepdf;*.qxeswf;*.wuxvideo"},
  };
  for (const TCase& c : cases) {
    const WideString list = base + c.extra;
    TSelectVardexDialog dialog(nullptr, c.video, c.pdf, c.flash, c.zone);
    // The list stands twice, once in the visible label and once after the bar as the pattern
    // itself.
    EXPECT_EQ(dialog.OpenDialogVardex.Filter, u"Kestrova Database(" + list + u")|" + list);
  }
}

TEST(SelectVardexDialog, ChosenAndCancelled) {
  ui_test::TScriptedFileDialogs dialogs;
  {
    TSelectVardexDialog dialog(nullptr, false, false, false, false);
    dialog.SetPath(u"/data/packages");
    dialog.SetFilter(u"All|*.*");
    // The answer is queued before ShowModal, which takes it in place of a user's choice.
    dialogs.Choose(u"/data/packages/a.qxeexe");
    dialog.ShowModal();
    EXPECT_EQ(dialog.GetSelectedFile(), u"/data/packages/a.qxeexe");
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].InitialDir, u"/data/packages");
    // SetFilter replaces the filter the constructor built.
    EXPECT_EQ(dialogs.Shown[0].Filter, u"All|*.*");
  }
  // A new dialog, so the empty result cannot be confused with the file chosen above.
  TSelectVardexDialog dialog(nullptr, false, false, false, false);
  dialogs.Cancel();
  dialog.ShowModal();
  EXPECT_EQ(dialog.GetSelectedFile(), u"");
}

TEST(PlayerUtils, IsPathInTempDir) {
  const WideString temp = GetTempPath();
  ASSERT_FALSE(temp.empty());
  // The next line cuts the last character, which must be the separator for the cases to mean what
  // they say.
  ASSERT_EQ(temp.back(), u'/');
  const WideString without = temp.substr(0, temp.size() - 1);
  // Case and the kind of slash do not matter, but the separator does: with "/tmp/" as the folder,
  // "/tmpx/a.docx" shares the leading letters and is still outside, and "/tmp" alone is outside
  // too.
  const std::pair<WideString, bool> cases[] = {
      {temp + u"a.docx", true},
      {UpperCase(temp) + u"B\\C.xls", true},
      {temp, true},
      {without, false},
      {without + u"x/a.docx", false},
      {u"/elsewhere/a.docx", false},
      {u"", false},
  };
  for (const auto& [path, inside] : cases) EXPECT_EQ(IsPathInTempDir(path), inside) << WideToUtf8(path);
}

TEST(PlayerUtils, ResourceExists) {
  static const uint8_t kData[] = {1, 2, 3};
  // Registering takes the name first and then the type, while ResourceExists takes the type first.
  RegisterResource(u"PlayerTestResource", u"RCDATA", kData);
  EXPECT_TRUE(ResourceExists(u"RCDATA", u"PlayerTestResource"));
  // Type and name are both matched without regard to case.
  EXPECT_TRUE(ResourceExists(u"rcdata", u"playertestresource"));
  EXPECT_FALSE(ResourceExists(u"RCDATA", u"NoSuchResource"));
  UnregisterResource(u"PlayerTestResource", u"RCDATA");
  EXPECT_FALSE(ResourceExists(u"RCDATA", u"PlayerTestResource"));
}

}  // namespace player_forms_test
