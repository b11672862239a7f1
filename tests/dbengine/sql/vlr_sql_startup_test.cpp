/*
 * Checks that the processor factory yields a local SQL processor inside an engine scope and fails
 * once that scope has ended.
 */
#include <gtest/gtest.h>

#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

TEST(SQLStartup, TheSessionsProcessorsAreTheLocalProcessorWhileTheEngineRuns) {
  {
    sql_test::TSQLEngineScope engine;
    std::unique_ptr<TVLRSQLProcessor> processor = CreateSQLProcessor();
    ASSERT_NE(processor, nullptr);
    EXPECT_NE(dynamic_cast<TVLRLocalSQLProcessor*>(processor.get()), nullptr);
    EXPECT_TRUE(processor->CheckStatementEnd());
  }
  // The block's end has destroyed processor first, then engine, in reverse order of declaration.
  EXPECT_EQ(test_util::FailureCode([] { CreateSQLProcessor(); }), 30340);
}

}  // namespace
}  // namespace vlr
