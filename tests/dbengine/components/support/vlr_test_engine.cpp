/*
 * Registers the engine's units from codecs up to components and only then starts the engine. The
 * scope's end stops it, so sessions and cursors a test makes should be gone by then.
 */
#include "tests/dbengine/components/support/vlr_test_engine.h"

#include "dbengine/codecs/vlr_codecs_startup.h"
#include "dbengine/components/vlr_components_startup.h"
#include "dbengine/expressions/vlr_expressions_startup.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/storage/vlr_storage_startup.h"
#include "dbengine/tables/vlr_tables_startup.h"

namespace vlr::components_test {

TEngineScope::TEngineScope() {
  RegisterCodecsEngineUnits();
  RegisterStorageEngineUnits();
  RegisterTablesEngineUnits();
  RegisterExpressionsEngineUnits();
  RegisterComponentsEngineUnits();
  StartEngine();
}

TEngineScope::~TEngineScope() { StopEngine(); }

}  // namespace vlr::components_test
