// Sub-queries inside expressions run through the processor: scalar, [NOT]
// IN, [NOT] EXISTS, ANY/SOME/ALL, correlated forms in WHERE and the select
// list, the reuse of a correlated result on and off, a copied statement, a
// live request, the parse forms and codes, and an unknown column named.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_table.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_expr_node_sub_query.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "dbengine/sql/vlr_sql_union.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace sql_sub_query_test {

using Rows = std::vector<std::string>;

class SQLSubQuery : public ::testing::Test {
 protected:
  // IDs 1..6; Grp 0, 1, 0, 1, NULL, NULL; names with case variants.
  SQLSubQuery() { sql_test::CreateSampleTables(); }
  ~SQLSubQuery() override { TVLRExprNodeSubQuery::SetReuseCorrelatedResults(true); }

  Rows Run(WideStringView text) { return sql_test::QueryRows(*FProcessor, text); }

  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSQLProcessor> FProcessor = sql_test::MemoryProcessor();
};

struct TRowsCase {
  const char16_t* Query;
  Rows Expected;
};

const Rows kAll = {"1", "2", "3", "4", "5", "6"};

TEST_F(SQLSubQuery, UncorrelatedFormsAnswerAsTheirRulesSay) {
  const TRowsCase cases[] = {
      // Scalar: the first row's first column, NULL without rows.
      {u"SELECT ID, (SELECT MAX(Val) FROM T) FROM T WHERE ID = 1", {"1|8"}},
      {u"SELECT (SELECT ID FROM T WHERE ID > 3) FROM T WHERE ID = 1", {"4"}},
      {u"SELECT (SELECT Name FROM E) FROM T WHERE ID = 1", {"NULL"}},
      {u"SELECT ID FROM T WHERE Val = (SELECT MAX(Val) FROM T)", {"6"}},
      // IN and NOT IN; a NULL probe is in nothing; an empty result.
      {u"SELECT ID FROM T WHERE ID IN (SELECT ID FROM T WHERE Grp = 1)", {"2", "4"}},
      {u"SELECT ID FROM T WHERE ID IN SELECT ID FROM T WHERE Grp = 1", {"2", "4"}},
      {u"SELECT ID FROM T WHERE ID NOT IN (SELECT ID FROM T WHERE Grp = 1)", {"1", "3", "5", "6"}},
      {u"SELECT ID FROM T WHERE ID IN (SELECT ID FROM E)", {}},
      {u"SELECT ID FROM T WHERE ID NOT IN (SELECT ID FROM E)", kAll},
      {u"SELECT ID FROM T WHERE Grp IN (SELECT Grp FROM T WHERE ID > 4)", {}},
      {u"SELECT ID FROM T WHERE Grp NOT IN (SELECT Grp FROM T WHERE ID > 4)", kAll},
      {u"SELECT ID FROM T WHERE Grp IN (SELECT Grp FROM T)", {"1", "2", "3", "4"}},
      // A probe the column's type would change is not found.
      {u"SELECT ID FROM T WHERE 2.5 IN (SELECT ID FROM T)", {}},
      {u"SELECT ID FROM T WHERE 2.0 IN (SELECT ID FROM T) AND ID < 3", {"1", "2"}},
      // IN is case-sensitive; ANY and ALL ignore case.
      {u"SELECT ID FROM T WHERE 'A' IN (SELECT Name FROM T WHERE ID = 2)", {}},
      {u"SELECT ID FROM T WHERE 'A' = ANY (SELECT Name FROM T WHERE ID = 2) AND ID = 1", {"1"}},
      // EXISTS.
      {u"SELECT ID FROM T WHERE EXISTS (SELECT ID FROM E)", {}},
      {u"SELECT ID FROM T WHERE NOT EXISTS (SELECT ID FROM E) AND ID < 3", {"1", "2"}},
      {u"SELECT ID FROM T WHERE EXISTS (SELECT ID FROM T WHERE Name = 'c') AND ID = 6", {"6"}},
      // ANY, SOME and ALL over no rows, over values, over a NULL.
      {u"SELECT ID FROM T WHERE ID > ALL (SELECT ID FROM E) AND ID < 3", {"1", "2"}},
      {u"SELECT ID FROM T WHERE ID > ANY (SELECT ID FROM E)", {}},
      {u"SELECT ID FROM T WHERE ID > ALL (SELECT ID FROM T WHERE ID < 4)", {"4", "5", "6"}},
      {u"SELECT ID FROM T WHERE ID < SOME (SELECT ID FROM T WHERE ID > 4)", {"1", "2", "3", "4", "5"}},
      {u"SELECT ID FROM T WHERE ID <= ALL (SELECT Grp FROM T) ", {}},
      {u"SELECT ID FROM T WHERE 1 = ANY (SELECT Grp FROM T WHERE ID IN (2, 5)) AND ID = 1", {"1"}},
      {u"SELECT ID FROM T WHERE 2 = ANY (SELECT Grp FROM T WHERE ID IN (2, 5))", {}},
      {u"SELECT ID FROM T WHERE 1 = ALL (SELECT Grp FROM T WHERE ID IN (2, 5)) AND ID = 1", {"1"}},
      // The value forms: a NULL met leaves ANY's false and ALL's true open.
      {u"SELECT 2 = ANY (SELECT Grp FROM T WHERE ID IN (2, 5)) FROM T WHERE ID = 1", {"NULL"}},
      {u"SELECT 1 = ALL (SELECT Grp FROM T WHERE ID IN (2, 5)) FROM T WHERE ID = 1", {"NULL"}},
      {u"SELECT 1 = ANY (SELECT Grp FROM T WHERE ID IN (2, 5)) FROM T WHERE ID = 1", {"True"}},
      // Set operations inside: IN searches the whole expression's rows.
      {u"SELECT ID FROM T WHERE ID IN (SELECT ID FROM T WHERE Grp = 0 UNION SELECT ID FROM T WHERE Grp = 1)",
       {"1", "2", "3", "4"}},
      {u"SELECT ID FROM T WHERE ID IN (SELECT ID FROM T EXCEPT SELECT ID FROM T WHERE Grp = 0)", {"2", "4", "5", "6"}},
      {u"SELECT ID FROM T WHERE EXISTS (SELECT ID FROM T WHERE Grp = 0 INTERSECT SELECT ID FROM E) OR ID = 6", {"6"}},
      {u"SELECT (SELECT COUNT(*) FROM T WHERE Grp = 1) + (SELECT MIN(ID) FROM T WHERE Grp = 1) FROM T WHERE ID = 1",
       {"4"}},
  };
  for (const TRowsCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Query));
    EXPECT_EQ(Run(c.Query), c.Expected);
  }
}

