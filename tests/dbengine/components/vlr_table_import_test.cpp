// Import and export of a table: another dataset's definitions with the
// engine's type changes and every row, a temporary table kept after the
// import, an engine table's definitions whole, failures as log lines; the
// SQL script and the batch move through the table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_batch_move.h"
#include "dbengine/components/vlr_table.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/platform/db/support/test_memory_data_set.h"

namespace vlr {
namespace vlr_table_import_test {

using namespace data_set_test;

std::vector<std::string> Column(TDataSet& data_set, WideStringView name) {
  std::vector<std::string> values;
  for (data_set.First(); !data_set.Eof(); data_set.Next()) values.push_back(WideToUtf8(data_set.FieldByName(name).AsString()));
  return values;
}

class TableImportTest : public ::testing::Test {
 protected:
  // The dataset has no field classes of its own for BCD and Oracle values:
  // its definitions name them once its fields exist.
  TableImportTest() : source_({{u"Code", ftString, 20}, {u"Amount", ftFloat}, {u"Note", ftMemo}}) {
    source_.Open();
    source_.FieldDefs()[0].Fixed = true;
    source_.FieldDefs()[1].DataType = ftBCD;
    source_.FieldDefs()[2].DataType = ftOraClob;
    for (const char16_t* code : {u"a", u"b", u"c"}) {
      source_.AppendRecord({Variant(WideString(code)), Variant(2.5), Variant(WideString(u"note ") + code)});
    }
  }

  components_test::TEngineScope engine_;
  TTestMemoryDataSet source_;
};

// BCD becomes float, a fixed string fixed char of its size, an Oracle CLOB
// a memo; the rows follow.
TEST_F(TableImportTest, AnotherDatasetsDefinitionsAreAdjusted) {
  std::unique_ptr<TVLRTable> table = NewTable(TPlace::Memory, u"tblImported");
  AnsiString log = "kept";
  EXPECT_TRUE(table->ImportTable(source_, log));
  EXPECT_EQ(log, "kept");
  EXPECT_FALSE(table->GetActive());
  table->Open();
  EXPECT_EQ(table->FieldDefs()[0].DataType, ftFixedChar);
  EXPECT_EQ(table->FieldDefs()[0].Size, 20);
  EXPECT_EQ(table->FieldDefs()[1].DataType, ftFloat);
  EXPECT_EQ(table->FieldDefs()[2].DataType, ftMemo);
  EXPECT_EQ(Column(*table, u"Code"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Column(*table, u"Note"), (std::vector<std::string>{"note a", "note b", "note c"}));
  EXPECT_DOUBLE_EQ(table->FieldByName(u"Amount").AsFloat(), 2.5);
}

// An import into a temporary table keeps the table once the import closed it.
TEST_F(TableImportTest, ATemporaryTableOutlivesTheImport) {
  TVLRTable table;
  table.SetTemporary(true);
  ASSERT_TRUE(table.ImportTable(source_));
  EXPECT_FALSE(table.GetActive());
  ASSERT_FALSE(table.GetTableName().empty());
  table.Open();
  EXPECT_EQ(Column(table, u"Code"), (std::vector<std::string>{"a", "b", "c"}));
}

// An engine table's definitions come whole, indexes with them; the import
// replaces a table of its name.
TEST_F(TableImportTest, AnEngineTableIsImportedWithItsIndexes) {
  std::unique_ptr<TVLRTable> first = NewTable(TPlace::Memory, u"tblFirst");
  ASSERT_TRUE(first->ImportTable(source_));
  first->AddIndex(u"byCode", u"Code", TIndexOptions{ixUnique});
  first->Open();
  std::unique_ptr<TVLRTable> second = NewTable(TPlace::Memory, u"tblSecond");
  second->AdvFieldDefs().Add(u"Other", aftInteger, 0, false);
  second->CreateTable();
  AnsiString log;
  ASSERT_TRUE(second->ImportTable(*first, log)) << log;
  second->Open();
  EXPECT_EQ(second->FindField(u"Other"), nullptr);
  EXPECT_EQ(Column(*second, u"Code"), (std::vector<std::string>{"a", "b", "c"}));
  second->IndexDefs().Update();
  EXPECT_GE(second->IndexDefs().IndexOf(u"byCode"), 0);
}

// Export: the destination gets the definitions, is created by the caller's
// procedure and takes every row; an open table returns to its record. A
// procedure that fails is a log line.
TEST_F(TableImportTest, AnExportCopiesIntoTheDestination) {
  std::unique_ptr<TVLRTable> table = NewTable(TPlace::Memory, u"tblSource");
  ASSERT_TRUE(table->ImportTable(source_));
  table->Open();
  table->Next();
  std::unique_ptr<TVLRTable> destination = NewTable(TPlace::Memory, u"tblDestination");
  AnsiString log;
  EXPECT_TRUE(table->ExportTable(*destination, [&] { destination->CreateTable(); }, log)) << log;
  EXPECT_TRUE(table->GetActive());
  EXPECT_EQ(WideToUtf8(table->FieldByName(u"Code").AsString()), "b");
  EXPECT_EQ(Column(*destination, u"Code"), (std::vector<std::string>{"a", "b", "c"}));

  destination->Close();
  EXPECT_FALSE(table->ExportTable(*destination, [] { throw Exception(u"no room"); }, log));
  EXPECT_EQ(log, "Error exporting table. Cannot create table due to error: no room\r\n");
}

TEST_F(TableImportTest, TheScriptAndTheBatchMoveGoThroughTheTable) {
  std::unique_ptr<TVLRTable> table = NewTable(TPlace::Memory, u"tblScripted");
  ASSERT_TRUE(table->ImportTable(source_));
  const std::string script = WideToUtf8(table->ExportTableToSQL(true, false, true, false, true, true, false, false));
  EXPECT_NE(script.find("CREATE TABLE"), std::string::npos) << script;
  EXPECT_NE(script.find("\t'b',"), std::string::npos) << script;
  EXPECT_FALSE(table->GetActive());

  std::unique_ptr<TVLRTable> copy = NewTable(TPlace::Memory, u"tblMoved");
  ASSERT_TRUE(copy->ImportTable(source_));
  copy->EmptyTable();
  table->Open();
  EXPECT_EQ(copy->BatchMove(*table, batAppend), 3);
  copy->Open();
  EXPECT_EQ(Column(*copy, u"Code"), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace vlr_table_import_test
}  // namespace vlr
