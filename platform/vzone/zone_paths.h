// The player's way to its zone files: every place that touches a file the
// player may have put in the virtual zone (a launch, a working folder, a
// CRC, an exists check, a copy, a save-back source) asks here for the real
// path first.
#pragma once

#include "platform/rtl/types.h"

// True and the real path when the path is a zone file or zone folder of
// the loaded, started kit (TZoneKit::ResolvePath). Any thread may ask, also
// while the UI thread frees the kit's module: the kit lasts for the call.
bool ResolveZonePath(const WideString& path, WideString& real);
// The real path behind a zone path; any other path as it is.
WideString ZoneRealPath(const WideString& path);
