// The program's command line: the argument vector that start-up stores, the
// platform's ParamCount/ParamStr over it, and a raw command line rebuilt
// from it with double quotes around arguments that hold blanks.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

// Called once by start-up (and by tests); argv[0] is the program.
void SetCommandLine(std::vector<WideString> arguments);
void SetCommandLineUtf8(int argc, const char* const* argv);
// Arguments after the program.
int32_t ParamCount();
// "" outside 0..ParamCount().
WideString ParamStr(int32_t index);
WideString GetCommandLineW();
