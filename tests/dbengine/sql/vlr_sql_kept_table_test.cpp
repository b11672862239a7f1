// Held INSERT, UPDATE and DELETE statements run many times, in
// transactions, while the table's definitions change between them: a
// column added, the table dropped and made again with another layout, a new
// unique index, a new limit on a column, each made by another session, by
// another process or by the statements' own session. After every
// transaction and every change the table holds SQLite's rows after the same
// steps, and a statement that SQLite refuses (a duplicate key, a value over
// the limit) is refused too. Another session's structure change while the
// statements' transaction is open is refused, as SQLite's is, and goes
// through once it has ended. The catalog's change count moves with every
// such change, whichever process makes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/tables/vlr_database_data.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_counter_test_util.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_child_process.h"

namespace vlr {
namespace sql_kept_table_test {

using Rows = std::vector<std::string>;
using sql_counter_test::Exec;
using sql_counter_test::OpenDatabase;

Rows SelectItems(const std::string& alias) {
  return sql_counter_test::SelectRows(alias, "SELECT id, v FROM items ORDER BY id");
}

// A change of the table: our statements and SQLite's (SQLite adds no CHECK
// to a table, so a new limit makes the table again there).
struct TTableChange {
  std::vector<std::string> Ours;
  std::vector<std::string> Theirs;
};

const std::vector<TTableChange>& TableChanges() {
  static const std::vector<TTableChange> changes = {
      {{"ALTER TABLE items ADD (w INTEGER DEFAULT 7)"}, {"ALTER TABLE items ADD w INTEGER DEFAULT 7"}},
      {{"DROP TABLE items", "CREATE TABLE items (w VARCHAR(10) DEFAULT 'x', v INTEGER, id INTEGER)"},
       {"DROP TABLE items", "CREATE TABLE items (w VARCHAR(10) DEFAULT 'x', v INTEGER, id INTEGER)"}},
      {{"CREATE UNIQUE INDEX items_id ON items (id)"}, {"CREATE UNIQUE INDEX items_id ON items (id)"}},
      {{"ALTER TABLE items MODIFY (v INTEGER MAXVALUE 1000)"},
       {"CREATE TABLE items2 (w VARCHAR(10) DEFAULT 'x', v INTEGER CHECK (v <= 1000), id INTEGER)",
        "INSERT INTO items2 SELECT * FROM items", "DROP TABLE items", "ALTER TABLE items2 RENAME TO items",
        "CREATE UNIQUE INDEX items_id ON items (id)"}},
  };
  return changes;
}

// The held statements of one database component, with SQLite beside them.
class THeldChanges {
 public:
  explicit THeldChanges(const std::string& alias)
      : FAlias(alias),
        FInsert(Held(kInsert)),
        FUpdate(Held(kUpdate)),
        FDelete(Held(kDelete)),
        FOracle(std::vector<sql_test::TGeneratedRow>{}) {
    FOracle.Exec("CREATE TABLE items (id INTEGER, v INTEGER)");
  }

  sql_test::TOracle& Oracle() { return FOracle; }

  // One transaction of runs from id first on: inserts, updates and deletes
  // of earlier rows, then two probes, an insert of an id taken and one of a
  // value over 1000 (refused once an index or a limit refuses them); each
  // run is refused exactly where SQLite refuses it, and the rows are
  // SQLite's after it.
  void RunTransaction(TVLRDatabase& database, int32_t first) {
    for (TVLRQuery* query : {FUpdate.get(), FDelete.get()}) {
      if (!query->GetPrepared()) query->Prepare();
    }
    database.StartTransaction();
    FOracle.Exec("BEGIN");
    for (int32_t id = first; id < first + 12; ++id) {
      Step(*FInsert, kInsert, id, id % 5);
      if (id % 3 == 0) Step(*FUpdate, kUpdate, id - 2, 10);
      if (id % 4 == 0) Step(*FDelete, kDelete, id - 1, 0);
    }
    Step(*FInsert, kInsert, first, 999);
    Step(*FInsert, kInsert, first + 100, 5000);
    // The probes go again where they ran, or the next index or limit could
    // not be made; a cursor of the session on the table meanwhile.
    Exec(FAlias, kDropProbes);
    FOracle.Exec(kDropProbes);
    database.Commit(false);
    FOracle.Exec("COMMIT");
    ExpectSameRows();
  }
  // A held UPDATE or DELETE keeps the cursor of its rows open, which
  // refuses other sessions' structure changes: they let it go before one.
  void LetGoOfRows() {
    FUpdate->UnPrepare();
    FDelete->UnPrepare();
  }
  void ExpectSameRows() { EXPECT_EQ(SelectItems(FAlias), FOracle.Rows("SELECT id, v FROM items ORDER BY id")); }

