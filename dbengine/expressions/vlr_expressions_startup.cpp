#include "dbengine/expressions/vlr_expressions_startup.h"

#include <memory>
#include <utility>

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/tables/vlr_engine_factories.h"

namespace vlr {

void RegisterExpressionsEngineUnits() {
  // The lexer's texts are compile-time constants and its keyword CRCs belong
  // to the constants unit, so its slot holds no work and no memory manager.
  RegisterEngineUnit(TVLREngineUnit::SQLLexer, "SQL lexer", TVLREngineUnitSteps{});

  // The table layer makes its filter, search and foreign-key expressions
  // through the factory while the engine runs.
  TVLREngineUnitSteps expressions;
  expressions.AcquiresMemoryManager = true;
  expressions.StartUp = [] {
    SetExpressionFactory([](TVLRBaseSession* session) { return std::make_unique<TVLRExpression>(session, nullptr); });
  };
  expressions.ShutDown = [] { SetExpressionFactory({}); };
  RegisterEngineUnit(TVLREngineUnit::Expressions, "expressions", std::move(expressions));
}

}  // namespace vlr
