// The utility layer's message boxes: the error box, whose default caption
// the owner may set, and the yes/no question. Call from the UI thread.
#pragma once

#include "platform/rtl/types.h"

// The default caption of the error boxes; empty until the owner or the
// first box sets it ("Hallvik" then).
extern WideString sMsgCaption;

// An error box with the default caption.
void ErrorMsg(WideStringView text);
// An error box with the caption given: top-most, set to the foreground,
// the error icon and an OK button; the application's own top-most windows
// are lowered while it is shown.
void ErrorMsgCaption(WideStringView text, WideStringView caption);
// The confirmation dialog with Yes and No; true for Yes.
bool ConfirmYesNo(WideStringView text);
// Shut-down step: clears the default caption.
void FinalizeErrorMsg();
