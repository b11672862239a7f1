// Files the player writes out of the container, in the real file system or
// in the virtual zone. Only the real half exists yet: a path in the zone
// gets no stream and a COM library is not registered (both logged by the
// caller as their routine's failure).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

// A new file (created or overwritten) for writing, or nil when it cannot be
// made. The path is a resolved real path.
std::unique_ptr<TStream> CreateZoneFileStream(const WideString& path, bool in_virtual_zone);
// Registers a COM library written into the zone; raises while the zone
// layer is absent.
int32_t RegisterZoneCOMLibrary(const WideString& path);
