/*
 * Builds a question dialog once and adapts it to a THkRegDlg. InitDialog must come before showing:
 * it keeps a pointer to the question, fills in the texts and chooses picture, buttons and height.
 * FormShow then sets the focus, and Answer turns a button number into the modal result, storing it
 * through the question when the user asked for that and the question's rules allow it. The
 * question is not copied, so it must outlive the dialog's use of it.
 */
#include "form_hk_dialog.h"

#include "support/hk_reg_dlg.h"

namespace {

// Captions are pointers to members, so one constant table serves every question and the text is
// read from the current one. Entries from count on are null and must not be followed; their
// answers are kNoAnswer.
struct TButtonSet {
  int32_t count;
  WideString THkRegDlg::*captions[3];
  int32_t answers[3];
};

// By dialog type: the buttons' captions and answers, left to right.
const TButtonSet kButtonSets[] = {
    {1, {&THkRegDlg::sTextOk}, {kAnswerOk, kNoAnswer, kNoAnswer}},
    {2, {&THkRegDlg::sTextYes, &THkRegDlg::sTextNo}, {kAnswerYes, kAnswerNo, kNoAnswer}},
    {2, {&THkRegDlg::sTextOk, &THkRegDlg::sTextCancel}, {kAnswerOk, kAnswerCancel, kNoAnswer}},
    {3, {&THkRegDlg::sTextYes, &THkRegDlg::sTextNo, &THkRegDlg::sTextCancel}, {kAnswerYes, kAnswerNo, kAnswerCancel}},
};

const TButtonSet* ButtonSetOf(int32_t dialog_type) {
  // The row number is the dialog type, so this bound and the order of the rows must change
  // together with the table. Callers take null as "no buttons, no answer".
  if (dialog_type < 0 || dialog_type > 3) return nullptr;
  return &kButtonSets[dialog_type];
}

template <class T>
T& Place(TForm& form, const char16_t* name, int32_t left, int32_t top, int32_t width, int32_t height) {
  T& control = form.CreateComponent<T>();
  control.SetName(name);
  control.Left = left;
  control.Top = top;
  control.Width = width;
  control.Height = height;
  control.SetParent(&form);
  return control;
}

}  // namespace

TFormHkDialog::TFormHkDialog() {
  SetName(u"FormHkDialog");
  Width = 310;
  Height = 187;
  // The four pictures share one place; InitDialog makes at most one of them visible.
  ImageInfo = &Place<TImage>(*this, u"ImageInfo", 12, 10, 39, 39);
  ImageQuestion = &Place<TImage>(*this, u"ImageQuestion", 12, 10, 39, 39);
  ImageWarn = &Place<TImage>(*this, u"ImageWarn", 12, 10, 39, 39);
  ImageError = &Place<TImage>(*this, u"ImageError", 12, 10, 39, 39);
  for (TImage* image : {ImageInfo, ImageQuestion, ImageWarn, ImageError}) image->Transparent = true;
  LabelPrompt = &Place<TLabel>(*this, u"LabelPrompt", 62, 15, 238, 74);
  LabelPrompt->WordWrap = true;
  LabelPrompt->AutoSize = false;
  BevelPart = &Place<TBevel>(*this, u"BevelPart", 2, 125, 305, 2);
  CheckBoxAskNeverAgain = &Place<TCheckBox>(*this, u"CheckBoxAskNeverAgain", 6, 130, 299, 17);
  // All three buttons start at the same place; LayOutButtons moves those it shows.
  Button1 = &Place<TButton>(*this, u"Button1", 230, 96, 75, 25);
  Button2 = &Place<TButton>(*this, u"Button2", 230, 96, 75, 25);
  Button3 = &Place<TButton>(*this, u"Button3", 230, 96, 75, 25);
  Button1->OnClick = [this] { Button1Click(); };
  Button2->OnClick = [this] { Button2Click(); };
  Button3->OnClick = [this] { Button3Click(); };
  OnShow = [this] { FormShow(); };
  FormCreate();
}

