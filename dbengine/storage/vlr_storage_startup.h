// The storage layer's units in the engine's start-up and shut-down (see
// dbengine/foundation/vlr_engine_startup.h).
#pragma once

namespace vlr {

// Registers the page unit: it holds the memory manager while the engine runs,
// and its shut-down step stops and joins the cache-manager thread (the
// thread itself starts with the first page cache). Calling it again changes
// nothing.
void RegisterStorageEngineUnits();

}  // namespace vlr
