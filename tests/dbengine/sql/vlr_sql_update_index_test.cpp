// UPDATEs over a table of several indexes (two-column, descending, unique)
// against SQLite: values of indexed and unindexed columns, a column of two
// indexes, NULL keys, swapped key columns, rows moving in the index the
// search runs by, a duplicate a unique index refuses and a rolled-back
// change. After each, the rows are SQLite's, every index's tree is sound, and
// searches by each index's columns find SQLite's rows (no stale or missing
// key). A row written by an UPDATE asks the cache for its page once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_variant_conversions.h"
#include "dbengine/index/vlr_base_index_manager.h"
#include "dbengine/index/vlr_btree_index.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_table_data.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace vlr_sql_update_index_test {

constexpr char kAlias[] = "update_indexes";

class SQLUpdateIndexes : public ::testing::Test {
 protected:
  SQLUpdateIndexes() {
    FDatabase.SetDatabaseName(kAlias);
    FDatabase.SetDatabaseFileName(FFolder.WidePath("update.vdb"));
    FDatabase.CreateDatabase();
    FDatabase.Open();
    Both("CREATE TABLE U (ID INTEGER, A INTEGER, B INTEGER, C INTEGER, V DOUBLE, S VARCHAR(20))");
    Both("CREATE UNIQUE INDEX U_ID ON U (ID)");
    Both("CREATE INDEX U_AB ON U (A, B)");
    Both("CREATE INDEX U_B ON U (B DESC)");
    Both("CREATE UNIQUE INDEX U_C ON U (C)");
    Both("CREATE INDEX U_S ON U (S)");
    for (int i = 1; i <= 60; ++i) {
      const std::string a = i % 9 == 0 ? "NULL" : std::to_string(i % 5);
      const std::string b = i % 7 == 0 ? "NULL" : std::to_string(i % 4);
      const std::string s = i % 6 == 0 ? "NULL" : "'s" + std::to_string(i % 10) + "'";
      Both("INSERT INTO U VALUES (" + std::to_string(i) + ", " + a + ", " + b + ", " + std::to_string(i * 3) +
           ", " + std::to_string(i) + ".5, " + s + ")");
    }
  }
  ~SQLUpdateIndexes() override { FDatabase.Close(); }

  static void Run(const std::string& sql) { sql_test::ExecOn(kAlias, sql); }
  void Both(const std::string& sql) {
    Run(sql);
    FOracle.Exec(sql);
  }
  // The cache's page requests of the second of two runs on both sides (the
  // first opens the table and reads its definitions).
  int64_t PageRequestsOfSecondRun(const std::string& sql) {
    Both(sql);
    const int64_t before = TVLRCache::PageRequestsOfThread();
    Both(sql);
    return TVLRCache::PageRequestsOfThread() - before;
  }
  static std::vector<std::string> Rows(const std::string& sql) { return sql_test::RowsOrErrorOn(kAlias, sql); }
  void ExpectSameRows(const std::string& sql) { EXPECT_EQ(Rows(sql), FOracle.Rows(sql)) << sql; }

  // The rows, each index's tree, and searches by each index's columns.
  void ExpectSameTable() {
    ExpectSameRows("SELECT * FROM U ORDER BY ID");
    {
      TVLRTable table;
      table.SetDatabaseName(kAlias);
      table.SetTableName(u"U");
      table.Open();
      auto* cursor = dynamic_cast<TVLRLocalCursor*>(table.Handle());
      ASSERT_NE(cursor, nullptr);
      auto* indexes = dynamic_cast<TVLRBaseIndexManager*>(cursor->TableData()->IndexManager());
      ASSERT_NE(indexes, nullptr);
      ASSERT_EQ(indexes->IndexDefs().Count(), 5);
      for (int32_t i = 0; i < indexes->IndexDefs().Count(); ++i) {
        auto& index = dynamic_cast<TVLRBTreeIndex&>(indexes->OpenIndex(indexes->IndexDefs().GetIndexDef(i)->ObjectID()));
        EXPECT_NO_THROW(index.CheckIntegrity(cursor->Session()->SessionID())) << i;
      }
    }
    // Values that the updates below give or take away.
    for (const char* v : {"0", "2", "4", "5"}) {
      ExpectSameRows(std::string("SELECT ID FROM U WHERE A = ") + v + " ORDER BY ID");
      ExpectSameRows(std::string("SELECT ID FROM U WHERE B = ") + v + " ORDER BY ID");
    }
    ExpectSameRows("SELECT ID FROM U WHERE S = 's7' ORDER BY ID");
    for (const char* c : {"6", "90", "1089", "1149"}) ExpectSameRows(std::string("SELECT ID FROM U WHERE C = ") + c);
  }
  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  TVLRDatabase FDatabase;
  sql_test::TOracle FOracle{{}};
};

