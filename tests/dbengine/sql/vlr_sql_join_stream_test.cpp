// Joins of three to five tables run as held queries, again with new
// values, against SQLite: the join that a join above scans hands its rows
// up as it makes them and is never copied into a table of its own, a join
// with a condition of its own still is, and either way the rows are
// SQLite's, across duplicate column names, one table under two aliases,
// null-extended rows of outer joins and ON clauses naming tables further
// down.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/sql/vlr_ao.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace vlr {
namespace sql_join_stream_test {

using Rows = std::vector<std::string>;

using sql_test::WithValue;

// T, U and V of 6, 9 and 12 generated rows (the same columns, Grp with
// repeats and NULLs), in memory and in SQLite.
class SQLJoinStream : public ::testing::Test {
 protected:
  SQLJoinStream() : FOracle(sql_test::GeneratedRows(6)) {
    FSession = components_test::NewMemorySession();
    FSession->SetConnected(true);
    sql_test::CreateMemoryTable(u"T", sql_test::GeneratedRows(6));
    sql_test::CreateMemoryTable(u"U", sql_test::GeneratedRows(9));
    sql_test::CreateMemoryTable(u"V", sql_test::GeneratedRows(12));
    FOracle.AddTable("U", sql_test::GeneratedRows(9));
    FOracle.AddTable("V", sql_test::GeneratedRows(12));
  }
  ~SQLJoinStream() override {
    std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor();
    FSession->SetDatabaseParams(processor->DefaultDatabaseParams());
    processor->PrepareStatement(u"DROP TABLE T; DROP TABLE U; DROP TABLE V");
    processor->ExecuteQuery();
  }

  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSession> FSession;
  sql_test::TOracle FOracle;
};

TEST_F(SQLJoinStream, AScannedJoinIsNotCopiedAndEveryRunGivesSQLitesRows) {
  struct TCase {
    const char* Query;
    // Whether the root's left input, a join, ends the run without a table.
    bool LeftStreamed;
  };
  const TCase cases[] = {
      {"SELECT T.ID, U.ID, V.ID FROM T, U, V WHERE T.Grp = U.Grp AND U.ID = V.ID AND V.ID <= :p", true},
      // Duplicate names: every table has every column.
      {"SELECT * FROM T, U, V WHERE T.ID = U.ID AND U.ID = V.Grp AND T.ID <= :p", true},
      // One table under two aliases, joined on a text column.
      {"SELECT a.ID, b.ID, c.Val FROM U a, U b, T c WHERE a.Name = b.Name AND b.ID = c.ID AND a.ID <= :p", true},
      // The outer rows without partner reach the join above null-extended.
      {"SELECT T.ID, U.ID, V.ID FROM T LEFT JOIN U ON U.ID = T.ID AND U.ID <= :p LEFT JOIN V ON V.ID = U.Grp", true},
      // V's ON names T, below the join it is joined to.
      {"SELECT T.ID, U.ID, V.Name FROM T JOIN U ON U.Grp = T.Grp JOIN V ON V.ID = T.ID WHERE U.ID <= :p", true},
      {"SELECT T.ID, x.ID, w.Val FROM T, U, V, U w, V x "
       "WHERE T.ID = U.ID AND U.Grp = V.Grp AND V.ID = w.ID AND w.ID = x.ID AND x.ID <= :p",
       true},
      // A condition of the join's own keeps its rows in a table.
      {"SELECT T.ID, U.ID, V.ID FROM T JOIN U ON U.Grp = T.Grp AND U.Val > T.Val JOIN V ON V.ID = U.ID "
       "WHERE T.ID <= :p",
       false},
  };
  const int32_t values[] = {4, 0, 9};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Query);
    std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor();
    FSession->SetDatabaseParams(processor->DefaultDatabaseParams());
    processor->PrepareStatement(W(c.Query));
    processor->SQLParams().AddCreated()->SetName(u"p");
    for (const int32_t value : values) {
      SCOPED_TRACE(value);
      processor->SQLParams().Items(0).SetAsInteger(value);
      Rows ours;
      TVLRSQLCursorCommand* query = sql_test::OpenSortedRows(*processor, ours);
      ASSERT_NE(query, nullptr);
      Rows theirs = FOracle.Rows(WithValue(c.Query, value));
      std::sort(theirs.begin(), theirs.end());
      EXPECT_EQ(ours, theirs);
      TVLRAO* root = query->RootAO();
      ASSERT_NE(root, nullptr);
      ASSERT_NE(root->Left(), nullptr);
      EXPECT_EQ(root->Left()->ResultDataset() == nullptr, c.LeftStreamed);
    }
  }
}

}  // namespace sql_join_stream_test
}  // namespace vlr