 private:
  static constexpr const char* kInsert = "INSERT INTO items (id, v) VALUES (:id, :v)";
  static constexpr const char* kUpdate = "UPDATE items SET v = v + :v WHERE id = :id";
  static constexpr const char* kDelete = "DELETE FROM items WHERE id = :id + 0 * :v";
  static constexpr const char* kDropProbes = "DELETE FROM items WHERE v >= 999";

  std::unique_ptr<TVLRQuery> Held(const char* sql) const {
    auto query = std::make_unique<TVLRQuery>();
    query->SetDatabaseName(AnsiString(FAlias));
    query->SQL().Add(W(sql));
    query->Prepare();
    return query;
  }
  void Step(TVLRQuery& query, const char* text, int32_t id, int32_t v) {
    std::string theirs = text;
    theirs.replace(theirs.find(":id"), 3, std::to_string(id));
    theirs.replace(theirs.find(":v"), 2, std::to_string(v));
    SCOPED_TRACE(theirs);
    query.ParamByName(u"id").SetAsInteger(id);
    query.ParamByName(u"v").SetAsInteger(v);
    bool ran = true;
    try {
      query.ExecSQL();
    } catch (const std::exception&) {
      ran = false;
    }
    EXPECT_EQ(ran, FOracle.TryExec(theirs));
  }

  std::string FAlias;
  std::unique_ptr<TVLRQuery> FInsert;
  std::unique_ptr<TVLRQuery> FUpdate;
  std::unique_ptr<TVLRQuery> FDelete;
  sql_test::TOracle FOracle;
};

uint32_t CatalogChangeCount(TVLRDatabase& database) {
  auto* session = dynamic_cast<TVLRLocalSession*>(database.Handle());
  return session != nullptr && session->DatabaseData() != nullptr ? session->DatabaseData()->CatalogChangeCount() : 0;
}

// The file with table items (id, v), open as "first" and "second", each a
// database component (and session) of its own.
class SQLKeptTables : public ::testing::Test {
 protected:
  SQLKeptTables() : FPath(FFolder.Path("kept.vdb")) {
    components_test::CreateContainerFile(W(FPath.c_str()));
    FFirst = OpenDatabase(FPath, "first");
    FSecond = OpenDatabase(FPath, "second");
    Exec("first", "CREATE TABLE items (id INTEGER, v INTEGER)");
  }
  ~SQLKeptTables() override {
    FSecond.reset();
    FFirst.reset();
  }

