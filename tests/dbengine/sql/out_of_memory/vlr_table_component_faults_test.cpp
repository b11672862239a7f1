// A table component on an in-memory table opens, reads through a filter an
// index serves, and adds an index, with each allocation of each step failing
// in turn. A step that fails raises, and what it left behind is whole: the
// next opening and reading work and read every row, an index is there with
// every row or not there at all, and nothing is freed while the table object
// or the filter's expression still points to it, nor kept once nothing does
// (AddressSanitizer watches).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/db/field.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/sql/out_of_memory/vlr_alloc_faults.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace vlr {
namespace table_component_faults_test {

using oom_test::TAllocFaultScope;

constexpr int32_t kRows = 12;

class TableComponentFaultsTest : public ::testing::Test {
 protected:
  TableComponentFaultsTest() {
    TVLRTable table;
    Describe(table);
    TVLRAdvFieldDefs& defs = table.AdvFieldDefs();
    defs.Add(u"ID", aftInteger, 0, false);
    defs.Add(u"Grp", aftInteger, 0, false);
    table.IndexDefs().Add(u"ByGrp", u"Grp", {});
    table.CreateTable();
    table.Open();
    for (int32_t id = 1; id <= kRows; ++id) {
      table.Append();
      table.FieldByName(u"ID").SetAsInteger(id);
      table.FieldByName(u"Grp").SetAsInteger(id % 3);
      table.Post();
    }
    table.Close();
  }
  ~TableComponentFaultsTest() override {
    TVLRTable table;
    Describe(table);
    table.DeleteTable();
  }

  static void Describe(TVLRTable& table) {
    table.SetInMemory(true);
    table.SetTableName(u"Faults");
  }

  // The rows the table reads, with the filter when one is given.
  static int32_t Count(TVLRTable& table) {
    int32_t rows = 0;
    for (table.First(); !table.Eof(); table.Next()) ++rows;
    return rows;
  }

  // The ids in the order of index (all of them when it holds every row).
  static std::vector<int32_t> IdsBy(TVLRTable& table, const char16_t* index) {
    table.SetIndexName(index);
    std::vector<int32_t> ids;
    for (table.First(); !table.Eof(); table.Next()) ids.push_back(table.FieldByName(u"ID").AsInteger());
    table.SetIndexName(u"");
    return ids;
  }

  sql_test::TSQLEngineScope FEngine;
};

TEST_F(TableComponentFaultsTest, EachFailedAllocationOfOpeningReadingAndAddingAnIndexLeavesTheTableWhole) {
  struct TStep {
    const char* Name;
    std::function<void(TVLRTable&)> Before;   // runs without failures
    std::function<int32_t(TVLRTable&)> Step;  // runs with one failure
    // What Step answers when it ends without an error, a failure absorbed.
    int32_t Answer;
  };
  const std::vector<TStep> steps = {
      {"open", [](TVLRTable&) {},
       [](TVLRTable& table) {
         table.Open();
         return 0;
       },
       0},
      {"filtered read", [](TVLRTable& table) { table.Open(); },
       [](TVLRTable& table) {
         table.SetFilter(u"Grp = 1");
         table.SetFilteredValue(true);
         return Count(table);
       },
       kRows / 3},
      // The index's pages are written last: a failure there too takes the
      // index back with them.
      {"index added", [](TVLRTable&) {},
       [](TVLRTable& table) {
         table.AddIndex(u"ByIDDesc", u"ID", {}, u"ID");
         return 0;
       },
       0},
  };
  for (const TStep& step : steps) {
    int64_t failures = 0;
    for (int64_t fail_at = 1;; ++fail_at) {
      SCOPED_TRACE(std::string(step.Name) + ", allocation " + std::to_string(fail_at));
      bool failed = false;
      bool raised = false;
      {
        auto table = std::make_unique<TVLRTable>();
        Describe(*table);
        step.Before(*table);
        int32_t answer = -1;
        {
          TAllocFaultScope faults(fail_at);
          try {
            answer = step.Step(*table);
          } catch (const std::bad_alloc&) {
            raised = true;
          } catch (const Exception&) {
            raised = true;
          }
          failed = faults.Failed();
        }
        if (!failed) {
          EXPECT_FALSE(raised);
        }
        if (!raised) {
          EXPECT_EQ(answer, step.Answer);
        }
      }
      // The table object, its cursors' list and the index the filter used
      // are whole for the next component.
      TVLRTable again;
      Describe(again);
      again.Open();
      EXPECT_EQ(Count(again), kRows);
      again.SetFilter(u"Grp = 1");
      again.SetFilteredValue(true);
      EXPECT_EQ(Count(again), kRows / 3);
      again.SetFilteredValue(false);
      TStringList indexes;
      again.GetIndexNames(indexes);
      const bool indexed = indexes.IndexOf(u"ByIDDesc") >= 0;
      // A step that answered made the index it was asked for.
      if (!raised && std::string(step.Name) == "index added") {
        EXPECT_TRUE(indexed);
      }
      if (indexed) {
        std::vector<int32_t> descending;
        for (int32_t id = kRows; id >= 1; --id) descending.push_back(id);
        EXPECT_EQ(IdsBy(again, u"ByIDDesc"), descending);
        again.Close();
        again.DeleteIndex(u"ByIDDesc");
      } else {
        again.Close();
      }
      if (!failed) break;
      ++failures;
    }
    EXPECT_GT(failures, 0) << step.Name;
  }
}

}  // namespace table_component_faults_test
}  // namespace vlr
