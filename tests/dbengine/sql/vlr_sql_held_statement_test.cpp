// Statements held by a processor because their script has parameters, run
// again with new values: every place of a query that holds an expression
// (sub-queries of each form, nested, correlated, in FROM, in SET and VALUES,
// in the conditions of UPDATE and DELETE) and every procedural statement
// of a script takes each run's values, and a sub-query runs again for each
// run. Each run is compared with SQLite given the same values; a script's
// procedural steps with what they mean written out for SQLite.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace vlr {
namespace sql_held_statement_test {

using Rows = std::vector<std::string>;

using sql_test::WithValue;

// T holds IDs 1 and 2, U IDs 1 to 4; both in memory and in SQLite.
class SQLHeldStatement : public ::testing::Test {
 protected:
  SQLHeldStatement() : FOracle(sql_test::GeneratedRows(2)) {
    FSession = components_test::NewMemorySession();
    FSession->SetConnected(true);
    sql_test::CreateMemoryTable(u"T", sql_test::GeneratedRows(2));
    sql_test::CreateMemoryTable(u"U", sql_test::GeneratedRows(4));
    FOracle.AddTable("U", sql_test::GeneratedRows(4));
  }
  ~SQLHeldStatement() override {
    sql_test::DropAllStoredFunctions(*FSession);
    Run("DROP TABLE T; DROP TABLE U");
  }

