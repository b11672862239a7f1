// The components layer's units in the engine's start-up and shut-down (see
// dbengine/foundation/vlr_engine_startup.h).
#pragma once

namespace vlr {

// Registers the local engine, which installs the table layer's factories of
// local cursors, local sessions and local BLOB streams while the engine
// runs, and the main components, which put the in-memory database "MEMORY"
// and the temporary database "TEMP" into DatabaseDataList and then make the
// session list with the session "Default" at start-up, and at shut-down free
// the session list first (its sessions close their databases) and then every
// database object this layer owns (both units hold the memory manager);
// then the table components, which give the expression parser LAST_AUTOINC's
// table opener (a read-only TVLRTable). Calling it again changes nothing.
void RegisterComponentsEngineUnits();

}  // namespace vlr
