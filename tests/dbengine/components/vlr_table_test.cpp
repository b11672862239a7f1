// The table component: index selection, key searches, ranges,
// master-detail, auto-increment values, the table questions and
// LAST_AUTOINC's table.
#include "dbengine/components/vlr_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/components/vlr_definition_conversions.h"
#include "dbengine/components/vlr_last_autoinc_table.h"
#include "dbengine/expressions/vlr_expression_parser_hooks.h"
#include "platform/db/data_source.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/threads.h"
#include "tests/dbengine/components/support/vlr_database_error_text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace vlr_table_test {

using namespace data_set_test;
using test_util::FailureCode;

using components_test::DatabaseErrorText;

// tblPairs (A, B integers; "ab" on both, "b" on B), tblMaster (A; "a") and
// tblCounter (N auto-increment with the given increment, Name).
void CreateTables(TVLRDatabase& database, int64_t increment) {
  // Creates one table straight from definition objects, with no SQL. The three lists are local, so
  // each call starts from empty definitions and nothing carries over between tables.
  auto make = [&](WideStringView name, const std::vector<std::pair<WideString, TVLRAdvancedFieldType>>& columns,
                  const std::vector<std::pair<WideString, std::vector<WideString>>>& index_list) {
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    TVLRConstraintDefs constraints;
    for (const auto& [column, type] : columns) {
      TVLRFieldDef& field = *fields.AddCreated();
      field.SetName(column);
      // Only string columns get a size, here 20; the other types pass 0.
      field.SetFieldDefDataType(type, type == aftString ? 20 : 0);
      // Set on every column whatever its type, though only tblCounter has an auto-increment
      // column.
      field.SetAutoincIncrement(increment);
    }
    for (const auto& [index_name, index_columns] : index_list) {
      TVLRIndexDef& index = *indexes.AddCreated();
      index.SetName(index_name);
      index.SetColumnCount(static_cast<int32_t>(index_columns.size()));
      for (size_t i = 0; i < index_columns.size(); ++i) {
        index.GetIndexColumn(static_cast<int32_t>(i)).SetFieldName(index_columns[i]);
      }
    }
    // The cursor goes away when the lambda returns, so it no longer holds the new table when the
    // tests open it.
    std::unique_ptr<TVLRCursor> cursor = database.Handle()->CreateCursor(name, false);
    cursor->CreateTable(&fields, &indexes, &constraints);
  };
  make(u"tblPairs", {{u"A", aftInteger}, {u"B", aftInteger}}, {{u"ab", {u"A", u"B"}}, {u"b", {u"B"}}});
  make(u"tblMaster", {{u"A", aftInteger}}, {{u"a", {u"A"}}});
  make(u"tblCounter", {{u"N", aftAutoIncLargeint}, {u"Name", aftString}}, {{u"n", {u"N"}}});
}

// GoogleTest builds a new fixture object for each test, so the constructor creates and fills the
// tables again each time. tblCounter stays empty here, and tests that need counter values insert
// their own rows.
class TableTest : public ::testing::Test {
 protected:
  TableTest() {
    // With an increment of 1 the counter runs 1, 2, 3, which the auto-increment tests rely on.
    CreateTables(fixture_.Database(), 1);
    std::unique_ptr<TVLRTable> pairs = OpenTable(u"tblPairs");
    // A repeats for 1 and B repeats for 1, so partial keys and both indexes meet duplicates.
    // Changing a row changes the expected lists in nearly every test.
    for (auto [a, b] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 2}, {2, 1}, {3, 5}}) {
      pairs->InsertRecord({Variant(a), Variant(b)});
    }
    std::unique_ptr<TVLRTable> master = OpenTable(u"tblMaster");
    // Master 4 has no row in tblPairs; it supplies the empty detail set in the master-detail test.
    for (int32_t a : {1, 2, 3, 4}) master->InsertRecord({Variant(a)});
  }

  // Gives the current record as "A,B", or "-" for an empty set, so that no field is read when
  // there is no record.
  static std::string Current(TDataSet& table) {
    if (table.IsEmpty()) return "-";
    return WideToUtf8(table.FieldByName(u"A").AsString() + u"," + table.FieldByName(u"B").AsString());
  }
  // Walks the whole set in its current order and range and leaves it at the end. A check of the
  // current position has to come before this call.
  static std::vector<std::string> All(TDataSet& table) {
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) rows.push_back(Current(table));
    return rows;
  }

  TContainerFixture fixture_;
};

