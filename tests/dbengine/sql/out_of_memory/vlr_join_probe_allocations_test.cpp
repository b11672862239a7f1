// A held join that finds each outer row's partner through the searched
// table's unique index, counted in the allocations of the thread that runs
// it and in the blocks of the engine's memory manager: what a re-open takes
// for each more outer row is the look-up's own work, apart from what every
// run takes once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "dbengine/components/vlr_query.h"
#include "dbengine/foundation/vlr_memory_manager.h"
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

// INNERT (ID unique, V = ID * 10), 100 rows.
class JoinProbeAllocationsTest : public ::testing::Test {
 protected:
  JoinProbeAllocationsTest() {
    Exec("CREATE TABLE MEMORY INNERT (ID INTEGER, V INTEGER)");
    Exec("CREATE UNIQUE INDEX INNERTID ON MEMORY INNERT (ID)");
    for (int32_t id = 1; id <= 100; ++id) {
      Exec("INSERT INTO MEMORY INNERT (ID, V) VALUES (" + std::to_string(id) + ", " + std::to_string(id * 10) + ")");
    }
  }

  sql_test::TSQLEngineScope FEngine;
};

// What a re-open takes: blocks of the allocator and of the engine's memory
// manager.
struct TRunBlocks {
  int64_t Allocations = INT64_MAX;
  int64_t ManagerBlocks = INT64_MAX;
};

// The least blocks of a re-open of the held join of the outer rows of a
// new table of outer_rows rows with their partners in INNERT over a few
// runs, each run checked for its rows.
TRunBlocks BlocksOfHeldJoin(int32_t outer_rows) {
  const std::string outer = "OUTER" + std::to_string(outer_rows);
  Exec("CREATE TABLE MEMORY " + outer + " (ID INTEGER, TID INTEGER)");
  // Partners in no order of the index.
  const auto tid = [](int32_t id) { return (id * 37) % 100 + 1; };
  for (int32_t id = 1; id <= outer_rows; ++id) {
    Exec("INSERT INTO MEMORY " + outer + " (ID, TID) VALUES (" + std::to_string(id) + ", " + std::to_string(tid(id)) +
         ")");
  }
  TVLRQuery query;
  query.SetInMemory(true);
  query.SetDatabaseName("MEMORY");
  query.SQL().Add(W("SELECT O.ID, T.V FROM MEMORY " + outer + " O JOIN MEMORY INNERT T ON T.ID = O.TID"));
  query.Prepare();
  query.Open();
  query.Close();
  TRunBlocks least;
  for (int32_t run = 0; run < 3; ++run) {
    int64_t made = 0;
    int64_t taken = 0;
    {
      const int64_t before = MemoryManager()->GetMemCallCount();
      TAllocFaultScope count;
      query.Open();
      made = count.Count();
      taken = MemoryManager()->GetMemCallCount() - before;
    }
    EXPECT_EQ(query.RecordCount(), outer_rows);
    int64_t sum = 0;
    for (query.First(); !query.Eof(); query.Next()) sum += query.Fields()[1]->AsInteger();
    int64_t expected = 0;
    for (int32_t id = 1; id <= outer_rows; ++id) expected += tid(id) * 10;
    EXPECT_EQ(sum, expected);
    query.Close();
    least.Allocations = std::min(least.Allocations, made);
    least.ManagerBlocks = std::min(least.ManagerBlocks, taken);
  }
  query.UnPrepare();
  return least;
}

// Each look-up by the key resets and takes again the index search state
// and the conditions list of the look-up before it, on the searched
// table's cursor: forty more outer rows take less than a block each (a
// look-up made both anew).
TEST_F(JoinProbeAllocationsTest, ALookUpPerOuterRowTakesNoAllocationOfItsOwn) {
  const int64_t few = BlocksOfHeldJoin(10).Allocations;
  const int64_t many = BlocksOfHeldJoin(50).Allocations;
  EXPECT_LT(many - few, 40);
}

// The outer row's key value, the key value written for the search and the
// value of the join's filter keep their blocks from one outer row to the
// next, and the result table keeps the position a row's write saves on the
// stack: forty more outer rows take less than a block each of the engine's
// memory manager (the values took three, the position one).
TEST_F(JoinProbeAllocationsTest, ALookUpPerOuterRowTakesNoValueBlockOfItsOwn) {
  const int64_t few = BlocksOfHeldJoin(10).ManagerBlocks;
  const int64_t many = BlocksOfHeldJoin(50).ManagerBlocks;
  EXPECT_LT(many - few, 40);
}

}  // namespace join_probe_allocations_test
}  // namespace vlr