  std::unique_ptr<TVLRLocalSQLProcessor> NewProcessor() {
    std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor();
    FSession->SetDatabaseParams(processor->DefaultDatabaseParams());
    return processor;
  }
  void Run(const char* script) {
    std::unique_ptr<TVLRLocalSQLProcessor> processor = NewProcessor();
    processor->PrepareStatement(W(script));
    processor->ExecuteQuery();
  }
  // A processor holding text with its parameter p.
  std::unique_ptr<TVLRLocalSQLProcessor> Held(const std::string& text) {
    std::unique_ptr<TVLRLocalSQLProcessor> processor = NewProcessor();
    processor->PrepareStatement(W(text.c_str()));
    TVLRSQLParam* param = processor->SQLParams().AddCreated();
    param->SetName(u"p");
    return processor;
  }
  // Runs the held text with p = value; the last command's rows.
  static Rows RunWith(TVLRLocalSQLProcessor& processor, int32_t value) {
    processor.SQLParams().Items(0).SetAsInteger(value);
    processor.OpenQuery(nullptr);
    auto* query = dynamic_cast<TVLRSQLCursorCommand*>(processor.LastCommand());
    if (query == nullptr || query->GetResultDataset() == nullptr) return {};
    return sql_test::DatasetRows(*query->GetResultDataset());
  }
  // U, in both engines, holds IDs 1 to 4 with Val the same.
  void RefillU() {
    Run("DELETE FROM U");
    FOracle.Exec("DELETE FROM U");
    Run("INSERT INTO U (ID, Val) VALUES (1, 1); INSERT INTO U (ID, Val) VALUES (2, 2); "
        "INSERT INTO U (ID, Val) VALUES (3, 3); INSERT INTO U (ID, Val) VALUES (4, 4)");
    for (int32_t id = 1; id <= 4; ++id) {
      FOracle.Exec("INSERT INTO U (ID, Val) VALUES (" + std::to_string(id) + ", " + std::to_string(id) + ")");
    }
  }
  // Both tables' rows, each after its table's name, sorted.
  Rows Tables() {
    std::unique_ptr<TVLRLocalSQLProcessor> processor = NewProcessor();
    return Named(sql_test::QueryRows(*processor, u"SELECT * FROM T"), sql_test::QueryRows(*processor, u"SELECT * FROM U"));
  }
  Rows OracleTables() { return Named(FOracle.Rows("SELECT * FROM T"), FOracle.Rows("SELECT * FROM U")); }
  static Rows Named(const Rows& t, const Rows& u) {
    Rows rows;
    for (const std::string& row : t) rows.push_back("T|" + row);
    for (const std::string& row : u) rows.push_back("U|" + row);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSession> FSession;
  sql_test::TOracle FOracle;
};

const int32_t kValues[] = {10, 20, 30, 20, 10, 10};

struct THeldQueryCase {
  const char* Ours;
  const char* Theirs;  // null: the same text
  Rows Expected;       // the figures, p = 10, 20, 30 (empty: SQLite's alone)
};

TEST_F(SQLHeldStatement, AHeldQueryTakesEachRunsValuesEverywhere) {
  const THeldQueryCase cases[] = {
      {"SELECT ID FROM T WHERE ID IN (SELECT ID FROM T WHERE ID * 10 = :p)", nullptr, {"1", "2", ""}},
      {"SELECT ID FROM T WHERE EXISTS (SELECT * FROM T WHERE :p > 15)", nullptr, {"", "1 2", "1 2"}},
      {"SELECT (SELECT MAX(ID) FROM T WHERE ID * 10 < :p) FROM T WHERE ID = 1", nullptr, {"NULL", "1", "2"}},
      {"SELECT ID FROM T t1 WHERE EXISTS (SELECT * FROM T t2 WHERE t2.ID = t1.ID AND t2.ID * 10 < :p)", nullptr,
       {"", "1", "1 2"}},
      {"SELECT q.ID FROM (SELECT ID FROM T WHERE ID * 10 < :p) q", nullptr, {"", "1", "1 2"}},
      {"SELECT ID FROM T WHERE ID * 10 < :p", nullptr, {"", "1", "1 2"}},
      {"SELECT ID FROM T WHERE ID NOT IN (SELECT ID FROM U WHERE ID * 10 >= :p)", nullptr, {}},
      {"SELECT ID FROM U WHERE ID IN (SELECT ID FROM U WHERE ID IN (SELECT ID FROM T WHERE ID * 10 < :p))", nullptr,
       {}},
      {"SELECT ID FROM U WHERE ID > ALL (SELECT ID + :p - 10 FROM T)",
       "SELECT ID FROM U WHERE ID > (SELECT MAX(ID + :p - 10) FROM T)", {}},
      {"SELECT ID FROM U WHERE ID < ANY (SELECT ID + :p - 8 FROM T)",
       "SELECT ID FROM U WHERE ID < (SELECT MAX(ID + :p - 8) FROM T)", {}},
      {"SELECT ID, (SELECT COUNT(*) FROM U u2 WHERE u2.ID <= u1.ID AND u2.ID * 10 < :p) FROM U u1", nullptr, {}},
      {"SELECT Grp, COUNT(*) FROM U GROUP BY Grp HAVING COUNT(*) > (SELECT COUNT(*) - 1 FROM T WHERE ID * 10 > :p)",
       nullptr, {}},
      {"SELECT q.ID FROM (SELECT ID FROM U WHERE ID IN (SELECT ID + 1 FROM T WHERE ID * 10 < :p)) q", nullptr, {}},
      {"SELECT ID FROM T WHERE ID * 10 < :p UNION SELECT ID FROM U WHERE ID IN (SELECT ID + 2 FROM T WHERE ID * 10 "
       "< :p)",
       nullptr, {}},
  };
  for (const THeldQueryCase& c : cases) {
    SCOPED_TRACE(c.Ours);
    std::unique_ptr<TVLRLocalSQLProcessor> processor = Held(c.Ours);
    for (size_t run = 0; run < std::size(kValues); ++run) {
      const int32_t value = kValues[run];
      SCOPED_TRACE(value);
      Rows ours = RunWith(*processor, value);
      std::sort(ours.begin(), ours.end());
      Rows theirs = FOracle.Rows(WithValue(c.Theirs != nullptr ? c.Theirs : c.Ours, value));
      std::sort(theirs.begin(), theirs.end());
      EXPECT_EQ(ours, theirs);
      if (run < 3 && !c.Expected.empty()) {
        std::string joined;
        for (const std::string& row : ours) joined += (joined.empty() ? "" : " ") + row;
        EXPECT_EQ(joined, c.Expected[run]);
      }
    }
    // Held, not parsed again.
    EXPECT_EQ(processor->QueryList().size(), 1u);
  }
}

// A held query whose values stay runs its sub-queries again over what the
// tables hold now.
TEST_F(SQLHeldStatement, AHeldSubQueryReadsTheTablesAsTheyAreAtEachRun) {
  const char* const queries[] = {
      "SELECT ID FROM T WHERE ID IN (SELECT ID FROM U WHERE Val > :p)",
      "SELECT ID, (SELECT COUNT(*) FROM U WHERE Val > :p) FROM T",
      "SELECT ID FROM T WHERE EXISTS (SELECT * FROM U WHERE Val > :p)",
      "SELECT q.ID FROM (SELECT ID FROM U WHERE Val > :p) q",
  };
  for (const char* text : queries) {
    SCOPED_TRACE(text);
    std::unique_ptr<TVLRLocalSQLProcessor> processor = Held(text);
    for (const char* change : {"UPDATE U SET Val = Val + 100 WHERE ID = 1", "DELETE FROM U WHERE ID = 1",
                               "UPDATE U SET Val = 0", "INSERT INTO U (ID, Val) VALUES (2, 50)"}) {
      Rows ours = RunWith(*processor, 20);
      std::sort(ours.begin(), ours.end());
      Rows theirs = FOracle.Rows(WithValue(text, 20));
      std::sort(theirs.begin(), theirs.end());
      EXPECT_EQ(ours, theirs) << "before " << change;
      Run(change);
      FOracle.Exec(change);
    }
  }
}

// Held changes: the tables after each run are SQLite's after the same run.
TEST_F(SQLHeldStatement, HeldChangesTakeEachRunsValuesEverywhere) {
  const char* const statements[] = {
      "UPDATE U SET Val = Val + 1 WHERE ID IN (SELECT ID FROM T WHERE ID * 10 < :p)",
      "UPDATE U SET Val = (SELECT COUNT(*) FROM T WHERE ID * 10 < :p) + :p WHERE ID < 3",
      "UPDATE U SET Grp = (SELECT COUNT(*) FROM T WHERE T.ID <= U.ID AND T.ID * 10 < :p)",
      "DELETE FROM U WHERE ID IN (SELECT ID + 1 FROM T WHERE ID * 10 = :p)",
      "DELETE FROM U WHERE EXISTS (SELECT * FROM T WHERE T.ID = U.ID AND T.ID * 10 = :p)",
      "INSERT INTO U (ID, Val) SELECT ID + :p, ID FROM T WHERE ID IN (SELECT ID FROM T WHERE ID * 10 < :p)",
      "INSERT INTO U (ID, Grp) VALUES (:p, (SELECT COUNT(*) FROM T WHERE ID * 10 < :p))",
  };
  for (const char* text : statements) {
    SCOPED_TRACE(text);
    RefillU();
    std::unique_ptr<TVLRLocalSQLProcessor> processor = Held(text);
    for (int32_t value : kValues) {
      SCOPED_TRACE(value);
      RunWith(*processor, value);
      FOracle.Exec(WithValue(text, value));
      EXPECT_EQ(Tables(), OracleTables());
    }
  }
}

// A DELETE that is not the first word of its command (in a block, in either
// branch of an IF) deletes the rows its own condition takes, held or not.
TEST_F(SQLHeldStatement, ADeleteInsideABlockOrAnIfDeletesTheRowsItsConditionTakes) {
  struct TCase {
    const char* Ours;
    const char* Theirs;  // the same change for SQLite
  };
  const TCase cases[] = {
      {"BEGIN DELETE FROM U WHERE ID * 10 = :p; END", "DELETE FROM U WHERE ID * 10 = :p"},
      {"BEGIN UPDATE U SET Val = :p WHERE ID = 4; DELETE FROM U WHERE ID * 10 < :p; END",
       "UPDATE U SET Val = :p WHERE ID = 4; DELETE FROM U WHERE ID * 10 < :p"},
      {"IF :p > 15 THEN DELETE FROM U WHERE ID * 10 >= :p", "DELETE FROM U WHERE :p > 15 AND ID * 10 >= :p"},
      {"IF :p > 15 THEN DELETE FROM U WHERE ID * 10 < :p ELSE DELETE FROM U WHERE ID * 10 > :p + 10",
       "DELETE FROM U WHERE CASE WHEN :p > 15 THEN ID * 10 < :p ELSE ID * 10 > :p + 10 END"},
      {"BEGIN IF :p < 25 THEN BEGIN DELETE FROM U WHERE ID * 10 = :p + 10; END; END",
       "DELETE FROM U WHERE :p < 25 AND ID * 10 = :p + 10"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ours);
    std::unique_ptr<TVLRLocalSQLProcessor> processor = Held(c.Ours);
    for (int32_t value : {10, 20, 30}) {
      SCOPED_TRACE(value);
      RefillU();
      RunWith(*processor, value);
      FOracle.Exec(WithValue(c.Theirs, value));
      EXPECT_EQ(Tables(), OracleTables());
    }
    // Once parsed without the held processor as well.
    RefillU();
    Run(WithValue(c.Ours, 20).c_str());
    FOracle.Exec(WithValue(c.Theirs, 20));
    EXPECT_EQ(Tables(), OracleTables());
  }
}

// Each change in IF's THEN ends at ELSE, with or without a WHERE of its own.
TEST_F(SQLHeldStatement, AChangeInTheThenOfAnIfEndsAtItsElse) {
  struct TCase {
    const char* Then;
    const char* Else;
  };
  const TCase cases[] = {
      {"UPDATE U SET Val = :p", "DELETE FROM U WHERE ID = 1"},
      {"UPDATE U SET Val = :p, Grp = ID", "UPDATE U SET Grp = :p"},
      {"UPDATE U SET Val = :p WHERE ID < 3", "UPDATE U SET Val = 0"},
      {"DELETE FROM U", "INSERT INTO U (ID, Val) VALUES (:p, 1)"},
      {"INSERT INTO U (ID, Val) VALUES (:p, 2)", "UPDATE U SET Val = -:p"},
      {"INSERT INTO U (ID, Val) SELECT ID + :p, Val FROM U", "DELETE FROM U"},
  };
  for (const TCase& c : cases) {
    const std::string text = std::string("IF :p > 15 THEN ") + c.Then + " ELSE " + c.Else;
    SCOPED_TRACE(text);
    std::unique_ptr<TVLRLocalSQLProcessor> processor = Held(text);
    for (int32_t value : {10, 20, 30}) {
      SCOPED_TRACE(value);
      RefillU();
      RunWith(*processor, value);
      FOracle.Exec(WithValue(value > 15 ? c.Then : c.Else, value));
      EXPECT_EQ(Tables(), OracleTables());
    }
  }
}

// A session variable the script assigns reads the same in a condition that
// is handed to a table's cursor (WHERE, a join, a sub-query, a change's
// WHERE) as in the select list, although the tables' cursors belong to the
// memory database's session and the statement to the processor's.
TEST_F(SQLHeldStatement, ASessionVariableInAConditionReadsTheStatementsValue) {
  struct TCase {
    const char* Ours;
    const char* Theirs;  // the same for SQLite, with :p for @V
    bool Changes;        // compared by the tables after it
  };
  const TCase cases[] = {
      {"@V := :p; SELECT ID, @V FROM U WHERE ID * 10 >= @V", "SELECT ID, :p FROM U WHERE ID * 10 >= :p", false},
      {"@V := :p; SELECT ID FROM U WHERE (ID * 10) IN (@V, @V + 20)",
       "SELECT ID FROM U WHERE (ID * 10) IN (:p, :p + 20)", false},
      {"@V := :p; SELECT ID FROM U WHERE (ID * 10) BETWEEN @V AND (@V + 10)",
       "SELECT ID FROM U WHERE (ID * 10) BETWEEN :p AND (:p + 10)", false},
      {"@V := :p; SELECT U.ID, T.ID FROM U, T WHERE U.ID = T.ID + 1 AND U.ID * 10 > @V",
       "SELECT U.ID, T.ID FROM U, T WHERE U.ID = T.ID + 1 AND U.ID * 10 > :p", false},
      {"@V := :p; SELECT ID FROM T WHERE ID IN (SELECT ID - 1 FROM U WHERE ID * 10 <= @V)",
       "SELECT ID FROM T WHERE ID IN (SELECT ID - 1 FROM U WHERE ID * 10 <= :p)", false},
      {"@V := :p; SELECT Grp, COUNT(*) FROM U WHERE ID * 10 < @V GROUP BY Grp HAVING COUNT(*) > 0",
       "SELECT Grp, COUNT(*) FROM U WHERE ID * 10 < :p GROUP BY Grp HAVING COUNT(*) > 0", false},
      {"@V := :p; UPDATE U SET Val = @V WHERE ID * 10 >= @V", "UPDATE U SET Val = :p WHERE ID * 10 >= :p", true},
      {"BEGIN @V := :p; DELETE FROM U WHERE ID * 10 = @V; END", "DELETE FROM U WHERE ID * 10 = :p", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ours);
    std::unique_ptr<TVLRLocalSQLProcessor> processor = Held(c.Ours);
    for (int32_t value : {20, 30, 10}) {
      SCOPED_TRACE(value);
      if (c.Changes) {
        RefillU();
        RunWith(*processor, value);
        FOracle.Exec(WithValue(c.Theirs, value));
        EXPECT_EQ(Tables(), OracleTables());
        continue;
      }
      Rows ours = RunWith(*processor, value);
      std::sort(ours.begin(), ours.end());
      Rows theirs = FOracle.Rows(WithValue(c.Theirs, value));
      std::sort(theirs.begin(), theirs.end());
      EXPECT_EQ(ours, theirs);
    }
  }
}

// A held query run again shows only that run's rows, whatever the last run
// left: a run with no rows between runs with some, text and memo columns,
// rows changed by another session, a definition changed between runs, a
// held script's queries, a query calling a stored routine.
TEST_F(SQLHeldStatement, AHeldQueryRunAgainShowsOnlyThatRunsRows) {
  Run("CREATE TABLE B (ID INTEGER, Note MEMO); INSERT INTO B (ID, Note) VALUES (1, 'a first note'); "
      "INSERT INTO B (ID, Note) VALUES (2, NULL); INSERT INTO B (ID, Note) VALUES (3, 'the third, a longer note')");
  FOracle.Exec("CREATE TABLE B (ID INTEGER, Note TEXT)");
  FOracle.Exec("INSERT INTO B (ID, Note) VALUES (1, 'a first note'), (2, NULL), (3, 'the third, a longer note')");
  Run("CREATE FUNCTION Twice(X: INTEGER): INTEGER; BEGIN RESULT := X + X; END");
  struct TAtEnd {
    std::function<void()> Run;
    ~TAtEnd() { Run(); }
  } drop_b{[this] { Run("DROP TABLE B"); }};
  std::unique_ptr<TVLRLocalSession> other = components_test::NewMemorySession("MEMORY");
  other->SetConnected(true);
  const auto run_elsewhere = [&](const char* text) {
    std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor();
    other->SetDatabaseParams(processor->DefaultDatabaseParams());
    processor->PrepareStatement(W(text));
    processor->ExecuteQuery();
    FOracle.Exec(text);
  };
  struct TCase {
    const char* Ours;
    const char* Theirs;  // null: the same text
  };
  const TCase cases[] = {
      {"SELECT ID, Name, Val FROM U WHERE ID * 10 <= :p", nullptr},
      {"SELECT Name FROM U WHERE ID * 10 = :p", nullptr},
      {"SELECT ID, Note FROM B WHERE ID * 10 <= :p", nullptr},
      {"SELECT ID FROM T WHERE ID * 10 <= :p; SELECT ID, Name FROM U WHERE ID * 10 >= :p AND ID * 10 < :p + 25",
       "SELECT ID, Name FROM U WHERE ID * 10 >= :p AND ID * 10 < :p + 25"},
      {"SELECT ID, Twice(ID) FROM U WHERE ID * 10 <= :p", "SELECT ID, ID + ID FROM U WHERE ID * 10 <= :p"},
  };
  // Between the runs: nothing, rows changed by another session, a
  // definition made and one dropped.
  const char* const between[] = {nullptr, "UPDATE U SET Name = 'changed' WHERE ID = 2", nullptr,
                                 "CREATE TABLE X (A INTEGER)", "DROP TABLE X", nullptr};
  const int32_t values[] = {40, 0, 20, 0, 40, 10};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ours);
    RefillU();
    std::unique_ptr<TVLRLocalSQLProcessor> processor = Held(c.Ours);
    for (size_t run = 0; run < std::size(values); ++run) {
      SCOPED_TRACE(values[run]);
      Rows ours = RunWith(*processor, values[run]);
      std::sort(ours.begin(), ours.end());
      Rows theirs = FOracle.Rows(WithValue(c.Theirs != nullptr ? c.Theirs : c.Ours, values[run]));
      std::sort(theirs.begin(), theirs.end());
      EXPECT_EQ(ours, theirs);
      if (between[run] != nullptr) run_elsewhere(between[run]);
    }
  }
}

