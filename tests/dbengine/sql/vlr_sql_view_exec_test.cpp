// Views made through SQL on an in-memory database: a view gives its query's
// rows (read through SQL, with its column names, and opened as a table), its
// definition keeps the columns and check option, IF NOT EXISTS
// over a view of the name does nothing, and a query with a word after its
// end stores no view.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "dbengine/tables/vlr_view_def.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace sql_view_exec_test {

using Rows = std::vector<std::string>;

class SQLViews : public ::testing::Test {
 protected:
  SQLViews() {
    FSession->SetConnected(true);
    sql_test::CreateMemoryTable(u"T", sql_test::GeneratedRows(120), {{u"ByID", u"ID"}});
  }

  // A processor on the in-memory database through the test's session.
  std::unique_ptr<TVLRLocalSQLProcessor> Processor() {
    std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor();
    processor->DefaultDatabaseParams().Session = FSession.get();
    return processor;
  }
  void Run(const char16_t* script) {
    std::unique_ptr<TVLRLocalSQLProcessor> processor = Processor();
    processor->PrepareStatement(script);
    processor->ExecuteQuery();
  }
  Rows Query(const char16_t* text, bool sorted = true) {
    Rows rows = sql_test::QueryRows(*Processor(), text);
    if (sorted) std::sort(rows.begin(), rows.end());
    return rows;
  }

  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSession> FSession = components_test::NewMemorySession();
};

TEST_F(SQLViews, AViewGivesItsQuerysRows) {
  struct TCase {
    const char16_t* Create;
    const char16_t* FromView;
    const char16_t* FromTable;
  };
  const TCase cases[] = {
      {u"CREATE VIEW v1 AS SELECT ID, Name FROM T WHERE Grp = 3", u"SELECT * FROM v1",
       u"SELECT ID, Name FROM T WHERE Grp = 3"},
      // Quoting forms and doubled quotes survive the stored text.
      {u"CREATE VIEW v2 (a, b) AS SELECT ID, [Val] FROM T WHERE Name = 'it''s' OR `Name` = 'beta' "
       u"WITH CHECK OPTION COMMENT 'two'",
       u"SELECT b, a FROM v2 WHERE a > 50", u"SELECT Val, ID FROM T WHERE (Name = 'it''s' OR Name = 'beta') AND ID > 50"},
      {u"CREATE VIEW [v 3] AS SELECT TOP 5 ID, Val * 2 AS D FROM T ORDER BY Val DESC, ID", u"SELECT * FROM [v 3]",
       u"SELECT TOP 5 ID, Val * 2 AS D FROM T ORDER BY Val DESC, ID"},
      {u"CREATE VIEW v4 AS SELECT a FROM v2 WHERE b > 10", u"SELECT * FROM v4",
       u"SELECT ID FROM T WHERE Name = 'beta' AND Val > 10"},
      // A condition over a view's own condition: both hold.
      {u"CREATE VIEW v6 AS SELECT ID, Name FROM T WHERE ID > 30",
       u"SELECT Name, ID FROM v6 WHERE Name = 'beta' OR ID < 40 ORDER BY Name, ID",
       u"SELECT Name, ID FROM T WHERE ID > 30 AND (Name = 'beta' OR ID < 40)"},
      {u"CREATE VIEW v5 AS SELECT DISTINCT Grp FROM T WHERE Grp IS NOT NULL", u"SELECT Grp FROM v5 WHERE Grp < 4",
       u"SELECT DISTINCT Grp FROM T WHERE Grp < 4"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Create));
    Run(c.Create);
    const Rows expected = Query(c.FromTable);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(Query(c.FromView), expected);
  }
  std::unique_ptr<TVLRLocalSQLProcessor> processor = Processor();
  sql_test::QueryRows(*processor, u"SELECT * FROM v2");
  auto* query = dynamic_cast<TVLRSQLCursorCommand*>(processor->LastCommand());
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(sql_test::DatasetColumns(*query->GetResultDataset()), (Rows{"a", "b"}));

  // Opened as a table, a view gives the same rows.
  TVLRTable view;
  view.SetInMemory(true);
  view.SetDatabaseName("MEMORY");
  view.SetTableName(u"v1");
  view.Open();
  Rows rows = sql_test::DatasetRows(view);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, Query(u"SELECT ID, Name FROM T WHERE Grp = 3"));
}

TEST_F(SQLViews, TheDefinitionKeepsColumnsAndCheckOption) {
  Run(u"CREATE VIEW v (c1, c2) AS SELECT ID, Name FROM T WHERE ID < 10 WITH CHECK OPTION COMMENT 'the view'");
  std::unique_ptr<TVLRViewDef> view = FSession->FindView(u"v");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->WithCheckOption());
  ASSERT_EQ(view->ColumnNames().Count(), 2);
  EXPECT_EQ(view->ColumnNames().GetString(0), u"c1");
  EXPECT_EQ(view->ColumnNames().GetString(1), u"c2");
  EXPECT_EQ(view->SelectStatement().find(u"CHECK"), WideString::npos);
  EXPECT_EQ(Query(u"SELECT c1 FROM v WHERE c2 IS NULL"), Rows{});
  EXPECT_EQ(Query(u"SELECT c1 FROM v", false).size(), 9u);

  // IF NOT EXISTS over a view of the name keeps that view; without it the
  // name is refused.
  Run(u"CREATE VIEW IF NOT EXISTS v AS SELECT Grp FROM T");
  EXPECT_EQ(FSession->FindView(u"v")->SelectStatement(), view->SelectStatement());
  EXPECT_NE(test_util::FailureCode([&] { Run(u"CREATE VIEW v AS SELECT Grp FROM T"); }), 0);
  EXPECT_EQ(FSession->FindView(u"v")->SelectStatement(), view->SelectStatement());
  Run(u"DROP VIEW v");
  EXPECT_EQ(FSession->FindView(u"v"), nullptr);
}

// The query must end where its grammar ends: a misspelt WHERE or a word
// after the query stores no view.
TEST_F(SQLViews, AWordAfterTheQueryStoresNoView) {
  for (const char16_t* text : {u"CREATE VIEW w AS SELECT ID FROM T WHER ID = 1", u"CREATE VIEW w AS SELECT ID FROM T x y",
                               u"CREATE VIEW w AS SELECT ID FROM T ORDER BY ID LIMIT 3"}) {
    SCOPED_TRACE(WideToUtf8(text));
    EXPECT_EQ(test_util::FailureCode([&] { Run(text); }), 20440);
    EXPECT_EQ(FSession->FindView(u"w"), nullptr);
  }
}

}  // namespace sql_view_exec_test
}  // namespace vlr
