// A held join that finds each outer row's partner through the searched
// table's unique index, counted in the allocations of the thread that runs
// it: what a re-open allocates for each more outer row is the look-up's own
// work, apart from what every run allocates once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "dbengine/components/vlr_query.h"
#include "platform/db/field.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/out_of_memory/vlr_alloc_faults.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace vlr {
namespace join_probe_allocations_test {

using oom_test::TAllocFaultScope;

void Exec(const std::string& sql) {
  TVLRQuery query;
  query.SetInMemory(true);
  query.SetDatabaseName("MEMORY");
  query.SQL().Add(W(sql));
  query.ExecSQL();
}

class JoinProbeAllocationsTest : public ::testing::Test {
 protected:
  sql_test::TSQLEngineScope FEngine;
};

// The least allocations of a re-open of the held join of outer rows of
// OUTERn with their partners in INNERT over a few runs, each run checked
// for its rows.
int64_t AllocationsOfHeldJoin(int32_t outer_rows) {
  const std::string outer = "OUTER" + std::to_string(outer_rows);
  Exec("CREATE TABLE MEMORY " + outer + " (ID INTEGER, TID INTEGER)");
  // Partners in no order of the index.
  for (int32_t id = 1; id <= outer_rows; ++id) {
    Exec("INSERT INTO MEMORY " + outer + " (ID, TID) VALUES (" + std::to_string(id) + ", " +
         std::to_string((id * 37) % 100 + 1) + ")");
  }
  TVLRQuery query;
  query.SetInMemory(true);
  query.SetDatabaseName("MEMORY");
  query.SQL().Add(W("SELECT O.ID, T.V FROM MEMORY " + outer + " O JOIN MEMORY INNERT T ON T.ID = O.TID"));
  query.Prepare();
  query.Open();
  query.Close();
  int64_t least = INT64_MAX;
  for (int32_t run = 0; run < 3; ++run) {
    int64_t made = 0;
    {
      TAllocFaultScope count;
      query.Open();
      made = count.Count();
    }
    EXPECT_EQ(query.RecordCount(), outer_rows);
    int64_t sum = 0;
    for (query.First(); !query.Eof(); query.Next()) sum += query.Fields()[1]->AsInteger();
    int64_t expected = 0;
    for (int32_t id = 1; id <= outer_rows; ++id) expected += ((id * 37) % 100 + 1) * 10;
    EXPECT_EQ(sum, expected);
    query.Close();
    least = std::min(least, made);
  }
  return least;
}

// Each look-up by the key resets and takes again the index search state of
// the look-up before it, on the searched table's cursor: forty more outer
// rows take less than a block each (a state made per look-up took one).
TEST_F(JoinProbeAllocationsTest, ALookUpPerOuterRowTakesNoBlockOfItsOwn) {
  Exec("CREATE TABLE MEMORY INNERT (ID INTEGER, V INTEGER)");
  Exec("CREATE UNIQUE INDEX INNERTID ON MEMORY INNERT (ID)");
  for (int32_t id = 1; id <= 100; ++id) {
    Exec("INSERT INTO MEMORY INNERT (ID, V) VALUES (" + std::to_string(id) + ", " + std::to_string(id * 10) + ")");
  }
  const int64_t few = AllocationsOfHeldJoin(10);
  const int64_t many = AllocationsOfHeldJoin(50);
  EXPECT_LT(many - few, 40);
}

}  // namespace join_probe_allocations_test
}  // namespace vlr
