// A held query re-opened with a new key for one row by an index, and a held
// join that finds each outer row's partner by the searched table's unique
// index, counted in the allocations of the thread that runs it and in the
// blocks of the engine's memory manager: what a run allocates is the run's
// own work, not the life cycle of its result's parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/components/vlr_query.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/out_of_memory/vlr_alloc_faults.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace vlr {
namespace held_lookup_allocations_test {

using oom_test::TAllocFaultScope;

void Exec(const std::string& sql) {
  TVLRQuery query;
  query.SetInMemory(true);
  query.SetDatabaseName("MEMORY");
  query.SQL().Add(W(sql));
  query.ExecSQL();
}

// A table of columns integer columns (ID first, the others named prefix
// and their number) and 50 rows, ID indexed.
void MakeTable(const std::string& name, int32_t columns, const std::string& prefix = "C") {
  std::string list = "ID INTEGER";
  std::string names = "ID";
  for (int32_t c = 1; c < columns; ++c) {
    list += ", " + prefix + std::to_string(c) + " INTEGER";
    names += ", " + prefix + std::to_string(c);
  }
  Exec("CREATE TABLE MEMORY " + name + " (" + list + ")");
  Exec("CREATE UNIQUE INDEX " + name + "ID ON MEMORY " + name + " (ID)");
  for (int32_t id = 1; id <= 50; ++id) {
    std::string values = std::to_string(id);
    for (int32_t c = 1; c < columns; ++c) values += ", " + std::to_string(id * 100 + c);
    Exec("INSERT INTO MEMORY " + name + " (" + names + ") VALUES (" + values + ")");
  }
}

class HeldLookupAllocationsTest : public ::testing::Test {
 protected:
  sql_test::TSQLEngineScope FEngine;
};

// What a re-open takes: blocks of the allocator and of the engine's memory
// manager, and look-ups of fields and field definitions by name.
struct TRunBlocks {
  int64_t Allocations = INT64_MAX;
  int64_t ManagerBlocks = INT64_MAX;
  int64_t NameLookups = INT64_MAX;
};

// The least blocks of a held look-up's re-open over a few runs, each run
// checked for its row.
TRunBlocks LeastBlocksOfRun(TVLRQuery& query, int32_t columns) {
  TRunBlocks least;
  for (int32_t id = 3; id <= 9; id += 3) {
    int64_t made = 0;
    int64_t taken = 0;
    int64_t looked_up = 0;
    {
      const int64_t before = MemoryManager()->GetMemCallCount();
      const int64_t lookups_before = TFields::NameLookups();
      TAllocFaultScope count;
      query.Params()[0].SetAsInteger(id);
      query.Open();
      made = count.Count();
      taken = MemoryManager()->GetMemCallCount() - before;
      looked_up = TFields::NameLookups() - lookups_before;
    }
    EXPECT_EQ(query.RecordCount(), 1);
    EXPECT_EQ(query.Fields()[0]->AsInteger(), id);
    EXPECT_EQ(query.Fields()[columns - 1]->AsInteger(), id * 100 + columns - 1);
    query.Close();
    least.Allocations = std::min(least.Allocations, made);
    least.ManagerBlocks = std::min(least.ManagerBlocks, taken);
    least.NameLookups = std::min(least.NameLookups, looked_up);
  }
  return least;
}

// The blocks of a re-open of "SELECT * ... WHERE ID = :p" on a table made
// with columns columns named after prefix, held and run once before.
TRunBlocks BlocksOfHeldLookup(const char* table, int32_t columns, const std::string& prefix = "C") {
  MakeTable(table, columns, prefix);
  TVLRQuery query;
  query.SetInMemory(true);
  query.SetDatabaseName("MEMORY");
  query.SQL().Add(W(std::string("SELECT * FROM MEMORY ") + table + " WHERE ID = :p"));
  query.Prepare();
  query.Params()[0].SetAsInteger(1);
  query.Open();
  query.Close();
  return LeastBlocksOfRun(query, columns);
}

int64_t AllocationsOfHeldLookup(const char* table, int32_t columns, const std::string& prefix = "C") {
  return BlocksOfHeldLookup(table, columns, prefix).Allocations;
}

// A column costs a re-open its field object alone: the per-column values a
// record's events are handed are kept with the result's definitions.
TEST_F(HeldLookupAllocationsTest, AReopenAllocatesNoMorePerColumnThanItsFieldObject) {
  const int64_t narrow = AllocationsOfHeldLookup("Narrow", 2);
  const int64_t wide = AllocationsOfHeldLookup("Wide", 12);
  EXPECT_LE(wide - narrow, 12 - 2);
}

// A name too long to be held inside its text object costs a re-open the
// copy its field object takes, not copies for the result's columns: the
// columns the result table was made with are compared with the output's
// names in place.
TEST_F(HeldLookupAllocationsTest, AReopenCopiesNoLongColumnNameBeyondItsFieldObject) {
  const std::string prefix = "A_COLUMN_NAME_LONGER_THAN_A_SHORT_TEXT_";
  const int64_t narrow = AllocationsOfHeldLookup("LongNarrow", 2, prefix);
  const int64_t wide = AllocationsOfHeldLookup("LongWide", 12, prefix);
  EXPECT_LE(wide - narrow, 2 * (12 - 2));
}

// The search for the row allocates a few blocks at most: its conditions
// room for the usual few at once, one key condition is not merged, the key
// of an equality fits the search's own room, the search's record buffer
// comes from the table's pool, the list of the rows it found keeps its
// room from the last run, the index scan's state is kept with the choice of
// its index, the key condition its kept choice lends again and the record
// of the lending go into the room the cursor's last search left, the
// tree's parameter list is read in place, and only there: the tree is not
// walked for its parameter nodes before it runs again, and the list of
// indexes to merge conditions on is made only for a merge. The fill keeps
// its value object, the list of the columns it asks of its result table
// and the room of a row's image from one run to the next. 3 blocks are
// what a re-open of the two-column look-up takes with all of that (its
// field objects among them); more means one of them came back.
TEST_F(HeldLookupAllocationsTest, AReopenForOneRowAllocatesAFewBlocks) {
  EXPECT_LE(AllocationsOfHeldLookup("Lookup", 2), 3);
}

// The result's rows go into the memory block its last run filled, emptied,
// instead of a new one, and the dataset's record buffers are those its last
// close kept: 1 block of the engine's memory manager is what a re-open of
// the two-column look-up takes with both.
TEST_F(HeldLookupAllocationsTest, AReopenPutsItsRowIntoTheLastRunsBlock) {
  EXPECT_LE(BlocksOfHeldLookup("Block", 2).ManagerBlocks, 1);
}

// The result's fields are made from its definitions at every open: each
// name is looked up once, to find it unlisted, and the field made binds to
// its definition without a look-up of its own, nor does its joining the
// list look the name up again.
TEST_F(HeldLookupAllocationsTest, AReopenLooksEachColumnsNameUpOnce) {
  EXPECT_LE(BlocksOfHeldLookup("Names", 12).NameLookups, 12);
}

// A re-open on the result columns of its last close takes back the field
// objects that close set aside, untouched, instead of making them: ten more
// columns cost it no block and no look-up of a name (a field made per
// column took a block and a look-up each).
TEST_F(HeldLookupAllocationsTest, AReopenTakesBackTheFieldObjectsOfItsLastClose) {
  const TRunBlocks narrow = BlocksOfHeldLookup("KeptNarrow", 2);
  const TRunBlocks wide = BlocksOfHeldLookup("KeptWide", 12);
  EXPECT_LE(wide.Allocations - narrow.Allocations, 0);
  EXPECT_EQ(wide.NameLookups, 0);
}

// A text value of a usual size is read on the stack: reading a short value
// of a text and of a wide text field, whose result fits inside its text
// object, takes no block (the read's buffer took one each), and a longer
// value the one block of its result (the result was copied once more).
TEST_F(HeldLookupAllocationsTest, ATextValueIsReadWithoutABlockBeyondItsResult) {
  Exec("CREATE TABLE MEMORY TEXTS (A VARCHAR(20), W WIDEVARCHAR(20), LA VARCHAR(40), LW WIDEVARCHAR(40))");
  Exec("INSERT INTO MEMORY TEXTS (A, W, LA, LW) VALUES ('abc', 'wxyz', 'a longer text value', 'a longer wide value')");
  TVLRQuery query;
  query.SetInMemory(true);
  query.SetDatabaseName("MEMORY");
  query.SQL().Add(W("SELECT A, W, LA, LW FROM MEMORY TEXTS"));
  query.Open();
  const struct {
    const char16_t* Name;
    const char16_t* Value;
    int64_t Blocks;
  } cases[] = {{u"A", u"abc", 0},
               {u"W", u"wxyz", 0},
               {u"LA", u"a longer text value", 1},
               {u"LW", u"a longer wide value", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Name));
    const TField& field = query.FieldByName(c.Name);
    WideString value;
    int64_t made = 0;
    {
      TAllocFaultScope count;
      value = field.AsString();
      made = count.Count();
    }
    EXPECT_EQ(made, c.Blocks);
    EXPECT_EQ(value, c.Value);
  }
  query.Close();
}