TEST_F(SQLSubQuery, ATextProbeLongerThanTheColumnIsNotFound) {
  Run(u"CREATE TABLE C3 (s CHAR(3))");
  Run(u"INSERT INTO C3 VALUES ('abc')");
  EXPECT_EQ(Run(u"SELECT ID FROM T WHERE 'abcd' IN (SELECT s FROM C3)"), Rows{});
  EXPECT_EQ(Run(u"SELECT ID FROM T WHERE 'abc' IN (SELECT s FROM C3) AND ID = 1"), Rows{"1"});
}

const TRowsCase kCorrelatedCases[] = {
    {u"SELECT ID FROM T a WHERE EXISTS (SELECT ID FROM T b WHERE b.Grp = a.Grp AND b.ID > a.ID)", {"1", "2"}},
    {u"SELECT ID FROM T a WHERE NOT EXISTS (SELECT ID FROM T b WHERE b.Grp = a.Grp AND b.ID > a.ID)",
     {"3", "4", "5", "6"}},
    {u"SELECT ID, (SELECT COUNT(*) FROM T b WHERE b.Grp = a.Grp) FROM T a",
     {"1|2", "2|2", "3|2", "4|2", "5|0", "6|0"}},
    {u"SELECT ID FROM T a WHERE a.Val = (SELECT MAX(Val) FROM T b WHERE b.Grp = a.Grp)", {"2", "3", "4"}},
    {u"SELECT ID, (SELECT MIN(b.ID) FROM T b WHERE b.Name = a.Name) FROM T a",
     {"1|1", "2|2", "3|3", "4|4", "5|2", "6|6"}},
    {u"SELECT ID FROM T WHERE ID IN (SELECT b.ID FROM T b WHERE b.Val = T.Val)", kAll},
    // EXISTS asks for one row of each form of sub-query: a start row, DISTINCT,
    // a computed column, groups with HAVING, a join, a nested query.
    {u"SELECT ID FROM T a WHERE EXISTS (SELECT TOP 1, 2 ID FROM T b WHERE b.Grp = a.Grp)", {"1", "2", "3", "4"}},
    {u"SELECT ID FROM T a WHERE EXISTS (SELECT DISTINCT Grp FROM T b WHERE b.Grp = a.Grp AND b.ID > a.ID)",
     {"1", "2"}},
    {u"SELECT ID FROM T a WHERE EXISTS (SELECT 1 FROM T b WHERE b.Name = a.Name AND b.ID <> a.ID)", {"2", "5"}},
    {u"SELECT ID FROM T a WHERE EXISTS (SELECT Grp, COUNT(*) FROM T b WHERE b.ID > a.ID AND b.Grp IS NOT NULL "
     u"GROUP BY Grp HAVING COUNT(*) > 1)",
     {"1"}},
    {u"SELECT ID FROM T a WHERE NOT EXISTS (SELECT b.ID FROM T b, T c WHERE c.Val = b.Val AND c.ID <> b.ID "
     u"AND b.ID = a.ID)",
     {"1", "3", "6"}},
    {u"SELECT ID FROM T a WHERE EXISTS (SELECT ID FROM T b WHERE b.Grp = a.Grp AND b.ID IN (SELECT ID FROM T "
     u"WHERE Val > 2))",
     {"1", "3"}},
};

