// Correlated sub-queries run once per outer row over a disk file give
// SQLite's rows whatever the outer values are (NULLs, a wide text against a
// narrow column, nested levels, a held query's parameter of another type at
// each run), and a sub-query that ran before runs again in
// place for the next row. Joins on an indexed key with NULL keys give
// SQLite's rows, and the rows a join finds by key leave out the texts the
// statement never names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/sql/vlr_expr_node_sub_query.h"
#include "dbengine/tables/vlr_disk_record_manager.h"
#include "dbengine/tables/vlr_table_search.h"
#include "platform/db/params.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace vlr_sql_correlated_run_test {

constexpr char kAlias[] = "correlated_run";

class SQLCorrelatedRun : public ::testing::Test {
 protected:
  SQLCorrelatedRun() {
    FDatabase.SetDatabaseName(kAlias);
    FDatabase.SetDatabaseFileName(FFolder.WidePath("correlated.vdb"));
    FDatabase.CreateDatabase();
    FDatabase.Open();
    // O: the outer rows; I: the inner rows, indexed on K and unique on ID;
    // Z: a third level. K is NULL in some rows of each.
    Both("CREATE TABLE O (ID INTEGER, K INTEGER, IID INTEGER, Name VARCHAR(10), WName WIDEVARCHAR(10))");
    Both("CREATE TABLE I (ID INTEGER, K INTEGER, V DOUBLE, Tag VARCHAR(10), Note VARCHAR(40))");
    Both("CREATE TABLE Z (A INTEGER, B INTEGER)");
    Both("CREATE UNIQUE INDEX I_ID ON I (ID)");
    Both("CREATE INDEX I_K ON I (K)");
    const char* const names[] = {"a", "b", "c", "d"};
    for (int i = 1; i <= 16; ++i) {
      const std::string k = i % 5 == 0 ? "NULL" : std::to_string(i % 6);
      const std::string iid = i % 7 == 0 ? "NULL" : std::to_string(i * 3 % 20);
      const std::string name = i % 4 == 3 ? "NULL" : Quoted(names[i % 4]);
      Both("INSERT INTO O VALUES (" + std::to_string(i) + ", " + k + ", " + iid + ", " + name + ", " + name + ")");
    }
    for (int i = 1; i <= 20; ++i) {
      const std::string k = i % 6 == 0 ? "NULL" : std::to_string(i % 4);
      const std::string tag = i % 5 == 0 ? "NULL" : Quoted(names[i % 3]);
      Both("INSERT INTO I VALUES (" + std::to_string(i) + ", " + k + ", " + std::to_string(i % 10) + ".25, " + tag +
           ", " + Quoted("note" + std::to_string(i)) + ")");
    }
    for (int i = 1; i <= 12; ++i) {
      Both("INSERT INTO Z VALUES (" + std::to_string(i % 9 + 1) + ", " + std::to_string(i * 5 % 16) + ")");
    }
  }
  ~SQLCorrelatedRun() override { FDatabase.Close(); }

  static std::string Quoted(const std::string& text) { return "'" + text + "'"; }

