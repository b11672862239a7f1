// Inner joins of small tables without indexes, whose searched inputs are
// kept in memory and found by a hash of their key: random chain and star
// joins of 2 to 20 tables (NULL keys, duplicates, text keys that differ in
// case only, a double key against an integer one) give SQLite's rows, and a
// held chain query run again with new values copies no table, opens none
// again for a projection and searches no temporary index at any run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/sql/vlr_ao.h"
#include "dbengine/sql/vlr_ao_table.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/tables/support/vlr_search_recorder.h"

namespace vlr {
namespace sql_hash_join_test {

using Rows = std::vector<std::string>;

constexpr int32_t kMaxTables = 20;

std::string TableName(int32_t t) { return "h" + std::to_string(t); }

// Tables h0 .. h19 (id, a, b, d DOUBLE, s VARCHAR(4)) in memory and in
// SQLite, refilled with random rows by Fill.
class SQLHashJoin : public ::testing::Test {
 protected:
  SQLHashJoin() : FOracle(sql_test::GeneratedRows(1)) {
    FSession = components_test::NewMemorySession();
    FSession->SetConnected(true);
    FProcessor = sql_test::MemoryProcessor();
    FSession->SetDatabaseParams(FProcessor->DefaultDatabaseParams());
    for (int32_t t = 0; t < kMaxTables; ++t) {
      const std::string create =
          "CREATE TABLE " + TableName(t) + " (id INTEGER, a INTEGER, b INTEGER, d DOUBLE, s VARCHAR(4))";
      Exec("DROP TABLE IF EXISTS " + TableName(t));
      Exec(create);
      FOracle.Exec(create);
    }
  }
  ~SQLHashJoin() override {
    for (int32_t t = 0; t < kMaxTables; ++t) Exec("DROP TABLE IF EXISTS " + TableName(t));
  }

