/*
 * The box's answer is dropped, since OK is its only button.
 */
#include "player/warning_box.h"

#include "platform/ui/message_box.h"

void ShowWarningBox(WideStringView text, WideStringView caption) {
  ApplicationMessageBox(text, caption, MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND);
}
