// Joins that find each outer row's partners through the searched table's
// index, on a database file, held by their caller and opened again after
// changes of the rows by the same session and another one: every open
// gives SQLite's rows. The outer rows carry duplicate keys, NULL keys, keys
// without a partner and keys both in and out of the index's order; the
// searched side has a unique index and one with runs of equal keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_counter_test_util.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace sql_join_probe_test {

using Rows = std::vector<std::string>;
using sql_counter_test::Exec;
using sql_counter_test::OpenDatabase;

// p: 40 rows, id unique, k in runs of four; o: outer rows whose tid runs
// up, then down, repeats, misses (0, 41..) and is NULL.
std::vector<std::string> SetUpStatements() {
  std::vector<std::string> statements = {
      "CREATE TABLE p (id INTEGER, k INTEGER, v INTEGER)",
      "CREATE UNIQUE INDEX p_id ON p (id)",
      "CREATE INDEX p_k ON p (k)",
      "CREATE TABLE o (id INTEGER, tid INTEGER)",
  };
  for (int id = 1; id <= 40; ++id) {
    statements.push_back("INSERT INTO p VALUES (" + std::to_string(id) + ", " + std::to_string((id + 3) / 4) + ", " +
                         std::to_string(id * 7 % 13) + ")");
  }
  int uid = 0;
  const auto outer = [&](const std::string& tid) {
    statements.push_back("INSERT INTO o VALUES (" + std::to_string(++uid) + ", " + tid + ")");
  };
  for (int tid = 1; tid <= 12; ++tid) outer(std::to_string(tid));
  for (int tid = 40; tid >= 30; tid -= 2) outer(std::to_string(tid));
  for (const char* tid : {"5", "5", "NULL", "0", "41", "3", "NULL", "99", "12", "-1", "20"}) outer(tid);
  return statements;
}

const char* const kQueries[] = {
    "SELECT o.id, p.v FROM o JOIN p ON p.id = o.tid",
    "SELECT o.id, o.tid, p.v FROM o LEFT OUTER JOIN p ON p.id = o.tid",
    "SELECT o.id, p.id FROM o JOIN p ON p.k = o.tid",
    "SELECT o.id, p.id, p.v FROM o LEFT OUTER JOIN p ON p.k = o.tid AND p.v > 3",
    "SELECT o.id, p.v FROM o JOIN p ON p.id = o.tid WHERE p.v < 9",
};

// Changes between two opens, alternately by the query's session and another.
const char* const kChanges[] = {
    "UPDATE p SET v = v + 100 WHERE id <= 6",
    "DELETE FROM p WHERE id = 5",
    "INSERT INTO p VALUES (41, 11, 4)",
    "UPDATE o SET tid = 41 WHERE tid IS NULL",
    "DELETE FROM p WHERE k = 3",
    "INSERT INTO p VALUES (0, 0, 1)",
};

class SQLJoinProbe : public ::testing::Test {
 protected:
  SQLJoinProbe() : FPath(FFolder.Path("probe.vdb")), FOracle(std::vector<sql_test::TGeneratedRow>{}) {
    components_test::CreateContainerFile(W(FPath.c_str()));
    FFirst = OpenDatabase(FPath, "first");
    FSecond = OpenDatabase(FPath, "second");
    for (const std::string& statement : SetUpStatements()) Both("first", statement);
  }
  ~SQLJoinProbe() override {
    FSecond.reset();
    FFirst.reset();
  }
  void Both(const std::string& alias, const std::string& statement) {
    Exec(alias, statement);
    FOracle.Exec(statement);
  }
  void OpenAndCompare(TVLRQuery& query, const std::string& text) {
    query.Open();
    Rows ours = sql_test::DatasetRows(query);
    query.Close();
    std::sort(ours.begin(), ours.end());
    Rows theirs = FOracle.Rows(text);
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
  }

  storage_test::TTestFolder FFolder;
  sql_test::TSQLEngineScope FEngine;
  std::string FPath;
  sql_test::TOracle FOracle;
  std::unique_ptr<TVLRDatabase> FFirst;
  std::unique_ptr<TVLRDatabase> FSecond;
};

TEST_F(SQLJoinProbe, HeldJoinsByIndexGiveSQLitesRowsAfterEachChange) {
  std::vector<std::unique_ptr<TVLRQuery>> queries;
  for (const char* text : kQueries) {
    auto query = std::make_unique<TVLRQuery>();
    query->SetDatabaseName("first");
    query->SQL().Add(W(text));
    query->Prepare();
    queries.push_back(std::move(query));
  }
  const auto compare_all = [&] {
    for (size_t i = 0; i < queries.size(); ++i) {
      SCOPED_TRACE(kQueries[i]);
      // Twice: the second open searches with what the first one left.
      OpenAndCompare(*queries[i], kQueries[i]);
      OpenAndCompare(*queries[i], kQueries[i]);
    }
  };
  compare_all();
  int step = 0;
  for (const char* change : kChanges) {
    SCOPED_TRACE(change);
    Both(step++ % 2 == 0 ? "first" : "second", change);
    compare_all();
  }
  for (auto& query : queries) query->UnPrepare();
}

}  // namespace sql_join_probe_test
}  // namespace vlr
