// The expression stand-ins that the table layer's tests build on: their
// comparisons and the two foreign-key conditions.
#include "tests/dbengine/tables/support/vlr_test_expression.h"

#include <gtest/gtest.h>

#include "dbengine/tables/vlr_constraint_def.h"
#include "dbengine/tables/vlr_field_data.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using test_support::TTestCursor;
using test_support::TTestExpression;
using test_support::TTestOperator;

// A cursor over one INTEGER field named name, its current record holding
// value (NULL for nullptr).
void OpenOn(TTestCursor& cursor, WideStringView name, const int32_t* value) {
  TVLRFieldDefs fields;
  TVLRFieldDef* def = fields.AddCreated();
  def->SetName(name);
  def->SetFieldDefDataType(aftInteger, 0);
  cursor.OpenTableByFieldDefs(&fields, nullptr, nullptr);
  // The field has to be added and the table opened first, since the write goes through the
  // cursor's own field definitions into its record buffer.
  SetFieldDataToRecordBuffer(0, cursor.FieldDefs(), value, cursor.CurrentRecordBuffer());
}

// Overwrites field 0 of the cursor's current record with value, then evaluates the expression on
// that buffer. The value stays in the record afterwards, so a test that later reads a key from
// this cursor must set it again.
bool ResultOn(TTestExpression& expression, TTestCursor& cursor, const int32_t* value) {
  SetFieldDataToRecordBuffer(0, cursor.FieldDefs(), value, cursor.CurrentRecordBuffer());
  expression.AssignCursorBuffer(cursor.CurrentRecordBuffer());
  return expression.GetResult();
}

class TestExpressionTest : public tables_test::TablesTest {};

TEST_F(TestExpressionTest, ComparisonsOfAFieldWithAValue) {
  TTestCursor cursor;
  const int32_t five = 5, six = 6;
  OpenOn(cursor, u"n", &five);
  TVLRVariant bound;
  bound.SetAsInteger(5);
  TTestExpression expression(&cursor);
  EXPECT_TRUE(expression.IsEmpty());
  expression.AddCondition(u"N", TTestOperator::GreaterEqual, bound);
  expression.AddCondition(u"n", TTestOperator::Lower, TVLRVariant(bftUnknown), true);
  // 5 >= 5 holds, so the false result comes from the second condition alone: conditions are joined
  // with AND.
  EXPECT_FALSE(ResultOn(expression, cursor, &five));  // a null value makes < false
  TTestExpression range(&cursor);
  range.AddCondition(u"n", TTestOperator::GreaterEqual, bound);
  EXPECT_TRUE(ResultOn(range, cursor, &five));
  EXPECT_TRUE(ResultOn(range, cursor, &six));
  // A NULL field fails >=, unlike <> below.
  EXPECT_FALSE(ResultOn(range, cursor, nullptr));
  // <> holds for a NULL on either side, as under three-valued logic.
  TTestExpression other(&cursor);
  other.AddCondition(u"n", TTestOperator::NotEqual, bound);
  EXPECT_FALSE(ResultOn(other, cursor, &five));
  EXPECT_TRUE(ResultOn(other, cursor, nullptr));
  TTestExpression against_null(&cursor);
  against_null.AddCondition(u"n", TTestOperator::NotEqual, TVLRVariant(bftUnknown));
  EXPECT_TRUE(ResultOn(against_null, cursor, &five));
}

// Covers both directions of a foreign key. The check runs on the parent's cursor and looks for the
// row the child refers to; the action filter runs on the child's cursor and looks for the rows
// that refer to the parent.
TEST_F(TestExpressionTest, ForeignKeyConditionsCompareKeyColumnsWithTheOtherRow) {
  TTestCursor parent, child;
  const int32_t two = 2, three = 3;
  OpenOn(parent, u"id", &two);
  OpenOn(child, u"pid", &two);
  TVLRIndexDef primary;
  primary.SetColumnCount(1);
  primary.GetIndexColumn(0).SetFieldName(u"id");
  TVLRConstraintDefForeignKey fk;
  // The key column is given by name and by the object ID of the child's field, which can be read
  // only once the child is open.
  fk.Columns = {{u"pid", child.FieldDefs().GetDef(0)->ObjectID()}};
  TTestExpression check;
  // The expression starts without a cursor and is bound to the parent here. The child's pid of 2
  // becomes the condition on id, so a parent row of 2 matches and one of 3 does not.
  check.PrepareForeignKeyCheck(parent, child, primary, fk);
  EXPECT_EQ(check.Cursor(), &parent);
  EXPECT_TRUE(ResultOn(check, parent, &two));
  EXPECT_FALSE(ResultOn(check, parent, &three));
  // A null key value adds no condition.
  SetFieldDataToRecordBuffer(0, child.FieldDefs(), nullptr, child.CurrentRecordBuffer());
  TTestExpression unchecked;
  unchecked.PrepareForeignKeyCheck(parent, child, primary, fk);
  // With its single key column NULL the child needs no parent row, which shows as an expression
  // without conditions.
  EXPECT_TRUE(unchecked.IsEmpty());
  // The last evaluation on the parent left 3 in its record. The filter takes its key from that
  // record, so 2 is put back first.
  SetFieldDataToRecordBuffer(0, parent.FieldDefs(), &two, parent.CurrentRecordBuffer());
  TTestExpression filter;
  filter.PrepareForeignKeyActionFilter(child, parent, primary, fk);
  EXPECT_TRUE(ResultOn(filter, child, &two));
  // Without a partial match too, a child whose key is NULL does not belong to parent 2.
  EXPECT_FALSE(ResultOn(filter, child, nullptr));
  // A partial match finds only children equal on every key column.
  SetFieldDataToRecordBuffer(0, parent.FieldDefs(), &two, parent.CurrentRecordBuffer());
  fk.SetMatchType(cfkmtPartial);
  TTestExpression partial;
  partial.PrepareForeignKeyActionFilter(child, parent, primary, fk);
  EXPECT_FALSE(ResultOn(partial, child, nullptr));
  EXPECT_TRUE(ResultOn(partial, child, &two));
  EXPECT_FALSE(ResultOn(partial, child, &three));
}

}  // namespace
}  // namespace vlr
