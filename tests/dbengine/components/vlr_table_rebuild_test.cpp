// The restructure of a table through a temporary copy: columns added and
// dropped with every row and BLOB kept, a failed copy leaving the table as
// it was and no copy behind, foreign keys of other tables following the
// table, a table in use elsewhere and a transaction refused; on the
// container file and in the memory database; a failed write of the file at
// any point keeps every row under either name.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace vlr_table_rebuild_test {

using namespace data_set_test;
using test_util::FailureCode;

// One row of tblItems: ID, Name and the BLOB Data.
struct TItem {
  int32_t ID;
  std::string Name;
  Bytes Data;
  bool operator==(const TItem&) const = default;
};

std::vector<TItem> Items() {
  // BLOBs of 0 B, a few bytes and several pages.
  return {{1, "one", {}}, {2, "two", {7, 8, 9}}, {3, "three", Pattern(70000, 3)}, {4, "four", Pattern(5000, 4)}};
}

// The rows as stored, by ID; a column the table lacks reads as empty.
std::vector<TItem> StoredItems(TPlace place, WideStringView name) {
  std::unique_ptr<TVLRTable> table = NewTable(place, name);
  table->SetIndexName(u"pk");
  table->Open();
  std::vector<TItem> items;
  for (table->First(); !table->Eof(); table->Next()) {
    TField* name_field = table->FindField(u"Name");
    items.push_back({table->FieldByName(u"ID").AsInteger(),
                     name_field != nullptr ? WideToUtf8(name_field->AsString()) : "", ReadBlob(*table, u"Data")});
  }
  return items;
}

// tblItems with the rows of Items().
void MakeItems(TPlace place) {
  std::unique_ptr<TVLRTable> table = NewTable(place, u"tblItems");
  table->AdvFieldDefs().Add(u"ID", aftInteger, 0, true);
  table->AdvFieldDefs().Add(u"Name", aftString, 20, false);
  table->AdvFieldDefs().Add(u"Data", aftBlob, 0, false);
  table->IndexDefs().Add(u"pk", u"ID", TIndexOptions{ixPrimary, ixUnique});
  table->CreateTable();
  table->Open();
  for (const TItem& item : Items()) {
    table->Insert();
    table->FieldByName(u"ID").SetAsInteger(item.ID);
    table->FieldByName(u"Name").SetAsString(Utf8ToWide(item.Name));
    WriteBlob(*table, u"Data", item.Data);
    table->Post();
  }
  table->Close();
}

class TableRebuildTest : public ::testing::TestWithParam<TPlace> {
 protected:
  TableRebuildTest() {
    MakeItems(GetParam());
    tables_before_ = PlaceTableNames(GetParam());
  }

  // The table with its definitions read, ready for edits of the
  // restructure definitions.
  std::unique_ptr<TVLRTable> ToRestructure() {
    std::unique_ptr<TVLRTable> table = NewTable(GetParam(), u"tblItems");
    table->IndexDefs().Update();
    return table;
  }

  TContainerFixture fixture_;
  std::vector<std::string> tables_before_;
};

INSTANTIATE_TEST_SUITE_P(Places, TableRebuildTest, ::testing::Values(TPlace::Disk, TPlace::Memory), PlaceName);

TEST_P(TableRebuildTest, ColumnsAreAddedAndDroppedWithEveryRowKept) {
  std::unique_ptr<TVLRTable> table = ToRestructure();
  table->RestructureFieldDefs().DeleteFieldDef(u"Name");
  table->RestructureFieldDefs().Add(u"Flags", aftInteger, 0, false);
  AnsiString log = "kept\r\n";
  EXPECT_TRUE(table->RestructureTable(log));
  EXPECT_EQ(log, "kept\r\n");
  EXPECT_FALSE(table->GetActive());
  EXPECT_EQ(table->Database(), nullptr);
  std::vector<TItem> expected = Items();
  for (TItem& item : expected) item.Name.clear();
  EXPECT_EQ(StoredItems(GetParam(), u"tblItems"), expected);
  std::unique_ptr<TVLRTable> read = NewTable(GetParam(), u"tblItems");
  read->Open();
  EXPECT_EQ(read->FindField(u"Name"), nullptr);
  for (read->First(); !read->Eof(); read->Next()) EXPECT_TRUE(read->FieldByName(u"Flags").IsNull());
  EXPECT_EQ(PlaceTableNames(GetParam()), tables_before_);
}

// A copy that cannot take the rows (here a new required column that no row
// fills) logs why, drops the copy and leaves the table as it was.
TEST_P(TableRebuildTest, AFailedCopyLeavesTheTableAsItWas) {
  std::unique_ptr<TVLRTable> table = ToRestructure();
  table->RestructureFieldDefs().Add(u"Flags", aftInteger, 0, true);
  AnsiString log;
  EXPECT_FALSE(table->RestructureTable(log));
  EXPECT_EQ(log.rfind("Error - restructure table 'tblItems' failed. Cannot copy data due to error: \r\n"
                      "Error copying table. Record #1 was not imported due to error: ",
                      0),
            0u)
      << log;
  EXPECT_EQ(StoredItems(GetParam(), u"tblItems"), Items());
  std::unique_ptr<TVLRTable> read = NewTable(GetParam(), u"tblItems");
  read->Open();
  EXPECT_EQ(read->FindField(u"Flags"), nullptr);
  EXPECT_EQ(PlaceTableNames(GetParam()), tables_before_);
  EXPECT_EQ(table->Database(), nullptr);
}

