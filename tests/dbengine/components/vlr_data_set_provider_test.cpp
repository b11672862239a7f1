// The datasets' provider support over a stand-in statement processor: the
// statement translated and its parameters bound, the rows affected, the
// result set owned by the caller or freed, transactions with the provider's
// usage flag, the transaction question without a database, the update
// handler's verdict.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_query.h"
#include "platform/db/params.h"
#include "tests/dbengine/components/support/vlr_database_error_text.h"
#include "tests/dbengine/components/support/vlr_test_sql_processor.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"

namespace vlr {
namespace vlr_data_set_provider_test {

using namespace data_set_test;
using components_test::TTestSQLProcessor;
using components_test::TTestSQLProcessorScope;

class DataSetProviderTest : public ::testing::Test {
 protected:
  DataSetProviderTest() { table_.SetDatabaseName(kAlias); }

  TContainerFixture fixture_;
  // Every statement affects two rows.
  TTestSQLProcessorScope processors_{[](TTestSQLProcessor& processor) -> std::unique_ptr<TVLRCursor> {
    processor.SetRowsAffected(2);
    return nullptr;
  }};
  TVLRTable table_;
};

TEST_F(DataSetProviderTest, AStatementRunsTranslatedWithTheProvidersParameters) {
  EXPECT_EQ(table_.PSGetQuoteChar(), u" @ ");
  EXPECT_TRUE(table_.PSIsSQLBased());
  EXPECT_TRUE(table_.PSIsSQLSupported());
  TParams params;
  params.CreateParam(ftInteger, u"", ptInput).SetAsInteger(7);
  params.CreateParam(ftString, u"extra", ptInput).SetAsString(u"x");
  EXPECT_EQ(table_.PSExecuteStatement(u"delete from @ T @ where @ A @ = :p", params, nullptr), 2);
  ASSERT_EQ(processors_.Log().Runs.size(), 1u);
  EXPECT_EQ(processors_.Log().Runs[0].SQLText, u"delete from [T] where [A] = :p ;\r\n");
  // The query's own name stays for the position it parsed; the rest is
  // appended.
  EXPECT_EQ(processors_.Log().Runs[0].Params, (std::vector<std::string>{"p:INTEGER=7", "extra:STRING=x"}));
  // Without a result-set reference the query went, and with it the flag.
  EXPECT_EQ(processors_.Log().Freed, processors_.Log().Made);
  EXPECT_EQ(table_.Database(), nullptr);
}

TEST_F(DataSetProviderTest, TheCallerOwnsTheResultSet) {
  std::unique_ptr<TDataSet> result;
  TParams params;
  EXPECT_EQ(table_.PSExecuteStatement(u"update @ T @ set @ A @ = 1", params, &result), 2);
  auto* query = dynamic_cast<TVLRQuery*>(result.get());
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->SQL().Text(), u"update [T] set [A] = 1 ;\r\n");
  EXPECT_EQ(query->GetDatabaseName(), kAlias);
  result.reset();
  EXPECT_EQ(processors_.Log().Freed, processors_.Log().Made);
}

TEST_F(DataSetProviderTest, ATransactionHoldsTheDatabaseUntilItEnds) {
  EXPECT_FALSE(table_.PSInTransaction());
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    table_.PSStartTransaction();
    ASSERT_NE(table_.Database(), nullptr);
    EXPECT_TRUE(table_.PSInTransaction());
    table_.PSEndTransaction(commit);
    EXPECT_EQ(table_.Database(), nullptr);
    EXPECT_FALSE(fixture_.Database().InTransaction());
  }
}

TEST(DataSetProviderNoDatabaseTest, NoDatabaseIsNoTransaction) {
  components_test::TEngineScope engine;
  TVLRTable table;
  table.SetDatabaseName("nowhere");
  EXPECT_FALSE(table.PSInTransaction());
}

TEST(DataSetProviderNoDatabaseTest, AnUpdateIsAppliedOnlyWhenTheHandlerSaysSo) {
  components_test::TEngineScope engine;
  TVLRTable table;
  TVLRTable delta;
  EXPECT_FALSE(table.PSUpdateRecord(ukModify, delta));
  struct TCase {
    TUpdateAction Action;
    bool Applied;
  };
  for (const TCase c : {TCase{uaApplied, true}, TCase{uaSkip, false}, TCase{uaFail, false}}) {
    TUpdateKind seen = ukModify;
    table.OnUpdateRecord = [&](TDataSet& given, TUpdateKind kind, TUpdateAction& action) {
      EXPECT_EQ(&given, &delta);
      EXPECT_EQ(action, uaFail);
      seen = kind;
      action = c.Action;
    };
    EXPECT_EQ(table.PSUpdateRecord(ukDelete, delta), c.Applied);
    EXPECT_EQ(seen, ukDelete);
  }
}

}  // namespace vlr_data_set_provider_test
}  // namespace vlr
