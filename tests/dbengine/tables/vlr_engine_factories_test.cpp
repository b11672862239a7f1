/*
 * Checks that sessions, cursors and expressions come from registered factories. The one test
 * creates them while a set of factories is installed, then calls the Create functions again,
 * CreateSQLProcessor included, once the set is gone and expects error 30340.
 */
#include "dbengine/tables/vlr_engine_factories.h"

#include <gtest/gtest.h>

#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_expression_interface.h"
#include "dbengine/tables/vlr_sql_processor.h"
#include "tests/dbengine/tables/support/vlr_test_expression.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using test_util::FailureCode;

class EngineFactoriesTest : public tables_test::TablesTest {};

TEST_F(EngineFactoriesTest, HigherLayersObjectsComeFromTheInstalledFactories) {
  {
    // The registration lasts as long as this object. The closing brace destroys it, so the calls
    // after the block find no factory.
    test_support::TTestEngineFactories factories;
    std::unique_ptr<TVLRBaseSession> session = CreateLocalSession();
    ASSERT_NE(session, nullptr);
    std::unique_ptr<TVLRCursor> cursor = CreateLocalCursor();
    EXPECT_EQ(cursor->IndexID(), -1);
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_TRUE(CreateExpression(session.get())->IsEmpty());
  }
  EXPECT_EQ(test_util::Failure([] { CreateLocalCursor(); }),
            std::make_pair(30340, std::string("Error - no factory is registered for local cursors - Native error: 30340")));
  EXPECT_EQ(FailureCode([] { CreateLocalSession(); }), 30340);
  EXPECT_EQ(FailureCode([] { CreateExpression(nullptr); }), 30340);
  EXPECT_EQ(test_util::Failure([] { CreateSQLProcessor(); }).second,
            "Error - no factory is registered for SQL processors - Native error: 30340");
}

}  // namespace
}  // namespace vlr
