/*
 * Evaluates one SQL expression in an in-memory SQLite database and returns the first column as a
 * typed value. The connection opened by the constructor serves each Eval until the destructor
 * closes it, while every Eval prepares, steps and finalizes a statement of its own.
 */
#include "tests/dbengine/expressions/vlr_sqlite_oracle.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vlr::expressions_test {

TSqliteOracle::TSqliteOracle() {
  if (sqlite3_open(":memory:", &FDb) != SQLITE_OK) ADD_FAILURE() << "sqlite3_open failed";
}

TSqliteOracle::~TSqliteOracle() { sqlite3_close(FDb); }

TSqliteValue TSqliteOracle::Eval(const std::string& expression) {
  TSqliteValue result;
  const std::string sql = "SELECT " + expression;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(FDb);
    return result;
  }
  if (sqlite3_step(statement) == SQLITE_ROW) {
    switch (sqlite3_column_type(statement, 0)) {
      case SQLITE_INTEGER:
        result.Kind = TSqliteValue::kInteger;
        result.Integer = sqlite3_column_int64(statement, 0);
        break;
      case SQLITE_FLOAT:
        result.Kind = TSqliteValue::kReal;
        result.Real = sqlite3_column_double(statement, 0);
        break;
      case SQLITE_TEXT:
        result.Kind = TSqliteValue::kText;
        // SQLite owns this text and frees it with the statement, so it must be copied before the
        // finalize below.
        result.Text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        break;
      // NULL and blob results keep the initial kNull.
      default:
        break;
    }
  } else {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(FDb);
  }
  sqlite3_finalize(statement);
  return result;
}

}  // namespace vlr::expressions_test
