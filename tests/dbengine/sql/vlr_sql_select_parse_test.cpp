/*
 * Parses SELECT and GET TABLES texts without running them and compares the parsed statement with
 * what the text asks for. A text goes through ParseCommand into FParsed, where the SELECT sits at
 * the root node of a union. Free functions turn its select items, table references and ORDER BY
 * parts into short strings, so the case tables can state the expected result as plain text. Texts
 * that must fail are compared by error code and message. Each call of Select replaces FParsed, so
 * a statement taken earlier must not be read after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_select.h"
#include "dbengine/sql/vlr_sql_union.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

class SQLSelectParse : public ::testing::Test {
 protected:
  // The SELECT of a dispatched query.
  const TVLRSQLSelect& Select(const char* text) {
    // The returned reference points into the command held here, so the assignment ends the life of
    // what an earlier call returned. Keeping the command in a member lets the reference outlive
    // this function.
    FParsed = sql_test::ParseCommand(FProcessor, W(text));
    const auto* query = dynamic_cast<const TVLRSQLUnion*>(FParsed.Command.get());
    EXPECT_NE(query, nullptr);
    return *query->RootNode()->SelectCommand;
  }
  // The parsed command is dropped here rather than stored, so a failing text leaves FParsed as it
  // was.
  std::pair<int32_t, std::string> Failure(const char* text) {
    return test_util::Failure([&] { sql_test::ParseCommand(FProcessor, W(text)); });
  }

  // Members are destroyed in reverse order: the parsed command goes first, then the processor that
  // parsed it, and the engine scope last. Keep this order when adding members.
  sql_test::TSQLEngineScope FEngine;
  TVLRLocalSQLProcessor FProcessor;
  sql_test::TParsedCommand FParsed;
};

// An item as "table.field AS alias", "=expression AS alias" or "table.*".
std::string ItemText(const TVLRSelectListItem& item) {
  // The dot is written even when the item has no table, so a plain column a becomes ".a" and t.b
  // becomes "t.b".
  std::string text = item.IsExpression ? "=expr" : U8(item.TableName) + "." + U8(item.FieldName);
  // The flag and the name "*" must agree. When they don't, the added words make the text differ
  // from every expected one, so each case checks this rule without a line of its own. The next
  // line does the same for the expression flag and its pointer.
  if (item.AllFields != (item.FieldName == u"*")) text += " (AllFields differs)";
  if (item.IsExpression != (item.ValueExpr != nullptr)) text += " (expression differs)";
  if (!item.Pseudonym.empty()) text += " AS " + U8(item.Pseudonym);
  return text;
}

std::vector<std::string> ItemTexts(const TVLRSQLSelect& select) {
  std::vector<std::string> texts;
  for (const TVLRSelectListItem& item : select.SelectList()) texts.push_back(ItemText(item));
  return texts;
}

// A reference as "[MEMORY ]db.table AS alias".
std::string ReferenceText(const TVLRTableReference& reference) {
  // The flag and the database name are written separately. A table named with MEMORY therefore
  // reads "MEMORY MEMORY.t": the first word comes from the flag, the second is the name of its
  // database.
  std::string text = reference.InMemory ? "MEMORY " : "";
  text += reference.DatabaseName + "." + U8(reference.TableName);
  if (!reference.Pseudonym.empty()) text += " AS " + U8(reference.Pseudonym);
  if (reference.SystemTable) text += " (system)";
  return text;
}

// ORDER BY items as "table.column|number [DESC] [NOCASE]".
std::string OrderText(const TVLRSQLCursorCommand& command) {
  std::string text = command.OrderByIndex().empty() ? "" : "INDEX " + U8(command.OrderByIndex());
  for (const TVLRSortSpecification& sort_item : command.OrderBySpecs()) {
    if (!text.empty()) text += ", ";
    // A column number of -1 marks an item given by name. ORDER BY 2 DESC gives "2 DESC", while
    // ORDER BY a gives ".a", with the empty table name before the dot.
    text += sort_item.ColumnNumber == -1 ? U8(sort_item.TableName) + "." + U8(sort_item.ColumnName) : std::to_string(sort_item.ColumnNumber);
    if (sort_item.Descending) text += " DESC";
    if (sort_item.CaseInsensitive) text += " NOCASE";
  }
  return text;
}

TEST_F(SQLSelectParse, ClausesFillTheStatement) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Items;  // empty: "*"
    const char* From;
    const char* Order;
    // Both counts are -1 when the clause leaves them out, which keeps TOP 0 apart from no TOP at
    // all. TOP 5, 10 gives a row count of 5 and a first row of 10.
    int32_t Top;
    int32_t First;
    bool Distinct;
  };
  const TCase cases[] = {
      {"SELECT * FROM t", {}, ".t", "", -1, -1, false},
      {"select ID from tblData order by ID", {".ID"}, ".tblData", ".ID", -1, -1, false},
      {"SELECT DISTINCT a, t.b x, c AS y, [d e] FROM t", {".a", "t.b AS x", ".c AS y", ".d e"}, ".t", "", -1, -1,
       true},
      {"SELECT ALL TOP 5, 10 a FROM t", {".a"}, ".t", "", 5, 10, false},
      {"SELECT TOP 0 a FROM t", {".a"}, ".t", "", 0, -1, false},
      {"SELECT a + 1, UPPER(b) AS u, t.* FROM t", {"=expr", "=expr AS u", "t.*"}, ".t", "", -1, -1, false},
      {"SELECT a FROM MEMORY t x", {".a"}, "MEMORY MEMORY.t AS x", "", -1, -1, false},
      {"SELECT a FROM db.t AS x", {".a"}, "db.t AS x", "", -1, -1, false},
      {"SELECT a FROM \"my table\" `x`", {".a"}, ".my table AS x", "", -1, -1, false},
      // A keyword after FROM is a table name.
      {"SELECT a FROM TABLE", {".a"}, ".TABLE", "", -1, -1, false},
      {"SELECT a FROM t ORDER BY 2 DESC", {".a"}, ".t", "2 DESC", -1, -1, false},
      {"SELECT a FROM t ORDER BY t.a NOCASE", {".a"}, ".t", "t.a NOCASE", -1, -1, false},
      {"SELECT a FROM t ORDER BY a ASC NOCASE, 1, b DESC", {".a"}, ".t", ".a NOCASE, 1, .b DESC", -1, -1, false},
      {"SELECT a FROM t ORDER BY INDEX idx", {".a"}, ".t", "INDEX idx", -1, -1, false},
      {"SELECT a FROM t WHERE a = 1 GROUP BY a, t.b HAVING a > 0 ORDER BY 1", {".a"}, ".t", "1", -1, -1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TVLRSQLSelect& select = Select(c.Text);
    // A bare * sets the statement's own flag and adds no item, so the empty list stands for it. In
    // contrast, t.* is an item of the list and leaves that flag false.
    EXPECT_EQ(select.AllFields(), c.Items.empty());
    EXPECT_EQ(ItemTexts(select), c.Items);
    // This stops the test before the first table is read from a list that might be empty.
    ASSERT_EQ(select.FromTables().size(), 1u);
    EXPECT_EQ(ReferenceText(*select.FromTables()[0]), c.From);
    EXPECT_EQ(OrderText(select), c.Order);
    EXPECT_EQ(select.TopRowCount(), c.Top);
    EXPECT_EQ(select.FirstRowNo(), c.First);
    EXPECT_EQ(select.Distinct(), c.Distinct);
  }
}

TEST_F(SQLSelectParse, WhereGroupByAndHavingAreKept) {
  const TVLRSQLSelect& select = Select("SELECT a AS x FROM t WHERE x = 1 GROUP BY a, t.b HAVING a > 0");
  ASSERT_NE(select.SearchCondition(), nullptr);
  ASSERT_NE(select.HavingCondition(), nullptr);
  ASSERT_EQ(select.GroupByFields().Count(), 2);
  EXPECT_EQ(U8(select.GroupByFields()[1].TableName), "t");
  EXPECT_EQ(U8(select.GroupByFields()[1].FieldName), "b");
  EXPECT_TRUE(select.GroupingNeeded());
  // HAVING without GROUP BY does not ask for grouping. This call replaces the command that select
  // refers to, so it has to stay the last step of the test.
  EXPECT_FALSE(Select("SELECT a FROM t HAVING a > 0").GroupingNeeded());
}

TEST_F(SQLSelectParse, IntoTakesTheTargetsNames) {
  const TVLRSQLSelect& select = Select("SELECT a INTO MEMORY db.u AS x FROM t");
  EXPECT_TRUE(select.IntoMemory());
  EXPECT_EQ(select.IntoDatabase(), "db");
  EXPECT_EQ(U8(select.IntoTable()), "u");
  // The target's database is the statement's default from there on.
  EXPECT_EQ(ReferenceText(*select.FromTables()[0]), "db.t");
  // The union around the SELECT must carry the same target as the SELECT itself. A cast to a
  // reference throws if the command is of another class, so no null check is needed.
  const auto& query = dynamic_cast<const TVLRSQLUnion&>(*FParsed.Command);
  EXPECT_EQ(U8(query.IntoTable()), "u");
  EXPECT_TRUE(query.IntoMemory());
  // A keyword after INTO is a table name.
  EXPECT_EQ(U8(Select("SELECT * INTO TABLE FROM t").IntoTable()), "TABLE");
}

TEST_F(SQLSelectParse, GetTablesListsTheSystemTableByAColumn) {
  struct TCase {
    const char* Text;
    const char* Order;
  };
  // The number after TABLES becomes the ORDER BY column as it stands: 0 and 9 pass the parser
  // without a range check. With no number, or a word such as x in its place, the order is by
  // column 1.
  for (const TCase& c : {TCase{"GET TABLES", "1"}, TCase{"GET TABLES 2", "2"}, TCase{"get tables 0", "0"},
                         TCase{"GET TABLES 9", "9"}, TCase{"GET TABLES x", "1"}}) {
    SCOPED_TRACE(c.Text);
    const TVLRSQLSelect& select = Select(c.Text);
    EXPECT_TRUE(select.AllFields());
    ASSERT_EQ(select.FromTables().size(), 1u);
    EXPECT_EQ(ReferenceText(*select.FromTables()[0]), ".TABLES (system)");
    EXPECT_EQ(OrderText(select), c.Order);
  }
}

// Columns count from 1 and point at the first character of the token: in "SELECT TOP x a" the x
// stands at column 12. When the text ends too early, the position is that of the last token read,
// so "SELECT a FROM t WHERE" names column 17, where WHERE begins. The GROUP BY case with a + 1
// names the field a at column 26, not the plus sign.
TEST_F(SQLSelectParse, ErrorsNameTheTokenAndItsPosition) {
  struct TCase {
    const char* Text;
    int32_t Code;
    const char* Message;
  };
  const TCase cases[] = {
      {"SELECT TOP x a FROM t", 30158, "Integer expected, but 'x' found at line 1, column 12"},
      {"SELECT TOP 5, x a FROM t", 30159, "Integer expected, but 'x' found at line 1, column 15"},
      {"SELECT a AS , b FROM t", 30162, "Field pseudonym expected, but ',' found at line 1, column 13"},
      {"SELECT a INTO , FROM t", 30165, "Table name expected, but ',' found at line 1, column 15"},
      {"SELECT a INTO MEMORY , FROM t", 30231, "Table name expected, but ',' found at line 1, column 22"},
      {"SELECT a INTO u AS , FROM t", 12430, "Field pseudonym expected, but ',' found at line 1, column 20"},
      {"SELECT a t", 30184, "Token 'FROM' expected, but '' found at line 1, column 10"},
      // A keyword other than FROM and INTO after an item is its alias.
      {"SELECT a WHERE b", 30184, "Token 'FROM' expected, but 'b' found at line 1, column 16"},
      {"SELECT a FROM ,", 30180, "Table name expected, but ',' found at line 1, column 15"},
      {"SELECT a FROM t AS ,", 30177, "Field pseudonym expected, but ',' found at line 1, column 20"},
      {"SELECT a FROM t INTO u", 11337, "INTO clause should be before FROM, line 1, column 17"},
      {"SELECT a FROM t GROUP a", 30185, "Token 'BY' expected, but 'a' found at line 1, column 23"},
      {"SELECT a FROM t GROUP BY a + 1", 10409, "Field name expected, but 'a' found at line 1, column 26"},
      {"SELECT a FROM t GROUP BY a, ,", 10410, "Unexpected token ',' found at line 1, column 29"},
      {"SELECT a FROM t ORDER a", 30188, "Token 'BY' expected, but 'a' found at line 1, column 23"},
      {"SELECT a FROM t ORDER BY ,", 30187, "Field name expected, but ',' found at line 1, column 26"},
      {"SELECT a FROM t ORDER BY a,", 30161, "Unexpected end of SQL command found at line 1, column 27"},
      {"SELECT a FROM t ORDER BY t.", 30161, "Unexpected end of SQL command found at line 1, column 27"},
      {"SELECT a FROM t ORDER BY t.,", 30186, "Unexpected token ',' found at line 1, column 28"},
      {"SELECT a FROM t ORDER BY INDEX ,", 11244, "Unexpected token ',' found at line 1, column 32"},
      {"SELECT a FROM t ORDER BY a, ,", 30189, "Unexpected token ',' found at line 1, column 29"},
      {"GET a", 11978, "Token 'TABLES' expected, but 'a' found at line 1, column 5"},
      {"GET", 30161, "Unexpected end of SQL command found at line 1, column 1"},
      {"SELECT a FROM t WHERE", 30161, "Unexpected end of SQL command found at line 1, column 17"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto [code, message] = Failure(c.Text);
    EXPECT_EQ(code, c.Code);
    // The table holds the bare message; NativeMessage makes from it and the code the text that the
    // error is compared with.
    EXPECT_EQ(message, sql_test::NativeMessage(c.Message, c.Code));
  }
}

TEST_F(SQLSelectParse, ACopyOwnsItsOwnParts) {
  std::unique_ptr<TVLRSQLCommand> copy;
  {
    // The text uses nearly every clause at once, so that a part left out of the copy shows up in
    // one of the checks below. The returned reference is not needed, since the call also fills
    // FParsed.
    Select("SELECT DISTINCT TOP 3 a + 1 AS x, b INTO u FROM MEMORY t WHERE b > 2 GROUP BY b HAVING b < 9 ORDER BY 2");
    copy = FParsed.Command->MakeCopy(nullptr, nullptr);
    // The source is destroyed before the copy is read. A part that the copy merely pointed to
    // would be gone by now.
    FParsed = {};
  }
  const auto* query = dynamic_cast<const TVLRSQLUnion*>(copy.get());
  ASSERT_NE(query, nullptr);
  const TVLRSQLSelect& select = *query->RootNode()->SelectCommand;
  EXPECT_EQ(ItemTexts(select), (std::vector<std::string>{"=expr AS x", ".b"}));
  EXPECT_NE(select.SelectList()[0].ValueExpr->RootExprNode(), nullptr);
  EXPECT_TRUE(select.Distinct());
  EXPECT_EQ(select.TopRowCount(), 3);
  EXPECT_EQ(ReferenceText(*select.FromTables()[0]), "MEMORY MEMORY.t");
  ASSERT_NE(select.SearchCondition(), nullptr);
  EXPECT_FALSE(select.SearchCondition()->IsEmpty());
  ASSERT_NE(select.HavingCondition(), nullptr);
  EXPECT_EQ(select.GroupByFields().Count(), 1);
  EXPECT_EQ(OrderText(select), "2");
  EXPECT_EQ(U8(query->IntoTable()), "u");
  // A copy of another class is refused.
  TVLRLocalSQLProcessor processor;
  sql_test::TParsedCommand other = sql_test::ParseCommand(processor, u"SELECT a FROM t");
  // A parsed SELECT arrives wrapped in a union, while the target here is a copy of the inner
  // SELECT. The two classes differ, and Assign answers with error 12185.
  EXPECT_EQ(test_util::FailureCode([&] { query->RootNode()->SelectCommand->MakeCopy(nullptr, nullptr)->Assign(other.Command.get()); }),
            12185);
}

}  // namespace
}  // namespace vlr
