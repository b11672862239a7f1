#include "dbengine/tables/vlr_tables_startup.h"

#include <gtest/gtest.h>

#include "dbengine/codecs/vlr_codecs_startup.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/foundation/vlr_memory_manager.h"

namespace vlr {
namespace {

// The foundation's six users of the memory manager, the codec layer's two
// and the table layer's base engine and base classes.
constexpr int32_t kUsers = 10;

TEST(TablesStartupTest, TableUnitsHoldTheMemoryManagerWhileTheEngineRuns) {
  RegisterCodecsEngineUnits();
  RegisterTablesEngineUnits();
  RegisterTablesEngineUnits();  // again: still one step per unit
  StartEngine();
  EXPECT_EQ(MemoryManagerUsageCount(), kUsers);
  StopEngine();
  EXPECT_EQ(MemoryManager(), nullptr);
}

}  // namespace
}  // namespace vlr
