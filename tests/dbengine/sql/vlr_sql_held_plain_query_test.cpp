// A query without parameters that its caller prepared keeps its tree from
// one open to the next while it reads only tables of the database file it
// works on: each open gives SQLite's rows after the same changes of the
// rows, the tree is built once, and a change of any definition between two
// opens (a new or dropped index, a new column, a table made again with
// another layout) builds it again: the query's own session lets go of the
// held query and its tables before the change, and a change by another
// session or process moves the catalog's change count. The tables a held
// query holds open refuse another session's structure change until it is
// unprepared, as those of a query held for its parameters do. A query with
// a sub-query or a routine call, or one the caller did not prepare, is
// built at every open. Held joins searching by key give SQLite's rows after
// each change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_counter_test_util.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_child_process.h"

namespace vlr {
namespace sql_held_plain_query_test {

using Rows = std::vector<std::string>;
using sql_counter_test::Exec;
using sql_counter_test::OpenDatabase;

// Statements run on both sides (SQLite's text when it differs).
struct TBoth {
  const char* Ours;
  const char* Theirs;  // null: the same text
};

const TBoth kSetUp[] = {
    {"CREATE TABLE a (id INTEGER, v INTEGER)", nullptr},
    {"CREATE TABLE b (id INTEGER, w INTEGER)", nullptr},
    {"CREATE TABLE c (id INTEGER, x INTEGER)", nullptr},
    {"INSERT INTO a VALUES (1, 10)", nullptr},
    {"INSERT INTO a VALUES (2, 20)", nullptr},
    {"INSERT INTO a VALUES (3, 30)", nullptr},
    {"INSERT INTO b VALUES (1, 100)", nullptr},
    {"INSERT INTO b VALUES (2, 200)", nullptr},
    {"INSERT INTO b VALUES (2, 201)", nullptr},
    {"INSERT INTO c VALUES (2, 7)", nullptr},
    {"INSERT INTO c VALUES (1, 8)", nullptr},
};

// The definitions changed between two opens, in order: each leaves tables
// a, b and c for the query.
const std::vector<std::vector<TBoth>>& DefinitionChanges() {
  static const std::vector<std::vector<TBoth>> changes = {
      {{"CREATE INDEX b_id ON b (id)", nullptr}},
      {{"ALTER TABLE b ADD (z INTEGER DEFAULT 5)", "ALTER TABLE b ADD z INTEGER DEFAULT 5"},
       {"INSERT INTO b VALUES (3, 300, 6)", nullptr}},
      {{"DROP INDEX b.b_id", "DROP INDEX b_id"}},
      {{"DROP TABLE c", nullptr},
       {"CREATE TABLE c (x VARCHAR(10), id INTEGER)", nullptr},
       {"INSERT INTO c VALUES ('two', 2)", nullptr},
       {"INSERT INTO c VALUES ('three', 3)", nullptr}},
      {{"CREATE TABLE d (id INTEGER)", nullptr}},
  };
  return changes;
}

const char* const kJoin = "SELECT * FROM a, c, b WHERE a.id = b.id AND b.id = c.id AND a.v < 35";

// Opens query, expects SQLite's rows of text; the trees built meanwhile.
int64_t OpenAndCompare(TVLRQuery& query, sql_test::TOracle& oracle, const std::string& text) {
  const int64_t before = TVLRSQLCursorCommand::TreesBuilt();
  query.Open();
  Rows ours = sql_test::DatasetRows(query);
  const int64_t built = TVLRSQLCursorCommand::TreesBuilt() - before;
  query.Close();
  std::sort(ours.begin(), ours.end());
  Rows theirs = oracle.Rows(text);
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(ours, theirs);
  return built;
}

// The file with a, b and c, open as "first" and "second", each a database
// component (and session) of its own, and SQLite beside it.
class SQLHeldPlainQuery : public sql_counter_test::TTwoSessionFileTest {
 protected:
  SQLHeldPlainQuery() : TTwoSessionFileTest("plain.vdb") {
    for (const TBoth& statement : kSetUp) Both("first", statement);
  }
  void Both(const std::string& alias, const TBoth& statement) {
    Exec(alias, statement.Ours);
    FOracle.Exec(statement.Theirs != nullptr ? statement.Theirs : statement.Ours);
  }
  std::unique_ptr<TVLRQuery> Prepared(const char* text) {
    auto query = std::make_unique<TVLRQuery>();
    query->SetDatabaseName("first");
    query->SQL().Add(W(text));
    query->Prepare();
    return query;
  }
  int64_t OpenAndCompare(TVLRQuery& query, const std::string& text) {
    return sql_held_plain_query_test::OpenAndCompare(query, FOracle, text);
  }
};

TEST_F(SQLHeldPlainQuery, APreparedQueryIsBuiltOnceAndSeesEveryChangeOfTheRows) {
  std::unique_ptr<TVLRQuery> query = Prepared(kJoin);
  const TBoth row_changes[] = {
      {"INSERT INTO c VALUES (3, 9)", nullptr},
      {"UPDATE b SET w = w + 1 WHERE id = 2", nullptr},
      {"DELETE FROM a WHERE id = 1", nullptr},
      {"INSERT INTO b VALUES (3, 301)", nullptr},
  };
  EXPECT_EQ(OpenAndCompare(*query, kJoin), 1);
  int32_t step = 0;
  for (const TBoth& change : row_changes) {
    SCOPED_TRACE(change.Ours);
    Both(step++ % 2 == 0 ? "first" : "second", change);
    EXPECT_EQ(OpenAndCompare(*query, kJoin), 0);
  }
  query->UnPrepare();
}

TEST_F(SQLHeldPlainQuery, ADefinitionChangedBetweenOpensBuildsTheTreeAgain) {
  std::unique_ptr<TVLRQuery> query = Prepared(kJoin);
  EXPECT_EQ(OpenAndCompare(*query, kJoin), 1);
  for (const std::vector<TBoth>& change : DefinitionChanges()) {
    SCOPED_TRACE(change.front().Ours);
    for (const TBoth& statement : change) Both("first", statement);
    EXPECT_EQ(OpenAndCompare(*query, kJoin), 1);
    EXPECT_EQ(OpenAndCompare(*query, kJoin), 0);
  }
  // Another session's change of a table the query does not read.
  Both("second", {"CREATE INDEX d_id ON d (id)", nullptr});
  EXPECT_EQ(OpenAndCompare(*query, kJoin), 1);
  Both("second", {"DROP TABLE d", nullptr});
  EXPECT_EQ(OpenAndCompare(*query, kJoin), 1);
  EXPECT_EQ(OpenAndCompare(*query, kJoin), 0);
  // Its change of a table the query holds waits for the query to go.
  EXPECT_ANY_THROW(Exec("second", "ALTER TABLE a ADD (u INTEGER)"));
  query->UnPrepare();
  Both("second", {"ALTER TABLE a ADD (u INTEGER)", "ALTER TABLE a ADD u INTEGER"});
  query->Prepare();
  EXPECT_EQ(OpenAndCompare(*query, kJoin), 1);
  query->UnPrepare();
}

// Queries whose sub-queries or routine calls a held tree would not run
// again as a new one does: built at every open.
TEST_F(SQLHeldPlainQuery, AQueryReadingMoreThanTablesIsBuiltAtEveryOpen) {
  Exec("first", "CREATE FUNCTION Twice(X: INTEGER): INTEGER; BEGIN RESULT := X + X; END");
  struct TCase {
    const char* Ours;
    const char* Theirs;  // null: the same text
  };
  const TCase cases[] = {
      {"SELECT a.id FROM a WHERE a.id IN (SELECT id FROM b)", nullptr},
      {"SELECT a.id, (SELECT MAX(w) FROM b WHERE b.id = a.id) FROM a", nullptr},
      {"SELECT id, Twice(v) FROM a", "SELECT id, v + v FROM a"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ours);
    const std::string theirs = c.Theirs != nullptr ? c.Theirs : c.Ours;
    std::unique_ptr<TVLRQuery> query = Prepared(c.Ours);
    for (int32_t run = 0; run < 3; ++run) {
      EXPECT_GE(OpenAndCompare(*query, theirs), 1);
      Both(run % 2 == 0 ? "first" : "second", {"UPDATE b SET w = w + 1", nullptr});
    }
    query->UnPrepare();
  }
  // Not prepared by the caller.
  TVLRQuery query;
  query.SetDatabaseName("first");
  query.SQL().Add(W(kJoin));
  for (int32_t run = 0; run < 2; ++run) EXPECT_EQ(OpenAndCompare(query, kJoin), 1);
  Exec("first", "DROP FUNCTION Twice");
}

// ---- joins searching by key --------------------------------------------------------------

// p: 40 rows, id unique, k in runs of four; o: outer rows whose tid runs
// up, then down, repeats, misses (0, 41..) and is NULL.
std::vector<std::string> KeySearchSetUp() {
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
  int oid = 0;
  const auto outer = [&](const std::string& tid) {
    statements.push_back("INSERT INTO o VALUES (" + std::to_string(++oid) + ", " + tid + ")");
  };
  for (int tid = 1; tid <= 12; ++tid) outer(std::to_string(tid));
  for (int tid = 40; tid >= 30; tid -= 2) outer(std::to_string(tid));
  for (const char* tid : {"5", "5", "NULL", "0", "41", "3", "NULL", "99", "12", "-1", "20"}) outer(tid);
  return statements;
}

// Joins whose searched side p is found through its index by each outer
// row's value, held and opened twice after each change of the rows by the
// query's session or another one: the second open searches with what the
// first one's searches left on the cursor. Duplicate, NULL and missing
// keys, keys in and out of the index's order, a unique index and one with
// runs of equal keys, inner and outer joins.
TEST_F(SQLHeldPlainQuery, HeldJoinsSearchingByKeyGiveSQLitesRowsAfterEachChange) {
  for (const std::string& statement : KeySearchSetUp()) Both("first", {statement.c_str(), nullptr});
  const char* const queries[] = {
      "SELECT o.id, p.v FROM o JOIN p ON p.id = o.tid",
      "SELECT o.id, o.tid, p.v FROM o LEFT OUTER JOIN p ON p.id = o.tid",
      "SELECT o.id, p.id FROM o JOIN p ON p.k = o.tid",
      "SELECT o.id, p.id, p.v FROM o LEFT OUTER JOIN p ON p.k = o.tid AND p.v > 3",
      "SELECT o.id, p.v FROM o JOIN p ON p.id = o.tid WHERE p.v < 9",
  };
  const char* const changes[] = {
      "UPDATE p SET v = v + 100 WHERE id <= 6", "DELETE FROM p WHERE id = 5",
      "INSERT INTO p VALUES (41, 11, 4)",       "UPDATE o SET tid = 41 WHERE tid IS NULL",
      "DELETE FROM p WHERE k = 3",              "INSERT INTO p VALUES (0, 0, 1)",
  };
  std::vector<std::unique_ptr<TVLRQuery>> held;
  for (const char* text : queries) held.push_back(Prepared(text));
  const auto compare_all = [&] {
    for (size_t i = 0; i < held.size(); ++i) {
      SCOPED_TRACE(queries[i]);
      OpenAndCompare(*held[i], queries[i]);
      OpenAndCompare(*held[i], queries[i]);
    }
  };
  compare_all();
  int32_t step = 0;
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    Both(step++ % 2 == 0 ? "first" : "second", {change, nullptr});
    compare_all();
  }
  for (auto& query : held) query->UnPrepare();
}

// ---- another process ------------------------------------------------------------------------

// What the child does when told: rows added to a table the query reads,
// then a table of its own made.
const char* const kChildSteps[] = {"INSERT INTO c VALUES (3, 9)", "CREATE TABLE e (id INTEGER)"};

TEST(SQLHeldPlainQueryProcesses, AnotherProcesssChangeOfTheCatalogBuildsTheTreeAgain) {
  sql_test::TSQLEngineScope engine;
  storage_test::TTestFolder folder;
  const std::string path = folder.Path("shared.vdb");
  components_test::CreateContainerFile(W(path.c_str()));
  std::unique_ptr<TVLRDatabase> database = OpenDatabase(path, "parent");
  sql_test::TOracle oracle(std::vector<sql_test::TGeneratedRow>{});
  for (const TBoth& statement : kSetUp) {
    Exec("parent", statement.Ours);
    oracle.Exec(statement.Ours);
  }
  TVLRQuery query;
  query.SetDatabaseName("parent");
  query.SQL().Add(W(kJoin));
  query.Prepare();
  const auto built_by_open = [&] { return OpenAndCompare(query, oracle, kJoin); };
  EXPECT_EQ(built_by_open(), 1);
  test_util::TChildRun child("SQLHeldPlainQueryProcesses.DISABLED_Child", path, folder.Path("child-output.txt"));
  ASSERT_EQ(child.Receive(), 'r');
  for (const char* step : kChildSteps) {
    SCOPED_TRACE(step);
    child.Send('c');
    ASSERT_EQ(child.Receive(), 'd');
    oracle.Exec(step);
    EXPECT_EQ(built_by_open(), std::string(step).rfind("CREATE", 0) == 0 ? 1 : 0);
    EXPECT_EQ(built_by_open(), 0);
  }
  child.Send('q');
  child.Finish();
  query.UnPrepare();
}

// The second process: each step when told.
TEST(SQLHeldPlainQueryProcesses, DISABLED_Child) {
  const std::optional<test_util::TParentLink> link = test_util::ParentLink();
  ASSERT_TRUE(link.has_value());
  sql_test::TSQLEngineScope engine;
  std::unique_ptr<TVLRDatabase> database = OpenDatabase(link->Target, "child");
  link->Send('r');
  for (const char* step : kChildSteps) {
    ASSERT_EQ(link->Receive(), 'c');
    Exec("child", step);
    link->Send('d');
  }
  ASSERT_EQ(link->Receive(), 'q');
}

}  // namespace sql_held_plain_query_test
}  // namespace vlr