// The foreign keys of other tables follow the restructured table under
// their own names; its own keys come with the copy.
TEST_P(TableRebuildTest, ForeignKeysFollowTheTable) {
  std::unique_ptr<TVLRTable> child = NewTable(GetParam(), u"tblChild");
  child->AdvFieldDefs().Add(u"C", aftInteger, 0, true);
  child->AdvFieldDefs().Add(u"ItemID", aftInteger, 0, false);
  child->ForeignKeyDefs().Add(u"toItem", u"ItemID", u"tblItems", fkmtDefault, fkaDefault, fkaDefault);
  child->CreateTable();
  child->Open();
  child->InsertRecord({Variant(int32_t{1}), Variant(int32_t{2})});
  child->Close();
  std::unique_ptr<TVLRTable> table = ToRestructure();
  table->RestructureFieldDefs().Add(u"Flags", aftInteger, 0, false);
  AnsiString log;
  ASSERT_TRUE(table->RestructureTable(log)) << log;
  child->IndexDefs().Update();
  ASSERT_EQ(child->ForeignKeyDefs().Count(), 1);
  EXPECT_EQ(WideToUtf8(child->ForeignKeyDefs().Defs(0)->Name), "toItem");
  EXPECT_EQ(WideToUtf8(child->ForeignKeyDefs().Defs(0)->ReferencedTableName), "tblItems");
  // The key holds against the new table: a missing item is refused, the
  // referenced one cannot go without its children.
  child->Open();
  EXPECT_ANY_THROW(child->InsertRecord({Variant(int32_t{2}), Variant(int32_t{99})}));
  child->Cancel();
  child->Close();
  EXPECT_NE(FailureCode([&] { NewTable(GetParam(), u"tblItems")->DeleteTable(false); }), 0);
  // The child restructured in turn keeps its own key.
  child->RestructureFieldDefs().Add(u"Note", aftString, 10, false);
  ASSERT_TRUE(child->RestructureTable(log)) << log;
  child->IndexDefs().Update();
  ASSERT_EQ(child->ForeignKeyDefs().Count(), 1);
  EXPECT_EQ(WideToUtf8(child->ForeignKeyDefs().Defs(0)->ReferencedTableName), "tblItems");
}

// A repair copies the table as it is, whatever the restructure definitions
// say, through the copy or (low level) the cursor's own repair.
TEST_P(TableRebuildTest, ARepairKeepsTheTableAsItIs) {
  for (const bool low_level : {false, true}) {
    SCOPED_TRACE(low_level);
    std::unique_ptr<TVLRTable> table = ToRestructure();
    table->RestructureFieldDefs().DeleteFieldDef(u"Name");
    AnsiString log = "kept\r\n";
    EXPECT_TRUE(table->RepairTable(log, low_level));
    EXPECT_EQ(log, "kept\r\n");
    EXPECT_FALSE(table->GetActive());
    EXPECT_EQ(StoredItems(GetParam(), u"tblItems"), Items());
    EXPECT_EQ(PlaceTableNames(GetParam()), tables_before_);
  }
}

TEST_P(TableRebuildTest, AnOpenTableIsRefused) {
  std::unique_ptr<TVLRTable> table = ToRestructure();
  table->Open();
  EXPECT_ANY_THROW(table->RestructureTable());
  table->Close();
  EXPECT_EQ(StoredItems(GetParam(), u"tblItems"), Items());
}

// Another session holding the table open: the table cannot be opened for
// the copy, which goes again; nothing changes.
TEST(TableRebuildSessionsTest, ATableInUseElsewhereIsNotRestructured) {
  TContainerFixture fixture;
  fixture.AddContent({{"a", {1}}, {"b", {2, 3}}});
  auto other = components_test::NewFileSession(fixture.Path(), kPassword);
  other->SetConnected(true);
  std::unique_ptr<TVLRTable> data = NewTable(TPlace::Disk, components_test::kDataTable);
  data->IndexDefs().Update();
  data->RestructureFieldDefs().Add(u"More", aftInteger, 0, false);
  const std::vector<std::string> before = PlaceTableNames(TPlace::Disk);
  {
    components_test::TTableCursor held(*other, components_test::kDataTable);
    AnsiString log;
    EXPECT_FALSE(data->RestructureTable(log));
    EXPECT_EQ(log.rfind("Error - restructure table 'tblData' failed. Cannot open source table due to error: \r\n", 0),
              0u)
        << log;
  }
  EXPECT_EQ(PlaceTableNames(TPlace::Disk), before);
  data->Open();
  EXPECT_EQ(data->RecordCount(), 2);
  EXPECT_EQ(data->FindField(u"More"), nullptr);
}

