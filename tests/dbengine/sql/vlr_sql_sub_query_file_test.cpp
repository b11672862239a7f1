// Sub-queries over a database file reached through a database component's
// alias: every form reads its tables in the outer query's database, whether
// a query component on the alias runs it or a processor whose defaults come
// from the alias's session; a table the sub-query names in memory is read
// there. An in-memory table of the same name holds other rows, so a read in
// the wrong database shows. A sub-query compares text under its query's
// case rule, not under the session's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace sql_sub_query_file_test {

using Rows = std::vector<std::string>;

constexpr char kFileAlias[] = "subfile";

class SQLSubQueryFile : public ::testing::Test {
 protected:
  SQLSubQueryFile() {
    components_test::CreateContainerFile(FPath);
    FDatabase.SetDatabaseFileName(FPath);
    FDatabase.SetDatabaseName(kFileAlias);
    FDatabase.Open();
    for (const char* statement :
         {"CREATE TABLE ta (id INTEGER, ia INTEGER)", "CREATE TABLE tb (id INTEGER, ia INTEGER)",
          "INSERT INTO ta (id, ia) VALUES (1, 10)", "INSERT INTO ta (id, ia) VALUES (2, 20)",
          "INSERT INTO ta (id, ia) VALUES (3, 30)", "INSERT INTO ta (id, ia) VALUES (4, NULL)",
          "INSERT INTO tb (id, ia) VALUES (7, 20)", "INSERT INTO tb (id, ia) VALUES (8, 30)",
          "INSERT INTO tb (id, ia) VALUES (9, 30)", "CREATE INDEX tb_ia ON tb (ia)",
          "CREATE TABLE tc (id INTEGER, s VARCHAR(8))", "CREATE TABLE td (id INTEGER, s VARCHAR(8))",
          "INSERT INTO tc (id, s) VALUES (1, 'ab')", "INSERT INTO tc (id, s) VALUES (2, 'CD')",
          "INSERT INTO tc (id, s) VALUES (3, 'x')", "INSERT INTO td (id, s) VALUES (5, 'AB')",
          "INSERT INTO td (id, s) VALUES (6, 'ab')", "INSERT INTO td (id, s) VALUES (7, 'cd')"}) {
      TVLRQuery query;
      query.SetDatabaseName(kFileAlias);
      query.SQL().Add(W(statement));
      query.ExecSQL();
    }
    // The same name in memory, with a row the file's table lacks.
    std::unique_ptr<TVLRLocalSQLProcessor> memory = sql_test::MemoryProcessor();
    for (const char16_t* statement : {u"CREATE TABLE tb (id INTEGER, ia INTEGER)", u"INSERT INTO tb (id, ia) VALUES (5, 10)"}) {
      memory->PrepareStatement(statement);
      memory->ExecuteQuery();
    }
  }
  ~SQLSubQueryFile() override { sql_test::QueryRows(*sql_test::MemoryProcessor(), u"DROP TABLE tb"); }

  // The rows through a query component on the alias.
  static Rows ByQuery(const char16_t* text, bool case_insensitive = false) {
    TVLRQuery query;
    query.SetDatabaseName(kFileAlias);
    query.SetCaseInsensitive(case_insensitive);
    query.SQL().Add(text);
    query.Open();
    return sql_test::DatasetRows(query);
  }
  // The rows through a processor whose defaults come from the alias's session.
  Rows ByProcessor(const char16_t* text, bool case_insensitive = false) {
    std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor(case_insensitive);
    FDatabase.Handle()->SetDatabaseParams(processor->DefaultDatabaseParams());
    return sql_test::QueryRows(*processor, text);
  }

  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  WideString FPath = FFolder.WidePath("package.vdb");
  TVLRDatabase FDatabase;
};

