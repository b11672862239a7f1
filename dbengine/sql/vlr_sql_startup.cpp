#include "dbengine/sql/vlr_sql_startup.h"

#include <memory>
#include <utility>

#include "dbengine/expressions/vlr_expression_parser_hooks.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/sql/vlr_expr_node_sub_query.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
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
    SetSubQueryParser({});
    SetSQLProcessorFactory({});
  };
  RegisterEngineUnit(TVLREngineUnit::LocalEngine, "SQL processors", std::move(processors));
}

}  // namespace vlr
