// Conditions on an index's own columns, which a search tests on the keys the
// index holds, give SQLite's rows: ranges, equalities, LIKE prefixes, NULL
// keys, descending and two-column keys, keys of varchar values with
// trailing spaces. An UPDATE that changes the column its
// search runs by changes each row once, and one whose conditions and values
// name only some columns keeps the values of the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace vlr_sql_key_condition_test {

constexpr char kAlias[] = "key_conditions";

class SQLKeyConditions : public ::testing::Test {
 protected:
  SQLKeyConditions() {
    FDatabase.SetDatabaseName(kAlias);
    FDatabase.SetDatabaseFileName(FFolder.WidePath("keys.vdb"));
    FDatabase.CreateDatabase();
    FDatabase.Open();
    Both("CREATE TABLE K (ID INTEGER, A INTEGER, B INTEGER, Name VARCHAR(12), Note VARCHAR(400))");
    Run("CREATE INDEX K_AB ON K (A, B)");
    Run("CREATE INDEX K_Name ON K (Name DESC)");
    Run("CREATE INDEX K_B ON K (B DESC)");
    const char* const names[] = {"'ab'", "'ab  '", "'a'", "'abc'", "'b'", "'b '", "NULL", "'ba'", "'a b'"};
    for (int i = 1; i <= 90; ++i) {
      const std::string a = i % 11 == 0 ? "NULL" : std::to_string(i % 8);
      const std::string b = i % 13 == 0 ? "NULL" : std::to_string(i % 5);
      const std::string note = i % 4 == 0 ? "NULL" : "'" + std::string(static_cast<size_t>(i * 3), 'n') + "'";
      Both("INSERT INTO K VALUES (" + std::to_string(i) + ", " + a + ", " + b + ", " + names[i % 9] + ", " + note +
           ")");
    }
  }
  ~SQLKeyConditions() override { FDatabase.Close(); }

  static void Run(const std::string& sql) { sql_test::ExecOn(kAlias, sql); }
  void Both(const std::string& sql) {
    Run(sql);
    FOracle.Exec(sql);
  }
  static std::vector<std::string> Rows(const std::string& sql) { return sql_test::RowsOrErrorOn(kAlias, sql); }
  void ExpectSameRows(const std::string& sql, const std::string& oracle) {
    EXPECT_EQ(Rows(sql), FOracle.Rows(oracle)) << sql;
  }

  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  TVLRDatabase FDatabase;
  sql_test::TOracle FOracle{{}};
};

TEST_F(SQLKeyConditions, ConditionsOnAnIndexGiveSQLitesRows) {
  // The condition, and as SQLite writes it (null: the same).
  const struct {
    const char* sql;
    const char* oracle;
  } conditions[] = {
      // Two-column key: ranges and equalities on the leading column, with
      // conditions on the second.
      {"A >= 2 AND A <= 6 AND A > 3", nullptr},
      {"A = 3 AND B > 1 AND B <= 4", nullptr},
      {"A > 1 AND A < 7 AND B = 2", nullptr},
      {"A >= 2 AND A <= 5 AND A <> 4", nullptr},
      {"A < 3 AND A >= 0 AND A <= 1", nullptr},
      {"A IS NULL", nullptr},
      {"A IS NOT NULL AND A < 2", nullptr},
      // Descending keys.
      {"B > 0 AND B < 4 AND B <> 2", nullptr},
      {"B >= 1 AND B <= 3 AND B > 1", nullptr},
      {"B IS NULL", nullptr},
      // Varchar keys: trailing spaces, LIKE prefixes, NULL.
      {"Name = 'ab'", nullptr},
      {"Name = 'ab  '", nullptr},
      {"Name > 'a' AND Name < 'b ' AND Name >= 'ab'", nullptr},
      {"Name >= 'ab' AND Name <= 'b' AND Name <> 'abc'", nullptr},
      {"Name LIKE 'ab%'", nullptr},
      {"Name LIKE 'b%' AND Name > 'b'", nullptr},
      {"Name IS NULL", nullptr},
  };
  for (const auto& c : conditions) {
    const std::string oracle = c.oracle != nullptr ? c.oracle : c.sql;
    ExpectSameRows(std::string("SELECT ID FROM K WHERE ") + c.sql + " ORDER BY ID",
                   "SELECT ID FROM K WHERE " + oracle + " ORDER BY ID");
    ExpectSameRows(std::string("SELECT COUNT(*) FROM K WHERE ") + c.sql, "SELECT COUNT(*) FROM K WHERE " + oracle);
  }
}

// UPDATEs whose search runs by the key column they change, whose
// conditions read a column the values do not touch, and whose values and
// conditions name one text column of two: every row as SQLite has it.
TEST_F(SQLKeyConditions, UpdatesChangeEachRowOnceAndKeepWhatNoValueSets) {
  const struct {
    const char* sql;
    const char* oracle;
  } updates[] = {
      {"UPDATE K SET A = A + 1 WHERE A >= 2 AND A <= 5", nullptr},
      {"UPDATE K SET B = B + 10 WHERE B >= 1 AND B < 3", nullptr},
      {"UPDATE K SET Name = 'z' WHERE Name > 'ab' AND Name < 'b'", nullptr},
      {"UPDATE K SET B = 7 WHERE Name = 'ba'", nullptr},
      {"UPDATE K SET A = ID WHERE Note LIKE 'nnnnnnnnnnnn%' AND ID > 40", nullptr},
      {"UPDATE K SET Note = Name WHERE A = 1", nullptr},
      {"UPDATE K SET Name = NULL WHERE ID < 6", nullptr},
  };
  for (const auto& c : updates) {
    Run(c.sql);
    FOracle.Exec(c.oracle != nullptr ? c.oracle : c.sql);
    ExpectSameRows("SELECT * FROM K ORDER BY ID", "SELECT * FROM K ORDER BY ID");
  }
}

}  // namespace vlr_sql_key_condition_test
}  // namespace vlr