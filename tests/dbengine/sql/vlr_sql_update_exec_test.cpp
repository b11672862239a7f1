// UPDATE, DELETE and INSERT ... SELECT run on generated rows and checked
// against SQLite: the rows of the table afterwards and the count of rows
// changed, with and without indexes (WHERE over indexed and unindexed
// columns, NULLs, case variants, rows that move in the index or leave the
// result as they change, a query over the target itself, sub-queries in
// values and conditions, correlated or not). Each statement runs under a
// watchdog: one that reads the rows it writes fails instead of running on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_command.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"
#include "tests/platform/rtl/watchdog.h"

namespace vlr {
namespace sql_update_exec_test {

struct TChangeCase {
  const char* Statement;
  // SQLite's form where the dialects differ (null: the same text).
  const char* OracleStatement;
  // The ORDER BY needs the index: without it the rows are a copy.
  bool IndexedOnly = false;
};

const TChangeCase kChangeCases[] = {
    // Constants: every row at once.
    {"UPDATE T SET Grp = 100", nullptr},
    {"UPDATE T SET Val = 1.5, Name = 'same' WHERE Grp = 3", nullptr},
    {"UPDATE T SET Grp = NULL WHERE Name IS NULL", nullptr},
    {"UPDATE MEMORY T SET Val = -1 WHERE ID BETWEEN 40 AND 60", "UPDATE T SET Val = -1 WHERE ID BETWEEN 40 AND 60"},
    // Values of the row itself: row by row.
    {"UPDATE T SET Val = Val * 2 WHERE ID > 250", nullptr},
    // A null joined to a text is the text in this dialect.
    {"UPDATE T SET Name = Name || '!' WHERE Val < 3 OR Grp IS NULL",
     "UPDATE T SET Name = IFNULL(Name, '') || '!' WHERE Val < 3 OR Grp IS NULL"},
    // Each changed row leaves the result; every matching row changes once.
    {"UPDATE T SET Name = UPPER(Name) WHERE Name = 'beta'", nullptr},
    {"UPDATE T SET Name = LOWER(Name) WHERE Name = 'Alpha' OR Name = 'Delta'", nullptr},
    // The changed rows move ahead in the index on ID (and in the order
    // asked, which the index gives): each is changed once.
    {"UPDATE T SET ID = ID + 1000 WHERE ID > 0 ORDER BY ID", "UPDATE T SET ID = ID + 1000 WHERE ID > 0", true},
    {"DELETE FROM T WHERE Grp > 2 ORDER BY Grp", "DELETE FROM T WHERE Grp > 2", true},
    {"UPDATE T SET ID = ID + 7 WHERE Grp = 2", nullptr},
    // Every value comes from the row as it was.
    {"UPDATE T SET Grp = ID, Val = Grp WHERE ID < 30", nullptr},
    {"UPDATE T SET Grp = Grp + 1 WHERE Grp < 3", nullptr},
    {"UPDATE T SET Val = NULL WHERE Val > 20", nullptr},
    {"UPDATE T SET Grp = 5 WHERE ID > 1000", nullptr},
    {"DELETE FROM T", nullptr},
    {"DELETE FROM T WHERE Grp = 3", nullptr},
    {"DELETE FROM T WHERE Name = 'Alpha' AND Val > 5", nullptr},
    {"DELETE FROM T WHERE ID BETWEEN 10 AND 20 OR Name IS NULL", nullptr},
    {"DELETE FROM MEMORY T x WHERE x.Val >= 12.5", "DELETE FROM T WHERE Val >= 12.5"},
    {"DELETE FROM T WHERE Grp IS NULL", nullptr},
    {"DELETE FROM T WHERE ID < 0", nullptr},
    // The query's rows are read whole before the first is added: each row
    // of T once.
    {"INSERT INTO T SELECT * FROM T", nullptr},
    {"INSERT INTO T (ID, Name) SELECT ID + 1000, UPPER(Name) FROM T WHERE Grp = 1", nullptr},
    {"INSERT INTO T (Val, ID) SELECT Val, ID FROM T WHERE ID < 5 OR Name IS NULL", nullptr},
    {"INSERT INTO MEMORY T SELECT TOP 7 ID, NULL, Name, Val FROM T ORDER BY Val DESC, ID",
     "INSERT INTO T SELECT ID, NULL, Name, Val FROM T ORDER BY Val DESC, ID LIMIT 7"},
    {"INSERT INTO T SELECT * FROM T WHERE ID > 1000", nullptr},
    // Sub-queries over U, a copy of T as it was: values per row, correlated
    // or not, and conditions.
    {"UPDATE T SET Val = (SELECT MAX(Val) FROM U) WHERE ID < 5", nullptr},
    {"UPDATE T SET Grp = (SELECT COUNT(*) FROM U WHERE U.Grp = T.Grp) WHERE ID < 30", nullptr},
    {"UPDATE T SET Val = (SELECT MAX(U.ID) FROM U WHERE U.Name = T.Name), Grp = ID", nullptr},
    {"UPDATE T SET Grp = 1 WHERE ID IN (SELECT ID FROM U WHERE Grp = 2)", nullptr},
    {"DELETE FROM T WHERE EXISTS (SELECT * FROM U WHERE U.ID = T.ID + 1 AND U.Grp = 3)", nullptr},
    {"UPDATE T SET Grp = 0 WHERE Grp = (SELECT MIN(Grp) FROM T)", nullptr},
    {"INSERT INTO T (ID, Grp) SELECT ID + 500, (SELECT COUNT(*) FROM U WHERE U.ID < T.ID) FROM T WHERE ID < 9",
     nullptr},
};

class SQLUpdateExec : public ::testing::TestWithParam<bool> {
 protected:
  using Rows = std::vector<std::string>;