  static void Run(const std::string& sql) { sql_test::ExecOn(kAlias, sql); }
  void Both(const std::string& sql) {
    Run(sql);
    FOracle.Exec(sql);
  }
  static std::vector<std::string> Read(TVLRQuery& query) {
    std::vector<std::string> rows;
    try {
      if (!query.GetActive()) query.Open();
      rows = sql_test::DatasetRows(query);
    } catch (const std::exception& e) {
      return {e.what()};
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::vector<std::string> Rows(const std::string& sql) {
    TVLRQuery query;
    query.SetDatabaseName(kAlias);
    query.SQL().Add(Utf8ToWide(sql));
    return Read(query);
  }
  std::vector<std::string> OracleRows(const std::string& sql) {
    std::vector<std::string> rows = FOracle.Rows(sql);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  TVLRDatabase FDatabase;
  sql_test::TOracle FOracle{{}};
};

TEST_F(SQLCorrelatedRun, CorrelatedFormsGiveSQLitesRowsAndRunAgainInPlace) {
  const struct {
    const char* Sql;
    bool InPlace;  // whether the sub-query's tree runs again in place
  } cases[] = {
      {"SELECT ID FROM O WHERE EXISTS (SELECT ID FROM I WHERE I.K = O.K AND I.V > 4)", true},
      {"SELECT ID FROM O WHERE NOT EXISTS (SELECT ID FROM I WHERE I.K = O.K AND I.V > 4)", true},
      {"SELECT ID FROM O WHERE EXISTS (SELECT ID FROM I WHERE I.K = O.K OR I.Tag = O.Name)", true},
      // A wide outer text compared with a narrow column, NULLs among both.
      {"SELECT ID FROM O WHERE EXISTS (SELECT ID FROM I WHERE I.Tag = O.WName)", true},
      {"SELECT ID FROM O WHERE NOT EXISTS (SELECT ID FROM I WHERE I.Tag = O.WName AND I.K = O.K)", true},
      // A sub-query inside a sub-query, each of the level around it.
      {"SELECT ID FROM O WHERE EXISTS (SELECT ID FROM I WHERE I.K = O.K AND "
       "EXISTS (SELECT A FROM Z WHERE Z.A = I.ID))",
       true},
      {"SELECT ID FROM O WHERE NOT EXISTS (SELECT ID FROM I WHERE I.K = O.K AND "
       "EXISTS (SELECT A FROM Z WHERE Z.A = I.ID AND Z.B > 6))",
       true},
      // Forms that copy their rows: IN, scalar, ANY.
      {"SELECT ID FROM O WHERE O.K IN (SELECT K FROM I WHERE I.Tag = O.Name)", false},
      // A NULL probe is in nothing here, where SQLite's NOT IN gives NULL.
      {"SELECT ID FROM O WHERE O.K IS NOT NULL AND O.K NOT IN (SELECT K FROM I WHERE I.Tag = O.Name AND K IS NOT NULL)",
       false},
      {"SELECT ID, (SELECT MAX(V) FROM I WHERE I.K = O.K) FROM O", false},
      {"SELECT ID, (SELECT COUNT(*) FROM I WHERE I.Tag = O.Name) FROM O", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    const int64_t before = TVLRExprNodeSubQuery::CorrelatedRunsInPlaceCount();
    EXPECT_EQ(Rows(c.Sql), OracleRows(c.Sql));
    const int64_t in_place = TVLRExprNodeSubQuery::CorrelatedRunsInPlaceCount() - before;
    if (c.InPlace) {
      EXPECT_GT(in_place, 0);
    } else {
      EXPECT_EQ(in_place, 0);
    }
  }
  // The first row decides: a later row's failing item is never reached
  // (I's rows of K 1 are found from ID 1 on; ID 5 would divide by zero).
  EXPECT_EQ(Rows("SELECT ID FROM O WHERE O.K = 1 AND EXISTS (SELECT 10 / (I.ID - 5) FROM I WHERE I.K = O.K)"),
            OracleRows("SELECT ID FROM O WHERE O.K = 1"));
}

// A held query whose sub-query compares with a parameter: runs with an
// integer, a text and NULL each give SQLite's rows.
TEST_F(SQLCorrelatedRun, AHeldQueryRunsItsSubQueryWithEachParametersType) {
  TVLRQuery query;
  query.SetDatabaseName(kAlias);
  query.SQL().Add(u"SELECT ID FROM O WHERE EXISTS (SELECT ID FROM I WHERE I.K = O.K AND I.Tag = :t)");
  query.Prepare();
  const std::string oracle = "SELECT ID FROM O WHERE EXISTS (SELECT ID FROM I WHERE I.K = O.K AND I.Tag = ";
  query.Params()[0].SetAsString(u"b");
  EXPECT_EQ(Read(query), OracleRows(oracle + "'b')"));
  query.Close();
  query.Params()[0].SetAsInteger(1);
  EXPECT_EQ(Read(query), OracleRows(oracle + "'1')"));
  query.Close();
  query.Params()[0].Clear();
  EXPECT_EQ(Read(query), OracleRows(oracle + "NULL)"));
  query.Close();
  query.Params()[0].SetAsString(u"a");
  EXPECT_EQ(Read(query), OracleRows(oracle + "'a')"));
  query.Close();
}

// The search of a sub-query run again per outer row takes no new memory
// blocks of the engine for its key and scratch rows: outer rows added that
// add no result row cost fewer blocks than half their number. The least of
// three runs of a held query is its own count (other threads only add).
// Outer keys without NULLs: a key turning NULL and back takes a block anew.
TEST_F(SQLCorrelatedRun, ASubQueryRunAgainPerOuterRowTakesNoNewBlocks) {
  // O1: the outer rows; OM: O1 and as many again whose keys have partners
  // in I; OU: O1 and as many again whose keys have none.
  Both("CREATE TABLE O1 (ID INTEGER, K INTEGER)");
  Both("CREATE TABLE OM (ID INTEGER, K INTEGER)");
  Both("CREATE TABLE OU (ID INTEGER, K INTEGER)");
  Both("INSERT INTO O1 SELECT ID, K FROM O WHERE K IN (1, 2, 3)");
  for (const char* table : {"OM", "OU"}) Both(std::string("INSERT INTO ") + table + " SELECT ID, K FROM O1");
  Both("INSERT INTO OM SELECT ID + 100, K FROM O1");
  Both("INSERT INTO OU SELECT ID + 100, K + 1000 FROM O1");
  const int64_t added = static_cast<int64_t>(OracleRows("SELECT ID FROM O1").size());
  const struct {
    const char* Form;
    const char* Twice;  // the outer table whose added rows add no result row
  } cases[] = {
      {"SELECT ID FROM %s WHERE EXISTS (SELECT ID FROM I WHERE I.K = %s.K AND I.V > 4.5)", "OU"},
      {"SELECT ID FROM %s WHERE NOT EXISTS (SELECT ID FROM I WHERE I.K = %s.K)", "OM"},
      {"SELECT ID FROM %s WHERE EXISTS (SELECT ID FROM I WHERE I.K >= %s.K AND I.K <= %s.K AND I.V < 3.5)", "OU"},
  };
  const auto blocks_of = [&](const std::string& sql) {
    TVLRQuery query;
    query.SetDatabaseName(kAlias);
    query.SQL().Add(Utf8ToWide(sql));
    query.Prepare();
    int64_t least = INT64_MAX;
    for (int32_t run = 0; run < 3; ++run) {
      const int64_t before = MemoryManager()->GetMemCallCount();
      EXPECT_EQ(Read(query), OracleRows(sql));
      least = std::min(least, MemoryManager()->GetMemCallCount() - before);
      query.Close();
    }
    return least;
  };
  // The form with each "%s" replaced by the outer table's name.
  const auto with = [](const std::string& form, const std::string& table) {
    std::string text = form;
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + table.size())) {
      text.replace(at, 2, table);
    }
    return text;
  };
  ASSERT_GE(added, 6);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Form);
    const int64_t once = blocks_of(with(c.Form, "O1"));
    const int64_t twice = blocks_of(with(c.Form, c.Twice));
    EXPECT_LT(twice - once, added / 2);
  }
}

