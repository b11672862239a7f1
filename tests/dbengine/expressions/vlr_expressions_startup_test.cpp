#include "dbengine/expressions/vlr_expressions_startup.h"

#include <gtest/gtest.h>

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expression_parser_hooks.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

// The foundation's six users of the memory manager and the expressions
// unit; the lexer's unit holds none.
constexpr int32_t kUsers = 7;

TEST(ExpressionsStartupTest, ExpressionUnitsStartAndStopWithTheEngine) {
  RegisterExpressionsEngineUnits();
  RegisterExpressionsEngineUnits();  // again: still one step per unit
  StartEngine();
  EXPECT_EQ(MemoryManagerUsageCount(), kUsers);
  // The table layer makes the expressions layer's expressions meanwhile.
  EXPECT_NE(dynamic_cast<TVLRExpression*>(CreateExpression(nullptr).get()), nullptr);
  // The parser makes aggregates through the unit's maker meanwhile.
  EXPECT_TRUE(static_cast<bool>(GetAggregateNodeMaker()));
  StopEngine();
  EXPECT_FALSE(static_cast<bool>(GetAggregateNodeMaker()));
  EXPECT_EQ(MemoryManager(), nullptr);
  EXPECT_EQ(test_util::FailureCode([] { CreateExpression(nullptr); }), 30340);
}

}  // namespace
}  // namespace vlr
