#include "dbengine/expressions/vlr_expressions_startup.h"

#include <memory>
#include <utility>

#include "dbengine/expressions/vlr_expr_node_aggregated.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expression_parser_hooks.h"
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
    SetAggregateNodeMaker([](TVLRExpression& expression, TVLRAggregateForm form) -> TVLRExprNodePtr {
      if (form.Operator == doCOUNTALL) return std::make_unique<TVLRExprNodeAggregated>(&expression, doCOUNTALL);
      TVLRExprNodePtr argument = form.Children.empty() ? nullptr : std::move(form.Children[0]);
      TVLRExprNodePtr separator = form.Children.size() > 1 ? std::move(form.Children[1]) : nullptr;
      return std::make_unique<TVLRExprNodeAggregated>(&expression, form.Operator, form.Distinct, std::move(argument),
                                                      std::move(separator), form.Desc);
    });
  };
  expressions.ShutDown = [] {
    SetAggregateNodeMaker({});
    SetExpressionFactory({});
  };
  RegisterEngineUnit(TVLREngineUnit::Expressions, "expressions", std::move(expressions));
}

}  // namespace vlr
