/*
 * Shows message boxes and keeps one shared default caption, which is filled in on first use and
 * emptied by FinalizeErrorMsg.
 */
#include "error_msg.h"

#include "platform/ui/message_box.h"

WideString sMsgCaption;

namespace {

void EnsureDefaultCaption() {
  if (sMsgCaption.empty()) sMsgCaption = u"Hallvik";
}

}  // namespace

void ErrorMsg(WideStringView text) {
  // Needed before the call: a view taken of an empty caption would stay empty even after
  // ErrorMsgCaption sets the default.
  EnsureDefaultCaption();
  ErrorMsgCaption(text, sMsgCaption);
}

void ErrorMsgCaption(WideStringView text, WideStringView caption) {
  EnsureDefaultCaption();
  // A guard object, so the top-most windows are restored even when the message box raises.
  struct TTopMostsLowered {
    TTopMostsLowered() { NormalizeTopMosts(); }
    ~TTopMostsLowered() { RestoreTopMosts(); }
  } lowered;
  ApplicationMessageBox(text, caption, MB_TOPMOST | MB_SETFOREGROUND | MB_ICONERROR);
}

bool ConfirmYesNo(WideStringView text) { return MessageDlg(text, mtConfirmation, {mbYes, mbNo}, 0) == IDYES; }

void FinalizeErrorMsg() { sMsgCaption.clear(); }
