// Unindexed filter scans over a disk file of several pages give SQLite's
// rows between writes of the scanning session's own transaction (kept or
// rolled back) and writes of another session, and with a held parameter of
// another type at each run; a scan asks the page cache for its pages, not
// for one page per row, and compares a column with a constant of its type
// on the row's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/storage/vlr_cache.h"
#include "platform/db/params.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_counter_test_util.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace sql_filter_scan_test {

using Rows = std::vector<std::string>;
using sql_counter_test::Exec;
using sql_counter_test::OpenDatabase;

// The filters each check runs: integers, doubles and texts against
// constants, alone and together. (A NULL operand of <> or of arithmetic
// follows the engine's own rule, not SQLite's: the filters and writes keep
// clear of both.)
const char* const kFilters[] = {
    "g = 3",
    "g > 7 AND v < 0.5",
    "(g < 2 OR g > 2) AND id > 150",
    "v >= 0.25 AND v < 0.3",
    "s = 'changed' OR g = 9",
    "s > 'm' AND g < 4",
    // The constant first, constants of another type than the column, NULLs.
    "3 < g AND 0.5 >= v",
    "g = 3.0 OR v < 1",
    "g IS NULL OR g < 4 OR g > 4",
    "v IS NULL AND id <= 200",
};

// Table fs (id, g, v, s) of 400 rows on the file, open as "first" and
// "second", each a database component (and session) of its own; SQLite
// holds the same rows.
class SQLFilterScan : public ::testing::Test {
 protected:
  SQLFilterScan() : FPath(FFolder.Path("scan.vdb")) {
    components_test::CreateContainerFile(W(FPath.c_str()));
    FFirst = OpenDatabase(FPath, "first");
    FSecond = OpenDatabase(FPath, "second");
    Both("first", "CREATE TABLE fs (id INTEGER, g INTEGER, v DOUBLE, s VARCHAR(20))");
    const char* const words[] = {"apple", "kiwi", "melon", "plum", "zucchini"};
    FFirst->StartTransaction();
    for (int32_t i = 1; i <= 50; ++i) {
      // Some rows hold NULL in g, v or s.
      const std::string g = i % 13 == 0 ? "NULL" : std::to_string(i * 7 % 11);
      const std::string v = i % 17 == 0 ? "NULL" : std::to_string(i % 20) + ".0 / 20";
      const std::string text = i % 19 == 0 ? "NULL" : std::string("'") + words[i % 5] + "'";
      Both("first", "INSERT INTO fs (id, g, v, s) VALUES (" + std::to_string(i) + ", " + g + ", " + v + ", " + text + ")");
    }
    for (int32_t step = 50; step < 400; step *= 2) {
      Both("first", "INSERT INTO fs (id, g, v, s) SELECT id + " + std::to_string(step) + ", g, v, s FROM fs");
    }
    FFirst->Commit(false);
  }
  ~SQLFilterScan() override {
    FSecond.reset();
    FFirst.reset();
  }

  void Both(const std::string& alias, const std::string& sql) {
    Exec(alias, sql);
    FOracle.Exec(sql);
  }
  static Rows Select(const std::string& alias, const std::string& sql) {
    Rows rows = sql_counter_test::SelectRows(alias, sql);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // Every filter on alias against SQLite.
  void ExpectSQLitesRows(const std::string& alias) {
    for (const char* filter : kFilters) {
      const std::string sql = std::string("SELECT id, g, v, s FROM fs WHERE ") + filter;
      SCOPED_TRACE(alias + ": " + sql);
      Rows expected = FOracle.Rows(sql);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Select(alias, sql), expected);
    }
  }

  storage_test::TTestFolder FFolder;
  sql_test::TSQLEngineScope FEngine;
  std::string FPath;
  std::unique_ptr<TVLRDatabase> FFirst;
  std::unique_ptr<TVLRDatabase> FSecond;
  sql_test::TOracle FOracle{{}};
};

