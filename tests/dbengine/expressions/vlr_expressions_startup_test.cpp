#include "dbengine/expressions/vlr_expressions_startup.h"

#include <gtest/gtest.h>

#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/foundation/vlr_memory_manager.h"

namespace vlr {
namespace {

// The foundation's six users of the memory manager; the lexer's unit holds
// none.
constexpr int32_t kUsers = 6;

TEST(ExpressionsStartupTest, ExpressionUnitsStartAndStopWithTheEngine) {
  RegisterExpressionsEngineUnits();
  RegisterExpressionsEngineUnits();  // again: still one step per unit
  StartEngine();
  EXPECT_EQ(MemoryManagerUsageCount(), kUsers);
  StopEngine();
  EXPECT_EQ(MemoryManager(), nullptr);
}

}  // namespace
}  // namespace vlr
