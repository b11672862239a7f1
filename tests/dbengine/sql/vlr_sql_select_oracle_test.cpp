// Single-table queries over generated rows checked against SQLite where the
// two dialects agree: WHERE (through the index and without), ORDER BY on a
// unique key, DISTINCT, TOP / LIMIT and computed columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"

namespace vlr {
namespace sql_select_oracle_test {

using sql_test::TGeneratedRow;
using sql_test::TOracle;

struct TOracleCase {
  const char16_t* Query;
  const char* OracleQuery;
  // The order is fixed by a unique key; otherwise rows compare as a bag.
  bool Ordered;
};

class SQLSelectOracle : public ::testing::Test {
 protected:
  SQLSelectOracle() : FRows(sql_test::GeneratedRows(300)), FOracle(FRows) {}

  void Check(const TOracleCase& c) {
    SCOPED_TRACE(c.OracleQuery);
    std::vector<std::string> ours = sql_test::QueryRows(*FProcessor, c.Query);
    std::vector<std::string> expected = FOracle.Rows(c.OracleQuery);
    if (!c.Ordered) {
      std::sort(ours.begin(), ours.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(ours, expected);
  }

  sql_test::TSQLEngineScope FEngine;
  std::vector<TGeneratedRow> FRows;
  TOracle FOracle;
  std::unique_ptr<TVLRLocalSQLProcessor> FProcessor = sql_test::MemoryProcessor();
};

const TOracleCase kOracleCases[] = {
    {u"SELECT * FROM T ORDER BY ID", "SELECT * FROM T ORDER BY ID", true},
    {u"SELECT ID, Name FROM T WHERE Grp = 3 ORDER BY ID", "SELECT ID, Name FROM T WHERE Grp = 3 ORDER BY ID", true},
    {u"SELECT ID FROM T WHERE ID >= 50 AND ID <= 60 ORDER BY ID DESC",
     "SELECT ID FROM T WHERE ID >= 50 AND ID <= 60 ORDER BY ID DESC", true},
    {u"SELECT ID FROM T WHERE ID < 10 OR ID > 290 ORDER BY 1", "SELECT ID FROM T WHERE ID < 10 OR ID > 290 ORDER BY 1",
     true},
    // In this dialect a null differs from every value.
    {u"SELECT ID FROM T WHERE Grp <> 2 ORDER BY ID", "SELECT ID FROM T WHERE Grp <> 2 OR Grp IS NULL ORDER BY ID",
     true},
    {u"SELECT ID FROM T WHERE Grp IS NULL ORDER BY ID", "SELECT ID FROM T WHERE Grp IS NULL ORDER BY ID", true},
    {u"SELECT ID, Grp FROM T WHERE Name = 'beta' AND Val > 5 ORDER BY ID",
     "SELECT ID, Grp FROM T WHERE Name = 'beta' AND Val > 5 ORDER BY ID", true},
    {u"SELECT ID FROM T WHERE Val BETWEEN 3 AND 7 ORDER BY ID DESC",
     "SELECT ID FROM T WHERE Val BETWEEN 3 AND 7 ORDER BY ID DESC", true},
    {u"SELECT ID, Val * 2 AS V2, ID + Grp FROM T WHERE Val > 20 ORDER BY ID",
     "SELECT ID, Val * 2 AS V2, ID + Grp FROM T WHERE Val > 20 ORDER BY ID", true},
    {u"SELECT DISTINCT Grp FROM T", "SELECT DISTINCT Grp FROM T", false},
    {u"SELECT DISTINCT Name FROM T", "SELECT DISTINCT Name FROM T", false},
    {u"SELECT DISTINCT Grp, Name FROM T WHERE ID > 100", "SELECT DISTINCT Grp, Name FROM T WHERE ID > 100", false},
    {u"SELECT TOP 5 ID FROM T ORDER BY ID DESC", "SELECT ID FROM T ORDER BY ID DESC LIMIT 5", true},
    {u"SELECT TOP 4, 3 ID FROM T ORDER BY ID", "SELECT ID FROM T ORDER BY ID LIMIT 4 OFFSET 2", true},
    {u"SELECT TOP 3 ID, Val FROM T ORDER BY Val DESC, ID", "SELECT ID, Val FROM T ORDER BY Val DESC, ID LIMIT 3",
     true},
    {u"SELECT TOP 0 ID FROM T ORDER BY ID", "SELECT ID FROM T ORDER BY ID LIMIT 0", true},
    {u"SELECT TOP 10, 295 ID FROM T ORDER BY ID", "SELECT ID FROM T ORDER BY ID LIMIT 10 OFFSET 294", true},
    {u"SELECT ID FROM T WHERE Grp = 1 ORDER BY Val, ID", "SELECT ID FROM T WHERE Grp = 1 ORDER BY Val, ID", true},
};

TEST_F(SQLSelectOracle, WithoutIndexesTheRowsAreSQLitesRows) {
  sql_test::CreateMemoryTable(u"T", FRows);
  for (const TOracleCase& c : kOracleCases) Check(c);
}

TEST_F(SQLSelectOracle, WithIndexesTheRowsAreTheSame) {
  sql_test::CreateMemoryTable(u"T", FRows, {{u"ByID", u"ID"}, {u"ByGrp", u"Grp"}, {u"ByVal", u"Val;ID"}});
  for (const TOracleCase& c : kOracleCases) Check(c);
}

// EXISTS stops at the first row its sub-query takes, as SQLite's does:
// rows after it are not read, so a condition that would fail on one of them
// (a division by zero, which SQLite answers with NULL) is never reached.
// In D (scanned in the order its rows were written) each group's rows are:
// one the condition does not take, one it takes, one it cannot be worked
// out on.
TEST_F(SQLSelectOracle, ExistsReadsItsSubQueryOnlyToTheFirstRowItTakes) {
  std::vector<TGeneratedRow> d;
  for (int32_t grp = 0; grp < 7; ++grp) {
    for (const double val : {20.0, 1.0, 0.0}) {
      TGeneratedRow row;
      row.ID = static_cast<int32_t>(d.size()) + 1;
      row.Grp = grp;
      row.Name = "d";
      row.Val = val;
      d.push_back(row);
    }
  }
  sql_test::CreateMemoryTable(u"T", FRows);
  sql_test::CreateMemoryTable(u"D", d);
  FOracle.AddTable("D", d);
  const char* const correlated = "(SELECT ID FROM D WHERE D.Grp = T.Grp AND 10 / D.Val > 1)";
  const std::string queries[] = {
      std::string("SELECT ID FROM T WHERE EXISTS ") + correlated + " ORDER BY ID",
      std::string("SELECT ID FROM T WHERE NOT EXISTS ") + correlated + " ORDER BY ID",
      "SELECT ID FROM T WHERE ID < 5 AND EXISTS (SELECT ID FROM D WHERE 10 / Val > 1) ORDER BY ID",
  };
  for (const std::string& query : queries) {
    const WideString text = Utf8ToWide(query);
    Check({text.c_str(), query.c_str(), true});
  }
}

// A select list of many items: its rows are SQLite's, and no item walks a
// table: each word the lexer reads is told from the keywords by a compare or
// two, each type the items' nodes and columns ask for is found by a look-up
// in the type table, and no operator is found by trying every symbol. The keywords are written in lower case and the
// items alternate the name's case, so every word is upper-cased first.
TEST_F(SQLSelectOracle, ALongSelectListWalksNeitherTheKeywordsNorTheTypeTablePerItem) {
  constexpr int32_t kItems = 400;
  sql_test::CreateMemoryTable(u"T", FRows);
  std::string query = "select ID";
  for (int32_t i = 1; i < kItems; ++i) query += (i % 2 == 0 ? ", ID + " : ", id + ") + std::to_string(i);
  query += " from T where ID = 7";
  const WideString text = Utf8ToWide(query);
  const int64_t before = ReservedWordCompares();
  const int64_t rows_before = SQLFieldTypeRowsVisited();
  const int64_t symbols_before = TokenSymbolCompares();
  Check({text.c_str(), query.c_str(), true});
  // Two words an item ("id", "+"), a compare each on average at most; a walk
  // over the keywords took 379 for each.
  EXPECT_LE(ReservedWordCompares() - before, 2 * kItems);
  // Walks of the type table took some 390 rows an item.
  EXPECT_LT(SQLFieldTypeRowsVisited() - rows_before, kItems);
  // The operator after an operand is told by its characters; comparing the
  // token with each symbol took some 66 compares an item.
  EXPECT_LE(TokenSymbolCompares() - symbols_before, 10 * kItems);
}

}  // namespace sql_select_oracle_test
}  // namespace vlr
