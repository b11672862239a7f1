/*
 * Builds the small progress window and shows or hides it on behalf of the main form, which owns it
 * through frmProgressLoad. Showing creates the window when there is none and otherwise reuses it
 * with a new text; hiding destroys it. StartProgress and StopProgress go the same way, but do
 * nothing without a configuration that asks for the window.
 */
#include "player/form_progress_load_gif.h"

#include <exception>

#include "platform/flash/window_system.h"
#include "platform/ui/screen.h"
#include "player/form_main.h"
#include "support/language.h"
#include "support/log_calls.h"

TFormProgressLoadGif::TFormProgressLoadGif() {
  BorderStyle = bsNone;
  Width = 212;
  Height = 47;
  Label1.SetParent(this);
  Label1.Caption = u"Loading...";
  AdvPictureProgress.SetParent(this);
  AdvPictureProgress.SetBounds(8, 22, 196, 20);
  // Width and Height must be set before this point. On a work area 1920 wide that starts at 0,
  // Left becomes (1920 - 212) / 2 = 854; adding the area's own origin keeps the window clear of a
  // task bar on the left or top.
  Left = Screen().WorkAreaLeft() + (Screen().WorkAreaWidth() - Width) / 2;
  Top = Screen().WorkAreaTop() + (Screen().WorkAreaHeight() - Height) / 2;
}

void ShowProgressWindow(TFormMain& form, const WideString& description, bool show_animation) {
  try {
    if (!form.frmProgressLoad) form.frmProgressLoad = std::make_unique<TFormProgressLoadGif>();
    TFormProgressLoadGif& window = *form.frmProgressLoad;
    window.Label1.Caption = !description.empty() ? description
                            : oLanguage          ? oLanguage->GetString(1987)
                                                 : WideString();
    // The application's window has no extended style of its own here; the
    // tool-window style keeps the window out of the task bar.
    window.ExStyle |= WS_EX_TOOLWINDOW;
    window.AdvPictureProgress.Visible = show_animation;
    window.Show();
    window.Animating = true;
  } catch (const std::exception& e) {
    // After a failure the window is hidden but kept, so the next call can use it again.
    if (form.frmProgressLoad) form.frmProgressLoad->Hide();
    LogError(u"Exception in ShowProgressWindow", e);
  }
}

void HideProgressWindow(TFormMain& form) {
  try {
    // Hiding twice, or without an earlier show, does nothing.
    if (!form.frmProgressLoad) return;
    form.frmProgressLoad->Animating = false;
    form.frmProgressLoad->Hide();
    form.frmProgressLoad.reset();
  } catch (const std::exception& e) {
    LogError(u"Exception in HideProgressWindow", e);
  }
}

void StartProgress(TFormMain& form, const WideString& description) {
  if (form.oTolbeckConfig && form.oTolbeckConfig->ShowProgressWindow) ShowProgressWindow(form, description, false);
}

void StopProgress(TFormMain& form) {
  if (form.oTolbeckConfig && form.oTolbeckConfig->ShowProgressWindow) HideProgressWindow(form);
}
