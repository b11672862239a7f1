// The codec layer's units in the engine's start-up and shut-down (see
// dbengine/foundation/vlr_engine_startup.h).
#pragma once

namespace vlr {

// Registers the codec class registry (created at start-up, freed at
// shut-down), the compression unit (reads the temporary-files folder) and
// the crypto parameters; the last two hold the memory manager while the
// engine runs. Calling it again changes nothing.
void RegisterCodecsEngineUnits();

}  // namespace vlr