// A held look-up run again over runs of many rows and of few or none shows
// each run's rows: the list of the rows a run finds and the result's rows
// are emptied and filled again, past a block of result rows and back.
TEST_F(SQLHeldStatement, AHeldLookUpRunOverManyRowsAndFewShowsEachRunsRows) {
  const std::vector<sql_test::TGeneratedRow> rows = sql_test::GeneratedRows(1300);
  sql_test::CreateMemoryTable(u"K", rows, {{u"ByID", u"ID"}});
  FOracle.AddTable("K", rows);
  struct TAtEnd {
    std::function<void()> Run;
    ~TAtEnd() { Run(); }
  } drop_k{[this] { Run("DROP TABLE K"); }};
  const char* const texts[] = {
      "SELECT ID, Name, Val FROM K WHERE ID <= :p",
      "SELECT ID, Name FROM K WHERE ID = :p",
      "SELECT ID, Grp FROM K WHERE Grp = :p - 1200",
  };
  const int32_t values[] = {1250, 3, 0, 1300, 1201, 99999, 1200, 2};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::unique_ptr<TVLRLocalSQLProcessor> processor = Held(text);
    for (int32_t value : values) {
      SCOPED_TRACE(value);
      Rows ours = RunWith(*processor, value);
      std::sort(ours.begin(), ours.end());
      Rows theirs = FOracle.Rows(WithValue(text, value));
      std::sort(theirs.begin(), theirs.end());
      EXPECT_EQ(ours, theirs);
    }
  }
}

