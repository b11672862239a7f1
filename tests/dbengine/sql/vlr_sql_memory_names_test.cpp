// Views and tables named beside a disk database: a cascading drop on either
// kind of database takes every view that reads the name through other views,
// DROP VIEW MEMORY drops the in-memory database's view from a query on a
// disk database, and a data provider writes to the in-memory table a
// query reads FROM MEMORY, never to a disk table of the same name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/tables/vlr_view_def.h"
#include "platform/db/params.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace sql_memory_names_test {

using test_util::FailureCode;
using Names = std::vector<std::string>;

class SQLMemoryNames : public ::testing::Test {
 protected:
  SQLMemoryNames() {
    components_test::CreateContainerFile(FPath);
    FDisk = std::make_unique<TVLRDatabase>();
    FDisk->SetDatabaseFileName(FPath);
    FDisk->SetDatabaseName("disk");
    FDisk->Open();
  }

  // A query component on the disk database or on the in-memory one.
  static std::unique_ptr<TVLRQuery> NewQuery(bool memory, const char* text) {
    auto query = std::make_unique<TVLRQuery>();
    if (memory) {
      query->SetInMemory(true);
    } else {
      query->SetDatabaseName("disk");
    }
    query->SQL().Add(W(text));
    return query;
  }
  static void Run(bool memory, const char* script) { NewQuery(memory, script)->ExecSQL(); }

  // Which of names are views of the database.
  static Names Views(bool memory, const Names& names) {
    TVLRTable table;
    table.SetInMemory(memory);
    if (!memory) table.SetDatabaseName("disk");
    TVLRDatabase* database = table.OpenDatabase();
    Names views;
    for (const std::string& name : names) {
      if (database->Handle()->FindView(Utf8ToWide(name)) != nullptr) views.push_back(name);
    }
    table.CloseDatabase(database);
    return views;
  }

  // The Flags of row id of table t.
  static int32_t FlagsOf(bool memory, const char* id) {
    std::unique_ptr<TVLRQuery> query = NewQuery(memory, "SELECT Flags FROM t WHERE ID = :I");
    query->Params()[0].SetAsString(W(id));
    query->Open();
    return query->Fields()[0]->AsInteger();
  }

  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  WideString FPath = FFolder.WidePath("package.vdb");
  std::unique_ptr<TVLRDatabase> FDisk;
};

class SQLViewCascade : public SQLMemoryNames, public ::testing::WithParamInterface<bool> {};