TEST_F(SQLCorrelatedRun, JoinsOnAnIndexedKeyWithNullKeysGiveSQLitesRows) {
  const char* const cases[] = {
      "SELECT O.ID, I.ID FROM O JOIN I ON I.K = O.K",
      "SELECT O.ID, I.ID FROM O LEFT OUTER JOIN I ON I.K = O.K",
      "SELECT O.ID, I.V FROM O JOIN I ON I.ID = O.IID",
      "SELECT O.ID, I.V FROM O LEFT OUTER JOIN I ON I.ID = O.IID AND I.V > 3",
      "SELECT O.ID, I.Tag FROM O JOIN I ON I.ID = O.IID WHERE I.Tag IS NULL OR O.Name IS NULL",
  };
  for (const char* sql : cases) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Rows(sql), OracleRows(sql));
  }
  // The rows of I found by key on its unique index leave out both texts,
  // which no part of the statement names: fewer texts are loaded than
  // pairs are found (only the sources' opens read a row whole).
  const int64_t before = TVLRDiskRecordManager::VarcharValuesLoaded();
  const char* const sql = "SELECT O.ID, I.V FROM O JOIN I ON I.ID = O.IID";
  const std::vector<std::string> pairs = Rows(sql);
  EXPECT_EQ(pairs, OracleRows(sql));
  EXPECT_LT(TVLRDiskRecordManager::VarcharValuesLoaded() - before, static_cast<int64_t>(pairs.size()));
}

