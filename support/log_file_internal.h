// Test seam of the log writer's file opening. While a hook is set, opening a
// log file for which it answers true fails, as opening a file without the
// rights to it or one another process holds would.
#pragma once

#include <functional>

#include "platform/rtl/types.h"

using TLogOpenFailureHook = std::function<bool(const WideString& file_name)>;

// An empty hook removes it.
void SetLogOpenFailureHook(TLogOpenFailureHook hook);
