// The copies of a table's field definitions, counted in the allocations of
// the thread that makes them: a copy of many definitions costs each one its
// object and its name, and opening a table copies them no more often than
// the cursor keeps them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/vlr_field_def.h"
#include "platform/db/field.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/out_of_memory/vlr_alloc_faults.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace definition_copy_allocations_test {

using oom_test::TAllocFaultScope;

// A name too long to live inside its string object.
WideString LongName(int32_t column) { return W("A_COLUMN_NAMED_" + std::to_string(column)); }

// count definitions, the last named as the one at duplicate_of when that
// is not negative.
void FillDefs(TVLRFieldDefs& defs, int32_t count, int32_t duplicate_of = -1) {
  for (int32_t i = 0; i < count; ++i) {
    TVLRFieldDef* def = defs.AddCreated();
    def->SetName(i + 1 == count && duplicate_of >= 0 ? LongName(duplicate_of) : LongName(i));
    def->SetAdvancedFieldType(aftInteger);
  }
}

int64_t AllocationsOfCopy(int32_t count) {
  TVLRFieldDefs source;
  FillDefs(source, count);
  TVLRFieldDefs copy;
  int64_t made = 0;
  {
    TAllocFaultScope scope;
    copy.Assign(source);
    made = scope.Count();
  }
  EXPECT_EQ(copy.Count(), count);
  EXPECT_EQ(copy.GetDefNumberByName(LongName(count - 1)), count - 1);
  return made;
}

// Beside each definition's object and name, a copy takes the block that
// finds names already copied and the list's few growths: no block per
// definition for the name search.
TEST(DefinitionCopyAllocations, ACopyTakesTheDefinitionsTheirNamesAndAFewBlocksBeside) {
  sql_test::TSQLEngineScope engine;
  const int64_t narrow = AllocationsOfCopy(10);
  const int64_t wide = AllocationsOfCopy(410);
  EXPECT_LE(wide - narrow, 2 * 400 + 10);
}

TEST(DefinitionCopyAllocations, ACopyStillRefusesANameTwiceWhateverItsCase) {
  sql_test::TSQLEngineScope engine;
  for (const int32_t count : {2, 40, 400}) {
    SCOPED_TRACE(count);
    TVLRFieldDefs source;
    FillDefs(source, count, count / 2 - 1);
    source.GetDef(count - 1)->SetName(LowerCaseWide(source.GetDef(count - 1)->Name()));
    TVLRFieldDefs copy;
    EXPECT_EQ(test_util::FailureCode([&] { copy.Assign(source); }), 10424);
    // The definitions before the repeated name were copied.
    EXPECT_EQ(copy.Count(), count - 1);
  }
}

// The allocations of opening (and closing) a memory table of columns
// integer columns with long names through a table component, the least of
// a few openings.
int64_t AllocationsOfOpening(const char16_t* name, int32_t columns) {
  {
    TVLRTable table;
    table.SetInMemory(true);
    table.SetTableName(name);
    TVLRAdvFieldDefs& defs = table.AdvFieldDefs();
    for (int32_t c = 0; c < columns; ++c) defs.Add(LongName(c), aftInteger, 0, false);
    table.CreateTable();
  }
  // The table object stays while one cursor holds it open.
  TVLRTable holder;
  holder.SetInMemory(true);
  holder.SetTableName(name);
  holder.Open();
  int64_t least = INT64_MAX;
  for (int32_t run = 0; run < 3; ++run) {
    TVLRTable table;
    table.SetInMemory(true);
    table.SetTableName(name);
    int64_t made = 0;
    {
      TAllocFaultScope scope;
      table.Open();
      made = scope.Count();
    }
    EXPECT_EQ(table.FieldCount(), columns);
    table.Close();
    least = std::min(least, made);
  }
  holder.Close();
  TVLRTable dropper;
  dropper.SetInMemory(true);
  dropper.SetTableName(name);
  dropper.DeleteTable();
  return least;
}

// A cursor keeps two copies of the table's definitions (all of them and
// the visible ones), the dataset its own in two forms, its field objects
// and their values: 21 blocks a column of a long name with all of them. A
// second copy of the cursor's two would add four.
TEST(DefinitionCopyAllocations, OpeningATableCopiesItsDefinitionsOncePerKeptCopy) {
  sql_test::TSQLEngineScope engine;
  const int64_t narrow = AllocationsOfOpening(u"NarrowDefs", 10);
  const int64_t wide = AllocationsOfOpening(u"WideDefs", 110);
  EXPECT_LE(wide - narrow, 22 * 100);
}

// A table component's close never sets its fields aside, so its open
// takes no room to set them aside in: 61 blocks are what opening a table of
// two columns takes with everything it keeps; one more was that room.
TEST(DefinitionCopyAllocations, OpeningATableTakesNoRoomToSetItsFieldsAside) {
  sql_test::TSQLEngineScope engine;
  EXPECT_LE(AllocationsOfOpening(u"TwoDefs", 2), 61);
}

}  // namespace definition_copy_allocations_test
}  // namespace vlr
