// The planner's operations on stand-in operator trees: where WHERE, ON and
// HAVING parts go for each join kind, join equalities, and the parts a
// table source takes as its cursor's filter.
#include <gtest/gtest.h>

#include "dbengine/expressions/vlr_expr_node_boolean.h"
#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expression.h"
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"

namespace vlr::expressions_test {
namespace vlr_expression_planner_test {

using test_support::TTestCursor;

// The node's constructor wants the column name before the table name, the reverse of this helper's
// own order. No cursor is passed, so the column starts out known by its names alone.
TVLRExprNodePtr TableColumn(const char16_t* table, const char16_t* name) {
  return std::make_unique<TVLRExprNodeField>(nullptr, nullptr, name, table);
}

// Takes ownership of both operands. The first flag turns on three-valued logic.
TVLRExprNodePtr Equal(TVLRExprNodePtr left, TVLRExprNodePtr right) {
  return std::make_unique<TVLRExprNodeComparison>(nullptr, doEQ, std::move(left), std::move(right), true, false, false);
}

// An expression whose condition is the AND of the parts.
void SetCondition(TVLRExpression& expression, std::vector<TVLRExprNodePtr> parts) {
  // Each node is moved into the expression, so the vector holds only null pointers afterwards; an
  // empty vector adds nothing.
  for (TVLRExprNodePtr& part : parts) expression.AddNode(std::move(part));
}

// a.x = 1, b.y = 2, a.x = b.y and c.z = 3 (c is no table of the tree).
std::vector<TVLRExprNodePtr> FourParts() {
  // Filled by push_back because a braced list would have to copy the nodes, and unique_ptr cannot
  // be copied.
  std::vector<TVLRExprNodePtr> parts;
  parts.push_back(Equal(TableColumn(u"a", u"x"), Const(Int(1))));
  parts.push_back(Equal(TableColumn(u"b", u"y"), Const(Int(2))));
  parts.push_back(Equal(TableColumn(u"a", u"x"), TableColumn(u"b", u"y")));
  parts.push_back(Equal(TableColumn(u"c", u"z"), Const(Int(3))));
  return parts;
}

// Builds a new tree on each call, a(x) on the left and b(y) on the right, so filters left by one
// case cannot show up in the next.
std::unique_ptr<TTestAO> Join(TVLRJoinType kind) {
  return std::make_unique<TTestAO>(kind, std::make_unique<TTestAO>(u"a", std::initializer_list<const char16_t*>{u"x"}),
                                   std::make_unique<TTestAO>(u"b", std::initializer_list<const char16_t*>{u"y"}));
}

class PlannerTest : public ExpressionsTest {};

TEST_F(PlannerTest, PartsGoToTheLowestOperatorAllowedToTakeThem) {
  struct Case {
    const char* what;
    TVLRJoinType kind;
    // Passed as the third argument of ApplyFilterParts: true treats the condition as ON, false as
    // WHERE.
    bool join_on;
    // The filter text expected at each operator; "-" means it received none.
    const char* left;
    const char* right;
    const char* join;
    // What stays in the condition. A single leftover prints with double parentheses because its
    // AND node remains, while an operator given one part holds it bare.
    const char* rest;
  };
  const char* kAll = "((a.x = 1) AND (b.y = 2) AND (a.x = b.y) AND (c.z = 3))";
  // Why the side matters: were WHERE b.y = 2 moved below a left join, an a row whose only partner
  // has b.y = 3 would lose that partner and come out padded with NULLs, though WHERE must drop it.
  // For ON it is the reverse: an a row failing a.x = 1 must still come out, padded, so that part
  // may not filter a.
  const Case cases[] = {
      // WHERE: a join's null-supplying input takes nothing.
      {"WHERE over a cross join", ajtCross, false, "(a.x = 1)", "(b.y = 2)", "(a.x = b.y)", "((c.z = 3))"},
      {"WHERE over an inner join", ajtInner, false, "(a.x = 1)", "(b.y = 2)", "(a.x = b.y)", "((c.z = 3))"},
      {"WHERE over a left join", ajtLeftOuter, false, "(a.x = 1)", "-", "((b.y = 2) AND (a.x = b.y))", "((c.z = 3))"},
      {"WHERE over a right join", ajtRightOuter, false, "-", "(b.y = 2)", "((a.x = 1) AND (a.x = b.y))", "((c.z = 3))"},
      {"WHERE over a full join", ajtFullOuter, false, "-", "-", "((a.x = 1) AND (b.y = 2) AND (a.x = b.y))",
       "((c.z = 3))"},
      // ON: an outer join's parts enter only its null-supplying input; the
      // rest stays for the partner test.
      {"ON of a cross join", ajtCross, true, "(a.x = 1)", "(b.y = 2)", "(a.x = b.y)", "((c.z = 3))"},
      {"ON of an inner join", ajtInner, true, "(a.x = 1)", "(b.y = 2)", "(a.x = b.y)", "((c.z = 3))"},
      {"ON of a left join", ajtLeftOuter, true, "-", "(b.y = 2)", "-", "((a.x = 1) AND (a.x = b.y) AND (c.z = 3))"},
      {"ON of a right join", ajtRightOuter, true, "(a.x = 1)", "-", "-", "((b.y = 2) AND (a.x = b.y) AND (c.z = 3))"},
      {"ON of a full join", ajtFullOuter, true, "-", "-", "-", kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TTestAO> join = Join(c.kind);
    TVLRExpression where(nullptr, nullptr);
    SetCondition(where, FourParts());
    // False in every case, since c.z = 3 finds no operator and stays behind.
    EXPECT_FALSE(where.ApplyFilterParts(join.get(), false, c.join_on, false, true));
    EXPECT_EQ(join->Left()->FilterText(), c.left);
    EXPECT_EQ(join->Right()->FilterText(), c.right);
    EXPECT_EQ(join->FilterText(), c.join);
    EXPECT_EQ(Describe(where), c.rest);
    // The join has no filter expression when it took nothing, as under ON with an outer join.
    if (join->FilterExpr() != nullptr) {
      // A moved part must name the join's expression as its parent, not the condition it came
      // from, which is destroyed at the end of this pass.
      EXPECT_EQ(join->FilterExpr()->RootExprNode()->ParentExpr(), join->FilterExpr());
    }
  }
}

// The second argument marks the condition as HAVING. Only a lies below the grouping operator, so
// both parts that name b stay behind along with c.z = 3.
TEST_F(PlannerTest, HavingPartsStayAtTheGroupingOperator) {
  TTestAO group(std::make_unique<TTestAO>(u"a", std::initializer_list<const char16_t*>{u"x"}));
  TVLRExpression having(nullptr, nullptr);
  SetCondition(having, FourParts());
  EXPECT_FALSE(having.ApplyFilterParts(&group, true, false, false, true));
  EXPECT_EQ(group.FilterText(), "(a.x = 1)");
  EXPECT_EQ(group.Left()->FilterText(), "-");
  EXPECT_EQ(Describe(having), "((b.y = 2) AND (a.x = b.y) AND (c.z = 3))");
  // WHERE parts pass a grouping operator's input through.
  TVLRExpression where(nullptr, nullptr);
  // Needs new parts, because the HAVING run moved a.x = 1 out of its own set.
  SetCondition(where, FourParts());
  where.ApplyFilterParts(&group, false, false, false, true);
  EXPECT_EQ(group.Left()->FilterText(), "(a.x = 1)");
}

// The fourth argument marks the tree as a sub-query's. Parts still sink first, a.x = 1 to a and
// b.y = 2 to b; the top join then takes the two that are left, and the result is true because
// nothing remains.
TEST_F(PlannerTest, ASubQuerysTopOperatorTakesEveryPartLeft) {
  std::unique_ptr<TTestAO> join = Join(ajtInner);
  TVLRExpression where(nullptr, nullptr);
  SetCondition(where, FourParts());
  // c.z refers to the outer query: taken only because everything is.
  EXPECT_TRUE(where.ApplyFilterParts(join.get(), false, false, true, true));
  EXPECT_EQ(join->FilterText(), "((a.x = b.y) AND (c.z = 3))");
  EXPECT_TRUE(where.IsEmpty());
  TVLRExpression bound(nullptr, nullptr);
  SetCondition(bound, FourParts());
  // Reuses the join, whose operators already hold filters; only what stays in the condition is
  // checked here.
  bound.ApplyFilterParts(join.get(), false, false, false, true);  // not a sub-query
  EXPECT_EQ(Describe(bound), "((c.z = 3))");  // an AND node left with one part
}

TEST_F(PlannerTest, PartsJoinAnOperatorsExistingFilter) {
  TTestAO a(u"a", {u"x"});
  a.SetFilter(std::make_unique<TVLRExpression>(
      nullptr, nullptr,
      std::make_unique<TVLRExprNodeComparison>(nullptr, doGT, TableColumn(u"a", u"x"), Const(Int(0)), true, false, false),
      nullptr));
  // The root is a bare comparison with no AND around it, so taking it must empty the expression.
  TVLRExpression first(nullptr, nullptr, Equal(TableColumn(u"a", u"x"), Const(Int(1))), nullptr);
  first.ApplyFilterParts(&a, false, false, false, true);
  EXPECT_EQ(a.FilterText(), "((a.x > 0) AND (a.x = 1))");
  TVLRExpression more(nullptr, nullptr);
  SetCondition(more, FourParts());
  more.ApplyFilterParts(&a, false, false, false, true);
  // Of the four parts only a.x = 1 fits a. It is appended to the existing AND without nesting, and
  // the duplicate is kept.
  EXPECT_EQ(a.FilterText(), "((a.x > 0) AND (a.x = 1) AND (a.x = 1))");
  EXPECT_TRUE(first.IsEmpty());
}

TEST_F(PlannerTest, JoinEqualitiesLeaveTheConditionForTheJoinsColumnLists) {
  TTestAO a(u"a", {u"x", u"w"});
  TTestAO b(u"b", {u"y", u"z"});
  TVLRExpression where(nullptr, nullptr);
  SetCondition(where, {});
  where.AddNode(Equal(TableColumn(u"a", u"x"), TableColumn(u"b", u"y")));
  where.AddNode(Equal(TableColumn(u"a", u"x"), TableColumn(u"a", u"w")));
  where.AddNode(Equal(TableColumn(u"b", u"z"), TableColumn(u"a", u"w")));
  where.AddNode(Equal(TableColumn(u"a", u"x"), Const(Int(5))));
  // Parallel lists: left[i] and right[i] are the two sides of one equality.
  TVLRSelectListItems left, right;
  // Two of the four qualify, a.x = b.y and b.z = a.w. The others stay because a.x = a.w has both
  // columns in a, and a.x = 5 has just one column.
  EXPECT_EQ(where.ExtractJoinConditions(&a, &b, left, right), 2);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(U8(left[0].TableName + u"." + left[0].FieldName), "a.x");
  EXPECT_EQ(U8(right[0].TableName + u"." + right[0].FieldName), "b.y");
  // The operands in their order: the join puts each pair's sides right.
  EXPECT_EQ(U8(left[1].TableName + u"." + left[1].FieldName), "b.z");
  EXPECT_EQ(U8(right[1].TableName + u"." + right[1].FieldName), "a.w");
  EXPECT_EQ(Describe(where), "((a.x = a.w) AND (a.x = 5))");
  // A root that is one join equality leaves the expression empty.
  TVLRExpression single(nullptr, nullptr, Equal(TableColumn(u"", u"y"), TableColumn(u"", u"x")), nullptr);
  // The result counts this call's pairs alone, though the lists passed in already hold two.
  EXPECT_EQ(single.ExtractJoinConditions(&a, &b, left, right), 1);
  EXPECT_TRUE(single.IsEmpty());
}

TEST_F(PlannerTest, ATableSourceTakesThePartsOfItsDatasetAsItsCursorsFilter) {
  TTestCursor cursor;
  OpenCursor(cursor, {{u"x"}});
  TTestAO a(u"a", {u"x"});
  a.SetSourceCursor(&cursor);
  TTestAO b(u"b", {u"y"});
  TVLRExpression filter(nullptr, nullptr);
  filter.SetCaseInsensitive(true);
  // Links the column to its operator before a comparison takes ownership of it; the calls below
  // ask about that link.
  auto bound = [](const char16_t* table, const char16_t* name, TTestAO& ao) {
    TVLRExprNodePtr column = TableColumn(table, name);
    column->AssignAO(&ao);
    return column;
  };
  filter.AddNode(Equal(bound(u"a", u"x", a), Const(Int(1))));
  filter.AddNode(Equal(bound(u"b", u"y", b), Const(Int(2))));
  filter.AddNode(std::make_unique<TVLRExprNodeComparison>(nullptr, doLT, bound(u"a", u"x", a), Const(Int(9)), true,
                                                          false, false));
  // Plain pointers to nodes the filter still owns: this call lists b's part without removing it,
  // as the next check shows.
  std::vector<TVLRExprNode*> assignable;
  filter.ExtractFilterConditionsAssignedToAO(&b, assignable);
  EXPECT_EQ(assignable.size(), 1u);
  EXPECT_TRUE(filter.IsNodeFieldChildrenLinkedToAOExists(&b));
  // Moves a's two parts into a new expression owned by the caller and leaves b's part in the
  // filter.
  std::unique_ptr<TVLRExpression> source = filter.ExtractFilterConditionsAssignedToSourceDataset(&a);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(Describe(*source), "((a.x = 1) AND (a.x < 9))");
  EXPECT_EQ(Describe(filter), "((b.y = 2))");
  EXPECT_EQ(source->Cursor(), &cursor);
  // Root AND, then its first part a.x = 1, then that comparison's left operand, the column a.x.
  auto* column = dynamic_cast<TVLRExprNodeField*>(source->RootExprNode()->GetChild(0)->GetChild(0));
  // The column was created without a cursor, so the extraction must have bound it to a's source
  // cursor.
  EXPECT_EQ(column->Cursor(), &cursor);
  // The new parent has to reach nested nodes too, not just the root.
  EXPECT_EQ(column->ParentExpr(), source.get());
  // Nothing of a's left: no expression.
  EXPECT_EQ(filter.ExtractFilterConditionsAssignedToSourceDataset(&a), nullptr);
  EXPECT_FALSE(filter.IsNodeFieldChildrenLinkedToAOExists(&a));
}

}  // namespace vlr_expression_planner_test
}  // namespace vlr::expressions_test
