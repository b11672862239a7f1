// The SQL layer's part of the engine's start-up and shut-down (see
// dbengine/foundation/vlr_engine_startup.h).
#pragma once

namespace vlr {

// Registers, with the local engine's unit, the installation of the SQL
// processor factory through which the local session runs its views'
// statements while the engine runs. Calling it again changes nothing.
void RegisterSQLEngineUnits();

}  // namespace vlr
