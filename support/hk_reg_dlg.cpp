/*
 * Decides whether a question must be shown at all. Info, Warn, Error and QuestionYes choose the
 * dialog and image type, Show stores them with the texts and the parent, and DoRequester returns a
 * remembered answer or lays out the form from these fields and runs it. The fields keep their
 * values for the next DoRequester.
 */
#include "hk_reg_dlg.h"

#include "platform/ui/application.h"
#include "support/form_hk_dialog.h"

void THkRegDlg::Init() {
  iDialogType = 0;
  iImageType = 0;
  sTextOk = u"Ok";
  sTextCancel = u"Abbruch";
  sTextYes = u"Ja";
  sTextNo = u"Nein";
  sTextCaption = u"Hallvik";
  sTextInfo = u"Are you sure?";
  sTextAskAgain = u"Antwort merken und nicht mehr anzeigen";
  iFocusOn = 1;
  bAllowByeBye = true;
  // The header starts both at 0, which is not kAnyAnswer, so the unrestricted state exists only
  // after Init.
  iAllowPermanentOnlyAnswer = kAnyAnswer;
  iNotAllowPermanentAnswer = kAnyAnswer;
  frmParent = nullptr;
}

int32_t THkRegDlg::DoRequester(bool allow_bye) {
  const int32_t remembered = GetAsInteger();
  // With 3 stored the call returns Yes without a form; a stored 0 or -1, or allow_bye false, leads
  // to the dialog.
  if (remembered > 0 && allow_bye) return remembered;
  bAllowByeBye = allow_bye;
  TFormHkDialog& form = Application().CreateForm<TFormHkDialog>();
  // The form goes when the question is answered, also when showing it fails.
  struct TRelease {
    TFormHkDialog& form;
    ~TRelease() { Application().ReleaseComponent(&form); }
  } release{form};
  form.InitDialog(*this);
  return form.ShowModal();
}

int32_t THkRegDlg::Show(WideStringView caption, WideStringView info, int32_t dialog_type, int32_t image_type,
                        bool allow_bye, TForm* frm) {
  sTextCaption = WideString(caption);
  sTextInfo = WideString(info);
  iDialogType = dialog_type;
  iImageType = image_type;
  frmParent = frm;
  return DoRequester(allow_bye);
}

int32_t THkRegDlg::Info(WideStringView caption, WideStringView info, bool allow_bye, TForm* frm) {
  return Show(caption, info, 0, 0, allow_bye, frm);
}

int32_t THkRegDlg::Warn(WideStringView caption, WideStringView info, bool allow_bye, TForm* frm) {
  return Show(caption, info, 0, 2, allow_bye, frm);
}

int32_t THkRegDlg::Error(WideStringView caption, WideStringView info, bool allow_bye, TForm* frm) {
  return Show(caption, info, 0, 3, allow_bye, frm);
}

bool THkRegDlg::QuestionYes(WideStringView caption, WideStringView question, bool allow_bye, TForm* frm) {
  // Any other answer counts as no, including the 2 from closing the dialog.
  return Show(caption, question, 1, 1, allow_bye, frm) == kAnswerYes;
}
