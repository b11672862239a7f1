/*
 * Parses SELECT texts without running them and checks the command trees that come out. The fixture
 * keeps the last parsed command, and small printers turn its FROM references and set operations
 * into fully parenthesised text, so one string comparison shows how the parser grouped a query.
 * The tests cover joins, sub-query references, set operations, the place of ORDER BY and INTO, and
 * the code and position of parse errors. Two of them also copy a command and print the copy, to
 * see that nothing is lost in copying.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_select.h"
#include "dbengine/sql/vlr_sql_union.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

class SQLQueryExpressionParse : public ::testing::Test {
 protected:
  // The returned reference points into FParsed, which the next call replaces. Finish with one
  // query before parsing another, and do not keep references to its nodes across calls.
  const TVLRSQLUnion& Query(const char* text) {
    FParsed = sql_test::ParseCommand(FProcessor, W(text));
    const auto* query = dynamic_cast<const TVLRSQLUnion*>(FParsed.Command.get());
    EXPECT_NE(query, nullptr);
    return *query;
  }

  // Constructed before the processor and the parsed command, and destroyed after them.
  sql_test::TSQLEngineScope FEngine;
  TVLRLocalSQLProcessor FProcessor;
  sql_test::TParsedCommand FParsed;
};

// Names are printed as they are held, without changing case: BY (a, B) comes out as "a,B".
std::string NamesText(const TVLRWideStringList& names) {
  std::string text;
  for (int32_t i = 0; i < names.Count(); ++i) text += (i > 0 ? "," : "") + U8(names.GetStrings(i));
  return text;
}

// A reference as "name[ AS alias]", "{sub-query text}[ AS alias]" or
// "(left KIND right[ NATURAL][ USING names][ ON])".
std::string ShapeText(const TVLRTableReference& reference) {
  std::string alias = reference.Pseudonym.empty() ? "" : " AS " + U8(reference.Pseudonym);
  switch (reference.TableType) {
    case attTable: return (reference.InMemory ? "MEMORY " : "") + U8(reference.TableName) + alias;
    case attSubQuery: return "{" + U8(reference.SubQuerySQL) + "}" + alias;
    case attJoinedTable: break;
  }
  // Indexed by the numeric value of JoinType, so the order of the texts must follow that of the
  // enumeration.
  static const char* const kKinds[] = {"CROSS", "INNER", "LEFT", "RIGHT", "FULL"};
  // Both sides are printed by recursion, each join in its own parentheses. Two trees over the same
  // tables thus differ in text when they group differently: "((a INNER b ON) CROSS c)" against "(a
  // INNER (b INNER c ON))".
  std::string text = "(" + ShapeText(*reference.LeftTable) + " " + kKinds[reference.JoinType] + " " +
                     ShapeText(*reference.RightTable);
  if (reference.NaturalJoin) text += " NATURAL";
  if (reference.UsingFields != nullptr) text += " USING " + NamesText(*reference.UsingFields);
  if (reference.SearchCondition != nullptr) text += " ON";
  return text + ")";
}

// The entries of the comma list are parted by " | ", which keeps them apart from the commas inside
// a USING list. A join counts as one entry, however many tables it holds.
std::string FromText(const TVLRSQLSelect& select) {
  std::string text;
  for (const auto& reference : select.FromTables()) text += (text.empty() ? "" : " | ") + ShapeText(*reference);
  return text;
}

// A query tree as its SELECTs' first tables joined by the operators.
std::string TreeText(const TVLRQueryExprNode& node) {
  // A SELECT is shown only by the name of its first table, so the queries under test use a
  // different table in each SELECT.
  if (node.NodeType == qetSelect) return U8(node.SelectCommand->FromTables()[0]->TableName);
  // Indexed by NodeType, with UNION at 1, EXCEPT at 2 and INTERSECT at 3. SELECT nodes have
  // already returned above.
  static const char* const kOperators[] = {"", "UNION", "EXCEPT", "INTERSECT"};
  std::string text = "(" + TreeText(*node.Left) + " " + kOperators[node.NodeType];
  if (node.All) text += " ALL";
  if (node.Corresponding) text += " CORRESPONDING";
  if (node.CorrespondingFields != nullptr) text += " BY " + NamesText(*node.CorrespondingFields);
  return text + " " + TreeText(*node.Right) + ")";
}

// JOIN without a kind, and NATURAL JOIN too, come out as INNER, and OUTER leaves no trace in the
// tree. Parentheses around a join only group it: "(a JOIN b ON a.x = b.x), c" prints like the same
// list without them.
TEST_F(SQLQueryExpressionParse, FromListsAndJoinsTakeTheirShapes) {
  const std::pair<const char*, const char*> cases[] = {
      {"a, b, c", "a | b | c"},
      {"a x, MEMORY b AS y", "a AS x | MEMORY b AS y"},
      {"a JOIN b ON a.x = b.x", "(a INNER b ON)"},
      {"a INNER JOIN b ON a.x = b.x", "(a INNER b ON)"},
      {"a CROSS JOIN b", "(a CROSS b)"},
      {"a LEFT JOIN b ON a.x = b.x", "(a LEFT b ON)"},
      {"a LEFT OUTER JOIN b ON a.x = b.x", "(a LEFT b ON)"},
      {"a RIGHT OUTER JOIN b ON a.x = b.x", "(a RIGHT b ON)"},
      {"a FULL JOIN b ON a.x = b.x", "(a FULL b ON)"},
      {"a NATURAL JOIN b", "(a INNER b NATURAL)"},
      {"a NATURAL FULL OUTER JOIN b", "(a FULL b NATURAL)"},
      // Chains grow to the left ...
      {"a JOIN b ON a.x = b.x LEFT JOIN c ON b.y = c.y", "((a INNER b ON) LEFT c ON)"},
      {"a JOIN b USING (k) JOIN c USING (m, n)", "((a INNER b USING k) INNER c USING m,n)"},
      {"a JOIN b ON a.x = b.x CROSS JOIN c", "((a INNER b ON) CROSS c)"},
      // ... but a join word before the ON binds to the right-hand table.
      {"a JOIN b JOIN c ON b.x = c.x", "(a INNER (b INNER c ON))"},
      {"(a JOIN b ON a.x = b.x), c", "(a INNER b ON) | c"},
      {"(a CROSS JOIN b) JOIN c ON a.x = c.x", "((a CROSS b) INNER c ON)"},
      {"a, b JOIN c USING (k)", "a | (b INNER c USING k)"},
  };
  for (const auto& [from, shape] : cases) {
    SCOPED_TRACE(from);
    const std::string text = std::string("SELECT * FROM ") + from;
    EXPECT_EQ(FromText(*Query(text.c_str()).RootNode()->SelectCommand), shape);
  }
}

// The text is put together from tokens with one space between them, not cut from the source. So
// "f(1, (2))" becomes "f ( 1 , ( 2 ) )" and the parameter ":p" becomes ":'p'", while doubled
// quotes, bracketed and backquoted names and the number 1.5 each stay one token as written.
TEST_F(SQLQueryExpressionParse, ASubQueryReferenceKeepsItsTextRebuiltFromTheTokens) {
  const TVLRSQLUnion& query = Query(
      "SELECT * FROM (SELECT 'it''s', :p, [b c], `d``e`, f(1, (2)) FROM t WHERE x > 1.5) AS s JOIN u ON s.a = u.a");
  const TVLRSQLSelect& select = *query.RootNode()->SelectCommand;
  EXPECT_EQ(FromText(select), "({SELECT 'it''s' , :'p' , [b c] , `d``e` , f ( 1 , ( 2 ) ) FROM t WHERE x > 1.5} AS s "
                              "INNER u ON)");
  const TVLRTableReference& sub_query = *select.FromTables()[0]->LeftTable;
  // The sub-query is the left side of the only join. It names no database, so it must have taken
  // the query's default one.
  EXPECT_EQ(sub_query.DatabaseName, query.GetDefaultDatabaseName());
  // A copy keeps the text and the join.
  std::unique_ptr<TVLRSQLCommand> copy = FParsed.Command->MakeCopy(nullptr, nullptr);
  const auto& copied = dynamic_cast<const TVLRSQLUnion&>(*copy);
  EXPECT_EQ(FromText(*copied.RootNode()->SelectCommand), FromText(select));
}

// Without parentheses, UNION and EXCEPT group from the left, and MINUS is read as EXCEPT. In "t
// UNION u INTERSECT v" the INTERSECT is grouped first, giving "(t UNION (u INTERSECT v))";
// parentheses around the UNION turn that round. A single SELECT in parentheses adds no node.
TEST_F(SQLQueryExpressionParse, SetOperationsNestWithIntersectBindingTighter) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT a FROM t UNION SELECT a FROM u", "(t UNION u)"},
      {"SELECT a FROM t UNION ALL SELECT a FROM u UNION SELECT a FROM v", "((t UNION ALL u) UNION v)"},
      {"SELECT a FROM t EXCEPT SELECT a FROM u MINUS SELECT a FROM v", "((t EXCEPT u) EXCEPT v)"},
      {"SELECT a FROM t UNION SELECT a FROM u INTERSECT SELECT a FROM v", "(t UNION (u INTERSECT v))"},
      {"SELECT a FROM t INTERSECT SELECT a FROM u EXCEPT SELECT a FROM v", "((t INTERSECT u) EXCEPT v)"},
      {"(SELECT a FROM t UNION SELECT a FROM u) INTERSECT ALL SELECT a FROM v", "((t UNION u) INTERSECT ALL v)"},
      {"SELECT a FROM t UNION CORRESPONDING SELECT a FROM u", "(t UNION CORRESPONDING u)"},
      {"SELECT a FROM t EXCEPT ALL CORRESPONDING BY (a, B) SELECT a FROM u", "(t EXCEPT ALL CORRESPONDING BY a,B u)"},
      {"(SELECT a FROM t)", "t"},
  };
  for (const auto& [text, tree] : cases) {
    SCOPED_TRACE(text);
    const TVLRSQLUnion& query = Query(text);
    EXPECT_EQ(TreeText(*query.RootNode()), tree);
    // The expected flag is derived from the tree's text: true when UNION or EXCEPT stands at any
    // level, not just at the root. "((t UNION u) INTERSECT ALL v)" counts although its root is an
    // INTERSECT; a lone SELECT does not.
    EXPECT_EQ(query.IsUnion(), std::string(tree).find("UNION") != std::string::npos ||
                                   std::string(tree).find("EXCEPT") != std::string::npos);
  }
  // A copy has the same tree.
  Query("SELECT a FROM t UNION SELECT a FROM u INTERSECT ALL CORRESPONDING BY (a) SELECT a FROM v");
  // The copy is made from FParsed, so the reference returned by Query is not needed. ALL and the
  // BY list sit on the nested node, which shows that copying goes below the root.
  std::unique_ptr<TVLRSQLCommand> copy = FParsed.Command->MakeCopy(nullptr, nullptr);
  EXPECT_EQ(TreeText(*dynamic_cast<const TVLRSQLUnion&>(*copy).RootNode()),
            "(t UNION (u INTERSECT ALL CORRESPONDING BY a v))");
}

TEST_F(SQLQueryExpressionParse, OrderByAndIntoBelongToTheExpression) {
  // After UNION, EXCEPT or MINUS the ORDER BY is the expression's ...
  const TVLRSQLUnion& with_union = Query("SELECT a FROM t UNION SELECT a FROM u ORDER BY 1 DESC");
  // An ASSERT, because the next line reads the first element and must not run on an empty list.
  ASSERT_EQ(with_union.OrderBySpecs().size(), 1u);
  EXPECT_TRUE(with_union.OrderBySpecs()[0].Descending);
  EXPECT_TRUE(with_union.RootNode()->Right->SelectCommand->OrderBySpecs().empty());
  // ... while after INTERSECT alone it is the last SELECT's own.
  const TVLRSQLUnion& with_intersect = Query("SELECT a FROM t INTERSECT SELECT a FROM u ORDER BY 1");
  // Parsing this query has replaced the previous one, so with_union must not be used from here on.
  EXPECT_TRUE(with_intersect.OrderBySpecs().empty());
  EXPECT_EQ(with_intersect.RootNode()->Right->SelectCommand->OrderBySpecs().size(), 1u);

  // In a UNION either SELECT may carry the INTO, and with two of them the left one wins: v, not w.
  // Under EXCEPT and INTERSECT the expression reports no INTO table, even though the left SELECT
  // has one.
  const std::pair<const char*, const char*> into_cases[] = {
      {"SELECT a INTO w FROM t", "w"},
      {"SELECT a FROM t UNION SELECT a INTO w FROM u", "w"},
      {"SELECT a INTO v FROM t UNION SELECT a INTO w FROM u", "v"},
      {"SELECT a INTO w FROM t EXCEPT SELECT a FROM u", ""},
      {"SELECT a INTO w FROM t INTERSECT SELECT a FROM u", ""},
  };
  for (const auto& [text, into] : into_cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(U8(Query(text).IntoTable()), into);
  }
}

// The place is that of the offending token: in "SELECT a FROM t, ," the second comma stands at
// column 18. When the text simply ends, the token is empty and the place is the start of the last
// one, so "SELECT a FROM t RIGHT" gives column 17, where RIGHT begins.
TEST_F(SQLQueryExpressionParse, ErrorsNameTheTokenAndItsPosition) {
  const sql_test::TParseFailureCase cases[] = {
      {"SELECT a FROM t, ,", 30181, "Table name expected, but ',' found at line 1, column 18"},
      {"SELECT a FROM t CROSS ,", 30168, "Unexpected token ',' found at line 1, column 23"},
      {"SELECT a FROM t NATURAL u", 30169, "Unexpected token 'u' found at line 1, column 25"},
      {"SELECT a FROM t INNER ,", 30170, "Unexpected token ',' found at line 1, column 23"},
      {"SELECT a FROM t LEFT ,", 30171, "Unexpected token ',' found at line 1, column 22"},
      {"SELECT a FROM t RIGHT", 30172, "Unexpected token '' found at line 1, column 17"},
      {"SELECT a FROM t FULL ,", 30173, "Unexpected token ',' found at line 1, column 22"},
      {"SELECT a FROM t LEFT OUTER u", 30174, "Unexpected token 'u' found at line 1, column 28"},
      {"SELECT a FROM t LEFT OUTER WHERE a = 1", 30175, "Token 'JOIN' expected, but 'WHERE' found at line 1, column 28"},
      {"SELECT a FROM t JOIN ,", 30176, "Table name expected, but ',' found at line 1, column 22"},
      {"SELECT a FROM t JOIN u USING k", 30167, "Token '(' expected, but 'k' found at line 1, column 30"},
      {"SELECT a FROM (SELECT a FROM t) AS ,", 11659, "Field pseudonym expected, but ',' found at line 1, column 36"},
      {"SELECT a FROM (,)", 30179, "Field name expected, but ',' found at line 1, column 16"},
      // The lexer refuses an unbalanced "(" before a sub-query's end is sought.
      {"SELECT a FROM (SELECT a FROM (t)", 30059, "Missing symbol ')' at line 1, column 30"},
      {"SELECT a FROM t UNION ,", 30194, "Token 'SELECT' expected, but ',' found at line 1, column 23"},
      {"SELECT a FROM t UNION CORRESPONDING BY a", 30193, "Token '(' expected, but 'a' found at line 1, column 40"},
  };
  // Calls ParseCommand directly, since Query would also expect a parsed command. One processor
  // takes all the texts in turn, so it has to stay usable after a failed parse.
  sql_test::ExpectParseFailures(cases, [&](const char* text) { sql_test::ParseCommand(FProcessor, W(text)); });
}

}  // namespace
}  // namespace vlr
