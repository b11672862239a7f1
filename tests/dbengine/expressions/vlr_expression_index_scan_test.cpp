// Which comparisons an index scan may take from an expression, and the key
// conditions they become. A comparison is taken only where the key gives
// the rows the comparison gives row by row (the model run on memory tables
// checks that on whole searches, vlr_expression_search_test.cpp).
#include <gtest/gtest.h>

#include <functional>

#include "dbengine/expressions/vlr_expr_node_boolean.h"
#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expr_node_variable.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_index_def.h"
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"

namespace vlr::expressions_test {
namespace vlr_expression_index_scan_test {

using test_support::TTestCursor;
using TValue = std::function<std::unique_ptr<TVLRVariant>()>;

// The enum value is the subscript, with no range check, so the names must stay in the numeric
// order of TVLRSearchCondition, "none" at 0 and ">=" at 5. A reordered enum would make the
// expected texts name the wrong condition.
const char* ConditionName(TVLRSearchCondition condition) {
  static const char* const kNames[] = {"none", "=", "<", ">", "<=", ">="};
  return kNames[condition];
}

class IndexScanTest : public ExpressionsTest {
 protected:
  IndexScanTest() {
    cursor_.SetSession(&session_);
    // Column i and the index columns a and b leave the type to the helper's default. The length 3
    // of s matters: 'ab' fits its key while 'abcd' does not.
    OpenCursor(cursor_, {{u"i"},
                         {u"si", aftSmallint},
                         {u"l", aftLargeint},
                         {u"d", aftDouble},
                         {u"s", aftString, 3},
                         {u"c", aftString, 10},
                         {u"dt", aftDate},
                         {u"w", aftWideString, 5},
                         {u"a"},
                         {u"b"}});
    // Apart from b, each column leads exactly one index, so an expected text such as "ByI = 5" has
    // only one possible index. A second index on one of these columns would make the choice
    // ambiguous.
    AddIndex(u"ByI", u"i", false, false);
    AddIndex(u"BySiDesc", u"si", true, false);
    AddIndex(u"ByL", u"l", false, false);
    AddIndex(u"ByD", u"d", false, false);
    AddIndex(u"ByS", u"s", false, false);
    AddIndex(u"ByCNoCase", u"c", false, true);
    AddIndex(u"ByDate", u"dt", false, false);
    AddIndex(u"ByW", u"w", false, false);
    // The only index with two columns. Column b stands second in it and leads no index, which is
    // what the case on b relies on.
    AddIndex(u"ByAB", u"a", false, false)->SetColumnCount(2);
    indexes_.GetIndexDefByName(u"ByAB")->GetIndexColumn(1).SetFieldName(u"b");
    params_.AddCreated()->SetAsInteger(4);
    session_.SessionVariables()->AddCreated()->SetName(u"@v");
    session_.SessionVariables()->GetParamByName(u"@v")->SetAsInteger(6);
  }
  // Fills a one-column definition that stays in indexes_. The returned pointer lets the caller
  // widen it, as ByAB does. The object ID is built from the growing count, so each index gets its
  // own; Conditions finds the index again by that ID.
  TVLRIndexDef* AddIndex(const char16_t* name, const char16_t* column, bool descending, bool case_insensitive) {
    TVLRIndexDef* def = indexes_.AddCreated();
    def->SetName(name);
    def->SetObjectID(100 + indexes_.Count());
    def->SetColumnCount(1);
    def->GetIndexColumn(0).SetFieldName(column);
    def->GetIndexColumn(0).SetDescending(descending);
    def->GetIndexColumn(0).SetCaseInsensitive(case_insensitive);
    return def;
  }
  TVLRExprNodePtr Column(const char16_t* name) {
    return std::make_unique<TVLRExprNodeField>(nullptr, &cursor_, name, u"");
  }
  // The key conditions from first on: "<index> <condition> <key>", the key
  // the value of the index's first column in the key buffer.
  std::string Conditions(const TVLRScanSearchConditionArray& array, int32_t first) {
    std::string text;
    // Starting at first lets a test skip entries that were in the array before the extraction.
    for (int32_t i = first; i < array.Count(); ++i) {
      const TVLRScanSearchCondition& c = array.Items(i);
      const TVLRIndexDef& index = *static_cast<TVLRIndexDef*>(indexes_.GetDefByObjectId(c.IndexID));
      const int32_t field_no = cursor_.FieldDefs().GetDefNumberByName(index.GetIndexColumn(0).FieldName());
      std::string key = "NULL";
      // NULL is asked for before the bytes are read, because a NULL key has no value worth
      // printing.
      if (!IsFieldNull(c.KeyRecordBuffer, field_no)) {
        const TVLRFieldDef& def = *cursor_.FieldDefs().GetDef(field_no);
        TVLRVariant value;
        // The key buffer is laid out as a record of the cursor, so the value lies at the field's
        // own memory offset and has the column's type, not the operand's. That is how 5.0 written
        // to the smallint key prints as 5.
        value.SetData(static_cast<uint8_t*>(c.KeyRecordBuffer) + def.MemoryOffset(), def.MemoryDataSize(),
                      def.BaseFieldType(), false);
        key = U8(value.GetAsWideString());
      }
      text += (text.empty() ? "" : ", ") + U8(index.Name()) + " " + ConditionName(c.Condition) + " " + key;
      EXPECT_EQ(c.KeyFieldCount, 1);
    }
    // An empty result becomes "-", which the case table uses for a comparison that stays in the
    // tree.
    return text.empty() ? "-" : text;
  }

