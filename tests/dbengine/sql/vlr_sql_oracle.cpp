/*
 * Runs SQL on a private in-memory SQLite database, so that tests can hold the engine's rows
 * against SQLite's. The constructor opens it and loads table T through AddTable, which sends its
 * statements through Exec; Rows then gives each result row as one text, its columns joined by "|".
 */
#include "tests/dbengine/sql/vlr_sql_oracle.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>

namespace vlr::sql_test {

TOracle::TOracle(const std::vector<TGeneratedRow>& rows) {
  sqlite3_open(":memory:", &FDb);
  AddTable("T", rows);
}

void TOracle::AddTable(const std::string& name, const std::vector<TGeneratedRow>& rows) {
  Exec("CREATE TABLE " + name + " (ID INTEGER, Grp INTEGER, Name TEXT, Val REAL)");
  for (const TGeneratedRow& row : rows) {
    char sql[256];
    // 17 significant digits bring a double back exactly when SQLite parses it.
    std::snprintf(sql, sizeof sql, "INSERT INTO %s VALUES (%d, %s, %s, %.17g)", name.c_str(), row.ID,
                  row.GrpNull ? "NULL" : std::to_string(row.Grp).c_str(),
                  row.NameNull ? "NULL" : ("'" + row.Name + "'").c_str(), row.Val);
    Exec(sql);
  }
}

TOracle::~TOracle() { sqlite3_close(FDb); }

std::vector<std::string> TOracle::Rows(const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* statement = nullptr;
  // A failed prepare fails the test but does not stop it: the statement stays null, the loop ends
  // at once and no rows come back.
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
          // Six significant digits hide rounding noise, and whole values lose their point: 2.0
          // reads "2", as an integer would, and 0.1 + 0.2 reads "0.3".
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

int64_t TOracle::Exec(const std::string& sql) {
  EXPECT_EQ(sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(FDb);
  // Counts the rows of the latest INSERT, UPDATE or DELETE; a CREATE TABLE leaves the earlier
  // count standing.
  return sqlite3_changes(FDb);
}

// Reports a refused statement as false without failing the test, unlike Exec.
bool TOracle::TryExec(const std::string& sql) {
  return sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace vlr::sql_test
