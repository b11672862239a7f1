// The database objects the components layer owns in DatabaseDataList: the
// in-memory database "MEMORY" and the temporary database "TEMP", which
// start-up adds, and every in-memory database a local session creates,
// which keeps its tables while no session is connected and lives until
// shut-down. A disk database object owns itself: it goes when its last
// session leaves (FreeIfNoSessionsConnected).
//
// Thread safety: every call takes DatabaseDataList's lock, which also
// guards the owned objects.
#pragma once

#include <memory>

#include "dbengine/tables/vlr_database_data.h"

namespace vlr {

// The object is added to DatabaseDataList and kept until freed.
TVLRDatabaseData* AdoptLocalDatabase(std::unique_ptr<TVLRDatabaseData> database_data);
// Frees an object AdoptLocalDatabase took (it leaves the list); false, and
// nothing done, for any other.
bool FreeLocalDatabase(TVLRDatabaseData* database_data);
// Frees every object taken, newest first.
void FreeAllLocalDatabases();

}  // namespace vlr
