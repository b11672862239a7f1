/*
 * Registers the table layer's two units with the engine, handing each a step record in which it
 * sets only the flag for acquiring the memory manager.
 */
#include "dbengine/tables/vlr_tables_startup.h"

#include <utility>

#include "dbengine/foundation/vlr_engine_startup.h"

namespace vlr {

void RegisterTablesEngineUnits() {
  TVLREngineUnitSteps base_engine;
  base_engine.AcquiresMemoryManager = true;
  RegisterEngineUnit(TVLREngineUnit::BaseEngine, "base engine", std::move(base_engine));

  TVLREngineUnitSteps base_classes;
  base_classes.AcquiresMemoryManager = true;
  RegisterEngineUnit(TVLREngineUnit::BaseClasses, "base classes", std::move(base_classes));
}

}  // namespace vlr