// v1 reads t, v2 reads v1, v3 reads v2, w reads u.
TEST_P(SQLViewCascade, ACascadingDropTakesEveryViewOverTheName) {
  const bool memory = GetParam();
  const Names all = {"v1", "v2", "v3", "w"};
  struct TCase {
    const char* Statement;
    int32_t Code;
    Names Kept;
  };
  const TCase cases[] = {
      {"DROP TABLE t CASCADE", 0, {"w"}},
      {"DROP VIEW v1 CASCADE", 0, {"w"}},
      {"DROP VIEW v2 CASCADE", 0, {"v1", "w"}},
      {"DROP VIEW v3", 0, {"v1", "v2", "w"}},
      {"DROP TABLE u CASCADE", 0, {"v1", "v2", "v3"}},
      // Without CASCADE a view that reads the name keeps everything.
      {"DROP TABLE t", 30250, all},
      {"DROP VIEW v1 RESTRICT", memory ? 12625 : 12583, all},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    Run(memory,
        "DROP VIEW IF EXISTS w; DROP VIEW IF EXISTS v3; DROP VIEW IF EXISTS v2; DROP VIEW IF EXISTS v1; "
        "DROP TABLE t; DROP TABLE u");
    Run(memory,
        "CREATE TABLE t (a INTEGER); CREATE TABLE u (a INTEGER); INSERT INTO t VALUES (1); "
        "INSERT INTO u VALUES (1); CREATE VIEW v1 AS SELECT a FROM t; CREATE VIEW v2 AS SELECT a FROM v1; "
        "CREATE VIEW v3 AS SELECT a FROM v2 WHERE a > 0; CREATE VIEW w AS SELECT a FROM u");
    ASSERT_EQ(Views(memory, all), all);
    EXPECT_EQ(FailureCode([&] { Run(memory, c.Statement); }), c.Code);
    EXPECT_EQ(Views(memory, all), c.Kept);
    // What stays still reads.
    for (const std::string& view : c.Kept) {
      std::unique_ptr<TVLRQuery> query = NewQuery(memory, ("SELECT * FROM " + view).c_str());
      EXPECT_NO_THROW(query->Open()) << view;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DiskOrMemory, SQLViewCascade, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Memory") : std::string("Disk");
                         });

// A view v on each database, and w over the in-memory v.
TEST_F(SQLMemoryNames, DropViewMemoryDropsTheInMemoryDatabasesView) {
  struct TCase {
    bool FromMemory;
    const char* Statement;
    int32_t Code;
    Names MemoryKept;
    Names DiskKept;
  };
  const TCase cases[] = {
      {false, "DROP VIEW MEMORY w", 0, {"v"}, {"v"}},
      {false, "DROP VIEW MEMORY v CASCADE", 0, {}, {"v"}},
      {false, "DROP VIEW IF EXISTS MEMORY v CASCADE", 0, {}, {"v"}},
      {true, "DROP VIEW MEMORY w", 0, {"v"}, {"v"}},
      {false, "DROP VIEW v", 0, {"v", "w"}, {}},
      {false, "DROP VIEW IF EXISTS MEMORY none", 0, {"v", "w"}, {"v"}},
      {false, "DROP VIEW MEMORY none", 12624, {"v", "w"}, {"v"}},
      {false, "DROP VIEW MEMORY v", 12625, {"v", "w"}, {"v"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    Run(true, "DROP VIEW IF EXISTS w; DROP VIEW IF EXISTS v; DROP TABLE t");
    Run(false, "DROP VIEW IF EXISTS v");
    Run(true, "CREATE TABLE t (a INTEGER); CREATE VIEW v AS SELECT a FROM t; CREATE VIEW w AS SELECT a FROM v");
    Run(false, "CREATE VIEW v AS SELECT ID FROM tblData");
    EXPECT_EQ(FailureCode([&] { Run(c.FromMemory, c.Statement); }), c.Code);
    EXPECT_EQ(Views(true, {"v", "w"}), c.MemoryKept);
    EXPECT_EQ(Views(false, {"v", "w"}), c.DiskKept);
  }
}

// A table t on each database with rows a and b. The provider writes its
// statement as the framework's resolver does: names between the dataset's
// quote characters, values as parameters.
TEST_F(SQLMemoryNames, AProviderWritesToTheTableTheQueryReads) {
  for (bool memory : {true, false}) {
    Run(memory, "CREATE TABLE t (ID STRING (10), Flags INTEGER); INSERT INTO t VALUES ('a', 0); "
                "INSERT INTO t VALUES ('b', 0)");
  }
  struct TCase {
    const char* Query;
    const char* Table;
    bool InMemory;
  };
  const TCase cases[] = {
      {"SELECT * FROM MEMORY t", "t", true},
      {"select ID, Flags from memory t x where Flags >= 0 order by ID", "t", true},
      {"SELECT * FROM MEMORY [t] AS x", "t", true},
      {"SELECT (SELECT COUNT(*) FROM u) AS n, ID FROM MEMORY t", "t", true},
      {"SELECT * FROM t", "t", false},
      {"SELECT * FROM t WHERE ID IN (SELECT ID FROM MEMORY t)", "t", false},
      // Nothing a provider could write to.
      {"SELECT * FROM MEMORY t, u", "", true},
      {"SELECT * FROM MEMORY t UNION SELECT * FROM t", "", true},
  };
  int32_t flags = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Query);
    std::unique_ptr<TVLRQuery> query = NewQuery(false, c.Query);
    const WideString table = query->PSGetTableName();
    EXPECT_EQ(WideToUtf8(table), c.Table);
    if (table.empty()) continue;
    const int32_t memory_before = FlagsOf(true, "a");
    const int32_t disk_before = FlagsOf(false, "a");
    const WideString quote = query->PSGetQuoteChar();
    TParams params;
    params.CreateParam(ftInteger, u"F", ptInput).SetAsInteger(++flags);
    params.CreateParam(ftString, u"I", ptInput).SetAsString(u"a");
    EXPECT_EQ(query->PSExecuteStatement(u"update" + quote + table + quote + u"set" + quote + u"Flags" + quote +
                                            u"= :F where" + quote + u"ID" + quote + u"= :I",
                                        params, nullptr),
              1);
    EXPECT_EQ(FlagsOf(true, "a"), c.InMemory ? flags : memory_before);
    EXPECT_EQ(FlagsOf(false, "a"), c.InMemory ? disk_before : flags);
  }
  EXPECT_EQ(FlagsOf(true, "b"), 0);
  EXPECT_EQ(FlagsOf(false, "b"), 0);
}

}  // namespace sql_memory_names_test
}  // namespace vlr