TEST_F(SQLFilterScan, ScansGiveSQLitesRowsBetweenTheirTransactionsWritesAndAnotherSessions) {
  ExpectSQLitesRows("first");
  // Another session's writes, each committed on its own.
  Both("second", "UPDATE fs SET g = g + 1 WHERE id < 100 AND g IS NOT NULL");
  Both("second", "DELETE FROM fs WHERE id > 380");
  ExpectSQLitesRows("first");
  // The scanning session's own transaction, scanned between its writes and
  // rolled back, then one kept; the other session scans what was committed.
  const struct {
    std::vector<const char*> Writes;
    bool Kept;
  } transactions[] = {
      {{"DELETE FROM fs WHERE g = 3", "UPDATE fs SET s = 'changed' WHERE id > 250 AND id < 320",
        "INSERT INTO fs (id, g, v, s) VALUES (900, 3, 0.26, 'changed')"},
       false},
      {{"UPDATE fs SET g = 5 WHERE v < 0.2", "DELETE FROM fs WHERE s = 'kiwi' AND id > 200",
        "INSERT INTO fs (id, g, v, s) SELECT id + 1000, 9, v, 'changed' FROM fs WHERE id < 40"},
       true},
  };
  for (const auto& transaction : transactions) {
    SCOPED_TRACE(transaction.Kept ? "kept" : "rolled back");
    FFirst->StartTransaction();
    FOracle.Exec("BEGIN");
    for (const char* write : transaction.Writes) {
      Both("first", write);
      ExpectSQLitesRows("first");
    }
    if (transaction.Kept) {
      FFirst->Commit(false);
      FOracle.Exec("COMMIT");
    } else {
      FFirst->Rollback();
      FOracle.Exec("ROLLBACK");
    }
    ExpectSQLitesRows("first");
    ExpectSQLitesRows("second");
  }
}

// A held scan run with a parameter of another type each time: the
// comparison of the column with it is made again for each run.
TEST_F(SQLFilterScan, AHeldScansParameterMayChangeItsTypeBetweenRuns) {
  TVLRQuery query;
  query.SetDatabaseName("first");
  query.SQL().Add(u"SELECT id, g FROM fs WHERE g >= :x");
  query.Prepare();
  const struct {
    const char* Oracle;
    std::function<void(TParam&)> Set;
  } runs[] = {
      {"6", [](TParam& p) { p.SetAsInteger(6); }},
      {"6.5", [](TParam& p) { p.SetAsFloat(6.5); }},
      {"NULL", [](TParam& p) { p.Clear(); }},
      {"2", [](TParam& p) { p.SetAsInteger(2); }},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.Oracle);
    run.Set(query.Params()[0]);
    query.Open();
    Rows rows = sql_test::DatasetRows(query);
    query.Close();
    std::sort(rows.begin(), rows.end());
    Rows expected = FOracle.Rows(std::string("SELECT id, g FROM fs WHERE g >= ") + run.Oracle);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
  }
}

// A filter comparing a column with a constant of its own type compares the
// row's bytes in place, once for each row.
TEST_F(SQLFilterScan, AColumnIsComparedWithAConstantOfItsTypeInPlace) {
  const int64_t before = TVLRExprNodeComparison::TypedComparisonsOfThread();
  Select("first", "SELECT id FROM fs WHERE g = 3");
  // Every row but those whose g is NULL.
  EXPECT_GE(TVLRExprNodeComparison::TypedComparisonsOfThread() - before, 360);
}

TEST_F(SQLFilterScan, AScanAsksTheCacheForItsPagesNotForEachRow) {
  const std::string sql = "SELECT id FROM fs WHERE g = 3";
  Select("first", sql);  // the table opened and its definitions read
  const int64_t before = TVLRCache::PageRequestsOfThread();
  const Rows rows = Select("first", sql);
  const int64_t requests = TVLRCache::PageRequestsOfThread() - before;
  EXPECT_EQ(rows.size(), FOracle.Rows(sql).size());
  EXPECT_LT(requests, 400 / 4) << requests;
}

}  // namespace sql_filter_scan_test
}  // namespace vlr