TEST_F(SQLUpdateIndexes, UpdatesKeepEveryIndexInStepWithSQLite) {
  const char* const updates[] = {
      // No indexed column set.
      "UPDATE U SET V = V + 1 WHERE A < 3",
      "UPDATE U SET V = V * 2 WHERE B = 1",
      // A column of two indexes, rows moving in the index the search runs by.
      "UPDATE U SET B = B + 1 WHERE B >= 2",
      "UPDATE U SET B = 0 WHERE B = 3",
      // Indexed and unindexed columns at once; NULL keys in and out.
      "UPDATE U SET A = NULL, V = V - 1 WHERE ID < 10",
      "UPDATE U SET A = 4, S = NULL WHERE A IS NULL AND ID > 30",
      "UPDATE U SET S = 's7' WHERE S IS NULL",
      // Key columns swapped.
      "UPDATE U SET A = B, B = A WHERE ID > 40",
      // A unique column moved clear of the others, by its own search.
      "UPDATE U SET C = C + 1000 WHERE C >= 90",
      "UPDATE U SET C = C - 1 WHERE C > 1000 AND C < 1100",
      // The same value again: no key changes.
      "UPDATE U SET A = A, C = C WHERE ID > 20",
  };
  for (const char* update : updates) {
    SCOPED_TRACE(update);
    Both(update);
    ExpectSameTable();
  }
}

TEST_F(SQLUpdateIndexes, ARefusedOrRolledBackUpdateLeavesRowsAndIndexes) {
  // A duplicate in a unique index: refused on both sides, nothing changed.
  for (const char* refused : {"UPDATE U SET C = 6 WHERE ID = 7", "UPDATE U SET ID = 3 WHERE ID = 4"}) {
    SCOPED_TRACE(refused);
    EXPECT_ANY_THROW(Run(refused));
    EXPECT_FALSE(FOracle.TryExec(refused));
    ExpectSameTable();
  }
  FDatabase.StartTransaction();
  Run("UPDATE U SET B = B + 5, V = 0, C = C + 500 WHERE A > 2");
  Run("UPDATE U SET S = 'gone' WHERE B > 5");
  EXPECT_NE(Rows("SELECT COUNT(*) FROM U WHERE S = 'gone'"), std::vector<std::string>{"0"});
  FDatabase.Rollback();
  ExpectSameTable();
}

