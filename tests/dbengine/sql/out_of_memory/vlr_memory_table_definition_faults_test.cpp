// Changes of an in-memory table's definitions that write at once (an index
// deleted or emptied, the table emptied or deleted), with each allocation
// failing in turn. A change that raises leaves the table as it was: its
// indexes, its rows in every order and the index pages it holds; one that
// answers leaves it as the run without failures did. AddressSanitizer
// watches what the undo frees. VLR_OOM_EVERY=k fails every k-th
// allocation (1: each in turn).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/storage/vlr_memory_page_manager.h"
#include "dbengine/tables/memory/vlr_memory_table_data.h"
#include "dbengine/tables/vlr_index_def.h"
#include "platform/db/field.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/out_of_memory/vlr_alloc_faults.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace vlr {
namespace memory_definition_faults_test {

using oom_test::TAllocFaultScope;

constexpr int32_t kRows = 20;

// What a new component reads of the table.
struct TTableImage {
  bool Exists = false;
  std::vector<std::string> Indexes;
  std::vector<int32_t> Ids;       // in the order rows are stored
  std::vector<int32_t> IdsByGrp;  // through the index ByGrp, when there is one
  int32_t IndexPages = 0;         // pages the table's page manager holds
  std::string Damage;             // what reading it raised

  bool operator==(const TTableImage&) const = default;
};

std::string Describe(const TTableImage& image);

void PrintTo(const TTableImage& image, std::ostream* out) { *out << Describe(image); }

std::string Describe(const TTableImage& image) {
  if (!image.Exists) return "no table";
  if (!image.Damage.empty()) return "damaged: " + image.Damage;
  std::string text = "indexes:";
  for (const std::string& index : image.Indexes) text += " " + index;
  text += "; rows " + std::to_string(image.Ids.size()) + ", by ByGrp " + std::to_string(image.IdsByGrp.size()) +
          "; index pages " + std::to_string(image.IndexPages);
  return text;
}

class MemoryTableDefinitionFaultsTest : public ::testing::Test {
 protected:
  static void Name(TVLRTable& table) {
    table.SetInMemory(true);
    table.SetTableName(u"DefinitionFaults");
  }

  // kRows rows under a primary key on ID and the index ByGrp, both deep
  // enough for pages of their own.
  static void MakeTable() {
    TVLRTable table;
    Name(table);
    TVLRAdvFieldDefs& defs = table.AdvFieldDefs();
    defs.Add(u"ID", aftInteger, 0, true);
    defs.Add(u"Grp", aftInteger, 0, false);
    defs.Add(u"Note", aftString, 60, false);
    table.IndexDefs().Add(u"ByID", u"ID", {ixPrimary});
    table.IndexDefs().Add(u"ByGrp", u"Grp;Note", {});
    table.CreateTable();
    table.Open();
    for (int32_t id = 1; id <= kRows; ++id) {
      table.Append();
      table.FieldByName(u"ID").SetAsInteger(id);
      table.FieldByName(u"Grp").SetAsInteger(id % 5);
      table.FieldByName(u"Note").SetAsString(u"note " + IntToStr(id * 7919 % 1000) + WideString(40, u'x'));
      table.Post();
    }
    table.Close();
  }

  static void DropTable() {
    TVLRTable table;
    Name(table);
    try {
      table.DeleteTable();
    } catch (const Exception&) {
      // Already gone.
    }
  }

  // The table object behind an open component.
  static TVLRMemoryTableData& TableData(TVLRTable& table) {
    auto* cursor = dynamic_cast<TVLRLocalCursor*>(table.Handle());
    return dynamic_cast<TVLRMemoryTableData&>(*cursor->TableData());
  }

  static TTableImage Image() {
    TTableImage image;
    TVLRTable table;
    Name(table);
    try {
      table.Open();
    } catch (const Exception&) {
      return image;
    }
    image.Exists = true;
    try {
      Read(table, image);
    } catch (const Exception& e) {
      image.Damage = WideToUtf8(e.Message());
    }
    table.Close();
    return image;
  }

