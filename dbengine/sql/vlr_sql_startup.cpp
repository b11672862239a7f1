/*
 * Plugs the SQL layer into the engine by installing factories and a sub-query parser when the
 * local engine starts and clearing them when it shuts down. The factories make a SQL processor on
 * request and choose the stored-function manager of a database by the file manager it brings
 * along.
 */
#include "dbengine/sql/vlr_sql_startup.h"

#include <memory>
#include <utility>

#include "dbengine/expressions/vlr_expression_parser_hooks.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/sql/vlr_expr_node_sub_query.h"
#include "dbengine/sql/vlr_disk_stored_function_manager.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/tables/disk/vlr_disk_stored_function_file.h"
#include "dbengine/tables/vlr_engine_factories.h"

namespace vlr {

void RegisterSQLEngineUnits() {
  TVLREngineUnitSteps processors;
  processors.StartUp = [] {
    SetSQLProcessorFactory([]() -> std::unique_ptr<TVLRSQLProcessor> {
      return std::make_unique<TVLRLocalSQLProcessor>();
    });
    SetSubQueryParser(ParseSubQueryNode);
  };
  processors.ShutDown = [] {
    // Cleared in the reverse order of StartUp; an empty function takes the place of each hook.
    SetSubQueryParser({});
    SetSQLProcessorFactory({});
  };
  RegisterEngineUnit(TVLREngineUnit::LocalEngine, "SQL processors", std::move(processors));

  TVLREngineUnitSteps routines;
  routines.StartUp = [] { SetStoredFunctionManagerFactory(MakeStoredFunctionManager); };
  routines.ShutDown = [] { SetStoredFunctionManagerFactory({}); };
  RegisterEngineUnit(TVLREngineUnit::LocalEngine, "stored routines", std::move(routines));
}

std::unique_ptr<IVLRStoredFunctionManager> MakeStoredFunctionManager(
    TVLRDatabaseData& database, std::unique_ptr<IVLRStoredFunctionManager> file_manager) {
  if (file_manager == nullptr) return std::make_unique<TVLRStoredFunctionManager>(&database);
  auto* file = dynamic_cast<TVLRDiskStoredFunctionFile*>(file_manager.get());
  // A manager of another class goes back to the caller unwrapped, still owned by file_manager.
  if (file == nullptr) return file_manager;
  // file points to the same object, so ownership is given up here before the new unique_ptr takes
  // it; otherwise two owners would delete it.
  file_manager.release();
  return std::make_unique<TVLRDiskStoredFunctionManager>(&database, std::unique_ptr<TVLRDiskStoredFunctionFile>(file));
}

}  // namespace vlr