  void Exec(const std::string& text) { sql_test::QueryRows(*FProcessor, W(text.c_str())); }
  Rows Sorted(const std::string& text) {
    Rows rows = sql_test::QueryRows(*FProcessor, W(text.c_str()));
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  Rows OracleSorted(const std::string& text) {
    Rows rows = FOracle.Rows(text);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Tables 0 .. count-1 get 1 to 4 rows each (in a join of up to three, now and then none): keys 1
  // to 3 with NULLs and repeats, texts of a few letters in both cases, d the
  // double of a key. The first row of each pairs with every other table's
  // first row, so that long joins keep rows.
  void Fill(std::mt19937& random, int32_t count) {
    const char* const texts[] = {"x", "X", "y", "x"};
    const auto maybe_null = [&random](const std::string& value) { return random() % 8 == 0 ? "NULL" : value; };
    for (int32_t t = 0; t < count; ++t) {
      const std::string name = TableName(t);
      Exec("DELETE FROM " + name);
      FOracle.Exec("DELETE FROM " + name);
      const int32_t rows = count <= 3 && random() % 4 == 0 ? 0 : 1 + static_cast<int32_t>(random() % 4);
      for (int32_t r = 0; r < rows; ++r) {
        if (r == 0) {
          const std::string insert = "INSERT INTO " + name + " VALUES (1, 1, 1, 1.0, 'x')";
          Exec(insert);
          FOracle.Exec(insert);
          continue;
        }
        const std::string a = maybe_null(std::to_string(random() % 3 + 1));
        const std::string b = maybe_null(std::to_string(random() % 3 + 1));
        const std::string d = maybe_null(std::to_string(random() % 3 + 1) + ".0");
        const std::string s = maybe_null("'" + std::string(texts[random() % 4]) + "'");
        const std::string insert = "INSERT INTO " + name + " VALUES (" + std::to_string(r + 1) + ", " + a + ", " +
                                   b + ", " + d + ", " + s + ")";
        Exec(insert);
        FOracle.Exec(insert);
      }
    }
  }

  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSession> FSession;
  std::unique_ptr<TVLRLocalSQLProcessor> FProcessor;
  sql_test::TOracle FOracle;
};

// A chain links each table to the next; a star links every table to the
// first. Each link joins integer keys, a double key to an integer one or
// text keys; the FROM list names the tables shuffled.
TEST_F(SQLHashJoin, RandomChainAndStarJoinsGiveSQLitesRows) {
  const char* const links[] = {"%1.b = %2.a", "%1.d = %2.a", "%1.s = %2.s", "%1.a = %2.b AND %1.s = %2.s"};
  const auto link = [&links](int32_t kind, const std::string& left, const std::string& right) {
    std::string text = links[kind];
    for (const auto& [mark, name] : {std::pair{"%1", &left}, std::pair{"%2", &right}}) {
      for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.replace(at, 2, *name);
    }
    return text;
  };
  const char* env = std::getenv("VLR_SQL_HASH_JOIN_QUERIES");
  const int32_t queries = env != nullptr ? std::max(1, std::atoi(env)) : 16;
  std::mt19937 random(20261217u);
  for (int32_t q = 0; q < queries; ++q) {
    const int32_t count = 2 + static_cast<int32_t>(random() % (kMaxTables - 1));
    const bool star = random() % 3 == 0;
    Fill(random, count);
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t t = 0; t < count; ++t) order[static_cast<size_t>(t)] = t;
    std::shuffle(order.begin(), order.end(), random);
    std::string from;
    for (const int32_t t : order) from += (from.empty() ? "" : ", ") + TableName(t);
    std::string where;
    for (int32_t t = 1; t < count; ++t) {
      const std::string left = TableName(star ? 0 : t - 1);
      where += (where.empty() ? "" : " AND ") + link(static_cast<int32_t>(random() % 4), left, TableName(t));
    }
    const std::string last = TableName(count - 1);
    const std::string sql = "SELECT h0.id, h0.s, " + last + ".id, " + last + ".d FROM " + from + " WHERE " + where;
    SCOPED_TRACE(sql);
    const Rows theirs = OracleSorted(sql);
    EXPECT_EQ(Sorted(sql), theirs);
  }
}

// The leaves of the tree copied into a table of their own, and those whose
// source was opened again to show a projection.
struct TLeafWork {
  int32_t Copied = 0;
  int32_t Projected = 0;
};
void CountLeafWork(TVLRAO* ao, TLeafWork& work) {
  if (ao == nullptr) return;
  if (auto* table = dynamic_cast<TVLRAOTable*>(ao)) {
    if (table->MaterializationRequired()) ++work.Copied;
    if (table->SourceDataset() != nullptr && table->SourceDataset()->IsProjectionSet()) ++work.Projected;
  }
  CountLeafWork(ao->Left(), work);
  CountLeafWork(ao->Right(), work);
}

TEST_F(SQLHashJoin, AHeldChainQueryRunAgainCopiesNoTableAndGivesSQLitesRows) {
  std::mt19937 random(7u);
  Fill(random, 8);
  // Written apart from their neighbours, as a FROM list often is.
  const std::string sql =
      "SELECT h0.id, h7.id, h3.s FROM h0, h2, h4, h6, h1, h3, h5, h7 WHERE h0.b = h1.a AND h1.b = h2.a AND "
      "h2.b = h3.a AND h3.s = h4.s AND h4.b = h5.a AND h5.d = h6.a AND h6.b = h7.a AND h0.id <= :p";
  std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor();
  processor->PrepareStatement(W(sql.c_str()));
  processor->SQLParams().AddCreated()->SetName(u"p");
  for (const int32_t value : {5, 1, 3}) {
    SCOPED_TRACE(value);
    processor->SQLParams().Items(0).SetAsInteger(value);
    test_support::TSearchRecorder recorder;
    Rows ours;
    TVLRSQLCursorCommand* query = sql_test::OpenSortedRows(*processor, ours);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(ours, OracleSorted(sql_test::WithValue(sql, value)));
    TLeafWork work;
    CountLeafWork(query->RootAO(), work);
    EXPECT_EQ(work.Copied, 0);
    EXPECT_EQ(work.Projected, 0);
    const Rows searches = recorder.Texts();
    EXPECT_EQ(std::count_if(searches.begin(), searches.end(),
                            [](const std::string& text) { return text.find("TEMPORARY_TABLE_INDEX_") != std::string::npos; }),
              0);
  }
}

}  // namespace sql_hash_join_test
}  // namespace vlr
