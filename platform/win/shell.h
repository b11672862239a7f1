// The shell's "open": an executable file is started with its parameters
// (split as the platform splits a command line, never run through a shell);
// a document or an address is handed to the opener program, by default
// "xdg-open", which tests and packagers may replace.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"
#include "platform/win/processes.h"

// The opener's command; the document or address is appended as one argument.
void SetShellOpener(std::vector<WideString> command);
std::vector<WideString> GetShellOpener();

// Opens the file with its default verb. Returns the started process (the
// program itself, or the opener), 0 when nothing could be started.
THandle ShellExecuteOpen(const WideString& file, const WideString& parameters, const WideString& folder);

// The platform's command-line splitting: blanks separate, double quotes
// group, 2n backslashes before a quote are n backslashes and the quote
// toggles grouping, 2n + 1 are n backslashes and a literal quote.
std::vector<WideString> SplitCommandLine(WideStringView text);

// Association changes need no notice here; the calls are only counted.
inline constexpr int32_t SHCNE_ASSOCCHANGED = 0x08000000;
inline constexpr uint32_t SHCNF_IDLIST = 0;
void SHChangeNotify(int32_t event_id, uint32_t flags);
int32_t ShellChangeNotifyCount();
