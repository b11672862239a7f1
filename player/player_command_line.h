// The player's command line beyond single options (support's HasParam and
// GetParamValue read those): the arguments passed on to started programs,
// the parameters of a started program, the protected-video index file and
// the containers found beside the player.
//
// None raises; failures are logged and give the empty result.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

// The player's arguments without its own options: "-l", "-f", "-ipdf",
// "-ex", "-load", "-exp", "-exs", "-wuxvideo" and "-video" are dropped with
// the argument after them, "-testdrive" alone; every other argument stays as
// it is (blanks, quotes and empty ones included).
std::vector<WideString> BuildPassThroughParams(const std::vector<WideString>& arguments);
// The same over the program's own arguments (ParamStr 1 to ParamCount).
std::vector<WideString> BuildPassThroughParams();

// The arguments of a started program: the configuration's parameter text
// split by the platform's rule, then the pass-through arguments as they are.
std::vector<WideString> StartParameters(WideStringView exe_start_param, const std::vector<WideString>& pass_through);
// Text written right after the parameters (no blank before it) joins the
// last argument, or stands alone when there is none.
void AppendToLastArgument(std::vector<WideString>& arguments, WideStringView text);

// The container's name stored in a protected-video index file: 128 bytes
// from offset 36, UTF-16LE, up to the first NUL or 64 characters. A missing
// or short file gives "" (logged).
WideString ReadVideoIndexFile(const WideString& index_file);
// The container an index file names: its name below the index file's folder
// (through ResolveContainedPath; a refused name counts as empty), else a file
// of the same name in the player's folder, else the first path (logged). ""
// when the index file names nothing.
WideString LocateContainerOfIndexFile(const WideString& index_file, const WideString& player_folder);
// The last existing of the player's base name with the container
// extensions, in their order; "" when none exists.
WideString FindDefaultContainer(const WideString& player_file);
// The player's own file name is one under which the maker's tools run.
bool IsSpecialVersion(WideStringView player_file);