  static void Read(TVLRTable& table, TTableImage& image) {
    TStringList indexes;
    table.GetIndexNames(indexes);
    for (int32_t i = 0; i < indexes.Count(); ++i) image.Indexes.push_back(WideToUtf8(indexes.Strings(i)));
    for (table.First(); !table.Eof(); table.Next()) image.Ids.push_back(table.FieldByName(u"ID").AsInteger());
    if (indexes.IndexOf(u"ByGrp") >= 0) {
      table.SetIndexName(u"ByGrp");
      for (table.First(); !table.Eof(); table.Next()) image.IdsByGrp.push_back(table.FieldByName(u"ID").AsInteger());
      table.SetIndexName(u"");
    }
    auto& pages = dynamic_cast<TVLRMemoryPageManager&>(TableData(table).IndexPageManager());
    for (int32_t page_no = 0; page_no < pages.AllocatedPageCount(); ++page_no) {
      if (pages.IsAllocated(page_no)) ++image.IndexPages;
    }
  }

  sql_test::TSQLEngineScope FEngine;
};

TEST_F(MemoryTableDefinitionFaultsTest, EachFailedAllocationOfADefinitionChangeLeavesTheTableAsBeforeOrAsAfter) {
  struct TChange {
    const char* Name;
    std::function<void()> Run;
  };
  const std::vector<TChange> changes = {
      {"index deleted",
       [] {
         TVLRTable table;
         Name(table);
         table.DeleteIndex(u"ByGrp");
       }},
      {"index emptied",
       [] {
         TVLRTable table;
         Name(table);
         table.Open();
         TVLRMemoryTableData& data = TableData(table);
         const auto* index = data.IndexManager()->IndexDefs().GetDefByName(u"ByGrp");
         data.EmptyIndex(index->ObjectID(), table.Handle()->Session()->SessionID());
         table.Close();
       }},
      {"table emptied",
       [] {
         TVLRTable table;
         Name(table);
         table.EmptyTable();
       }},
      {"table deleted",
       [] {
         TVLRTable table;
         Name(table);
         table.DeleteTable();
       }},
  };
  for (const TChange& change : changes) {
    MakeTable();
    const TTableImage before = Image();
    int64_t count = 0;
    {
      TAllocFaultScope counting;
      change.Run();
      count = counting.Count();
    }
    const TTableImage after = Image();
    DropTable();
    ASSERT_NE(after, before) << change.Name;
    // By default 4 allocations spread over the change and each of its
    // last 32, where the write, the undo of a failed one and the
    // component's reading of the definitions again lie.
    const char* every_setting = std::getenv("VLR_OOM_EVERY");
    const int64_t every = every_setting != nullptr && std::atoll(every_setting) > 0 ? std::atoll(every_setting)
                                                                                    : std::max<int64_t>(1, count / 4);
    const int64_t each_from = every_setting != nullptr ? count + 1 : std::max<int64_t>(1, count - 32);
    int64_t failures = 0;
    const auto next = [&](int64_t at) { return at >= each_from ? at + 1 : std::min(at + every, each_from); };
    for (int64_t fail_at = 1;; fail_at = next(fail_at)) {
      SCOPED_TRACE(std::string(change.Name) + ", allocation " + std::to_string(fail_at));
      MakeTable();
      bool failed = false;
      bool raised = false;
      {
        TAllocFaultScope faults(fail_at);
        try {
          change.Run();
        } catch (const std::bad_alloc&) {
          raised = true;
        } catch (const Exception&) {
          raised = true;
        }
        failed = faults.Failed();
      }
      const TTableImage now = Image();
      // A failure after the write stood (the component reading the
      // definitions again) raises too.
      if (raised) {
        EXPECT_TRUE(now == before || now == after) << "now: " << Describe(now) << "\nbefore: " << Describe(before)
                                                 << "\nafter: " << Describe(after);
      } else {
        EXPECT_EQ(now, after);
      }
      DropTable();
      if (!failed) break;
      ++failures;
    }
    EXPECT_GT(failures, 0) << change.Name;
  }
}

}  // namespace memory_definition_faults_test
}  // namespace vlr
