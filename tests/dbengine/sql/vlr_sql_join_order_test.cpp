// FROM lists of many tables: random chains and stars of 4 to 20 small
// tables, written in a shuffled order, against SQLite; and on fixed tables,
// the searches that show a table joined through its equality instead of by
// a cross join, and the columns that keep the written order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_diff_runner.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/tables/support/vlr_search_recorder.h"

namespace vlr {
namespace sql_join_order_test {

using Rows = std::vector<std::string>;
using sql_diff::TDiffValue;

// Short by default; VLR_SQL_DIFF_QUERIES sets the queries for a long run.
int32_t ChainQueryCount() {
  const char* setting = std::getenv("VLR_SQL_DIFF_QUERIES");
  return setting != nullptr ? std::max(1, std::atoi(setting)) : 6;
}

// count tables t0.. of 2-6 rows each. ia is unique within a table, so a
// join on "x.ib = y.ia" gives each x row one partner at most and no chain
// of them outgrows its first table.
sql_diff::TDiffWorld ChainWorld(std::mt19937& random, int32_t count) {
  const auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  sql_diff::TDiffWorld world;
  for (int32_t t = 0; t < count; ++t) {
    sql_diff::TDiffTable table;
    table.Name = "t" + std::to_string(t);
    std::vector<int32_t> keys{0, 1, 2, 3, 4, 5};
    std::shuffle(keys.begin(), keys.end(), random);
    const int32_t rows = 2 + pick(5);
    for (int32_t r = 0; r < rows; ++r) {
      const auto number = [](sql_diff::TDiffColumnType type, double value) {
        TDiffValue cell;
        cell.Null = false;
        cell.Type = type;
        cell.Number = value;
        return cell;
      };
      const auto text = [&]() {
        TDiffValue cell;
        cell.Null = false;
        cell.Type = sql_diff::dctText;
        cell.Text = std::string(1, static_cast<char>('a' + pick(3)));
        return cell;
      };
      // id, ia, ib, da, sa, na, nd, ns.
      std::vector<TDiffValue> row{number(sql_diff::dctInteger, t * 100 + r),
                                  number(sql_diff::dctInteger, keys[static_cast<size_t>(r)]),
                                  number(sql_diff::dctInteger, pick(6)),
                                  number(sql_diff::dctDouble, pick(9) * 0.25),
                                  text(),
                                  number(sql_diff::dctInteger, pick(6)),
                                  number(sql_diff::dctDouble, pick(5) * 0.5),
                                  text()};
      for (size_t nullable = 5; nullable < row.size(); ++nullable) row[nullable].Null = pick(3) == 0;
      table.Rows.push_back(row);
    }
    if (pick(2) == 0) world.Indexes.push_back("CREATE INDEX " + table.Name + "_ia ON " + table.Name + " (ia)");
    if (pick(3) == 0) world.Indexes.push_back("CREATE INDEX " + table.Name + "_ib ON " + table.Name + " (ib)");
    world.Tables.push_back(std::move(table));
  }
  return world;
}

// A chain t0 - t1 - ... or a star around one table over the world's tables,
// the FROM list shuffled, now and then one table no equality links, and
// conditions of single tables.
std::string ChainQuery(std::mt19937& random, int32_t count) {
  const auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  const auto name = [](int32_t t) { return "t" + std::to_string(t); };
  const bool loose = count > 4 && pick(3) == 0;  // the last table stands apart
  const int32_t linked = loose ? count - 1 : count;
  std::vector<std::string> where;
  const bool star = pick(2) == 0;
  const int32_t center = pick(linked);
  for (int32_t t = 1; t < linked; ++t) {
    const int32_t from = star ? center : t - 1;
    const int32_t to = star ? (t <= center ? t - 1 : t) : t;
    // Either direction of the one-partner equality, either side first.
    std::string equality = pick(2) == 0 ? name(from) + ".ib = " + name(to) + ".ia"
                                        : name(to) + ".ia = " + name(from) + ".ib";
    if (pick(4) == 0) equality = name(to) + ".ib = " + name(from) + ".ia";
    where.push_back(equality);
  }
  static const char* const kOwnConditions[] = {".da >= 0.5", ".ib <> 3", ".sa = 'a'", ".ia < 5"};
  for (int32_t t = 0; t < count; ++t) {
    if (pick(4) == 0) where.push_back(name(t) + kOwnConditions[pick(4)]);
  }
  std::shuffle(where.begin(), where.end(), random);
  std::vector<int32_t> written(static_cast<size_t>(count));
  for (int32_t t = 0; t < count; ++t) written[static_cast<size_t>(t)] = t;
  std::shuffle(written.begin(), written.end(), random);
  std::string list;
  if (pick(2) == 0) {
    list = "*";
  } else {
    for (int32_t i = 0, columns = 2 + pick(3); i < columns; ++i) {
      static const char* const kColumns[] = {".id", ".ib", ".da", ".sa", ".na", ".ns"};
      list += (i > 0 ? ", " : "") + name(pick(count)) + kColumns[pick(6)];
    }
  }
  std::string sql = "SELECT " + list + " FROM ";
  for (size_t i = 0; i < written.size(); ++i) sql += (i > 0 ? ", " : "") + name(written[i]);
  for (size_t i = 0; i < where.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + where[i];
  return sql;
}

TEST(SQLJoinOrder, ShuffledChainsAndStarsOfManyTablesGiveSQLitesRows) {
  sql_test::TSQLEngineScope engine;
  std::mt19937 random(2300);
  const int32_t total = ChainQueryCount();
  for (int32_t q = 0; q < total; ++q) {
    const int32_t count = 4 + static_cast<int32_t>(random() % 17);
    const sql_diff::TDiffWorld world = ChainWorld(random, count);
    const std::string sql = ChainQuery(random, count);
    SCOPED_TRACE(sql);
    sql_diff::TDiffEngines engines(world, q % 2 == 0);
    const sql_diff::TDiffResult ours = engines.Ours(sql);
    const sql_diff::TDiffResult theirs = engines.Theirs(sql);
    ASSERT_TRUE(ours.Error.empty()) << ours.Error;
    ASSERT_TRUE(sql_diff::SameResult(ours, theirs, {})) << "ours:\n" << ours.Show() << "SQLite:\n" << theirs.Show();
  }
}

// P, Q and R share the column names k and j; Q is indexed on k, R on j.
class SQLJoinOrderCases : public ::testing::Test {
 protected:
  SQLJoinOrderCases() {
    for (const char* statement : {"CREATE TABLE P (k INTEGER, j INTEGER, p INTEGER)",
                                  "CREATE TABLE Q (k INTEGER, j INTEGER, q INTEGER)",
                                  "CREATE TABLE R (k INTEGER, j INTEGER, r INTEGER)",
                                  "INSERT INTO P VALUES (1, 10, 100)", "INSERT INTO P VALUES (2, 20, 200)",
                                  "INSERT INTO P VALUES (3, 30, 300)", "INSERT INTO Q VALUES (1, 11, 1000)",
                                  "INSERT INTO Q VALUES (2, 21, 2000)", "INSERT INTO Q VALUES (4, 41, 4000)",
                                  "INSERT INTO R VALUES (5, 11, 7)", "INSERT INTO R VALUES (6, 21, 8)",
                                  "INSERT INTO R VALUES (7, 99, 9)", "CREATE INDEX QK ON Q (k)",
                                  "CREATE INDEX RJ ON R (j)"}) {
      Run(statement);
    }
  }
  ~SQLJoinOrderCases() override {
    for (const char* table : {"P", "Q", "R"}) Run(std::string("DROP TABLE IF EXISTS ") + table);
  }
  Rows Run(const std::string& text) { return sql_test::QueryRows(*FProcessor, W(text.c_str())); }

  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSQLProcessor> FProcessor = sql_test::MemoryProcessor();
};

// Written so that the first two tables have no equality between them: the
// table an equality links is joined first, its index searched for each row.
TEST_F(SQLJoinOrderCases, ATableLinkedByAnEqualityIsJoinedBeforeOneThatIsNot) {
  struct TCase {
    const char* Query;
    Rows Expected;
    const char* Search;  // a search the plan makes, or none
  };
  const TCase cases[] = {
      {"SELECT P.p, Q.q, R.r FROM P, R, Q WHERE P.k = Q.k AND Q.j = R.j", {"100|1000|7", "200|2000|8"}, "R: RJ ="},
      {"SELECT P.p, Q.q, R.r FROM R, P, Q WHERE Q.k = P.k AND Q.j = R.j AND P.p > 100", {"200|2000|8"}, "R: RJ ="},
      // Nothing links R: it comes last, by a cross join.
      {"SELECT P.p, R.r FROM P, R, Q WHERE P.k = Q.k",
       {"100|7", "100|8", "100|9", "200|7", "200|8", "200|9"}, "Q: QK ="},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Query);
    test_support::TSearchRecorder recorder;
    Rows rows = Run(c.Query);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.Expected);
    const std::vector<std::string> searches = recorder.Texts();
    EXPECT_TRUE(std::find(searches.begin(), searches.end(), c.Search) != searches.end())
        << ::testing::PrintToString(searches);
  }
}

// However the tables are joined, "*" lists them as written and a name two
// tables have is the first written one's.
TEST_F(SQLJoinOrderCases, ColumnsKeepTheWrittenOrderOfTheTables) {
  Rows rows = Run("SELECT * FROM P, R, Q WHERE P.k = Q.k AND Q.j = R.j");
  auto& query = dynamic_cast<TVLRSQLCursorCommand&>(*FProcessor->LastCommand());
  EXPECT_EQ(sql_test::DatasetColumns(*query.GetResultDataset()),
            (std::vector<std::string>{"k", "j", "p", "R_k", "R_j", "r", "Q_k", "Q_j", "q"}));
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Rows{"1|10|100|5|11|7|1|11|1000", "2|20|200|6|21|8|2|21|2000"}));
  Rows named = Run("SELECT k, j FROM R, P, Q WHERE Q.k = P.k AND Q.j = R.j");
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (Rows{"5|11", "6|21"}));
}

}  // namespace sql_join_order_test
}  // namespace vlr
