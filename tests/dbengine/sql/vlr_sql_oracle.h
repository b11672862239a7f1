// SQLite as the oracle of the SQL tests: a database in memory holding the
// same generated rows as table T, the rows a query gives there as texts
// (joined as the tests' own rows are) and the rows a statement changed.
#pragma once

#include <string>
#include <vector>

#include "tests/dbengine/sql/vlr_sql_query_test_util.h"

struct sqlite3;

namespace vlr::sql_test {

class TOracle {
 public:
  explicit TOracle(const std::vector<TGeneratedRow>& rows);
  ~TOracle();
  // Another table of T's columns holding rows.
  void AddTable(const std::string& name, const std::vector<TGeneratedRow>& rows);
  TOracle(const TOracle&) = delete;
  TOracle& operator=(const TOracle&) = delete;

  // Each row's columns joined by "|": NULL, integers, doubles by "%g" and
  // texts as stored.
  std::vector<std::string> Rows(const std::string& sql);
  // Runs a statement; the rows it changed.
  int64_t Exec(const std::string& sql);
  // Runs a statement that SQLite may refuse; whether it ran.
  bool TryExec(const std::string& sql);

 private:
  sqlite3* FDb = nullptr;
};

}  // namespace vlr::sql_test
