/*
 * Fills step tables with start-up and shut-down functions and hands them to the engine's registry,
 * so nothing here makes a database or a session until the engine runs those steps. The first unit
 * installs factories through which the table layer gets this layer's cursors, sessions and BLOB
 * streams. The second creates the database objects and then the session list that works on them.
 * Each shut-down function undoes what its start-up function set, through state that lives outside
 * this code.
 */
#include "dbengine/components/vlr_components_startup.h"

#include <memory>
#include <utility>

#include "dbengine/components/vlr_last_autoinc_table.h"
#include "dbengine/components/vlr_local_blob_stream.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/components/vlr_local_databases.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_main.h"
#include "dbengine/components/vlr_session_list.h"
#include "dbengine/expressions/vlr_expression_parser_hooks.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/tables/memory/vlr_memory_database_data.h"
#include "dbengine/tables/temporary/vlr_temporary_database_data.h"
#include "dbengine/tables/vlr_engine_factories.h"

namespace vlr {

namespace {

constexpr char kMemoryDatabaseName[] = "MEMORY";

}  // namespace

void RegisterComponentsEngineUnits() {
  TVLREngineUnitSteps local_engine;
  local_engine.AcquiresMemoryManager = true;
  local_engine.StartUp = [] {
    SetLocalCursorFactory([] { return std::make_unique<TVLRLocalCursor>(); });
    SetLocalSessionFactory([] { return std::make_unique<TVLRLocalSession>(); });
    SetLocalBLOBStreamFactory([](std::unique_ptr<TVLRBLOBEngineStream> engine_stream, TVLRCursor* cursor,
                                 TVLRBLOBOpenMode open_mode, int32_t field_no) {
      return std::make_unique<TVLRLocalBLOBStream>(std::move(engine_stream), cursor, open_mode, field_no);
    });
  };
  // An empty function uninstalls a factory; the three go in the reverse of the order in which they
  // were set.
  local_engine.ShutDown = [] {
    SetLocalBLOBStreamFactory({});
    SetLocalSessionFactory({});
    SetLocalCursorFactory({});
  };
  RegisterEngineUnit(TVLREngineUnit::LocalEngine, "local engine", std::move(local_engine));

  TVLREngineUnitSteps main_components;
  main_components.AcquiresMemoryManager = true;
  main_components.StartUp = [] {
    auto memory = std::make_unique<TVLRMemoryDatabaseData>();
    // TVLRDataSet::SetInMemory stores the same name, so an in-memory dataset finds this object by
    // it.
    memory->SetDatabaseName(kMemoryDatabaseName);
    AdoptLocalDatabase(std::move(memory));
    AdoptLocalDatabase(std::make_unique<TVLRTemporaryDatabaseData>());
    StartSessionList();
  };
  // The sessions close their databases while the database objects stand.
  main_components.ShutDown = [] { FinalizeMainComponents(FreeSessionList); };
  RegisterEngineUnit(TVLREngineUnit::MainComponents, "main components", std::move(main_components));

  // LAST_AUTOINC keeps a read-only table component of this layer open.
  TVLREngineUnitSteps table_components;
  table_components.StartUp = [] { SetLastAutoincTableOpener(OpenLastAutoincTable); };
  table_components.ShutDown = [] { SetLastAutoincTableOpener({}); };
  // Registered under the same unit value as the main components, but after them and with a name
  // and steps of its own.
  RegisterEngineUnit(TVLREngineUnit::MainComponents, "table components", std::move(table_components));
}

}  // namespace vlr
