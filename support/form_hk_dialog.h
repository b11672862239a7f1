// TFormHkDialog: the dialog of a remembered question (hk_reg_dlg.h): a
// picture, the message, up to three buttons and the check box "do not ask
// again". Sizes in pixels at 96 dots per inch; client area 310 x 153.
//
// Layout by InitDialog: the picture of iImageType at 12,10 (none for a value
// outside 0..3); buttons 75 x 25 at top 96, lefts 230 (one), 146 230 (two),
// 62 146 230 (three), the first the default and the last the cancel button;
// check box and bevel only when the answer may be remembered, the form then
// 187 pixels high, else 155.
#pragma once

#include <cstdint>

#include "platform/ui/form.h"
#include "platform/ui/std_controls.h"

class THkRegDlg;

class TFormHkDialog : public TForm {
 public:
  TFormHkDialog();
  const char* ClassName() const override { return "TFormHkDialog"; }

  // Lays the dialog out for the question (kept as ini, not owned); 0.
  int32_t InitDialog(THkRegDlg& question);
  void FormCreate() { iAnswer = -1; }
  // Focus per iFocusOn; a value naming no visible button focuses Button1.
  void FormShow();
  void Button1Click() { Answer(1); }
  void Button2Click() { Answer(2); }
  void Button3Click() { Answer(3); }
  // Sets iAnswer from the button and the dialog type and stores it when the
  // box is ticked and the question allows it.
  void DoAnswer(int32_t button);

  TImage* ImageInfo;
  TImage* ImageQuestion;
  TImage* ImageWarn;
  TImage* ImageError;
  TLabel* LabelPrompt;
  TBevel* BevelPart;
  TCheckBox* CheckBoxAskNeverAgain;
  TButton* Button1;
  TButton* Button2;
  TButton* Button3;

  THkRegDlg* ini = nullptr;
  int32_t iAnswer = -1;

 private:
  void Answer(int32_t button);
  void LayOutButtons(int32_t dialog_type);
};
