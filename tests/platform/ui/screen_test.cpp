#include "platform/ui/screen.h"

#include <gtest/gtest.h>

#include "platform/ui/form.h"

namespace screen_test {

// A window put to full screen as the player does it: borderless, over the
// work area the stand-in was given, then maximized; and back.
TEST(Screen, TheWorkAreaIsASettingThatFormsTakeAsTheirBounds) {
  const TRect saved = Screen().WorkAreaRect();
  EXPECT_EQ(saved, (TRect{0, 0, 1920, 1040}));
  Screen().SetWorkAreaRect({100, 20, 1380, 820});
  EXPECT_EQ(Screen().WorkAreaWidth(), 1280);
  EXPECT_EQ(Screen().WorkAreaHeight(), 800);

  TForm form;
  form.SetBounds(50, 60, 800, 600);
  EXPECT_EQ(form.WindowState, wsNormal);
  EXPECT_EQ(form.BorderStyle, bsSizeable);
  const TWindowState last = form.WindowState;
  form.BorderStyle = bsNone;
  const TRect area = Screen().WorkAreaRect();
  form.SetBounds(area.Left, area.Top, area.Width(), area.Height());
  form.WindowState = wsMaximized;
  EXPECT_EQ((TRect{form.Left, form.Top, form.Left + form.Width, form.Top + form.Height}), area);
  form.WindowState = last;
  form.BorderStyle = bsSizeable;
  EXPECT_EQ(form.Width, 1280);  // the state moves nothing
  Screen().SetWorkAreaRect(saved);
}

}  // namespace screen_test
