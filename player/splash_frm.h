// The splash form: the package's splash picture, with the version below it
// when there is one, shown at start-up for a fixed time. The timer hides it
// and sets bCloseMe; the main form frees it when it sees the flag.
#pragma once

#include <cstdint>

#include "platform/ui/form.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/timer.h"

class TFormSplash : public TForm {
 public:
  TFormSplash();
  const char* ClassName() const override { return "TFormSplash"; }

  // Sizes the form to the picture (the start-up loaded ImageSplash's), shows
  // it and starts the timer with the display time.
  void ShowMe(uint32_t display_time_ms, WideStringView version);
  void TimerCloseSplashTimer(TTimer& sender);

  TPanel PanelImg;
  TImage ImageSplash;
  TPanel PanelText;
  TLabel LabelVersion;
  TTimer TimerCloseSplash;
  // The extra widths around the picture: the panel's and the form's own
  // border widths (none at design time).
  int32_t PanelImgBorderWidth = 0;
  int32_t BorderWidth = 0;
  bool bCloseMe = false;
};