// An EXISTS run again per outer row asks the parts of its conditions which
// index serves them once, and for each later row only lends the comparison
// that index served again with the row's value, while one equality drives
// it and no other part could be served: fewer searches ask than there are
// outer rows (a NULL outer value has no key, and its search asks anew).
// Other forms ask at each row, and every form gives SQLite's rows.
TEST_F(SQLCorrelatedRun, AnExistsAsksWhichIndexServesItsConditionsOnce) {
  Both("CREATE INDEX I_TAG ON I (Tag)");
  Both("CREATE VIEW IV AS SELECT ID, K, V FROM I WHERE V > 2");
  enum TAsks { kOnce, kEachRow, kOwnPath };  // kOwnPath: results only
  const struct {
    const char* Sql;
    TAsks Asks;
  } cases[] = {
      {"SELECT ID FROM O WHERE EXISTS (SELECT ID FROM I WHERE I.K = O.K AND I.V > 4)", kOnce},
      {"SELECT ID FROM O WHERE NOT EXISTS (SELECT ID FROM I WHERE I.K = O.K AND I.V > 4)", kOnce},
      {"SELECT ID FROM O WHERE EXISTS (SELECT ID FROM I WHERE O.K = I.K)", kOnce},
      // Several correlations, one of them on a unique index.
      {"SELECT ID FROM O WHERE EXISTS (SELECT ID FROM I WHERE I.ID = O.IID AND I.V > O.K)", kOnce},
      // A wide outer text against a narrow indexed column.
      {"SELECT ID FROM O WHERE EXISTS (SELECT ID FROM I WHERE I.Tag = O.WName AND I.V < 8)", kOnce},
      // Two parts on indexed columns: a value could change which serves.
      {"SELECT ID FROM O WHERE EXISTS (SELECT ID FROM I WHERE I.K = O.K AND I.Tag = O.Name)", kEachRow},
      {"SELECT ID FROM O WHERE NOT EXISTS (SELECT ID FROM I WHERE I.K = O.K AND I.ID = O.IID)", kEachRow},
      // No equality on an index, a range, an OR.
      {"SELECT ID FROM O WHERE EXISTS (SELECT ID FROM I WHERE I.V > O.K)", kEachRow},
      {"SELECT ID FROM O WHERE EXISTS (SELECT ID FROM I WHERE I.K > O.K AND I.V > 4)", kEachRow},
      {"SELECT ID FROM O WHERE EXISTS (SELECT ID FROM I WHERE I.K = O.K OR I.V > 8)", kEachRow},
      // Over a view and over a join.
      {"SELECT ID FROM O WHERE EXISTS (SELECT ID FROM IV WHERE IV.K = O.K)", kOwnPath},
      {"SELECT ID FROM O WHERE EXISTS (SELECT I.ID FROM I JOIN Z ON Z.A = I.ID WHERE I.K = O.K)", kOwnPath},
  };
  const int64_t outer_rows = static_cast<int64_t>(OracleRows("SELECT ID FROM O").size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    const int64_t before = TVLRTableSearch::ConditionExtractionCount();
    EXPECT_EQ(Rows(c.Sql), OracleRows(c.Sql));
    const int64_t asked = TVLRTableSearch::ConditionExtractionCount() - before;
    if (c.Asks == kOnce) {
      EXPECT_LT(asked, outer_rows / 2);
    }
    if (c.Asks == kEachRow) {
      EXPECT_GE(asked, outer_rows / 2);
    }
  }
}

}  // namespace vlr_sql_correlated_run_test
}  // namespace vlr