// Each row an UPDATE writes asks the cache for its page once for the write
// (beside its read for the change): its stored row is read from the page it
// writes into. The rows, within and outside a transaction, after a statement
// refused past its first row and after a rollback, are SQLite's.
TEST_F(SQLUpdateIndexes, ARowWrittenAsksForItsPageOnce) {
  const std::string update = "UPDATE U SET V = V + 1 WHERE V > 0";
  const int64_t requests = PageRequestsOfSecondRun(update);
  // 60 rows: four requests a row at most, five when the write took its page
  // again after reading the stored row.
  EXPECT_LE(requests, 60 * 4) << requests;
  ExpectSameTable();
  // Row 2 is written, then row 41 takes row 2's C: the whole statement is
  // refused on both sides.
  const char* const refused = "UPDATE U SET V = V + 100, C = C * 0 + 6 WHERE ID = 2 OR ID > 40";
  EXPECT_ANY_THROW(Run(refused));
  EXPECT_FALSE(FOracle.TryExec(refused));
  ExpectSameTable();
  FDatabase.StartTransaction();
  Run("UPDATE U SET V = V * 3 WHERE ID > 10");
  EXPECT_ANY_THROW(Run(refused));
  Run("UPDATE U SET V = V - 2, S = 'kept' WHERE ID < 30");
  EXPECT_NE(Rows("SELECT COUNT(*) FROM U WHERE S = 'kept'"), std::vector<std::string>{"0"});
  FDatabase.Rollback();
  ExpectSameTable();
  FDatabase.StartTransaction();
  for (const char* kept : {"UPDATE U SET V = V * 3 WHERE ID > 10", "UPDATE U SET V = V - 2, S = 'kept' WHERE ID < 30"}) {
    Both(kept);
  }
  EXPECT_ANY_THROW(Run(refused));
  FDatabase.Commit();
  ExpectSameTable();
}

// A row an UPDATE writes keeps the stored texts of the columns the statement
// does not set without reading them again, also those read for an index or
// the statement's values; the texts it sets are compared with the stored
// ones. The rows, after texts set, kept, set to NULL and back, refused and
// rolled back, are SQLite's.
TEST_F(SQLUpdateIndexes, TextsNotSetAreKeptUnread) {
  const std::string update = "UPDATE U SET V = V + LENGTH(S) WHERE S IS NOT NULL";
  const int64_t requests = PageRequestsOfSecondRun(update);
  // 50 rows with a text: one more request for each before (164 in all), for
  // its stored text compared with the one read.
  EXPECT_LE(requests, 50 * 3) << requests;
  ExpectSameTable();
  const char* const updates[] = {
      "UPDATE U SET S = S WHERE ID < 20",
      "UPDATE U SET S = S || 'x', V = V + LENGTH(S) WHERE ID % 3 = 0 AND S IS NOT NULL",
      "UPDATE U SET A = A + 1, V = LENGTH(S) WHERE S > 's4' AND A IS NOT NULL",
      "UPDATE U SET S = NULL WHERE ID % 4 = 0",
      "UPDATE U SET S = 's' || ID, B = B + 1 WHERE S IS NULL AND B IS NOT NULL",
      "UPDATE U SET B = A, A = B WHERE S LIKE 's1%'",
  };
  for (const char* sql : updates) {
    SCOPED_TRACE(sql);
    Both(sql);
    ExpectSameTable();
    ExpectSameRows("SELECT ID, S FROM U WHERE S IS NOT NULL ORDER BY S, ID");
  }
  const char* const refused = "UPDATE U SET V = V + 1, C = C * 0 + 6 WHERE ID = 2 OR ID > 40";
  EXPECT_ANY_THROW(Run(refused));
  EXPECT_FALSE(FOracle.TryExec(refused));
  FDatabase.StartTransaction();
  Run("UPDATE U SET V = V + LENGTH(S), A = 0 WHERE S > 's2'");
  Run("UPDATE U SET S = 'gone' WHERE ID < 30");
  FDatabase.Rollback();
  ExpectSameTable();
  ExpectSameRows("SELECT ID, S, V FROM U ORDER BY ID");
}