  storage_test::TTestFolder FFolder;
  sql_test::TSQLEngineScope FEngine;
  std::string FPath;
  std::unique_ptr<TVLRDatabase> FFirst;
  std::unique_ptr<TVLRDatabase> FSecond;
};

TEST_F(SQLKeptTables, TheCatalogChangeCountMovesWithEveryChangeOfTheTable) {
  for (const TTableChange& change : TableChanges()) {
    SCOPED_TRACE(change.Ours.front());
    for (const std::string& statement : change.Ours) {
      const uint32_t before = CatalogChangeCount(*FFirst);
      Exec("second", statement);
      EXPECT_NE(CatalogChangeCount(*FFirst), before) << statement;
    }
  }
}

TEST_F(SQLKeptTables, HeldChangesSeeEveryChangeOfTheTableBetweenTransactions) {
  // Each change made by the other session, then again from the start by the
  // statements' own session.
  for (const char* changer : {"second", "first"}) {
    SCOPED_TRACE(changer);
    Exec("first", "DROP TABLE items");
    Exec("first", "CREATE TABLE items (id INTEGER, v INTEGER)");
    THeldChanges held("first");
    int32_t first_id = 1;
    held.RunTransaction(*FFirst, first_id);
    for (const TTableChange& change : TableChanges()) {
      SCOPED_TRACE(change.Ours.front());
      held.LetGoOfRows();
      for (const std::string& statement : change.Ours) Exec(changer, statement);
      for (const std::string& statement : change.Theirs) held.Oracle().Exec(statement);
      held.ExpectSameRows();
      first_id += 20;
      held.RunTransaction(*FFirst, first_id);
    }
  }
}

TEST_F(SQLKeptTables, AnotherSessionChangesTheTableOnlyOnceTheTransactionHasEnded) {
  THeldChanges held("first");
  FFirst->StartTransaction();
  Exec("first", "INSERT INTO items (id, v) VALUES (1, 1)");
  for (const char* change : {"ALTER TABLE items ADD (w INTEGER)", "DROP TABLE items"}) {
    SCOPED_TRACE(change);
    EXPECT_ANY_THROW(Exec("second", change));
  }
  FFirst->Commit(false);
  EXPECT_EQ(SelectItems("second"), Rows{"1|1"});
  Exec("second", "ALTER TABLE items ADD (w INTEGER)");
  Exec("second", "DROP TABLE items");
}

// ---- another process ------------------------------------------------------------------------

TEST(SQLKeptTableProcesses, HeldChangesSeeAnotherProcesssChangesOfTheTable) {
  sql_test::TSQLEngineScope engine;
  storage_test::TTestFolder folder;
  const std::string path = folder.Path("shared.vdb");
  components_test::CreateContainerFile(W(path.c_str()));
  std::unique_ptr<TVLRDatabase> database = OpenDatabase(path, "parent");
  Exec("parent", "CREATE TABLE items (id INTEGER, v INTEGER)");
  THeldChanges held("parent");
  held.RunTransaction(*database, 1);
  test_util::TChildRun child("SQLKeptTableProcesses.DISABLED_Child", path, folder.Path("child-output.txt"));
  ASSERT_EQ(child.Receive(), 'r');
  int32_t first_id = 1;
  for (const TTableChange& change : TableChanges()) {
    SCOPED_TRACE(change.Ours.front());
    const uint32_t count_before = CatalogChangeCount(*database);
    held.LetGoOfRows();
    child.Send('c');
    ASSERT_EQ(child.Receive(), 'd');
    EXPECT_NE(CatalogChangeCount(*database), count_before);
    for (const std::string& statement : change.Theirs) held.Oracle().Exec(statement);
    held.ExpectSameRows();
    first_id += 20;
    held.RunTransaction(*database, first_id);
  }
  child.Send('q');
  child.Finish();
}

// The second process: each change of TableChanges when told.
TEST(SQLKeptTableProcesses, DISABLED_Child) {
  const std::optional<test_util::TParentLink> link = test_util::ParentLink();
  ASSERT_TRUE(link.has_value());
  sql_test::TSQLEngineScope engine;
  std::unique_ptr<TVLRDatabase> database = OpenDatabase(link->Target, "child");
  link->Send('r');
  for (const TTableChange& change : TableChanges()) {
    ASSERT_EQ(link->Receive(), 'c');
    for (const std::string& statement : change.Ours) Exec("child", statement);
    link->Send('d');
  }
  ASSERT_EQ(link->Receive(), 'q');
}

}  // namespace sql_kept_table_test
}  // namespace vlr
