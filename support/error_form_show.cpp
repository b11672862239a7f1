/*
 * Copies the form's fields into a request at each call, so they must be set before ShowModal.
 */
#include "error_form_show.h"

#include "platform/ui/error_form.h"

int32_t TFormErrorShow::ShowModal() const {
  TErrorFormRequest request;
  request.Caption = Caption;
  request.ErrorCode = LabelErrornr;
  request.Lines = MemoError;
  request.PictureIndex = Picture;
  return ShowErrorFormModal(request);
}