TEST_F(SQLSubQuery, CorrelatedFormsRunForEachOuterRowWithAndWithoutReuse) {
  for (const bool reuse : {true, false}) {
    TVLRExprNodeSubQuery::SetReuseCorrelatedResults(reuse);
    const int64_t reused_before = TVLRExprNodeSubQuery::ReusedCorrelatedResultCount();
    for (const TRowsCase& c : kCorrelatedCases) {
      SCOPED_TRACE(WideToUtf8(c.Query) + (reuse ? " (reuse)" : ""));
      EXPECT_EQ(Run(c.Query), c.Expected);
    }
    // The outer rows 5 and 6 (Grp NULL, names a and A) repeat outer values:
    // with reuse on some results are kept, with it off none.
    const int64_t reused = TVLRExprNodeSubQuery::ReusedCorrelatedResultCount() - reused_before;
    if (reuse) {
      EXPECT_GT(reused, 0);
    } else {
      EXPECT_EQ(reused, 0);
    }
  }
}

TEST_F(SQLSubQuery, ACorrelatedResultIsKeptWhileTheOuterValuesRepeat) {
  // Outer values in runs 1 1 1, 2 2, NULL NULL: the query runs at the
  // first row of each run, and its result is kept for the other four rows.
  std::vector<sql_test::TGeneratedRow> rows(7);
  const int32_t groups[] = {1, 1, 1, 2, 2, 0, 0};
  for (int32_t i = 0; i < 7; ++i) {
    rows[i].ID = 20 + i;
    rows[i].Grp = groups[i];
    rows[i].GrpNull = i >= 5;
    rows[i].Name = "n";
  }
  sql_test::CreateMemoryTable(u"R", rows);
  const char16_t* query = u"SELECT ID, (SELECT COUNT(*) FROM T WHERE T.Grp = R.Grp) FROM R";
  const Rows expected = {"20|2", "21|2", "22|2", "23|0", "24|0", "25|0", "26|0"};
  for (const bool reuse : {true, false}) {
    SCOPED_TRACE(reuse);
    TVLRExprNodeSubQuery::SetReuseCorrelatedResults(reuse);
    const int64_t reused_before = TVLRExprNodeSubQuery::ReusedCorrelatedResultCount();
    EXPECT_EQ(Run(query), expected);
    EXPECT_EQ(TVLRExprNodeSubQuery::ReusedCorrelatedResultCount() - reused_before, reuse ? 4 : 0);
  }
}

TEST_F(SQLSubQuery, ACopiedStatementWithACorrelatedSubQueryRunsLikeTheOriginal) {
  for (const TRowsCase& c : kCorrelatedCases) {
    SCOPED_TRACE(WideToUtf8(c.Query));
    sql_test::TParsedCommand parsed = sql_test::ParseCommand(*FProcessor, c.Query);
    std::unique_ptr<TVLRSQLCommand> copy = parsed.Command->MakeCopy(nullptr, nullptr);
    bool read_only = true;
    copy->ExecSQL(true, false, read_only);
    auto& query = dynamic_cast<TVLRSQLCursorCommand&>(*copy);
    EXPECT_EQ(sql_test::DatasetRows(*query.GetResultDataset()), c.Expected);
  }
}

