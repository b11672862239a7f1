// The expression object: adding conditions, evaluation, Locate in both
// forms, the foreign-key conditions, variables and the expression list.
#include "dbengine/expressions/vlr_expression.h"

#include <gtest/gtest.h>

#include <optional>

#include "dbengine/expressions/vlr_expr_node_boolean.h"
#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expr_node_variable.h"
#include "dbengine/expressions/vlr_expressions.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_constraint_def.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_index_def.h"
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"

namespace vlr::expressions_test {
namespace vlr_expression_test {

using test_support::TTestCursor;

// Takes ownership of both operands, so each call needs freshly made nodes; a node cannot be shared
// between two comparisons.
TVLRExprNodePtr Comparison(TVLRExpression* parent, TVLRDataOperator op, TVLRExprNodePtr left, TVLRExprNodePtr right) {
  return std::make_unique<TVLRExprNodeComparison>(parent, op, std::move(left), std::move(right), true, false, false);
}

// The node starts with no parent expression; whichever expression takes the tree in becomes its
// parent. Tests that look just at the tree's text pass a null cursor, while those that evaluate
// the column pass an open one.
TVLRExprNodePtr Column(TVLRCursor* cursor, const char16_t* name, const char16_t* table = u"") {
  return std::make_unique<TVLRExprNodeField>(nullptr, cursor, name, table);
}

// A comparison "name op n" of an unbound column with an integer.
TVLRExprNodePtr Part(const char16_t* name, TVLRDataOperator op, int32_t n) {
  // Built without a parent, so that the tests can check that AddNode and AddJoinCondition set it.
  return Comparison(nullptr, op, Column(nullptr, name), Const(Int(n)));
}

// The third operand may be left out: a null one does not become a child, or Describe would show it
// as "-".
TVLRExprNodePtr And(TVLRExprNodePtr a, TVLRExprNodePtr b, TVLRExprNodePtr c = nullptr) {
  return std::make_unique<TVLRExprNodeBoolean>(nullptr, doAND, std::move(a), std::move(b), std::move(c), false, false);
}

// Packs the values as the key array that Locate takes for several fields. An empty list gives an
// array without elements, which LocateFailures uses.
Variant Values(std::initializer_list<Variant> values) {
  // The bound is a pair of element count and lowest index, so two values sit at indexes 0 and 1,
  // matching the loop below.
  TSafeArray array(VT_VARIANT, {{static_cast<uint32_t>(values.size()), 0}});
  uint32_t i = 0;
  for (const Variant& value : values) array.PutElement(i++, value);
  return Variant(std::move(array));
}

// The session is declared before the cursor and is therefore destroyed after it, as the cursor
// holds a pointer to it. The memory manager usage lives in the base class and outlasts both.
class ExpressionTest : public ExpressionsTest {
 protected:
  ExpressionTest() {
    cursor_.SetSession(&session_);
    // The order fixes the field numbers: a is 0 and s is 1, which ResultOn relies on.
    OpenCursor(cursor_, {{u"a"}, {u"s", aftString, 10}, {u"w", aftWideString, 10}});
  }
  // The expression's result on a current record of (a, s).
  bool ResultOn(TVLRExpression& expression, std::unique_ptr<TVLRVariant> a, std::unique_ptr<TVLRVariant> s) {
    // Both fields are written before the expression is given the record buffer, so that the
    // evaluation sees the complete row.
    SetField(cursor_, 0, a);
    SetField(cursor_, 1, s);
    expression.AssignCursorBuffer(cursor_.CurrentRecordBuffer());
    return expression.GetResult();
  }