  // Declared before the cursor, which is given its address: members are destroyed in reverse
  // order, so the session outlives the cursor.
  TVariablesSession session_;
  TTestCursor cursor_;
  TVLRIndexDefs indexes_;
  TVLRSQLParams params_;
};

// Each case builds one comparison as the whole expression, extracts it, checks the key conditions,
// gives the node back and checks that expression and memory are as before.
TEST_F(IndexScanTest, AComparisonBecomesAKeyConditionOnlyWhereTheKeyHoldsItExactly) {
  struct Case {
    const char* what;
    const char16_t* column;
    TVLRDataOperator op;
    // A factory, not a ready value, so that the operand is allocated after the loop has noted the
    // memory total and is counted in the balance.
    TValue value;  // null: the value is the parameter ?0 (4)
    // Swaps the operands but not the operator: doLT with 5 on the left means 5 < i, so the key
    // condition must be the mirrored ByI > 5.
    bool column_right;
    bool three_valued;
    bool case_insensitive;
    bool partial_key;
    const char* conditions;
  };
  // NULL keys sort below all values. So three-valued i < 5 needs the second bound ByI > NULL,
  // while i > 5 leaves them out by itself. A rounded or cut key would change the rows: 'abcd' cut
  // to 'abc' would lose the row 'abc' from s < 'abcd'. A 64-bit column compared with a double
  // stays in the tree, since 9007199254740992 and 9007199254740993 are the same double but
  // different keys.
  const Case cases[] = {
      {"i = 5", u"i", doEQ, [] { return Int(5); }, false, true, false, false, "ByI = 5"},
      {"5 < i: mirrored", u"i", doLT, [] { return Int(5); }, true, true, false, false, "ByI > 5"},
      {"i > 5 two-valued", u"i", doGT, [] { return Int(5); }, false, false, false, false, "ByI > 5"},
      // Under three-valued logic < and <= stop before the NULL keys.
      {"i < 5", u"i", doLT, [] { return Int(5); }, false, true, false, false, "ByI < 5, ByI > NULL"},
      {"5 >= i", u"i", doGE, [] { return Int(5); }, true, true, false, false, "ByI <= 5, ByI > NULL"},
      {"i < 5 two-valued: NULL sorts below 5", u"i", doLT, [] { return Int(5); }, false, false, false, false,
       "ByI < 5"},
      // A descending index turns the conditions round.
      {"si > 5 descending", u"si", doGT, [] { return Int(5); }, false, true, false, false, "BySiDesc < 5"},
      {"si <= 5 descending", u"si", doLE, [] { return Int(5); }, false, true, false, false,
       "BySiDesc >= 5, BySiDesc < NULL"},
      {"si = 5.0: the key holds it", u"si", doEQ, [] { return Dbl(5.0); }, false, true, false, false,
       "BySiDesc = 5"},
      {"i = 5 as a 64-bit value", u"i", doEQ, [] { return Typed(bftSignedInt64, 5); }, false, true, false, false,
       "ByI = 5"},
      {"d >= 2: integers keep their order as doubles", u"d", doGE, [] { return Int(2); }, false, false, false, false,
       "ByD >= 2"},
      {"s = 'ab'", u"s", doEQ, [] { return Text("ab"); }, false, true, false, false, "ByS = ab"},
      {"c = 'AbC' ignoring case on the case-insensitive index", u"c", doEQ, [] { return Text("AbC"); }, false, true,
       true, false, "ByCNoCase = AbC"},
      {"dt > a date", u"dt", doGT, [] { return Date(700000); }, false, true, false, false, "ByDate > 7/15/1917"},
      {"w = ANSI text", u"w", doEQ, [] { return Text("xy"); }, false, true, false, false, "ByW = xy"},
      {"i = NULL two-valued finds the NULL keys", u"i", doEQ, [] { return Null(); }, false, false, false, false,
       "ByI = NULL"},
      {"i = ?0", u"i", doEQ, nullptr, false, true, false, false, "ByI = 4"},
      // Stays in the tree.
      {"i = NULL three-valued matches nothing", u"i", doEQ, [] { return Null(); }, false, true, false, false, "-"},
      {"i <> 5", u"i", doNE, [] { return Int(5); }, false, true, false, false, "-"},
      {"a partial key", u"s", doEQ, [] { return Text("ab"); }, false, true, false, true, "-"},
      {"si = 5.5", u"si", doEQ, [] { return Dbl(5.5); }, false, true, false, false, "-"},
      {"si > 100000", u"si", doGT, [] { return Int(100000); }, false, true, false, false, "-"},
      {"s < 'abcd' (VARCHAR(3))", u"s", doLT, [] { return Text("abcd"); }, false, true, false, false, "-"},
      {"s >= 'abcd' (VARCHAR(3))", u"s", doGE, [] { return Text("abcd"); }, false, true, false, false, "-"},
      {"l = 5.0: 64-bit integers do not keep apart as doubles", u"l", doEQ, [] { return Dbl(5.0); }, false, true,
       false, false, "-"},
      {"i = '05': compared as text", u"i", doEQ, [] { return Text("05"); }, false, true, false, false, "-"},
      {"c = 'abc' with case on the case-insensitive index", u"c", doEQ, [] { return Text("abc"); }, false, true, false,
       false, "-"},
      {"s = wide text beyond ANSI", u"s", doEQ, [] { return Wide(u"\u0125"); }, false, true, false, false, "-"},
      {"b: not the index's first column", u"b", doEQ, [] { return Int(1); }, false, true, false, false, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = MemoryManager()->TotalMemAllocated();
    {
      TVLRExpression expression(&session_, &params_);
      TVLRExprNodePtr value = c.value ? TVLRExprNodePtr(Const(c.value()))
                                      : std::make_unique<TVLRExprNodeVariable>(nullptr, u"p", nullptr, 0);
      TVLRExprNodePtr column = Column(c.column);
      // The two choices must stay opposite, so that each pointer is moved from once. With the same
      // test in both lines one side would get an empty pointer.
      TVLRExprNodePtr left = c.column_right ? std::move(value) : std::move(column);
      TVLRExprNodePtr right = c.column_right ? std::move(column) : std::move(value);
      expression.SetRoot(std::make_unique<TVLRExprNodeComparison>(nullptr, c.op, std::move(left), std::move(right),
                                                                  c.three_valued, c.case_insensitive, c.partial_key));
      const std::string before_text = Describe(expression);
      // Fetched before the extraction, because a comparison taken as the root leaves the
      // expression empty. The node itself lives on while it is lent, so the pointer can still be
      // read afterwards.
      TVLRExprNode* const value_node = static_cast<TVLRExprNodeComparison*>(expression.RootExprNode())->Node2();
      const TVLRBaseFieldType operand_type = value_node->GetDataValue()->DataType();
      TVLRScanSearchConditionArray array;
      TVLRExtractedConditionsInfo info;
      expression.ExtractIndexScanConditions(indexes_, array, info);
      EXPECT_EQ(Conditions(array, 0), c.conditions);
      const bool extracted = std::string(c.conditions) != "-";
      EXPECT_EQ(expression.IsEmpty(), extracted);
      // One entry for each node taken, not for each key condition: i < 5 gives two conditions but
      // one entry and one lent node.
      EXPECT_EQ(info.size(), extracted ? 1u : 0u);
      EXPECT_EQ(expression.LentNodeCount(), extracted ? 1 : 0);
      // Writing the key changed nothing of the operand.
      EXPECT_EQ(value_node->GetDataValue()->DataType(), operand_type);
      TVLRScanSearchConditionArray::ReturnConditionsToExpressions(info);
      EXPECT_EQ(Describe(expression), before_text);
      EXPECT_EQ(expression.LentNodeCount(), 0);
    }
    // The inner block has ended, so the expression, the array and the nodes are gone. A key buffer
    // or node left behind would show here as a higher total.
    EXPECT_EQ(MemoryManager()->TotalMemAllocated(), before);
  }
}

// Of four parts joined by AND, i > 1 and si = 5 go to the index. b = 2 stays because b leads no
// index, and the OR stays whole although both its sides compare i.
TEST_F(IndexScanTest, TheUsablePartsOfAnAndConditionAreTakenAndGivenBack) {
  TVLRExpression expression(&session_, &params_);
  auto compare = [&](const char16_t* column, TVLRDataOperator op, int32_t n) {
    return std::make_unique<TVLRExprNodeComparison>(nullptr, op, Column(column), Const(Int(n)), true, false, false);
  };
  expression.AddNode(compare(u"i", doGT, 1));
  expression.AddNode(compare(u"b", doEQ, 2));
  expression.AddNode(std::make_unique<TVLRExprNodeBoolean>(nullptr, doOR, compare(u"i", doEQ, 3),
                                                           compare(u"i", doEQ, 4), false, false));
  expression.AddNode(compare(u"si", doEQ, 5));
  TVLRScanSearchConditionArray array;
  // The expression itself takes entry 0 of the array, so the extracted conditions are read from
  // entry 1 on.
  array.AddExpression(&expression);
  TVLRExtractedConditionsInfo info;
  array.ExtractConditionsFromExpressions(indexes_, info);
  EXPECT_EQ(Conditions(array, 1), "ByI > 1, BySiDesc = 5");
  EXPECT_EQ(Describe(expression), "((b = 2) AND ((i = 3) OR (i = 4)))");
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0].Expression, &expression);
  EXPECT_FALSE(expression.IsIncompatible());
  TVLRScanSearchConditionArray::ReturnConditionsToExpressions(info);
  // Returned nodes are appended in the order they were taken, so the text differs from the one
  // first built. The AND still has the same parts.
  EXPECT_EQ(Describe(expression), "((b = 2) AND ((i = 3) OR (i = 4)) AND (i > 1) AND (si = 5))");
}

TEST_F(IndexScanTest, AnExpressionFreedWhileItsNodesAreLentFreesThem) {
  const int64_t before = MemoryManager()->TotalMemAllocated();
  // Declared outside the block because it is read after the expression is gone. No call returns
  // the node, so it is still lent when the block ends.
  TVLRExtractedConditionsInfo info;
  {
    TVLRExpression expression(&session_, &params_);
    expression.SetRoot(
        std::make_unique<TVLRExprNodeComparison>(nullptr, doEQ, Column(u"i"), Const(Int(1)), true, false, false));
    TVLRScanSearchConditionArray array;
    expression.ExtractIndexScanConditions(indexes_, array, info);
    ASSERT_EQ(info.size(), 1u);
  }
  // A key buffer the node kept went with it; any other is the caller's.
  if (!info[0].KeyBufferKept) MemoryManager()->FreeAndNilMem(info[0].KeyRecordBuffer);
  EXPECT_EQ(MemoryManager()->TotalMemAllocated(), before);
}

}  // namespace vlr_expression_index_scan_test
}  // namespace vlr::expressions_test
