#include "dbengine/expressions/vlr_expressions_startup.h"

#include <utility>

#include "dbengine/foundation/vlr_engine_startup.h"

namespace vlr {

void RegisterExpressionsEngineUnits() {
  // The lexer's texts are compile-time constants and its keyword CRCs belong
  // to the constants unit, so its slot holds no work and no memory manager.
  RegisterEngineUnit(TVLREngineUnit::SQLLexer, "SQL lexer", TVLREngineUnitSteps{});
}

}  // namespace vlr