// Inside a transaction the drop would fail after the copy was made: a disk
// table is refused before anything changes.
TEST(TableRebuildTransactionTest, ADiskTableIsRefusedInsideATransaction) {
  TContainerFixture fixture;
  std::unique_ptr<TVLRTable> data = NewTable(TPlace::Disk, components_test::kDataTable);
  data->IndexDefs().Update();
  data->RestructureFieldDefs().Add(u"More", aftInteger, 0, false);
  const std::vector<std::string> before = PlaceTableNames(TPlace::Disk);
  fixture.Database().StartTransaction();
  AnsiString log;
  EXPECT_EQ(FailureCode([&] { data->RestructureTable(log); }), 10838);
  EXPECT_EQ(FailureCode([&] { data->RepairTable(log, false); }), 10838);
  EXPECT_EQ(log, "");
  fixture.Database().Rollback();
  EXPECT_EQ(PlaceTableNames(TPlace::Disk), before);
  EXPECT_EQ(data->Database(), nullptr);
}

// Every write of a restructure on the container file fails in turn, whole
// or torn: afterwards, with the file opened again, every row is there with
// its BLOB, under the table's name or (after the table was dropped) under
// the copy's; a copy whose creation failed half-way may stay beside a
// whole table. The other tables are as they were, and a run without faults
// then succeeds. The points that matter most are the catalog's writes (a
// torn catalog page while the copy is created, the table dropped or the
// copy renamed; a failed header write after the drop's catalog page): the
// file must still open.
TEST(TableRebuildFaultsTest, AFailedWriteKeepsEveryRowUnderEitherName) {
  TContainerFixture fixture;
  MakeItems(TPlace::Disk);
  const std::vector<std::string> tables_before = PlaceTableNames(TPlace::Disk);
  fixture.Database().Close();
  const std::string path = WideToUtf8(fixture.Path());
  const Bytes file = storage_test::ReadAll(path);
  auto restructure = [] {
    std::unique_ptr<TVLRTable> table = NewTable(TPlace::Disk, u"tblItems");
    bool done = false;
    FailureCode([&] {
      table->IndexDefs().Update();
      table->RestructureFieldDefs().Add(u"Flags", aftInteger, 0, false);
      AnsiString log;
      done = table->RestructureTable(log);
    });
    return done;
  };
  int64_t writes = 0;
  {
    TFileFaultScope count;
    ASSERT_TRUE(restructure());
    writes = count.Count(TFileOperation::Write);
  }
  ASSERT_GT(writes, 2);
  for (int64_t k = 1; k <= writes; ++k) {
    for (const int64_t torn : {int64_t{-1}, int64_t{3}}) {
      SCOPED_TRACE("write " + std::to_string(k) + (torn >= 0 ? ", torn" : ""));
      FailureCode([&] { fixture.Database().Close(); });
      storage_test::WriteAll(path, file);
      bool done = false;
      {
        TFileFaultScope faults;
        faults.Arm(TFileFault{TFileOperation::Write, static_cast<int32_t>(k), 1, EIO, torn});
        done = restructure();
      }
      // What the file holds, as a new opening reads it.
      FailureCode([&] { fixture.Database().Close(); });
      std::vector<std::string> holders;
      std::vector<TItem> items;
      const int32_t code = FailureCode([&] {
        for (const std::string& name : PlaceTableNames(TPlace::Disk)) {
          if (name == "tblItems" || name.rfind("TEMP_TABLE_tblItems_", 0) == 0) {
            holders.push_back(name);
          } else {
            EXPECT_NE(std::find(tables_before.begin(), tables_before.end(), name), tables_before.end()) << name;
          }
        }
        std::sort(holders.begin(), holders.end(), [](const std::string& a, const std::string& b) {
          return (a == "tblItems") > (b == "tblItems");
        });
        if (!holders.empty()) items = StoredItems(TPlace::Disk, Utf8ToWide(holders[0]));
      });
      EXPECT_EQ(code, 0);
      if (holders.empty()) {
        ADD_FAILURE() << "no table holds the rows";
      } else if (holders.size() != 1u) {
        // A half-made copy beside the table: the table holds every row.
        EXPECT_EQ(holders.size(), 2u);
        EXPECT_FALSE(done);
        EXPECT_EQ(holders[0], "tblItems");
      } else {
        EXPECT_TRUE(!done || holders[0] == "tblItems");
      }
      EXPECT_EQ(items, Items());
    }
  }
  FailureCode([&] { fixture.Database().Close(); });
  storage_test::WriteAll(path, file);
  EXPECT_TRUE(restructure());
  EXPECT_EQ(StoredItems(TPlace::Disk, u"tblItems"), Items());
}

}  // namespace vlr_table_rebuild_test
}  // namespace vlr
