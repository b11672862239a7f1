// The table layer's units in the engine's start-up and shut-down (see
// dbengine/foundation/vlr_engine_startup.h).
#pragma once

namespace vlr {

// Registers the base engine and the base classes; both hold the memory
// manager while the engine runs. Calling it again changes nothing.
void RegisterTablesEngineUnits();

}  // namespace vlr
