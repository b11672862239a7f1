// A held INSERT naming another database puts its rows there, not into the
// table of that name its session keeps open in a transaction.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_counter_test_util.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace sql_held_insert_test {

using Rows = std::vector<std::string>;
using sql_counter_test::Exec;
using sql_counter_test::OpenDatabase;

Rows SelectRows(const std::string& alias, const std::string& sql) {
  TVLRQuery query;
  query.SetDatabaseName(AnsiString(alias));
  query.SQL().Add(W(sql.c_str()));
  query.Open();
  Rows rows = sql_test::DatasetRows(query);
  query.Close();
  return rows;
}

// The file "held.vdb" open as "main".
class SQLHeldInsert : public ::testing::Test {
 protected:
  SQLHeldInsert() : FPath(FFolder.Path("held.vdb")) {
    components_test::CreateContainerFile(W(FPath.c_str()));
    FDatabase = OpenDatabase(FPath, "main");
  }
  ~SQLHeldInsert() override { FDatabase.reset(); }

  std::unique_ptr<TVLRQuery> Held(const std::string& sql) const {
    auto query = std::make_unique<TVLRQuery>();
    query->SetDatabaseName("main");
    query->SQL().Add(W(sql.c_str()));
    query->Prepare();
    return query;
  }

  storage_test::TTestFolder FFolder;
  sql_test::TSQLEngineScope FEngine;
  std::string FPath;
  std::unique_ptr<TVLRDatabase> FDatabase;
};

TEST_F(SQLHeldInsert, AnInsertNamingAnotherDatabaseGoesThere) {
  const std::string other_path = FFolder.Path("other.vdb");
  components_test::CreateContainerFile(W(other_path.c_str()));
  std::unique_ptr<TVLRDatabase> other = OpenDatabase(other_path, "other");
  Exec("main", "CREATE TABLE items (id INTEGER)");
  Exec("other", "CREATE TABLE items (id INTEGER)");
  std::unique_ptr<TVLRQuery> own = Held("INSERT INTO items (id) VALUES (:id)");
  std::unique_ptr<TVLRQuery> theirs = Held("INSERT INTO other.items (id) VALUES (:id)");
  FDatabase->StartTransaction();
  for (int32_t id = 1; id <= 3; ++id) {
    own->ParamByName(u"id").SetAsInteger(id);
    own->ExecSQL();
    theirs->ParamByName(u"id").SetAsInteger(10 * id);
    theirs->ExecSQL();
  }
  FDatabase->Commit(false);
  EXPECT_EQ(SelectRows("main", "SELECT id FROM items ORDER BY id"), (Rows{"1", "2", "3"}));
  EXPECT_EQ(SelectRows("other", "SELECT id FROM items ORDER BY id"), (Rows{"10", "20", "30"}));
  other.reset();
}

}  // namespace sql_held_insert_test
}  // namespace vlr
