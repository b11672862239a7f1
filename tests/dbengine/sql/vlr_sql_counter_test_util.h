// A counter row raised by several sessions at once through database
// components of their own: the statement, the file that holds the counter
// and a run that retries a statement another session's lock refused.
// VLR_LOST_UPDATE_ROUNDS sets the statements each process or thread runs.
// Also a fixture of one file open by two sessions with SQLite beside it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr::sql_counter_test {

inline const char* const kIncrement = "UPDATE counter SET n = n + 1 WHERE id = 1";

inline int32_t Rounds(int32_t short_run) {
  const char* setting = std::getenv("VLR_LOST_UPDATE_ROUNDS");
  return setting != nullptr ? std::max(1, std::atoi(setting)) : short_run;
}

// A database component of its own on the file, under the alias.
inline std::unique_ptr<TVLRDatabase> OpenDatabase(const std::string& path, const std::string& alias) {
  auto database = std::make_unique<TVLRDatabase>();
  database->SetDatabaseFileName(W(path.c_str()));
  database->SetDatabaseName(AnsiString(alias));
  database->Open();
  return database;
}

// Runs sql through a query component on the database of alias; its
// RowsAffected into rows_affected when given.
inline void Exec(const std::string& alias, const std::string& sql, int32_t* rows_affected = nullptr) {
  TVLRQuery query;
  query.SetDatabaseName(AnsiString(alias));
  query.SQL().Add(W(sql.c_str()));
  query.ExecSQL();
  if (rows_affected != nullptr) *rows_affected = query.RowsAffected();
}

// The rows of the query sql on the database of alias, in the order it gives them.
inline std::vector<std::string> SelectRows(const std::string& alias, const std::string& sql) {
  TVLRQuery query;
  query.SetDatabaseName(AnsiString(alias));
  query.SQL().Add(W(sql.c_str()));
  query.Open();
  std::vector<std::string> rows = sql_test::DatasetRows(query);
  query.Close();
  return rows;
}

// The file with table counter (id, n) holding the row (1, 0).
inline std::string CounterFile(const storage_test::TTestFolder& folder) {
  const std::string path = folder.Path("counter.vdb");
  components_test::CreateContainerFile(W(path.c_str()));
  std::unique_ptr<TVLRDatabase> database = OpenDatabase(path, "setup");
  Exec("setup", "CREATE TABLE counter (id INTEGER, n INTEGER)");
  Exec("setup", "INSERT INTO counter (id, n) VALUES (1, 0)");
  return path;
}

// Runs statement until it succeeds (another session may hold a lock past
// the wait's budget); the attempts that failed.
template <typename TStatement>
int32_t ExecUntilDone(const TStatement& statement) {
  for (int32_t failed = 0;; ++failed) {
    try {
      statement();
      return failed;
    } catch (const std::exception&) {
      if (failed >= 1000) throw;
    }
  }
}

// A new database file open as "first" and "second", each a database
// component (and session) of its own, and an empty SQLite beside it.
class TTwoSessionFileTest : public ::testing::Test {
 protected:
  explicit TTwoSessionFileTest(const char* file_name)
      : FPath(FFolder.Path(file_name)), FOracle(std::vector<sql_test::TGeneratedRow>{}) {
    components_test::CreateContainerFile(W(FPath.c_str()));
    FFirst = OpenDatabase(FPath, "first");
    FSecond = OpenDatabase(FPath, "second");
  }
  ~TTwoSessionFileTest() override {
    FSecond.reset();
    FFirst.reset();
  }

  storage_test::TTestFolder FFolder;
  sql_test::TSQLEngineScope FEngine;
  std::string FPath;
  sql_test::TOracle FOracle;
  std::unique_ptr<TVLRDatabase> FFirst;
  std::unique_ptr<TVLRDatabase> FSecond;
};

}  // namespace vlr::sql_counter_test
