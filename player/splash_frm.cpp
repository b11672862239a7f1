/*
 * Shows a picture for a set time and then flags itself as done. The constructor lays the controls
 * out at a fixed size and wires the timer; ShowMe fits everything to the loaded picture and starts
 * the timer, whose handler hides the form and sets bCloseMe. The picture must be loaded before
 * ShowMe, since the sizes come from it.
 */
#include "player/splash_frm.h"

#include "platform/rtl/sysutils.h"
#include "support/language.h"
#include "support/log_calls.h"

namespace splash_frm {

WideString SizeText(int32_t width, int32_t height) { return IntToStr(width) + u"x" + IntToStr(height); }

}  // namespace splash_frm

TFormSplash::TFormSplash() {
  // The form's name, as its texts and the log name it.
  SetName(u"FormSplash");
  BorderStyle = bsNone;
  Width = 500;
  Height = 380;
  PanelImg.SetBounds(0, 0, 500, 380);
  PanelText.SetBounds(0, 322, 500, 58);
  ImageSplash.SetBounds(0, 0, 500, 322);
  LabelVersion.SetBounds(0, 0, 500, 16);
  // Off until ShowMe, which also replaces this interval by its own display time.
  TimerCloseSplash.SetEnabled(false);
  TimerCloseSplash.SetInterval(3000);
  TimerCloseSplash.OnTimer = [this](TTimer& sender) { TimerCloseSplashTimer(sender); };
}

void TFormSplash::ShowMe(uint32_t display_time_ms, WideStringView version) {
  using splash_frm::SizeText;
  if (oLanguage) oLanguage->TranslateForm(this);
  const bool with_version = !Trim(version).empty();
  if (with_version) {
    LabelVersion.Caption = (oLanguage ? oLanguage->GetString(1795) : WideString()) + u" " + WideString(version);
  }
  LabelVersion.Visible = with_version;
  const TPicture& picture = ImageSplash.Picture;
  LogDebug(u"Splash Forms size is " + SizeText(Width, Height));
  LogDebug(u"Image size is " + SizeText(ImageSplash.Width, ImageSplash.Height));
  LogDebug(u"Picture size is " + SizeText(picture.Width(), picture.Height()));
  // With both border widths 0 this is 1: a 500 x 322 picture without a version gives a form of 501
  // x 323.
  const int32_t borders = 2 * (PanelImgBorderWidth + BorderWidth) + 1;
  // Must come before the sums below, which add this height to the panel and the form.
  if (!with_version) PanelText.Height = 0;
  ImageSplash.Width = picture.Width();
  ImageSplash.Height = picture.Height();
  PanelImg.Width = picture.Width() + borders;
  PanelImg.Height = picture.Height() + borders + PanelText.Height;
  PanelText.Width = PanelImg.Width;
  Width = picture.Width() + borders;
  Height = picture.Height() + borders + PanelText.Height;
  LogDebug(u"Splash Forms size now is " + SizeText(Width, Height));
  LogDebug(u"Image size now is " + SizeText(ImageSplash.Width, ImageSplash.Height));
  LogDebug(u"Picture size now is " + SizeText(picture.Width(), picture.Height()));
  TimerCloseSplash.SetInterval(display_time_ms);
  TimerCloseSplash.SetEnabled(true);
  Show();
  bCloseMe = false;
}

void TFormSplash::TimerCloseSplashTimer(TTimer&) {
  // Stopped first, so that one showing ends once and the timer does not keep firing on a hidden
  // form.
  TimerCloseSplash.SetEnabled(false);
  Hide();
  bCloseMe = true;
}
