// The SQL layer's part of the engine's start-up and shut-down (see
// dbengine/foundation/vlr_engine_startup.h).
#pragma once

#include <memory>

namespace vlr {

class IVLRStoredFunctionManager;
class TVLRDatabaseData;

// Registers, with the local engine's unit, the installation of the SQL
// processor factory through which the local session runs its views'
// statements, and of the stored-function manager factory through which
// every database gets its manager, while the engine runs. Calling it again
// changes nothing.
void RegisterSQLEngineUnits();

// The manager a database gets: an in-memory database's (no file_manager)
// or one over a database file's stored-function file.
std::unique_ptr<IVLRStoredFunctionManager> MakeStoredFunctionManager(
    TVLRDatabaseData& database, std::unique_ptr<IVLRStoredFunctionManager> file_manager);

}  // namespace vlr