// The procedural statements of a held script take each run's values.
TEST_F(SQLHeldStatement, AHeldScriptsProceduralStatementsTakeEachRunsValues) {
  Run("CREATE PROCEDURE Put(A: INTEGER); BEGIN INSERT INTO U (ID) VALUES (A); END");
  Run("DELETE FROM U");
  FOracle.Exec("DELETE FROM U");
  std::unique_ptr<TVLRLocalSQLProcessor> processor =
      Held("@A := :p; IF :p > 15 THEN INSERT INTO U (ID, Val) VALUES (:p, @A) ELSE INSERT INTO U (ID, Grp) VALUES "
           "(:p, @A); EXECUTE PROCEDURE Put(:p + 1); BEGIN @B := :p * 2; INSERT INTO U (ID, Grp) VALUES (@B, :p); "
           "END; SELECT @A, @B FROM T WHERE ID = 1");
  for (int32_t value : kValues) {
    SCOPED_TRACE(value);
    const Rows variables = RunWith(*processor, value);
    // What the script means, written out.
    FOracle.Exec(WithValue(value > 15 ? "INSERT INTO U (ID, Val) VALUES (:p, :p)" : "INSERT INTO U (ID, Grp) VALUES (:p, :p)",
                           value));
    FOracle.Exec(WithValue("INSERT INTO U (ID) VALUES (:p + 1)", value));
    FOracle.Exec(WithValue("INSERT INTO U (ID, Grp) VALUES (:p * 2, :p)", value));
    EXPECT_EQ(variables, FOracle.Rows(WithValue("SELECT :p, :p * 2", value)));
    EXPECT_EQ(Tables(), OracleTables());
  }
  EXPECT_EQ(processor->QueryList().size(), 5u);
}

}  // namespace sql_held_statement_test
}  // namespace vlr
