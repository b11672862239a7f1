// The warning shown before some documents are opened.
#pragma once

#include "platform/rtl/types.h"

// A topmost box with the warning icon and OK, brought to the foreground;
// returns when the user closes it.
void ShowWarningBox(WideStringView text, WideStringView caption);
