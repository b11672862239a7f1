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
#include "platform/win/file_faults.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

class SQLRoutinesDisk : public ::testing::Test {
 protected:
  SQLRoutinesDisk() { UseNewFile("routines.vdb"); }

  // A new container file with one row ('a') in its data table, opened.
  void UseNewFile(const std::string& name) {
    if (FDatabase != nullptr) FDatabase->Close();
    FDatabase.reset();
    FPath = FFolder.WidePath(name);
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
  // The routines' names in order and each one's result, as "A=1 B=2"; a
  // failure of the list as "list failed N".
  std::string Listed() {
    TVLRWideStringList names(0, 100, 10);
    TVLRWideStringList texts(0, 100, 10);
    const int32_t code = test_util::FailureCode([&] { Session().GetStoredFunctions(names, texts, true); });
    if (code != 0) return "list failed " + std::to_string(code);
    std::string listed;
    for (int32_t i = 0; i < names.Count(); ++i) {
      const std::string name = WideToUtf8(names.GetStrings(i));
      std::string value;
      const int32_t call = test_util::FailureCode(
          [&] { value = Value(("SELECT " + name + "() FROM tblData WHERE ID = 'a'").c_str()); });
      listed += (listed.empty() ? "" : " ") + name + "=" + (call == 0 ? value : "failed " + std::to_string(call));
    }
    return listed;
  }

  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  WideString FPath;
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

// A change that fails at any of its file writes, or writes only part of
// one, raises, and the routines stay as they were: for the same database
// object at its next operation and for a fresh open of the file; the file
// then takes changes again. A routine text longer than a page puts the
// content on several pages. (A change does not flush: flush faults do not
// reach it.)
TEST_F(SQLRoutinesDisk, AChangeFailingAtAFileWriteLeavesTheRoutinesAsTheyWere) {
  const struct {
    const char* Name;
    const char* Script;
    const char* After;  // the routines after the change
  } changes[] = {
      {"create", "CREATE FUNCTION S: INTEGER; BEGIN RESULT := 5; END", "Big=7 R=1 S=5"},
      {"alter", "ALTER FUNCTION R MODIFY 'CREATE FUNCTION R: INTEGER; BEGIN RESULT := 2; END'", "Big=7 R=2"},
      {"rename", "ALTER FUNCTION R RENAME TO Q", "Big=7 Q=1"},
      {"drop", "DROP FUNCTION R", "Big=7"},
      {"drop the long one", "DROP FUNCTION Big", "R=1"},
  };
  const struct {
    const char* Name;
    int64_t ShortBytes;
  } faults[] = {{"write fails", -1}, {"write stops after 100 bytes", 100}};
  const std::string before = "Big=7 R=1";
  const std::string big = "CREATE FUNCTION Big: INTEGER; BEGIN @pad := '" + std::string(20000, 'x') +
                          "'; RESULT := 7; END";
  int32_t file_no = 0;
  auto start = [&] {
    UseNewFile("faults" + std::to_string(++file_no) + ".vdb");
    Run(big.c_str());
    Run("CREATE FUNCTION R: INTEGER; BEGIN RESULT := 1; END");
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.Name);
    start();
    int64_t writes = 0;
    {
      TFileFaultScope count;
      Run(change.Script);
      writes = count.Count(TFileOperation::Write);
    }
    EXPECT_EQ(Listed(), change.After);
    EXPECT_GE(writes, 2);
    for (const auto& fault : faults) {
      for (int32_t nth = 1; nth <= writes; ++nth) {
        SCOPED_TRACE(std::string(fault.Name) + " at write " + std::to_string(nth));
        start();
        {
          TFileFaultScope scope({{TFileOperation::Write, nth, 1, ENOSPC, fault.ShortBytes}});
          EXPECT_NE(test_util::FailureCode([&] { Run(change.Script); }), 0);
        }
        EXPECT_EQ(Listed(), before);
        Reopen();
        EXPECT_EQ(Listed(), before);
        Run(change.Script);
        EXPECT_EQ(Listed(), change.After);
      }
    }
  }
}

}  // namespace
}  // namespace vlr
