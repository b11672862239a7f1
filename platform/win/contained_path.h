// The one resolver for names that come from outside (a container's file
// names, a URL's path, any stored text): the name becomes a real path below
// the given folder and never outside it.
//
// The name may use "\" or "/" between its parts. Refused: an empty name, an
// absolute name ("/x", "\x", "\\server\x", "C:\x", "C:x"), a ".." part, a
// part with ":" (drive-relative names, alternate streams), a NUL character,
// a path whose existing part leads out of the folder through a link, and a
// path with a part the system cannot examine for a reason other than its
// absence (past the length limits, no permission, below a file), as it
// could hide such a link. "." parts and empty parts are dropped.
#pragma once

#include "platform/rtl/types.h"

// True and the real path ("/"-separated, below folder) when the name is
// safe; false otherwise. The folder itself is trusted as given.
bool ResolveContainedPath(const WideString& folder, WideStringView name, WideString& path);
// Why ResolveContainedPath refuses the name, as words that follow "the
// name" ("is empty", "leads out of /x through a link", "can not be examined
// below /x: File name too long"); "" when it takes it.
WideString ContainedPathRefusal(const WideString& folder, WideStringView name);
