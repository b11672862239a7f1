// The table statements on a container file through a query component on
// the database's alias: a table another session holds open is neither
// dropped, emptied nor given an index, and keeps its rows; one the same
// session holds is not rebuilt, and its holder reads and writes on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using test_util::FailureCode;

class DDLDisk : public ::testing::Test {
 protected:
  DDLDisk() {
    components_test::CreateContainerFile(FPath);
    {
      auto session = components_test::NewFileSession(FPath);
      session->SetConnected(true);
      components_test::TTableCursor data(*session, components_test::kDataTable);
      for (const char* id : {"a", "b", "c"}) EXPECT_EQ(data.InsertContent(id, {1, 2}), 0);
    }
    FWriter = OpenDatabase("writer");
    FHolder = OpenDatabase("holder");
  }

  std::unique_ptr<TVLRDatabase> OpenDatabase(const char* alias) {
    auto database = std::make_unique<TVLRDatabase>();
    database->SetDatabaseFileName(FPath);
    database->SetDatabaseName(alias);
    database->Open();
    return database;
  }

  static void Run(const char* alias, const char* statement) {
    TVLRQuery query;
    query.SetDatabaseName(alias);
    query.SQL().Add(W(statement));
    query.ExecSQL();
  }

  static std::unique_ptr<TVLRTable> DataTable(const char* alias) {
    auto table = std::make_unique<TVLRTable>();
    table->SetDatabaseName(alias);
    table->SetTableName(components_test::kDataTable);
    return table;
  }

  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  WideString FPath = FFolder.WidePath("package.vdb");
  std::unique_ptr<TVLRDatabase> FWriter;
  std::unique_ptr<TVLRDatabase> FHolder;
};

TEST_F(DDLDisk, ATableOpenInAnotherSessionIsNotChanged) {
  std::unique_ptr<TVLRTable> held = DataTable("holder");
  held->Open();
  struct TCase {
    const char* Statement;
    int32_t Code;
  };
  const TCase cases[] = {
      {"DROP TABLE tblData", 30250},
      {"EMPTY TABLE tblData", 12458},
      {"ALTER TABLE tblData RENAME COLUMN Flags TO Marks", 30265},
      {"RENAME tblData TO tblOther", 30265},
      {"ALTER TABLE tblData ADD (More INTEGER)", 30265},
      {"ALTER TABLE tblData DROP (Flags)", 30265},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    EXPECT_EQ(FailureCode([&] { Run("writer", c.Statement); }), c.Code);
  }
  EXPECT_ANY_THROW(Run("writer", "CREATE INDEX byFlags ON tblData (Flags)"));
  held->Close();
  std::unique_ptr<TVLRTable> table = DataTable("writer");
  table->Open();
  EXPECT_EQ(table->RecordCount(), 3);
  EXPECT_EQ(table->FieldCount(), 3);
  EXPECT_EQ(WideToUtf8(table->Fields()[2]->FieldName()), "Flags");
  table->Close();
  // Once nobody holds it, the same statements run.
  Run("writer", "CREATE INDEX byFlags ON tblData (Flags)");
  Run("writer", "EMPTY TABLE tblData");
  table->Open();
  EXPECT_EQ(table->RecordCount(), 0);
  table->Close();
  Run("writer", "DROP TABLE tblData");
  EXPECT_FALSE(DataTable("writer")->Exists());
}

// A table the statement's own session holds open is not rebuilt either:
// the holder's cursor and fields stand on the table's columns, which a
// rebuild would drop and make again under it. The copy is made, the old
// table cannot be dropped under the open cursor, and the copy goes again.
// The holder reads and writes on, also after a change that needs no
// rebuild (an index) took the table exclusively beside it.
TEST_F(DDLDisk, ATableOpenInTheSameSessionIsNotRebuilt) {
  struct TCase {
    const char* Statement;
    int32_t Code;
    const char* Message;
  };
  const TCase cases[] = {
      {"ALTER TABLE tblData ADD (More INTEGER)", 30265, "failed. Cannot delete table due to error"},
      {"ALTER TABLE tblData DROP (Flags)", 30265, "failed. Cannot delete table due to error"},
      {"ALTER TABLE tblData MODIFY (Flags SIGNEDINT64)", 30265, "failed. Cannot delete table due to error"},
      {"RENAME tblData TO tblOther", 30265, "is in use"},
      {"CREATE INDEX byFlags ON tblData (Flags)", 0, ""},
  };
  int32_t flags = 10;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    std::unique_ptr<TVLRTable> held = DataTable("writer");
    held->Open();
    TStringList before;
    held->GetTableNames(before);
    const auto [code, message] = test_util::Failure([&] { Run("writer", c.Statement); });
    EXPECT_EQ(code, c.Code);
    EXPECT_NE(message.find(c.Message), std::string::npos) << message;
    int32_t rows = 0;
    for (held->First(); !held->Eof(); held->Next()) ++rows;
    EXPECT_EQ(rows, 3);
    held->First();
    EXPECT_NO_THROW({
      held->Edit();
      held->FieldByName(u"Flags").SetAsInteger(++flags);
      held->Post();
    });
    held->Close();
    TStringList after;
    held->GetTableNames(after);
    EXPECT_EQ(after.Count(), before.Count());
    std::unique_ptr<TVLRTable> table = DataTable("writer");
    table->Open();
    EXPECT_EQ(table->FieldCount(), 3);
    EXPECT_EQ(table->RecordCount(), 3);
    EXPECT_EQ(table->FieldByName(u"Flags").AsInteger(), flags);
  }
}

// SELECT ... INTO a table the file already holds replaces it with the
// query's columns and rows; while another session holds it open it stays.
TEST_F(DDLDisk, SelectIntoAnExistingDiskTableReplacesIt) {
  Run("writer", "CREATE TABLE tblCopy (Old INTEGER, Other STRING (5))");
  Run("writer", "INSERT INTO tblCopy VALUES (1, 'x')");
  auto copy = std::make_unique<TVLRTable>();
  copy->SetDatabaseName("holder");
  copy->SetTableName(u"tblCopy");
  copy->Open();
  EXPECT_ANY_THROW(Run("writer", "SELECT ID INTO tblCopy FROM tblData WHERE ID > 'a'"));
  EXPECT_EQ(copy->RecordCount(), 1);
  copy->Close();

  Run("writer", "SELECT ID INTO tblCopy FROM tblData WHERE ID > 'a' ORDER BY ID DESC");
  copy->Open();
  ASSERT_EQ(copy->FieldCount(), 1);
  EXPECT_EQ(WideToUtf8(copy->Fields()[0]->FieldName()), "ID");
  std::vector<std::string> ids;
  for (copy->First(); !copy->Eof(); copy->Next()) ids.push_back(WideToUtf8(copy->Fields()[0]->AsString()));
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "b"}));
  copy->Close();
  // The source is as it was.
  std::unique_ptr<TVLRTable> data = DataTable("writer");
  data->Open();
  EXPECT_EQ(data->RecordCount(), 3);
}

}  // namespace
}  // namespace vlr
