/*
 * Sets the form's ModalResult before running OnClick, so a handler can override it.
 */
#include "std_controls.h"

#include "form.h"

void TButton::Click() {
  if (ModalResult != 0) {
    if (TForm* form = GetParentForm(this)) form->ModalResult = ModalResult;
  }
  if (OnClick) OnClick();
}
