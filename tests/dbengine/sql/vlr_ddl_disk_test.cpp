// The table statements on a container file through a query component on
// the database's alias: a table another session holds open is neither
// dropped, emptied nor given an index, and keeps its rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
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

}  // namespace
}  // namespace vlr