  // The statement on a fresh T here (run by run, which gives the rows it
  // changed) and in the oracle: the same rows after it and the same count.
  template <typename Run>
  void Check(const TChangeCase& c, Run&& run) {
    SCOPED_TRACE(c.Statement);
    const std::vector<sql_test::TGeneratedRow> rows = sql_test::GeneratedRows(300);
    if (GetParam()) {
      sql_test::CreateMemoryTable(u"T", rows, {{u"ByID", u"ID"}, {u"ByGrp", u"Grp"}, {u"ByName", u"Name;ID"}});
    } else {
      sql_test::CreateMemoryTable(u"T", rows);
    }
    sql_test::CreateMemoryTable(u"U", rows);
    sql_test::TOracle oracle(rows);
    oracle.Exec("CREATE TABLE U AS SELECT * FROM T");
    int64_t count = -1;
    {
      // A statement that reads its own target must not read the rows it
      // adds: were it to, it would never end.
      rtl_test::TWatchdog watchdog(std::chrono::seconds(30), c.Statement);
      EXPECT_NO_THROW(count = run(Utf8ToWide(c.Statement)));
    }
    EXPECT_EQ(count, oracle.Exec(c.OracleStatement != nullptr ? c.OracleStatement : c.Statement));
    Rows ours = sql_test::QueryRows(*sql_test::MemoryProcessor(), u"SELECT * FROM T");
    Rows expected = oracle.Rows("SELECT * FROM T");
    std::sort(ours.begin(), ours.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ours, expected);
  }
  static int64_t RunScript(const WideString& text) {
    std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor();
    processor->PrepareStatement(text);
    processor->ExecuteQuery();
    return processor->RowsAffected();
  }

  sql_test::TSQLEngineScope FEngine;
};

TEST_P(SQLUpdateExec, TheRowsAndTheCountAreSQLites) {
  for (const TChangeCase& c : kChangeCases) {
    if (GetParam() || !c.IndexedOnly) Check(c, RunScript);
  }
}

// A statement's copy (routines run copies) changes what the original would.
TEST_P(SQLUpdateExec, ACopyChangesWhatTheOriginalWould) {
  const TChangeCase cases[] = {
      {"UPDATE T SET Val = Val + 1 WHERE ID < 10", nullptr},
      {"UPDATE T SET Grp = 9, Name = NULL", nullptr},
      {"DELETE FROM T WHERE ID > 290 OR Grp = 3", nullptr},
      {"INSERT INTO T (ID, Name) SELECT ID + 500, Name FROM T WHERE Grp = 4", nullptr},
  };
  for (const TChangeCase& c : cases) {
    Check(c, [](const WideString& text) -> int64_t {
      std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor();
      sql_test::TParsedCommand parsed = sql_test::ParseCommand(*processor, text);
      std::unique_ptr<TVLRSQLCommand> copy = parsed.Command->MakeCopy(nullptr, nullptr);
      parsed.Command.reset();
      parsed.Lexer.reset();
      bool read_only = false;
      copy->ExecSQL(true, false, read_only);
      return copy->RowsAffected();
    });
  }
}

// Rows that are not the base table's (an order no index gives) cannot be
// changed: 12431 naming the statement, before any row changes.
TEST_P(SQLUpdateExec, RowsOfACopyAreRefusedBeforeAnythingChanges) {
  const std::vector<sql_test::TGeneratedRow> rows = sql_test::GeneratedRows(50);
  sql_test::CreateMemoryTable(u"T", rows, {{u"ByID", u"ID"}});
  const std::vector<std::string> before = sql_test::QueryRows(*sql_test::MemoryProcessor(), u"SELECT * FROM T");
  struct TCase {
    const char16_t* Statement;
    const char* Word;
  };
  const TCase cases[] = {
      {u"UPDATE T SET Grp = 1 WHERE ID > 3 ORDER BY Val", "UPDATE"},
      {u"DELETE FROM T WHERE ID > 3 ORDER BY Name", "DELETE"},
      {u"UPDATE T SET Grp = Grp + 1 WHERE Grp > 0 ORDER BY Grp DESC", "UPDATE"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Statement));
    std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor();
    processor->PrepareStatement(c.Statement);
    const auto [code, message] = test_util::Failure([&] { processor->ExecuteQuery(); });
    EXPECT_EQ(code, 12431);
    EXPECT_EQ(message, sql_test::NativeMessage(std::string("Error in SQL ") + c.Word +
                                                   " statement. Read-only dataset returned, TableName = T",
                                               12431));
    EXPECT_EQ(sql_test::QueryRows(*sql_test::MemoryProcessor(), u"SELECT * FROM T"), before);
  }
}

// A row the copy cannot write: the error log comes back in 11350.
TEST_P(SQLUpdateExec, AFailedCopyOfInsertFromSelectRaises11350) {
  sql_test::CreateMemoryTable(u"T", sql_test::GeneratedRows(20));
  std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor();
  processor->PrepareStatement(u"INSERT INTO T (ID) SELECT Name FROM T WHERE Name = 'gamma'");
  const auto [code, message] = test_util::Failure([&] { processor->ExecuteQuery(); });
  EXPECT_EQ(code, 11350);
  EXPECT_EQ(message.rfind("Error - INSERT from SELECT failed, table name = T, error log: ", 0), 0u) << message;
}

INSTANTIATE_TEST_SUITE_P(IndexesOrNone, SQLUpdateExec, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("WithIndexes") : std::string("WithoutIndexes");
                         });

}  // namespace sql_update_exec_test
}  // namespace vlr
