#include "dbengine/tables/vlr_sql_processor.h"

#include <gtest/gtest.h>

#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

// Counts what the base tells it.
class TCountingProcessor : public TVLRSQLProcessor {
 public:
  TVLRCursor* OpenQuery(TVLRWideStringList* table_names) override {
    TVLRSQLProcessor::OpenQuery(table_names);
    FNeverOpened = false;
    return nullptr;
  }
  void UpdateParams() override {
    TVLRSQLProcessor::UpdateParams();
    ++Updates;
  }
  int32_t Updates = 0;
};

class SQLProcessorTest : public tables_test::TablesTest {};

TEST_F(SQLProcessorTest, ParamsAreUpdatedFromTheSecondOpenWhenAValueChanged) {
  TCountingProcessor processor;
  processor.PrepareStatement(u"SELECT * FROM t WHERE a = :a");
  EXPECT_EQ(processor.SQLText(), u"SELECT * FROM t WHERE a = :a");
  TVLRSQLParam* param = processor.SQLParams().AddCreated();
  param->SetName(u"a");
  param->SetAsInteger(1);
  processor.ExecuteQuery();
  EXPECT_EQ(processor.Updates, 0);  // the first open
  processor.ExecuteQuery();
  EXPECT_EQ(processor.Updates, 0);  // nothing changed
  EXPECT_FALSE(processor.ParamsChanged());
  param->SetAsInteger(2);
  processor.ExecuteQuery();
  EXPECT_EQ(processor.Updates, 1);
  EXPECT_TRUE(processor.ParamsChanged());
  processor.ExecuteQuery();
  EXPECT_EQ(processor.Updates, 1);
  EXPECT_FALSE(processor.ParamsChanged());
  EXPECT_EQ(processor.RowsAffected(), 0);
}

TEST_F(SQLProcessorTest, WithoutParamsNothingIsUpdated) {
  TCountingProcessor processor;
  EXPECT_TRUE(processor.NeverOpened());
  processor.ExecuteQuery();
  processor.ExecuteQuery();
  EXPECT_EQ(processor.Updates, 0);
  EXPECT_EQ(processor.VLRQuery(), nullptr);
}

}  // namespace
}  // namespace vlr