int32_t TFormHkDialog::InitDialog(THkRegDlg& question) {
  // Set first, because LayOutButtons reads the captions through it.
  ini = &question;
  LabelPrompt->Caption = question.sTextInfo;
  Caption = question.sTextCaption;
  CheckBoxAskNeverAgain->Caption = question.sTextAskAgain;
  if (question.frmParent) PopupParent = question.frmParent;

  // The order is the numbering of iImageType: 0 information, 1 question, 2 warning, 3 error. Other
  // values show no picture.
  TImage* const images[] = {ImageInfo, ImageQuestion, ImageWarn, ImageError};
  for (TImage* image : images) image->Visible = false;
  if (question.iImageType >= 0 && question.iImageType <= 3) {
    TImage* image = images[question.iImageType];
    image->Left = 12;
    image->Top = 10;
    image->Visible = true;
  }

  LayOutButtons(question.iDialogType);
  CheckBoxAskNeverAgain->Visible = question.bAllowByeBye;
  BevelPart->Visible = question.bAllowByeBye;
  // Without the check box and its bevel the form is 32 pixels shorter, which removes the strip
  // they occupy.
  Height = question.bAllowByeBye ? 187 : 155;
  return 0;
}

void TFormHkDialog::LayOutButtons(int32_t dialog_type) {
  TButton* const buttons[] = {Button1, Button2, Button3};
  // One row per button count. The last button is always at 230 and the others lie 84 pixels apart
  // (75 wide, 9 between), so the group stays right-aligned.
  static const int32_t kLefts[3][3] = {{230}, {146, 230}, {62, 146, 230}};
  // Clears what an earlier question set; otherwise a former third button could stay visible or
  // keep reacting to Escape.
  for (TButton* button : buttons) {
    button->Visible = false;
    button->Default = false;
    button->Cancel = false;
  }
  const TButtonSet* set = ButtonSetOf(dialog_type);
  if (!set) return;
  for (int32_t i = 0; i < set->count; ++i) {
    buttons[i]->Caption = ini->*(set->captions[i]);
    buttons[i]->Left = kLefts[set->count - 1][i];
    buttons[i]->Visible = true;
  }
  // Enter presses the first button and Escape the last: Yes and No for dialog type 1. A single
  // button gets both roles.
  buttons[0]->Default = true;
  buttons[set->count - 1]->Cancel = true;
}

void TFormHkDialog::FormShow() {
  TButton* const buttons[] = {Button1, Button2, Button3};
  const int32_t focus = ini ? ini->iFocusOn : 1;
  // iFocusOn counts from 1. A number out of range, or one naming a hidden button such as 3 in a
  // Yes/No dialog, falls back to Button1.
  TButton* target = focus >= 1 && focus <= 3 ? buttons[focus - 1] : Button1;
  if (!target->Visible) target = Button1;
  // For an unknown dialog type even Button1 is hidden, and a hidden control cannot take the focus.
  if (target->Visible) target->SetFocus();
}

void TFormHkDialog::DoAnswer(int32_t button) {
  const TButtonSet* set = ini ? ButtonSetOf(ini->iDialogType) : nullptr;
  // Button 2 of dialog type 2 gives kAnswerCancel. A button number outside 1 to 3, an unknown type
  // or a missing question gives kNoAnswer.
  iAnswer = set && button >= 1 && button <= 3 ? set->answers[button - 1] : kNoAnswer;
  if (!ini || !CheckBoxAskNeverAgain->Checked || !ini->bAllowByeBye) return;
  // Only a real answer is remembered; -1 would read as "not remembered"
  // anyway but would overwrite what is stored.
  if (iAnswer <= 0 || iAnswer == ini->iNotAllowPermanentAnswer) return;
  // A question may allow just one answer to be remembered; kAnyAnswer lifts that limit. A refused
  // answer still closes the dialog as usual and is merely not stored.
  if (ini->iAllowPermanentOnlyAnswer != kAnyAnswer && iAnswer != ini->iAllowPermanentOnlyAnswer) return;
  ini->SetAsInteger(iAnswer);
}

void TFormHkDialog::Answer(int32_t button) {
  // Must run first, since it sets the iAnswer that becomes the modal result.
  DoAnswer(button);
  ModalResult = iAnswer;
}
