// The small progress window shown while the player writes files out or
// saves one back: a line of text and an animation, centred, without a
// border. The main form keeps it in frmProgressLoad while it is shown.
#pragma once

#include <cstdint>

#include "platform/ui/form.h"
#include "platform/ui/std_controls.h"

class TFormMain;

class TFormProgressLoadGif : public TForm {
 public:
  TFormProgressLoadGif();
  const char* ClassName() const override { return "TFormProgressLoadGif"; }

  TLabel Label1;
  TImage AdvPictureProgress;
  bool Animating = false;  // the animation runs
  // The window's extended style: kept, it changes nothing headless.
  uint32_t ExStyle = 0;
};

// Shows the window (made on first use, centred on the screen's work area)
// as a tool window with the description, or text 1987 when it is empty; the
// animation only when asked.
void ShowProgressWindow(TFormMain& form, const WideString& description, bool show_animation);
// Hides and frees the window when it is there.
void HideProgressWindow(TFormMain& form);
// The same, only with the configuration's ShowProgressWindow set.
void StartProgress(TFormMain& form, const WideString& description);
void StopProgress(TFormMain& form);
