// The running system's version and session, for the start-up log lines.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

// "Version: " + major + "." + minor; "Unknown Version" when unknown.
WideString GetOSVersionNumbers();
WideString GetOSVersionName();
bool IsRemoteSession();
// The session's text of that information class; "" when there is none.
WideString GetSessionInfoText(int32_t info_class);