TEST_F(SQLSubQueryFile, SubQueriesReadTheOuterQuerysDatabase) {
  struct TCase {
    const char16_t* Query;
    Rows Expected;
  };
  const TCase cases[] = {
      {u"SELECT id FROM ta WHERE ia IN (SELECT ia FROM tb) ORDER BY id", {"2", "3"}},
      // A NULL probe is in nothing, and no row makes ALL false for it.
      {u"SELECT id FROM ta WHERE ia NOT IN (SELECT ia FROM tb) ORDER BY id", {"1", "4"}},
      {u"SELECT id FROM ta WHERE EXISTS (SELECT id FROM tb WHERE tb.ia = ta.ia) ORDER BY id", {"2", "3"}},
      {u"SELECT id FROM ta WHERE NOT EXISTS (SELECT id FROM tb WHERE tb.ia = ta.ia) ORDER BY id", {"1", "4"}},
      {u"SELECT id, (SELECT COUNT(*) FROM tb WHERE tb.ia = ta.ia) FROM ta ORDER BY id",
       {"1|0", "2|1", "3|2", "4|0"}},
      {u"SELECT id FROM ta WHERE ia >= ALL (SELECT ia FROM tb) ORDER BY id", {"3", "4"}},
      {u"SELECT id FROM ta WHERE ia IN (SELECT ia FROM tb WHERE id > 7) ORDER BY id", {"3"}},
      {u"SELECT id FROM ta WHERE ia < ANY (SELECT ia FROM tb WHERE tb.id > ta.id + 5) ORDER BY id", {"1", "2"}},
      {u"SELECT q.id FROM (SELECT id FROM ta WHERE EXISTS (SELECT id FROM tb WHERE tb.ia = ta.ia)) q ORDER BY 1",
       {"2", "3"}},
      // Named in memory, the sub-query reads the in-memory table.
      {u"SELECT id FROM ta WHERE ia IN (SELECT ia FROM MEMORY tb) ORDER BY id", {"1"}},
      {u"SELECT id FROM ta WHERE EXISTS (SELECT id FROM MEMORY tb m WHERE m.ia = ta.ia) ORDER BY id", {"1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Query));
    EXPECT_EQ(ByQuery(c.Query), c.Expected);
    EXPECT_EQ(ByProcessor(c.Query), c.Expected);
  }
}

TEST_F(SQLSubQueryFile, ASubQueryComparesTextAsItsQueryDoes) {
  // The session's own rule is case-sensitive; the query's holds for the
  // sub-query it runs too.
  struct TCase {
    const char16_t* Query;
    Rows Sensitive;
    Rows Insensitive;
  };
  const TCase cases[] = {
      {u"SELECT id, (SELECT COUNT(*) FROM td WHERE td.s = tc.s) FROM tc ORDER BY id", {"1|1", "2|0", "3|0"},
       {"1|2", "2|1", "3|0"}},
      {u"SELECT id FROM tc WHERE EXISTS (SELECT id FROM td WHERE td.s = tc.s) ORDER BY id", {"1"}, {"1", "2"}},
      {u"SELECT id FROM tc WHERE s = ANY (SELECT s FROM td) ORDER BY id", {"1", "2"}, {"1", "2"}},
      {u"SELECT id FROM tc WHERE EXISTS (SELECT id FROM td WHERE td.s = 'CD' AND tc.id = 2) ORDER BY id", {},
       {"2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Query));
    EXPECT_EQ(ByQuery(c.Query), c.Sensitive);
    EXPECT_EQ(ByProcessor(c.Query), c.Sensitive);
    EXPECT_EQ(ByQuery(c.Query, true), c.Insensitive);
    EXPECT_EQ(ByProcessor(c.Query, true), c.Insensitive);
  }
}

TEST_F(SQLSubQueryFile, AChangeWithACorrelatedSubQueryChangesTheFilesRows) {
  TVLRQuery update;
  update.SetDatabaseName(kFileAlias);
  update.SQL().Add(u"UPDATE ta SET ia = (SELECT MAX(id) FROM tb WHERE tb.ia = ta.ia) "
                   u"WHERE EXISTS (SELECT id FROM tb WHERE tb.ia = ta.ia)");
  update.ExecSQL();
  EXPECT_EQ(update.RowsAffected(), 2);
  EXPECT_EQ(ByProcessor(u"SELECT id, ia FROM ta ORDER BY id"), (Rows{"1|10", "2|7", "3|9", "4|NULL"}));
  // Read back through the file's own session: the rows are in the file.
  auto* session = dynamic_cast<TVLRLocalSession*>(FDatabase.Handle());
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->TableExists(u"ta"));
  EXPECT_TRUE(session->TableExists(u"tb"));
}

}  // namespace sql_sub_query_file_test
}  // namespace vlr