  TVariablesSession session_;
  TTestCursor cursor_;
};

TEST_F(ExpressionTest, ConditionsAreAddedUnderAnd) {
  TVLRExpression expression(nullptr, nullptr);
  // A first condition becomes the root itself, without an AND around it.
  expression.AddNode(Part(u"a", doEQ, 1));
  EXPECT_EQ(Describe(expression), "(a = 1)");
  expression.AddNode(Part(u"b", doEQ, 2));
  // The second condition brought in an AND root; the third joins that same node, so the text has
  // one flat group instead of a nested one.
  expression.AddNode(Part(u"c", doEQ, 3));
  EXPECT_EQ(Describe(expression), "((a = 1) AND (b = 2) AND (c = 3))");
  EXPECT_EQ(expression.RootExprNode()->GetChild(2)->ParentExpr(), &expression);
  // Over an OR root a new AND node goes on top.
  TVLRExpression either(nullptr, nullptr);
  either.SetRoot(
      std::make_unique<TVLRExprNodeBoolean>(nullptr, doOR, Part(u"a", doEQ, 1), Part(u"a", doEQ, 2), false, false));
  // Adding b > 0 as another operand of the OR would change the meaning: a = 5, b = 1 would then
  // pass, though neither a = 1 nor a = 2 holds.
  either.AddNode(Part(u"b", doGT, 0));
  EXPECT_EQ(Describe(either), "(((a = 1) OR (a = 2)) AND (b > 0))");
}

TEST_F(ExpressionTest, AJoinConditionMovesInAndLeavesItsExpressionEmpty) {
  TVLRExpression expression(nullptr, nullptr);
  expression.SetCaseInsensitive(false);
  expression.AddNode(Part(u"a", doEQ, 1));
  // The joined condition starts with a different owner, so the parent check below proves that the
  // node was moved over and not merely linked.
  TVLRExpression join(nullptr, nullptr, Part(u"b", doEQ, 2), nullptr);
  expression.AddJoinCondition(&join);
  EXPECT_EQ(Describe(expression), "((a = 1) AND (b = 2))");
  // The root reports case-insensitive although the expression itself was set to false above; the
  // expression's flag and the node's flag are separate.
  EXPECT_TRUE(expression.RootExprNode()->CaseInsensitive());
  EXPECT_EQ(expression.RootExprNode()->GetChild(1)->ParentExpr(), &expression);
  EXPECT_TRUE(join.IsEmpty());
  expression.AddJoinCondition(&join);  // empty: nothing changes
  EXPECT_EQ(Describe(expression), "((a = 1) AND (b = 2))");
  // A null pointer is an error, unlike an expression that is merely empty.
  EXPECT_EQ(FailureCode([&] { expression.AddJoinCondition(nullptr); }), 12168);
}

TEST_F(ExpressionTest, ResultsAndValuesOfTheRoot) {
  TVLRExpression empty(nullptr, nullptr);
  // Without a root GetResult raises an error, whereas GetValue returns a null pointer, so callers
  // of GetValue have to test for it.
  EXPECT_EQ(Failure([&] { empty.GetResult(); }),
            std::make_pair(30110, std::string("Value is Null - Native error: 30110")));
  EXPECT_EQ(empty.GetValue(false), nullptr);
  // A null condition: two-valued false; GetValue(false) leaves false in the
  // root, GetValue(true) the null.
  TVLRExpression unknown(
      nullptr, nullptr,
      std::make_unique<TVLRExprNodeBoolean>(nullptr, doAND, Const(Bool(true)), Const(Null(bftLogical)), false, false),
      nullptr);
  EXPECT_FALSE(unknown.GetResult());
  // The null is asked for first because GetValue(false) then overwrites the root's value with
  // false.
  EXPECT_TRUE(unknown.GetValue(true)->IsNull());
  const TVLRVariant* value = unknown.GetValue(false);
  ASSERT_FALSE(value->IsNull());
  EXPECT_EQ(value->DataType(), bftLogical);
  EXPECT_FALSE(value->GetAsBoolean());
  // The pointer refers to the root node's own value and is not a copy, so it lives no longer than
  // the node, and a later evaluation may change what it shows.
  EXPECT_EQ(value, &unknown.RootExprNode()->Value());
  // A null constant of another type also becomes the Boolean false.
  TVLRExpression null_int(nullptr, nullptr, Const(Null(bftSignedInt32)), nullptr);
  EXPECT_TRUE(null_int.IsNullConst());
  EXPECT_EQ(null_int.GetValue(false)->DataType(), bftLogical);
}

TEST_F(ExpressionTest, KindsOfRootsAndTheColumnOfASingleColumnExpression) {
  TVLRExpression column(nullptr, nullptr, Column(nullptr, u"x", u"t"), nullptr);
  TVLRExpression constant(nullptr, nullptr, Const(Int(1)), nullptr);
  EXPECT_TRUE(column.IsField());
  EXPECT_FALSE(column.IsConst());
  EXPECT_TRUE(constant.IsConst());
  EXPECT_FALSE(constant.IsNullConst());
  WideString table, field;
  // Table and column name are available just when the root is a column; for the constant the same
  // call raises 30198.
  column.GetFieldInfo(table, field);
  EXPECT_EQ(table, u"t");
  EXPECT_EQ(field, u"x");
  EXPECT_EQ(Failure([&] { constant.GetFieldInfo(table, field); }).second, "Node is not field - Native error: 30198");
  EXPECT_EQ(constant.GetDataType(), aftInteger);
  // An expression without a root answers false here instead of failing.
  TVLRExpression count_all(nullptr, nullptr);
  EXPECT_FALSE(count_all.IsCountAllOnly());
}

TEST_F(ExpressionTest, EveryNestedAndGroupIsDissolvedIntoTheRoot) {
  TVLRExpression expression(nullptr, nullptr);
  // The groups are nested two deep on the right: e and f sit in an AND inside an AND, so
  // dissolving one level would leave them grouped.
  expression.SetRoot(And(
      Part(u"a", doEQ, 1),
      And(Part(u"b", doEQ, 2),
          std::make_unique<TVLRExprNodeBoolean>(nullptr, doOR, Part(u"c", doEQ, 3), Part(u"c", doEQ, 4), false, false)),
      And(Part(u"d", doEQ, 5), And(Part(u"e", doEQ, 6), Part(u"f", doEQ, 7)))));
  expression.MoveAndNodesToRoot();
  // The operands keep their order from left to right. The OR stays whole, since splitting it would
  // turn an alternative into two required conditions.
  EXPECT_EQ(Describe(expression), "((a = 1) AND (b = 2) AND ((c = 3) OR (c = 4)) AND (d = 5) AND (e = 6) AND (f = 7))");
}

TEST_F(ExpressionTest, LocateComparesEachFieldWithItsValue) {
  TVLRExpression expression(&session_, nullptr);
  // Names are separated by semicolons and the blank before s is dropped; value i belongs to name
  // i.
  expression.ParseForLocate(cursor_, u"a; s", Values({Variant(int32_t{1}), Variant(WideString(u"Xy"))}), false, false);
  EXPECT_EQ(Describe(expression), "((a = 1) AND (s = 'Xy'))");
  // Wide text that fits ANSI is kept as ANSI; the locate is two-valued.
  auto* text = expression.RootExprNode()->GetChild(1)->GetChild(1);
  EXPECT_FALSE(IsWideBaseFieldType(text->Value().DataType()));
  EXPECT_FALSE(static_cast<TVLRExprNodeComparison*>(expression.RootExprNode()->GetChild(0))->ThreeValueLogic());
  EXPECT_TRUE(ResultOn(expression, Int(1), Text("Xy")));
  EXPECT_FALSE(ResultOn(expression, Int(1), Text("xy")));
  // One field; case-insensitive and by prefix.
  expression.ParseForLocate(cursor_, u"s", Variant(AnsiString("xY")), true, true);
  EXPECT_EQ(Describe(expression), "(s = 'xY')");
  EXPECT_TRUE(ResultOn(expression, Int(0), Text("XYZ")));
  EXPECT_FALSE(ResultOn(expression, Int(0), Text("X")));
  // The cursor's rule makes the comparison case-insensitive too.
  cursor_.SetCaseInsensitive(true);
  // The flag passed here is false, so the match with 'XY' comes from the cursor's setting alone.
  expression.ParseForLocate(cursor_, u"s", Variant(AnsiString("xy")), false, false);
  EXPECT_TRUE(ResultOn(expression, Int(0), Text("XY")));
  cursor_.SetCaseInsensitive(false);
  // A NULL key finds a NULL field.
  expression.ParseForLocate(cursor_, u"a", Variant::Null(), false, false);
  EXPECT_TRUE(ResultOn(expression, Null(), Text("q")));
  EXPECT_FALSE(ResultOn(expression, Int(0), Text("q")));
}

TEST_F(ExpressionTest, LocateFailures) {
  TVLRExpression expression(&session_, nullptr);
  // A plain value that is not an array counts as one key, hence 2 names against 1 value.
  EXPECT_EQ(Failure([&] { expression.ParseForLocate(cursor_, u"a;s", Variant(int32_t{1}), false, false); }).second,
            "Count of FieldNames (2) not equal counts of KeyValues (1) - Native error: 30112");
  // A lone semicolon yields no field names, and the key array is empty too, so the failure is
  // about the missing names and not about differing counts.
  EXPECT_EQ(FailureCode([&] { expression.ParseForLocate(cursor_, u";", Values({}), false, false); }), 12389);
  EXPECT_EQ(FailureCode([&] { expression.ParseForLocate(cursor_, u"nope", Variant(int32_t{1}), false, false); }),
            30115);
  // The form that takes a name list reports an empty list with a code of its own, 12390.
  TVLRWideStringList none(0, 4, 16);
  EXPECT_EQ(FailureCode([&] { expression.ParseForLocate(cursor_, none, false, false); }), 12390);
  // No parameter list is attached yet, so there is nowhere to put the value.
  EXPECT_EQ(FailureCode([&] { expression.SetLocateParams(Variant(int32_t{1})); }), 12391);
  TVLRSQLParams params;
  params.AddCreated();
  expression.SetParams(&params);
  EXPECT_EQ(Failure([&] {
              // The count is compared with the parameters, here one, although the message speaks
              // of FieldNames.
              expression.SetLocateParams(Values({Variant(int32_t{1}), Variant(int32_t{2})}));
            }).second,
            "Count of FieldNames (1) not equal counts of KeyValues (2) - Native error: 12392");
}

// The form for repeated searches: field i against parameter i.
TEST_F(ExpressionTest, LocateWithParametersTakesNewValuesForEachSearch) {
  TVLRSQLParams params;
  // The parameters have to exist before the search values are set: there is one for each field
  // name.
  params.AddCreated();
  params.AddCreated()->SetAsInteger(0);  // typed before: keeps its type
  TVLRExpression expression(&session_, &params);
  TVLRWideStringList names(0, 4, 16);
  // s comes first although it is field 1 of the cursor: the parameter number follows the order of
  // the names, not the field numbers.
  names.Add(u"s");
  names.Add(u"a");
  expression.ParseForLocate(cursor_, names, false, false);
  EXPECT_EQ(Describe(expression), "((s = ?0) AND (a = ?1))");
  // The first value contains a letter that turns into '?' in ANSI, so the row below must hold "?x"
  // to match. The text "7" goes into an integer parameter and is converted to the number 7.
  expression.SetLocateParams(Values({Variant(WideString(u"\u0125x")), Variant(AnsiString("7"))}));
  // Wide text in a parameter that was not wide becomes ANSI.
  EXPECT_EQ(params.Items(0).DataType(), bftChar);
  EXPECT_EQ(params.Items(1).DataType(), bftSignedInt32);
  EXPECT_TRUE(ResultOn(expression, Int(7), Text("?x")));
  // New values take effect without parsing again, because the tree refers to the parameters and
  // not to the values themselves.
  expression.SetLocateParams(Values({Variant(AnsiString("b")), Variant(int32_t{8})}));
  EXPECT_TRUE(ResultOn(expression, Int(8), Text("b")));
  EXPECT_FALSE(ResultOn(expression, Int(7), Text("b")));
}

TEST_F(ExpressionTest, SessionVariablesAndParameterEntries) {
  TVLRSQLParams params;
  params.AddCreated()->SetAsString("ten");
  params.Items(0).SetMaxStrLen(12);
  TVLRExpression expression(&session_, &params);
  // The leading @ makes it a session variable; the index 5 passed here is then ignored and
  // ParamIndex gives -1.
  TVLRExprNodeVariable session_var(&expression, u"@Count", nullptr, 5);
  EXPECT_TRUE(session_var.IsSessionVar());
  EXPECT_EQ(session_var.ParamIndex(), -1);
  // Read before any assignment: null, and made in the session.
  EXPECT_TRUE(session_var.GetDataValue()->IsNull());
  ASSERT_NE(session_.SessionVariables()->GetParamByName(u"@COUNT"), nullptr);
  session_.SessionVariables()->GetParamByName(u"@count")->SetAsInteger(3);
  // The value is fetched from the session at each read, so an assignment made after the node was
  // built is seen.
  EXPECT_EQ(session_var.GetDataValue()->GetAsInteger(), 3);
  EXPECT_EQ(session_var.GetDataType(), aftInteger);
  // Three spellings of the name reached one variable, so lookup ignores case and made no
  // duplicates.
  EXPECT_EQ(session_.SessionVariables()->Count(), 1);
  TVLRExprNodeVariable entry(&expression, u"p", nullptr, 0);
  // The entry is found by index, not by name, and the parameter itself is returned, so the node
  // follows later changes. The copy made below refers to the same parameter.
  EXPECT_EQ(entry.GetDataValue(), &params.Items(0));
  // The size is the declared maximum of 12, not the length 3 of "ten".
  EXPECT_EQ(entry.GetDataSize(), 12);
  TVLRExprNodePtr copy = entry.MakeCopy(&expression);
  EXPECT_EQ(copy->GetDataValue(), &params.Items(0));
  TVLRExprNodeVariable beyond(&expression, u"q", nullptr, 3);
  // An index past the end gives an unknown type here, while asking for value or size raises an
  // error.
  EXPECT_EQ(beyond.GetDataType(), aftUnknown);
  EXPECT_EQ(Failure([&] { beyond.GetDataValue(); }).second,
            "Error - invalid parameter 'q' index 3, params.count = 1 - Native error: 12121");
  EXPECT_EQ(FailureCode([&] { beyond.GetDataSize(); }), 12129);
  TVLRExpression without_session(nullptr, &params);
  // A session variable needs a session even though a parameter list is present.
  EXPECT_EQ(FailureCode([&] { TVLRExprNodeVariable(&without_session, u"@x", nullptr, 0).GetDataValue(); }), 12120);
  TVLRExpression without_params(&session_, nullptr);
  TVLRExprNodeVariable orphan(&without_params, u"q", nullptr, 0);
  EXPECT_EQ(FailureCode([&] { orphan.GetDataValue(); }), 12123);
  EXPECT_EQ(FailureCode([&] { orphan.GetDataSize(); }), 12128);
  TVLRExprNodeVariable no_expression(nullptr, u"@x", nullptr, 0);
  // A node without an expression has no way to a session and fails with the same code as an
  // expression without one; type and size have their own codes.
  EXPECT_EQ(FailureCode([&] { no_expression.GetDataValue(); }), 12120);
  EXPECT_EQ(FailureCode([&] { no_expression.GetDataType(); }), 12124);
  EXPECT_EQ(FailureCode([&] { no_expression.GetDataSize(); }), 12125);
}

// Parent(k1, k2) keyed on both; child rows refer to it by (c1, c2).
class ForeignKeyConditionTest : public ExpressionTest {
 protected:
  ForeignKeyConditionTest() {
    OpenCursor(parent_, {{u"k1"}, {u"k2"}});
    OpenCursor(child_, {{u"c1"}, {u"c2"}});
    // The foreign key names its columns by name and object ID, so the IDs are set before
    // fk_.Columns reads them.
    child_.FieldDefs().GetDef(0)->SetObjectID(31);
    child_.FieldDefs().GetDef(1)->SetObjectID(32);
    // The column count is set first, since it makes the index columns that are named next. Key
    // column i pairs with foreign-key column i: c1 with k1 and c2 with k2.
    primary_.SetColumnCount(2);
    primary_.GetIndexColumn(0).SetFieldName(u"k1");
    primary_.GetIndexColumn(1).SetFieldName(u"k2");
    fk_.Columns = {{u"c1", child_.FieldDefs().GetDef(0)->ObjectID()},
                   {u"c2", child_.FieldDefs().GetDef(1)->ObjectID()}};
  }
  using MaybeValue = std::optional<int32_t>;
  static void Row(TTestCursor& cursor, MaybeValue a, MaybeValue b) {
    SetField(cursor, 0, a ? Int(*a) : Null());
    SetField(cursor, 1, b ? Int(*b) : Null());
  }
  bool On(TVLRExpression& expression, TTestCursor& cursor, MaybeValue a, MaybeValue b) {
    // The row is written first and the buffer assigned anew, so one expression can be tested on
    // several rows.
    Row(cursor, a, b);
    expression.AssignCursorBuffer(cursor.CurrentRecordBuffer());
    return expression.GetResult();
  }