// The cases share one table and run in order, and some build on the one before: the missing key
// must leave the record the previous case found, and the edited key reuses the buffer of the
// exclusive one.
TEST_F(TableTest, KeySearches) {
  std::unique_ptr<TVLRTable> table = OpenTable(u"tblPairs", u"ab");
  struct TCase {
    const char* Name;
    std::function<bool()> Search;
    bool Found;
    const char* Current;
  };
  const TCase cases[] = {
      {"both columns", [&] { return table->FindKey({Variant(int32_t{1}), Variant(int32_t{2})}); }, true, "1,2"},
      {"the leading column only", [&] { return table->FindKey({Variant(int32_t{2})}); }, true, "2,1"},
      {"a missing key leaves the record", [&] { return table->FindKey({Variant(int32_t{9})}); }, false, "2,1"},
      {"nearest at a key",
       [&] {
         // FindNearest reports no result, so the lambda returns true itself; only the position is
         // really tested in these cases.
         table->FindNearest({Variant(int32_t{1}), Variant(int32_t{2})});
         return true;
       },
       true, "1,2"},
      {"nearest between keys",
       [&] {
         // (2, 9) sorts after (2, 1) and before (3, 5), so the search stops at the next greater
         // key, "3,5".
         table->FindNearest({Variant(int32_t{2}), Variant(int32_t{9})});
         return true;
       },
       true, "3,5"},
      {"nearest past the last key",
       [&] {
         // No key is at or above 7, so the search ends on the last record instead of failing.
         table->FindNearest({Variant(int32_t{7})});
         return true;
       },
       true, "3,5"},
      {"nearest after an exclusive key",
       [&] {
         table->SetKey();
         table->FieldByName(u"A").SetAsInteger(1);
         // Limits the comparison to A. Exclusive then steps over both records with A = 1 and lands
         // on "2,1".
         table->SetKeyFieldCount(1);
         table->SetKeyExclusive(true);
         table->GotoNearest();
         return true;
       },
       true, "2,1"},
      {"a key edited again",
       [&] {
         // EditKey keeps the previous key, including its field count of 1, so only the value and
         // the exclusive flag are set again. A = 1 then matches the first such record, "1,1".
         table->EditKey();
         table->FieldByName(u"A").SetAsInteger(1);
         table->SetKeyExclusive(false);
         return table->GotoKey();
       },
       true, "1,1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Search(), c.Found);
    EXPECT_EQ(Current(*table), c.Current);
    // Found or not, a search has to leave key entry and return to browsing.
    EXPECT_EQ(table->State(), dsBrowse);
  }
  // The exclusive flag belongs to the key being entered, so reading it while browsing raises an
  // error.
  EXPECT_NE(DatabaseErrorText([&] { table->GetKeyExclusive(); }).find("not in edit or insert mode"), std::string::npos);
}

TEST_F(TableTest, IndexSelection) {
  std::unique_ptr<TVLRTable> table = OpenTable(u"tblPairs");
  EXPECT_EQ(DatabaseErrorText([&] { table->FindKey({Variant(int32_t{1})}); }), "No index currently active");
  // Choosing by fields and choosing by name exclude each other: setting one empties the other, as
  // the checks here and after SetIndexName show.
  table->SetIndexFieldNames(u"B");
  EXPECT_EQ(table->GetIndexName(), u"");
  EXPECT_EQ(table->GetIndexFieldNames(), u"B");
  // Only B is compared, because two records share B = 1 and the order between them is not what
  // this test is about.
  std::vector<int32_t> bs;
  for (table->First(); !table->Eof(); table->Next()) bs.push_back(table->FieldByName(u"B").AsInteger());
  EXPECT_EQ(bs, (std::vector<int32_t>{1, 1, 2, 5}));
  ASSERT_TRUE(table->FindKey({Variant(int32_t{2})}));
  EXPECT_EQ(Current(*table), "1,2");
  // Only the index's fields take a key.
  table->SetKey();
  EXPECT_EQ(FailureCode([&] { table->FieldByName(u"A").SetAsInteger(1); }), 20019);
  // Ends key entry; no record is written, as the four unchanged rows below confirm.
  table->Post();
  table->SetIndexName(u"ab");
  EXPECT_EQ(table->GetIndexFieldNames(), u"");
  EXPECT_EQ(table->GetIndexName(), u"ab");
  EXPECT_EQ(table->IndexFieldCount(), 2);
  // Changing the index keeps the current record, "1,2" from the search on B. This must be checked
  // before All moves the table.
  EXPECT_EQ(Current(*table), "1,2");
  EXPECT_EQ(All(*table), (std::vector<std::string>{"1,1", "1,2", "2,1", "3,5"}));
  // An empty field list drops the index altogether, so key searches and index fields raise errors
  // again.
  table->SetIndexFieldNames(u"");
  EXPECT_EQ(table->GetIndexName(), u"");
  EXPECT_EQ(table->IndexFieldCount(), 0);
  EXPECT_EQ(DatabaseErrorText([&] { table->FindKey({Variant(int32_t{1})}); }), "No index currently active");
  EXPECT_EQ(DatabaseErrorText([&] { table->GetIndexField(0); }), "Field index out of range");
  TStringList names;
  table->GetIndexNames(names);
  EXPECT_EQ(names.Count(), 2);
  // A name taken from the table's own definitions, which choosing the
  // index reads again.
  table->IndexDefs().Update();
  ASSERT_EQ(table->IndexDefs().Count(), 2);
  // A copy of the name, to compare with after the definitions have been read again. The call below
  // deliberately passes the definition's own string instead.
  const WideString name = table->IndexDefs().Items(1).Name;
  table->SetIndexName(table->IndexDefs().Items(1).Name);
  EXPECT_EQ(table->GetIndexName(), name);
}

TEST_F(TableTest, AClosedTableReadsItsDefinitionsThroughACursorOfItsOwn) {
  TVLRTable table;
  table.SetDatabaseName(kAlias);
  table.SetTableName(u"tblPairs");
  table.FieldDefs().Update();
  ASSERT_EQ(table.FieldDefs().Count(), 2);
  EXPECT_EQ(table.FieldDefs()[1].Name, u"B");
  // Clears the mark that the index definitions are current, so that Update has to read them.
  table.IndexDefs().SetUpdated(false);
  table.IndexDefs().Update();
  ASSERT_EQ(table.IndexDefs().Count(), 2);
  EXPECT_EQ(table.IndexDefs()[0].Fields, u"A;B");
  // Reading definitions must not leave the table open or attached to a database.
  EXPECT_FALSE(table.GetActive());
  EXPECT_EQ(table.Handle(), nullptr);
  EXPECT_EQ(table.Database(), nullptr);
}

TEST_F(TableTest, RangesApplyOnlyWhenTheyChange) {
  std::unique_ptr<TVLRTable> table = OpenTable(u"tblPairs", u"ab");
  table->SetRange({Variant(int32_t{1})}, {Variant(int32_t{2})});
  EXPECT_EQ(All(*table), (std::vector<std::string>{"1,1", "1,2", "2,1"}));
  table->First();
  table->Next();
  // The range is unchanged, so the position stays on "1,2"; applying it anew would have gone back
  // to "1,1".
  table->ApplyRange();
  EXPECT_EQ(Current(*table), "1,2");
  // Keys of the leading column only; a key over both columns would end
  // before (3, 5) at (3, NULL).
  table->SetRangeStart();
  table->FieldByName(u"A").SetAsInteger(2);
  table->SetKeyFieldCount(1);
  table->SetRangeEnd();
  table->FieldByName(u"A").SetAsInteger(3);
  table->SetKeyFieldCount(1);
  table->ApplyRange();
  // A changed range moves to its first record.
  EXPECT_EQ(Current(*table), "2,1");
  EXPECT_EQ(All(*table), (std::vector<std::string>{"2,1", "3,5"}));
  // Editing the end keeps its field count of 1 and leaves the start at 2, so the range becomes 2
  // to 2.
  table->EditRangeEnd();
  table->FieldByName(u"A").SetAsInteger(2);
  table->ApplyRange();
  EXPECT_EQ(All(*table), (std::vector<std::string>{"2,1"}));
  table->CancelRange();
  EXPECT_EQ(All(*table).size(), 4u);
  EXPECT_EQ(table->RecordCount(), 4);
}

TEST_F(TableTest, ADetailFollowsItsMaster) {
  std::unique_ptr<TVLRTable> master = OpenTable(u"tblMaster", u"a");
  TDataSource source;
  source.SetDataSet(master.get());
  TVLRTable detail;
  detail.SetDatabaseName(kAlias);
  detail.SetTableName(u"tblPairs");
  detail.SetIndexName(u"ab");
  detail.SetMasterSource(&source);
  detail.SetMasterFields(u"A");
  detail.Open();
  EXPECT_EQ(All(detail), (std::vector<std::string>{"1,1", "1,2"}));
  // Moves the detail off its first record, so that the checks below prove it restarts at the
  // beginning when the master moves.
  detail.Last();
  master->Next();
  EXPECT_EQ(Current(detail), "2,1");
  EXPECT_TRUE(detail.Bof());
  master->Next();
  EXPECT_EQ(All(detail), (std::vector<std::string>{"3,5"}));
  master->Next();
  EXPECT_TRUE(detail.IsEmpty());
  // A new detail record takes the master's key.
  master->First();
  detail.Insert();
  EXPECT_EQ(detail.FieldByName(u"A").AsInteger(), 1);
  detail.FieldByName(u"B").SetAsInteger(3);
  detail.Post();
  EXPECT_EQ(All(detail), (std::vector<std::string>{"1,1", "1,2", "1,3"}));
  TDataSource detail_source;
  detail_source.SetDataSet(&detail);
  // The detail would become its own master through this source, so the link is refused.
  EXPECT_EQ(DatabaseErrorText([&] { detail.SetMasterSource(&detail_source); }), "Circular datalinks are not allowed");
  detail.SetMasterSource(nullptr);
  // Without a master the detail shows the whole table: the four original rows and the new "1,3".
  EXPECT_EQ(detail.RecordCount(), 5);
  detail.Close();
}

TEST_F(TableTest, AutoIncrementValuesAndTableQuestions) {
  TVLRTable table;
  table.SetDatabaseName(kAlias);
  EXPECT_EQ(DatabaseErrorText([&] { table.Open(); }), "Missing TableName property");
  table.SetTableName(u"tblCounter");
  // A closed table can still be asked for the last value and answers -1 here, while setting one
  // requires it to be open.
  EXPECT_EQ(table.LastAutoincValue(0), -1);
  EXPECT_NE(DatabaseErrorText([&] { table.SetLastAutoincValue(5, 0); }).find("closed dataset"), std::string::npos);
  EXPECT_TRUE(table.Exists());
  EXPECT_FALSE(table.IsSystemTable());
  table.Open();
  for (const char16_t* name : {u"x", u"y"}) {
    table.Insert();
    table.FieldByName(u"Name").SetAsString(name);
    table.Post();
  }
  EXPECT_EQ(table.LastAutoincValue(u"N"), 2);
  // The next value is the stored one plus the increment: 40 + 1 = 41.
  table.SetLastAutoincValue(40, u"N");
  table.Insert();
  table.FieldByName(u"Name").SetAsString(u"z");
  table.Post();
  EXPECT_EQ(table.FieldByName(u"N").AsLargeInt(), 41);
  EXPECT_NE(DatabaseErrorText([&] { table.SetTemporary(true); }).find("open dataset"), std::string::npos);
  table.Close();
  TVLRTable system;
  system.SetDatabaseName(kAlias);
  system.SetTableName(u"Tables");
  EXPECT_FALSE(system.Exists());
  EXPECT_TRUE(system.IsSystemTable());
  system.SetTemporary(true);
  // A temporary table reports a database name built from the calling thread's id, so the expected
  // text must be made on the same thread.
  EXPECT_EQ(system.GetDatabaseName(), "TEMP_" + std::to_string(GetCurrentThreadId()));
}

TEST_F(TableTest, LastAutoincReadsThroughAReadOnlyTableComponent) {
  std::unique_ptr<TVLRTable> table = OpenTable(u"tblCounter");
  // The null value for N leaves it to the counter, which gives 1.
  table->InsertRecord({Variant(), Variant(WideString(u"x"))});
  TVLRLastAutoincTableOpener opener = GetLastAutoincTableOpener();
  ASSERT_TRUE(static_cast<bool>(opener));
  TVLRLastAutoincTableParams params;
  params.DatabaseName = kAlias;
  params.TableName = u"tblCounter";
  std::unique_ptr<IVLRLastAutoincTable> reader = opener(params);
  // Starting values that no successful lookup would give, so the checks show that FindColumn
  // filled both in.
  int32_t field_no = -1;
  TVLRAdvancedFieldType type = aftUnknown;
  // The column is declared as "N"; finding it as "n" shows that case is ignored. Field numbers
  // count from 0.
  ASSERT_TRUE(reader->FindColumn(u"n", field_no, type));
  EXPECT_EQ(field_no, 0);
  EXPECT_EQ(type, aftAutoIncLargeint);
  EXPECT_FALSE(reader->FindColumn(u"missing", field_no, type));
  EXPECT_EQ(reader->LastAutoincValue(0), 1);
}

}  // namespace vlr_table_test
}  // namespace vlr