TEST_F(SQLSubQuery, FormsAndCodesOfBuilding) {
  struct TErrorCase {
    const char16_t* Query;
    int32_t Code;
  };
  const TErrorCase cases[] = {
      {u"SELECT ID FROM T WHERE ID IN (SELECT ID FROM T 5)", 20510},
      {u"SELECT ID FROM T WHERE EXISTS (SELECT Nope FROM T)", 10305},
      {u"SELECT ID FROM T WHERE EXISTS (SELECT ID FROM Missing)", 11505},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Query));
    EXPECT_EQ(test_util::FailureCode([&] { Run(c.Query); }), c.Code);
  }
  EXPECT_EQ(test_util::FailureCode([] {
              TVLRExprNodeSubQuery node(nullptr, doSubQueryIN, nullptr, false, nullptr, doUNDEFINED, true, false);
            }),
            10850);
}

// A column that is not there is named, with the table it was looked for in
// when it is an outer column of a sub-query; the columns beside it that are
// there are not.
TEST_F(SQLSubQuery, AnUnknownColumnIsNamedWhereverItStands) {
  struct TNameCase {
    const char16_t* Query;
    int32_t Code;
    const char* Message;
  };
  const TNameCase cases[] = {
      {u"SELECT ID FROM T WHERE ID IN (SELECT ID FROM E WHERE E.Val = T.Nosuch)", 12432,
       "Cannot find field Nosuch in table T"},
      {u"SELECT ID FROM T WHERE EXISTS (SELECT ID FROM E WHERE E.Val = T.Nosuch)", 12432,
       "Cannot find field Nosuch in table T"},
      {u"SELECT ID FROM T WHERE NOT EXISTS (SELECT ID FROM E WHERE E.ID = T.ID AND E.Val = Nosuch)", 12432,
       "Cannot find field Nosuch in table T"},
      {u"SELECT ID FROM T a WHERE EXISTS (SELECT ID FROM E b WHERE b.ID = a.ID + a.Nosuch)", 12432,
       "Cannot find field Nosuch in table a"},
      {u"SELECT ID FROM T WHERE ID > (SELECT COUNT(*) FROM E WHERE E.Val = T.Nosuch)", 12432,
       "Cannot find field Nosuch in table T"},
      {u"SELECT ID FROM T WHERE ID > ALL (SELECT ID FROM E WHERE E.Val = T.Nosuch)", 12432,
       "Cannot find field Nosuch in table T"},
      {u"SELECT ID, (SELECT MAX(ID) FROM E WHERE E.ID = T.Nosuch) FROM T", 12432,
       "Cannot find field Nosuch in table T"},
      {u"SELECT ID FROM T WHERE ID + Nosuch = 1", 11764, "Field 'Nosuch' not found"},
      {u"SELECT ID FROM T a, E b WHERE a.ID + b.Nosuch = 1", 11764, "Field 'b.Nosuch' not found"},
      {u"SELECT Grp, COUNT(*) FROM T GROUP BY Grp HAVING Grp + Nosuch > 1", 11764, "Field 'Nosuch' not found"},
  };
  for (const TNameCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Query));
    const auto [code, message] = test_util::Failure([&] { Run(c.Query); });
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(message, std::string(c.Message) + " - Native error: " + std::to_string(c.Code));
  }
}

TEST_F(SQLSubQuery, ACorrelatedSubQueryReadThroughACursorAloneRaises12426) {
  // A filter binds the node to a cursor only: the outer row comes from no
  // operator.
  TVLRTable table;
  table.SetInMemory(true);
  table.SetTableName(u"T");
  table.Open();
  TVLRCursor& cursor = *table.Handle();
  TVLRExpression filter(cursor.Session(), nullptr);
  filter.ParseForFilter(cursor, u"EXISTS (SELECT ID FROM MEMORY E WHERE E.ID = T.ID)", false, false);
  EXPECT_EQ(test_util::FailureCode([&] { filter.GetResult(); }), 12426);
}

