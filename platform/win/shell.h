// The shell's "open": an executable file is started with its parameters
// (split as the platform splits a command line, never run through a shell);
// a document or an address is handed to the opener program, by default
// "xdg-open", which tests and packagers may replace.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/types.h"
#include "platform/win/processes.h"

// The opener's command; the document or address is appended as one argument.
void SetShellOpener(std::vector<WideString> command);
std::vector<WideString> GetShellOpener();

// Opens the file with its default verb. Returns the started process (the
// program itself, or the opener), 0 when nothing could be started.
THandle ShellExecuteOpen(const WideString& file, const WideString& parameters, const WideString& folder);

// Started for the player: a file it wrote, or found, and now hands on.
// First every path goes through the launch path resolver a higher layer
// may install (the virtual zone: the real file behind a path only this
// program sees): the file, the working folder and every argument. Then a
// regular file that begins with an ELF header or "#!" gets the owner's
// execute bit when it lacks it and is started directly with the arguments,
// one element each; any other file goes to the opener as one argument, and
// since the opener ends at once such a launch leaves no process to watch.
struct TLaunchResult {
  THandle Process = 0;     // the started program (the caller closes it); 0 when none to watch
  bool Started = false;    // the program or the opener was started
  int Error = 0;           // errno when nothing was started
  bool ToOpener = false;   // the file was handed to the opener
  WideString Opener;       // the opener's program then ("" when none is set)
};
TLaunchResult LaunchFile(const WideString& file, const std::vector<WideString>& arguments, const WideString& folder);

// The real path a started program is given for a path this program uses,
// or the path itself; an empty function removes the resolver.
using TLaunchPathResolver = std::function<WideString(const WideString& path)>;
void SetLaunchPathResolver(TLaunchPathResolver resolver);

// Every "%path%" inside each argument, in any case, becomes folder: after
// the split, so that a folder holding blanks stays one argument.
void ReplacePathPlaceholder(std::vector<WideString>& arguments, WideStringView folder);

// The platform's command-line splitting: blanks separate, double quotes
// group, 2n backslashes before a quote are n backslashes and the quote
// toggles grouping, 2n + 1 are n backslashes and a literal quote.
std::vector<WideString> SplitCommandLine(WideStringView text);

// Association changes need no notice here; the calls are only counted.
inline constexpr int32_t SHCNE_ASSOCCHANGED = 0x08000000;
inline constexpr uint32_t SHCNF_IDLIST = 0;
void SHChangeNotify(int32_t event_id, uint32_t flags);
int32_t ShellChangeNotifyCount();