  TTestCursor parent_;
  TTestCursor child_;
  TVLRIndexDef primary_;
  TVLRConstraintDefForeignKey fk_;
};

TEST_F(ForeignKeyConditionTest, TheCheckSkipsNullKeyValues) {
  TVLRExpression check(&session_, nullptr);
  // The child row must be in place before the call: its values are put into the condition as
  // constants, so every new row needs a new Prepare call.
  Row(child_, 1, 2);
  check.PrepareForeignKeyCheck(parent_, child_, primary_, fk_);
  EXPECT_EQ(Describe(check), "((k1 = 1) AND (k2 = 2))");
  EXPECT_EQ(check.Cursor(), &parent_);
  Row(child_, 1, std::nullopt);
  check.PrepareForeignKeyCheck(parent_, child_, primary_, fk_);
  EXPECT_EQ(Describe(check), "((k1 = 1))");  // the first column's AND node
  EXPECT_TRUE(On(check, parent_, 1, 5));
  EXPECT_FALSE(On(check, parent_, 2, 5));
  Row(child_, std::nullopt, 2);
  check.PrepareForeignKeyCheck(parent_, child_, primary_, fk_);
  EXPECT_EQ(Describe(check), "(k2 = 2)");  // the last column's comparison is the root
  Row(child_, std::nullopt, std::nullopt);
  check.PrepareForeignKeyCheck(parent_, child_, primary_, fk_);
  // With both key values NULL no comparison is left, and the expression has no root; GetResult
  // would raise an error on it, as on any empty expression.
  EXPECT_TRUE(check.IsEmpty());
}

TEST_F(ForeignKeyConditionTest, APartialMatchFindsOnlyChildrenEqualOnEveryKeyColumn) {
  // The parent row is (1, 2) throughout. For the child (1, NULL) the second comparison is false
  // or, with three-valued logic, NULL; GetResult reports both as false.
  const struct {
    TVLRConstraintForeignKeyMatchType match;
    MaybeValue c1;
    MaybeValue c2;
    bool child;
  } cases[] = {
      {cfkmtDefault, 1, 2, true},
      {cfkmtDefault, 1, std::nullopt, false},
      {cfkmtDefault, 1, 3, false},
      {cfkmtPartial, 1, 2, true},
      {cfkmtPartial, 1, std::nullopt, false},
      {cfkmtPartial, std::nullopt, std::nullopt, false},
      {cfkmtFull, 1, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.match) + " " + (c.c1 ? std::to_string(*c.c1) : "-") + "," +
                 (c.c2 ? std::to_string(*c.c2) : "-"));
    fk_.SetMatchType(c.match);
    TVLRExpression filter(&session_, nullptr);
    // The parent row supplies the constants, so it is written before the filter is prepared.
    Row(parent_, 1, 2);
    filter.PrepareForeignKeyActionFilter(child_, parent_, primary_, fk_);
    EXPECT_EQ(filter.ThreeValueLogic(), c.match == cfkmtPartial);
    EXPECT_EQ(On(filter, child_, c.c1, c.c2), c.child);
  }
  // Case-sensitive whatever the cursors say.
  TVLRExpression filter(&session_, nullptr);
  child_.SetCaseInsensitive(true);
  // The parent cursor still holds (1, 2), as the loop above left it.
  filter.PrepareForeignKeyActionFilter(child_, parent_, primary_, fk_);
  EXPECT_FALSE(filter.CaseInsensitive());
  EXPECT_FALSE(filter.RootExprNode()->CaseInsensitive());
}

TEST_F(ExpressionTest, CopiesOfExpressionsAndTheirList) {
  TVLRSQLParams params;
  TVLRExpression source(&session_, &params);
  source.SetPartialKey(true);
  source.SetRoot(Comparison(nullptr, doLT, Column(&cursor_, u"a"), Const(Int(4))));
  TVLRExpression copy(nullptr, nullptr);
  // True copies the tree as well; the nodes are new and belong to the copy, while session and
  // parameter list are shared by pointer.
  copy.Assign(source, true);
  EXPECT_EQ(Describe(copy), "(a < 4)");
  EXPECT_EQ(copy.Session(), &session_);
  EXPECT_EQ(copy.Params(), &params);
  EXPECT_TRUE(copy.PartialKey());
  EXPECT_NE(copy.RootExprNode(), source.RootExprNode());
  EXPECT_EQ(copy.RootExprNode()->ParentExpr(), &copy);
  // False does more than skip the tree: the nodes copied before are removed.
  copy.Assign(source, false);
  EXPECT_TRUE(copy.IsEmpty());

  // The framework's parameter collection is copied by value, and goes when
  // the source has none.
  auto collection = std::make_unique<TParams>();
  collection->CreateParam(ftInteger, u"p", ptInput).SetAsInteger(7);
  source.SetParamCollection(std::move(collection));
  copy.Assign(source, false);
  ASSERT_NE(copy.ParamCollection(), nullptr);
  EXPECT_NE(copy.ParamCollection(), source.ParamCollection());
  // The source's change to 8 reaches the copy through the next Assign; the later change to 9 does
  // not, which shows that the two collections are separate.
  source.ParamCollection()->ParamByName(u"P").SetAsInteger(8);
  copy.Assign(source, false);
  EXPECT_EQ(copy.ParamCollection()->ParamByName(u"p").AsInteger(), 8);
  source.ParamCollection()->ParamByName(u"p").SetAsInteger(9);
  EXPECT_EQ(copy.ParamCollection()->ParamByName(u"p").AsInteger(), 8);
  TVLRExpression bare(nullptr, nullptr);
  copy.Assign(bare, false);
  EXPECT_EQ(copy.ParamCollection(), nullptr);

  TVLRExpressions list;
  list.AddCreated(&session_, &params)->SetRoot(Const(Int(1)));
  list.AddCreated(nullptr, nullptr);
  TVLRExpressions other;
  // The list copies its expressions with their trees, and entries without a root keep their place,
  // so positions agree in both lists.
  other.Assign(&list);
  ASSERT_EQ(other.GetCount(), 2);
  EXPECT_EQ(Describe(*other.GetValue(0)), "1");
  EXPECT_EQ(other.GetValue(0)->Params(), &params);
  EXPECT_TRUE(other.GetValue(1)->IsEmpty());
  other.SetValue(1, std::make_unique<TVLRExpression>(nullptr, nullptr, Const(Int(2)), nullptr));
  EXPECT_EQ(Describe(*other.GetValue(1)), "2");
  EXPECT_EQ(FailureCode([&] { other.Assign(nullptr); }), 12094);
  other.Clear();
  EXPECT_EQ(other.GetCount(), 0);
}

}  // namespace vlr_expression_test
}  // namespace vlr::expressions_test
