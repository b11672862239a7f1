// Stored routines of a database file: kept in its stored-function file,
// parsed again at their first use after a reopen, a callee dropped showing
// at the caller's first call, not at open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

class SQLRoutinesDisk : public ::testing::Test {
 protected:
  SQLRoutinesDisk() {
    components_test::CreateContainerFile(FPath);
    {
      auto session = components_test::NewFileSession(FPath);
      session->SetConnected(true);
      components_test::TTableCursor data(*session, components_test::kDataTable);
      EXPECT_EQ(data.InsertContent("a", {1}), 0);
    }
    Reopen();
  }

  // The database opened again: the last close closed the file.
  void Reopen() {
    if (FDatabase != nullptr) FDatabase->Close();
    FDatabase.reset();
    FDatabase = std::make_unique<TVLRDatabase>();
    FDatabase->SetDatabaseFileName(FPath);
    FDatabase->SetDatabaseName("routines");
    FDatabase->Open();
  }
  std::string Value(const char* script) {
    TVLRQuery query;
    query.SetDatabaseName("routines");
    query.SQL().Add(W(script));
    query.Open();
    std::string value = query.Eof() ? "none" : sql_test::FieldText(*query.Fields()[0]);
    query.Close();
    return value;
  }
  void Run(const char* script) {
    TVLRQuery query;
    query.SetDatabaseName("routines");
    query.SQL().Add(W(script));
    query.ExecSQL();
  }
  TVLRBaseSession& Session() { return *FDatabase->Handle(); }

  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  WideString FPath = FFolder.WidePath("routines.vdb");
  std::unique_ptr<TVLRDatabase> FDatabase;
};

TEST_F(SQLRoutinesDisk, RoutinesSurviveAReopenAndParseAtFirstUse) {
  Run("CREATE FUNCTION Inc(X: INTEGER): INTEGER; BEGIN RESULT := X + 1; END;\n"
      "CREATE FUNCTION Twice(X: INTEGER): INTEGER; BEGIN RESULT := Inc(X) + Inc(X); END;\n"
      "CREATE FUNCTION Fact(N: INTEGER): INTEGER; BEGIN RESULT := 1; END;\n"
      "ALTER FUNCTION Fact MODIFY 'CREATE FUNCTION Fact(N: INTEGER): INTEGER; "
      "BEGIN IF N <= 1 THEN RESULT := 1 ELSE RESULT := N * Fact(N - 1); END'");
  Reopen();
  EXPECT_EQ(Value("SELECT Twice(2) FROM tblData WHERE ID = 'a'"), "6");
  EXPECT_EQ(Value("SELECT Fact(6) FROM tblData WHERE ID = 'a'"), "720");
  TVLRWideStringList names(0, 100, 10);
  TVLRWideStringList texts(0, 100, 10);
  Session().GetStoredFunctions(names, texts, true);
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(names.GetStrings(0), u"Fact");

  // A callee dropped: the caller opens, and fails at its first call.
  Run("DROP FUNCTION Inc");
  Reopen();
  EXPECT_EQ(Session().FindStoredFunction(u"twice").empty(), false);
  EXPECT_EQ(test_util::FailureCode([&] { Value("SELECT Twice(2) FROM tblData WHERE ID = 'a'"); }), 12086);
  // The failed parse is not remembered: with the callee back the caller runs.
  Run("CREATE FUNCTION Inc(X: INTEGER): INTEGER; BEGIN RESULT := X + 10; END");
  EXPECT_EQ(Value("SELECT Twice(2) FROM tblData WHERE ID = 'a'"), "24");
}

TEST_F(SQLRoutinesDisk, ASecondSessionOfAnotherDatabaseObjectSeesChangesAfterAList) {
  Run("CREATE FUNCTION One: INTEGER; BEGIN RESULT := 1; END");
  EXPECT_EQ(Value("SELECT One() FROM tblData WHERE ID = 'a'"), "1");
  Run("ALTER FUNCTION One MODIFY 'CREATE FUNCTION One: INTEGER; BEGIN RESULT := 2; END'");
  EXPECT_EQ(Value("SELECT One() FROM tblData WHERE ID = 'a'"), "2");
  Run("DROP FUNCTION One");
  TVLRWideStringList names(0, 100, 10);
  TVLRWideStringList texts(0, 100, 10);
  Session().GetStoredFunctions(names, texts, false);
  EXPECT_EQ(names.Count(), 0);
  Reopen();
  Session().GetStoredFunctions(names, texts, false);
  EXPECT_EQ(names.Count(), 0);
}

}  // namespace
}  // namespace vlr
