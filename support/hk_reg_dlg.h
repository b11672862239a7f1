// THkRegDlg: a question (or a message) whose answer can be remembered. It is
// an integer registry value holding the remembered answer; when the person
// ticks "do not ask again", the answer is stored, and later calls return it
// without showing the dialog. A stored value above 0 counts as remembered;
// 0 or below forgets it.
//
// Answers: 1 OK, 2 Cancel, 3 Yes, 4 No, -1 none. Dialog types (buttons left
// to right; Escape presses the last, Enter the first):
//   0 OK | 1 Yes No | 2 OK Cancel | 3 Yes No Cancel
// Closing the dialog without a button answers 2, as a closed modal form does,
// and stores nothing.
//
// Not thread-safe: used on the UI thread.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"
#include "support/hk_reg.h"

class TForm;

inline constexpr int32_t kAnswerOk = 1;
inline constexpr int32_t kAnswerCancel = 2;
inline constexpr int32_t kAnswerYes = 3;
inline constexpr int32_t kAnswerNo = 4;
inline constexpr int32_t kNoAnswer = -1;
// iAllowPermanentOnlyAnswer / iNotAllowPermanentAnswer: no restriction.
inline constexpr int32_t kAnyAnswer = -2;

class THkRegDlg : public THkReg {
 public:
  THkRegDlg(WideStringView key, WideStringView entry, int32_t default_value, HKEY root = HKEY_CURRENT_USER,
            int32_t read_interval = 0)
      : THkReg(key, entry, default_value, root, read_interval) {}

  // Sets the fields to their defaults: no constructor does (the owner calls
  // Init after creating the object, then changes what it needs).
  void Init();
  // The remembered answer when there is one and allow_bye is true;
  // otherwise shows the dialog (with the check box only when allow_bye) and
  // returns the answer.
  int32_t DoRequester(bool allow_bye);
  int32_t Info(WideStringView caption, WideStringView info, bool allow_bye, TForm* frm = nullptr);
  int32_t Warn(WideStringView caption, WideStringView info, bool allow_bye, TForm* frm = nullptr);
  int32_t Error(WideStringView caption, WideStringView info, bool allow_bye, TForm* frm = nullptr);
  // True when the answer is Yes.
  bool QuestionYes(WideStringView caption, WideStringView question, bool allow_bye, TForm* frm = nullptr);

  int32_t iDialogType = 0;
  int32_t iImageType = 0;  // 0 information, 1 question, 2 warning, 3 error
  WideString sTextOk;
  WideString sTextCancel;
  WideString sTextYes;
  WideString sTextNo;
  WideString sTextCaption;
  WideString sTextInfo;
  WideString sTextAskAgain;
  int32_t iFocusOn = 0;  // 1, 2 or 3: the button that gets the focus
  bool bAllowByeBye = false;
  int32_t iAllowPermanentOnlyAnswer = 0;
  int32_t iNotAllowPermanentAnswer = 0;
  TForm* frmParent = nullptr;  // not owned

 private:
  int32_t Show(WideStringView caption, WideStringView info, int32_t dialog_type, int32_t image_type, bool allow_bye,
               TForm* frm);
};