// An integer operand of arithmetic on a double column goes into the double
// without the general conversion, with SQLite's values: integers of each
// width and sign, and integers past a double's exact range, which round.
TEST_F(SQLUpdateIndexes, IntegersTakenAsDoublesSkipTheGeneralConversion) {
  const std::string update = "UPDATE U SET V = V + 1 WHERE ID > 0";
  Both(update);  // the table opened and its definitions read
  const int64_t before = GeneralConversionsOfThread();
  Run(update);
  const int64_t conversions = GeneralConversionsOfThread() - before;
  // One a row (60 rows) for the constant before.
  EXPECT_LT(conversions, 10) << conversions;
  FOracle.Exec(update);
  ExpectSameTable();
  Both("CREATE TABLE N (ID INTEGER, I8 SMALLINT, I64 INT64, D DOUBLE)");
  Both("INSERT INTO N VALUES (1, -7, 9007199254740993, 0.25)");
  Both("INSERT INTO N VALUES (2, 32767, -9223372036854775807, -2.5)");
  Both("INSERT INTO N VALUES (3, 0, 4611686018427387905, 1e10)");
  const char* const updates[] = {
      "UPDATE N SET D = D + I8",  "UPDATE N SET D = D * 2 - ID", "UPDATE N SET D = I64 + D",
      "UPDATE N SET D = D - 3000000000", "UPDATE N SET D = D / 4",
  };
  for (const char* sql : updates) {
    SCOPED_TRACE(sql);
    Both(sql);
    ExpectSameRows("SELECT ID, D FROM N ORDER BY ID");
  }
  ExpectSameRows("SELECT ID, D + I64, I64 + D, D * I8 FROM N ORDER BY ID");
}

// Consecutive rows an UPDATE writes on one page share the requests for that
// page: the page a row was written into serves the next row's read and write
// while nothing else changed the table's pages. Statements that write stored
// texts or index keys between rows, refused ones and rolled-back ones leave
// SQLite's rows, and searches by each index find them.
TEST_F(SQLUpdateIndexes, RowsOfOnePageShareTheirPageRequests) {
  Both("CREATE TABLE W (ID INTEGER, B INTEGER, V DOUBLE, S VARCHAR(20))");
  Both("CREATE UNIQUE INDEX W_ID ON W (ID)");
  Both("CREATE INDEX W_B ON W (B)");
  Both("INSERT INTO W SELECT ID, ID - ID / 4 * 4, V, S FROM U");
  // 480 rows over several pages.
  for (int n = 60; n <= 240; n *= 2) Both("INSERT INTO W SELECT ID + " + std::to_string(n) + ", B, V, S FROM W");
  const auto expect_same = [&] {
    ExpectSameRows("SELECT * FROM W ORDER BY ID");
    for (const char* b : {"0", "1", "3", "4"}) ExpectSameRows(std::string("SELECT ID FROM W WHERE B = ") + b);
    for (const char* id : {"2", "5", "401", "480"}) ExpectSameRows(std::string("SELECT * FROM W WHERE ID = ") + id);
  };
  const std::string update = "UPDATE W SET V = V + 1 WHERE V > 0";
  const int64_t requests = PageRequestsOfSecondRun(update);
  // Two requests a row, for its read and its write, before.
  EXPECT_LT(requests, 480) << requests;
  expect_same();
  struct TCase {
    const char* Sql;
    bool Refused;
  };
  const TCase cases[] = {
      {"UPDATE W SET V = V * 2, S = 'new' WHERE ID % 3 = 0", false},  // stored texts written between rows
      {"UPDATE W SET B = B + 1, V = V - 1 WHERE ID > 100", false},     // index keys moved between rows
      {"UPDATE W SET V = V + 7 WHERE ID % 2 = 1", false},
      // Rows written before the row whose new ID another row holds.
      {"UPDATE W SET V = V + 100, ID = ID * 0 + 5 WHERE ID = 2 OR ID > 400", true},
  };
  for (const bool in_transaction : {false, true}) {
    if (in_transaction) FDatabase.StartTransaction();
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Sql);
      if (c.Refused) {
        EXPECT_ANY_THROW(Run(c.Sql));
        EXPECT_FALSE(FOracle.TryExec(c.Sql));
      } else {
        Both(c.Sql);
      }
      expect_same();
    }
    if (in_transaction) FDatabase.Commit();
    expect_same();
  }
  FDatabase.StartTransaction();
  Run("UPDATE W SET V = 0, S = 'gone', B = 9 WHERE ID > 50");
  FDatabase.Rollback();
  expect_same();
}

}  // namespace vlr_sql_update_index_test
}  // namespace vlr