// INNERT (ID unique, V = ID * 10), 100 rows, for the held joins.
void MakeInnerTable() {
  Exec("CREATE TABLE MEMORY INNERT (ID INTEGER, V INTEGER)");
  Exec("CREATE UNIQUE INDEX INNERTID ON MEMORY INNERT (ID)");
  for (int32_t id = 1; id <= 100; ++id) {
    Exec("INSERT INTO MEMORY INNERT (ID, V) VALUES (" + std::to_string(id) + ", " + std::to_string(id * 10) + ")");
  }
}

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
TEST_F(HeldLookupAllocationsTest, AJoinsLookUpPerOuterRowTakesNoAllocationOfItsOwn) {
  MakeInnerTable();
  const int64_t few = BlocksOfHeldJoin(10).Allocations;
  const int64_t many = BlocksOfHeldJoin(50).Allocations;
  EXPECT_LT(many - few, 40);
}

// The outer row's key value, the key value written for the search and the
// value of the join's filter keep their blocks from one outer row to the
// next, and the result table keeps the position a row's write saves on the
// stack: forty more outer rows take less than a block each of the engine's
// memory manager (the values took three, the position one).
TEST_F(HeldLookupAllocationsTest, AJoinsLookUpPerOuterRowTakesNoValueBlockOfItsOwn) {
  MakeInnerTable();
  const int64_t few = BlocksOfHeldJoin(10).ManagerBlocks;
  const int64_t many = BlocksOfHeldJoin(50).ManagerBlocks;
  EXPECT_LT(many - few, 40);
}

}  // namespace held_lookup_allocations_test
}  // namespace vlr
