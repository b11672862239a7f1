// Reading the program's command line (platform/win/command_line.h).
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

// An argument after the program equals "-" + name exactly.
bool HasParam(WideStringView name);
// The argument after "-" + name; the last such pair wins; the last argument
// is never a name. The fallback when there is none.
WideString GetParamValue(WideStringView name, WideStringView fallback);
// The index-th blank-separated token of the raw command line (0 the
// program); blanks inside double or single quotes do not separate; quotes
// stay; trimmed. "" when there are fewer tokens.
WideString GetCmdLineToken(int32_t index);
