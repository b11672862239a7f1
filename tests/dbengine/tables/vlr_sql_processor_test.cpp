/*
 * Checks when TVLRSQLProcessor sends parameter values again between executions of one statement. A
 * counting subclass replaces the real open: it marks the processor as opened, returns no cursor
 * and counts UpdateParams calls. The tests set a value, execute, change it or leave it alone, and
 * execute again. The counter is a running total over one processor, so each expectation depends on
 * the executions before it.
 */
#include "dbengine/tables/vlr_sql_processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_map>

#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

// Counts what the base tells it.
class TCountingProcessor : public TVLRSQLProcessor {
 public:
  TVLRCursor* OpenQuery(TVLRWideStringList* table_names) override {
    TVLRSQLProcessor::OpenQuery(table_names);
    // Clearing the flag makes the next ExecuteQuery a repeated open, the kind for which the tests
    // expect changed values to be passed on.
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
  // ParamsChanged tells about the latest execution only: it is true right after the change from 1
  // to 2 and false again one execution later.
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

// A change is any difference of type, null state or bytes, never decided
// by a hash of the values: two values of one hash (found by search), 1 and
// 1.0, 'a' and 'A', a null and a value all reach the statements.
TEST_F(SQLProcessorTest, EveryChangeOfAValueIsSeenEvenUnderOneHash) {
  TVLRSQLParams probe;
  TVLRSQLParam* probe_param = probe.AddCreated();
  probe_param->SetName(u"a");
  std::unordered_map<uint32_t, int32_t> seen;
  int32_t first = 0;
  int32_t second = 0;
  // Hashes 0, 1, 2 and so on until one hash repeats; the map then gives the earlier value. Zero
  // can mean "not found yet" because value 0 is entered first and cannot be the one that collides.
  for (int32_t value = 0; second == 0; ++value) {
    probe_param->Clear(bftSignedInt32);
    probe_param->SetAsInteger(value);
    const auto [at, inserted] = seen.emplace(probe.GetHashValue(), value);
    if (!inserted) {
      first = at->second;
      second = value;
    }
  }
  using TSet = std::function<void(TVLRSQLParam&)>;
  // Clear sets the type and leaves a null, so the last pair compares a null integer with the
  // integer 0.
  const std::pair<TSet, TSet> changes[] = {
      {[&](TVLRSQLParam& p) { p.Clear(bftSignedInt32); p.SetAsInteger(first); },
       [&](TVLRSQLParam& p) { p.Clear(bftSignedInt32); p.SetAsInteger(second); }},
      {[](TVLRSQLParam& p) { p.Clear(bftSignedInt32); p.SetAsInteger(1); },
       [](TVLRSQLParam& p) { p.Clear(bftDouble); p.SetAsDouble(1.0); }},
      {[](TVLRSQLParam& p) { p.Clear(bftVarchar); p.SetAsString("a"); },
       [](TVLRSQLParam& p) { p.Clear(bftVarchar); p.SetAsString("A"); }},
      {[](TVLRSQLParam& p) { p.Clear(bftSignedInt32); },
       [](TVLRSQLParam& p) { p.Clear(bftSignedInt32); p.SetAsInteger(0); }},
  };
  for (const auto& [before, after] : changes) {
    TCountingProcessor processor;
    TVLRSQLParam* param = processor.SQLParams().AddCreated();
    param->SetName(u"a");
    before(*param);
    // The first execution is the initial open and the second sees the same value, so the counter
    // is still 0 when the change comes. Changing gives 1, and changing back gives 2.
    processor.ExecuteQuery();
    processor.ExecuteQuery();
    EXPECT_EQ(processor.Updates, 0);
    after(*param);
    processor.ExecuteQuery();
    EXPECT_EQ(processor.Updates, 1);
    EXPECT_TRUE(processor.ParamsChanged());
    before(*param);
    processor.ExecuteQuery();
    EXPECT_EQ(processor.Updates, 2);
  }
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