TEST_F(SQLSubQuery, ALiveRequestGivesTheRowsOfAMaterializedOne) {
  // Asked live (a view's query is), a sub-query over one table answers from
  // the table itself, which shows only the selected column: a column other
  // than the first, in IN through its index.
  std::vector<sql_test::TGeneratedRow> rows(4);
  for (int32_t i = 0; i < 4; ++i) {
    rows[i].ID = 10 + i;
    rows[i].Grp = i + 1;
    rows[i].Name = "n";
    rows[i].Val = i * 2;
  }
  sql_test::CreateMemoryTable(u"U", rows, {{u"ByGrp", u"Grp"}});
  const char16_t* const queries[] = {
      u"SELECT ID FROM T WHERE ID IN (SELECT Grp FROM U)",
      u"SELECT ID FROM T WHERE ID IN (SELECT Grp FROM U WHERE ID > 11)",
      u"SELECT ID FROM T WHERE ID NOT IN (SELECT Grp FROM U WHERE Val < 5)",
      u"SELECT ID FROM T WHERE Val > ANY (SELECT Val FROM U WHERE ID > 11)",
      u"SELECT ID FROM T WHERE Val >= ALL (SELECT Grp FROM U WHERE ID < 12)",
      u"SELECT ID FROM T WHERE ID = (SELECT Grp FROM U WHERE ID = 13)",
  };
  std::unique_ptr<TVLRLocalSQLProcessor> live = sql_test::MemoryProcessor();
  live->DefaultDatabaseParams().RequestLive = true;
  for (const char16_t* query : queries) {
    SCOPED_TRACE(WideToUtf8(query));
    const Rows expected = Run(query);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(sql_test::QueryRows(*live, query), expected);
  }
}

TEST_F(SQLSubQuery, NestedSubQueriesStopAtTheParsersDepthLimit) {
  // Each level nests one more EXISTS; the first depth that fails fails
  // with the parsers' limit, and the one before it runs.
  const auto nested = [](int32_t depth) {
    WideString text = u"SELECT ID FROM T WHERE ID = 1";
    for (int32_t i = 0; i < depth; ++i) text += u" AND EXISTS (SELECT ID FROM T WHERE ID = 1";
    for (int32_t i = 0; i < depth; ++i) text += u")";
    return text;
  };
  // Parsing alone finds the limit; the deepest query that parses runs.
  const auto parse_code = [&](int32_t depth) {
    return test_util::FailureCode([&] { sql_test::ParseCommand(*FProcessor, nested(depth)); });
  };
  int32_t depth = 1;
  int32_t code = 0;
  for (; depth < 1000 && code == 0; depth *= 2) code = parse_code(depth);
  ASSERT_EQ(code, 20420);
  int32_t low = depth / 4;
  int32_t high = depth / 2;
  while (high - low > 1) {
    const int32_t middle = (low + high) / 2;
    (parse_code(middle) == 0 ? low : high) = middle;
  }
  EXPECT_EQ(Run(nested(low)), Rows{"1"});
  EXPECT_EQ(test_util::FailureCode([&] { Run(nested(high)); }), 20420);
}

TEST_F(SQLSubQuery, NestedFromSubQueriesStopAtTheParsersDepthLimit) {
  // A FROM sub-query's text runs as a query of its own when the outer one
  // runs, so the limit shows only when the chain runs: the deepest chain
  // that runs gives its row, one deeper fails with the limit, and a chain
  // far past it fails the same way instead of overflowing the stack.
  const auto nested = [](int32_t depth) {
    WideString text = u"SELECT ID FROM ";
    for (int32_t i = 0; i < depth; ++i) text += u"(SELECT ID FROM ";
    text += u"T WHERE ID = 2";
    for (int32_t i = depth; i > 0; --i) text += u") q" + IntToStr(i);
    return text;
  };
  const auto run_code = [&](int32_t depth) { return test_util::FailureCode([&] { Run(nested(depth)); }); };
  int32_t low = 1;
  int32_t high = 2;
  for (; high <= 1024 && run_code(high) == 0; high *= 2) low = high;
  ASSERT_EQ(run_code(high), 20420);
  while (high - low > 1) {
    const int32_t middle = (low + high) / 2;
    (run_code(middle) == 0 ? low : high) = middle;
  }
  EXPECT_GE(low, 5);
  EXPECT_EQ(Run(nested(low)), Rows{"2"});
  EXPECT_EQ(run_code(low + 1), 20420);
  EXPECT_EQ(run_code(5000), 20420);
}

}  // namespace sql_sub_query_test
}  // namespace vlr
