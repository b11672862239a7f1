// Small questions the player's start-up and save-back ask: whether a path
// lies in the private temporary folder, and whether the program carries a
// resource.
#pragma once

#include "platform/rtl/types.h"

// True when the lower-cased path begins with the lower-cased temporary
// folder with its trailing separator, the user's or this run's own; False
// without a temporary folder.
bool IsPathInTempDir(WideStringView path);
// True when the program carries the resource (opening it succeeds).
bool ResourceExists(WideStringView resource_type, WideStringView resource_name);
