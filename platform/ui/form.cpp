/*
 * Shows and closes forms: ShowModal sets FModal before the presenter acts, so a Close during the
 * run only sets ModalResult, while outside it OnClose can veto and closing the main form
 * terminates the application.
 */
#include "form.h"

#include "application.h"
#include "modal_presenter.h"

int32_t TForm::ShowModal() {
  ModalResult = mrNone;
  FModal = true;
  Show();
  GetModalPresenter().Run(*this);
  if (ModalResult == mrNone) ModalResult = mrCancel;
  FModal = false;
  Hide();
  return ModalResult;
}

void TForm::Show() {
  Visible = true;
  if (OnShow) OnShow();
}

void TForm::Close() {
  if (FModal) {
    ModalResult = mrCancel;
    return;
  }
  TCloseAction action = caHide;
  if (OnClose) OnClose(*this, action);
  if (action == caNone) return;
  if (Application().MainForm == this) {
    Application().Terminate();
  } else {
    Hide();
  }
}
