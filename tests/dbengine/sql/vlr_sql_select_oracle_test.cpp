// Single-table queries over generated rows checked against SQLite where the
// two dialects agree: WHERE (through the index and without), ORDER BY on a
// unique key, DISTINCT, TOP / LIMIT and computed columns.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/dbengine/sql/vlr_sql_query_test_util.h"

namespace vlr {
namespace sql_select_oracle_test {

using sql_test::TGeneratedRow;

// SQLite holding the same rows as T.
class TOracle {
 public:
  explicit TOracle(const std::vector<TGeneratedRow>& rows) {
    sqlite3_open(":memory:", &FDb);
    Exec("CREATE TABLE T (ID INTEGER, Grp INTEGER, Name TEXT, Val REAL)");
    for (const TGeneratedRow& row : rows) {
      char sql[256];
      std::snprintf(sql, sizeof sql, "INSERT INTO T VALUES (%d, %s, %s, %.17g)", row.ID,
                    row.GrpNull ? "NULL" : std::to_string(row.Grp).c_str(),
                    row.NameNull ? "NULL" : ("'" + row.Name + "'").c_str(), row.Val);
      Exec(sql);
    }
  }
  ~TOracle() { sqlite3_close(FDb); }
  TOracle(const TOracle&) = delete;
  TOracle& operator=(const TOracle&) = delete;

  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(FDb);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i > 0) row += "|";
        switch (sqlite3_column_type(statement, i)) {
          case SQLITE_NULL:
            row += "NULL";
            break;
          case SQLITE_INTEGER:
            row += std::to_string(sqlite3_column_int64(statement, i));
            break;
          case SQLITE_FLOAT: {
            char text[64];
            std::snprintf(text, sizeof text, "%g", sqlite3_column_double(statement, i));
            row += text;
            break;
          }
          default:
            row += reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        }
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
  }

 private:
  void Exec(const char* sql) { ASSERT_EQ(sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

  sqlite3* FDb = nullptr;
};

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

}  // namespace sql_select_oracle_test
}  // namespace vlr
