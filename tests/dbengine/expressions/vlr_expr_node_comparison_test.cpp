// The comparison node over every family of types, with and without
// three-valued logic, case and partial key, and its planner hooks.
#include "dbengine/expressions/vlr_expr_node_comparison.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dbengine/expressions/vlr_expr_node_boolean.h"
#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_date_time.h"
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"

namespace vlr::expressions_test {
namespace vlr_expr_node_comparison_test {

using test_support::TTestCursor;
using TValue = std::function<std::unique_ptr<TVLRVariant>()>;

std::unique_ptr<TVLRVariant> DateTime(int32_t day, int32_t ms) {
  auto value = std::make_unique<TVLRVariant>(bftDateTime);
  value->SetAsVLRDateTime({day, ms});
  return value;
}

// Bytes of a BLOB or CLOB value.
std::unique_ptr<TVLRVariant> Lob(TVLRBaseFieldType type, const char* bytes) {
  auto value = std::make_unique<TVLRVariant>(type);
  value->SetData(const_cast<char*>(bytes), static_cast<int32_t>(std::strlen(bytes)), type, true);
  return value;
}

std::unique_ptr<TVLRVariant> Single(float v) {
  auto value = std::make_unique<TVLRVariant>(bftSingle);
  value->SetAsSingle(v);
  return value;
}

// 1 true, 0 false, another number the code it raises.
int32_t Outcome(TVLRExprNode& node) {
  int32_t outcome = 0;
  const int32_t code = FailureCode([&] {
    const bool boolean = node.GetBooleanValue();
    const TVLRVariant& value = *node.GetDataValue();
    EXPECT_FALSE(value.IsNull());
    EXPECT_EQ(value.GetAsBoolean(), boolean);
    outcome = boolean ? 1 : 0;
  });
  return code != 0 ? code : outcome;
}

class ComparisonTest : public ExpressionsTest {};

// left op right with constants: the first operand is the left one except
// for =, where two constants compare right against left.
TEST_F(ComparisonTest, ComparisonsOverTheTypeFamilies) {
  struct Case {
    const char* what;
    TValue left;
    TVLRDataOperator op;
    TValue right;
    bool three_valued;
    bool case_insensitive;
    bool partial_key;
    int32_t outcome;
  };
  const int64_t k2p40 = int64_t{1} << 40;
  const Case cases[] = {
      // Integers compare in their common type.
      {"int < int", [] { return Int(5); }, doLT, [] { return Int(7); }, true, false, false, 1},
      {"int = int64", [] { return Int(5); }, doEQ, [] { return Typed(bftSignedInt64, 5); }, true, false, false, 1},
      {"word > int8", [] { return Typed(bftUnsignedInt16, 65535); }, doGT, [] { return Typed(bftSignedInt8, -1); },
       true, false, false, 1},
      {"int64 > int", [=] { return Typed(bftSignedInt64, k2p40); }, doGT, [] { return Int(5); }, true, false, false, 1},
      {"-1 < cardinal 1", [] { return Int(-1); }, doLT, [] { return Typed(bftUnsignedInt32, 1); }, true, false, false,
       1},
      {"int <> int", [] { return Int(5); }, doNE, [] { return Int(5); }, true, false, false, 0},
      // Floats and currency.
      {"double > int", [] { return Dbl(1.5); }, doGT, [] { return Int(1); }, true, false, false, 1},
      {"single = double", [] { return Single(0.5f); }, doEQ, [] { return Dbl(0.5); }, true, false, false, 1},
      {"single 0.1 <> double 0.1", [] { return Single(0.1f); }, doNE, [] { return Dbl(0.1); }, true, false, false, 1},
      {"currency >= double",
       [] {
         auto v = std::make_unique<TVLRVariant>(bftCurrency);
         v->SetAsCurrency(2.5);
         return v;
       },
       doGE, [] { return Dbl(2.5); }, true, false, false, 1},
      // Dates and times.
      {"date < date", [] { return Date(700000); }, doLT, [] { return Date(700001); }, true, false, false, 1},
      {"date-time against a date compares dates", [] { return DateTime(700000, 43200000); }, doEQ,
       [] { return Date(700000); }, true, false, false, 1},
      {"date-time <= date-time", [] { return DateTime(700000, 5); }, doLE, [] { return DateTime(700000, 4); }, true,
       false, false, 0},
      {"false < true", [] { return Bool(false); }, doLT, [] { return Bool(true); }, true, false, false, 1},
      // Text by the locale.
      {"a < B by the locale", [] { return Text("a"); }, doLT, [] { return Text("B"); }, true, false, false, 1},
      {"case counts", [] { return Text("ABC"); }, doEQ, [] { return Text("abc"); }, true, false, false, 0},
      {"case ignored", [] { return Text("ABC"); }, doEQ, [] { return Text("abc"); }, true, true, false, 1},
      {"wide against ANSI", [] { return Wide(u"abc"); }, doEQ, [] { return Text("ABC", bftChar); }, true, true, false,
       1},
      {"wide text beyond ANSI", [] { return Wide(u"\u0125"); }, doGT, [] { return Text("h"); }, true, false, false, 1},
      {"partial key: the second value's length", [] { return Text("abcdef"); }, doLE, [] { return Text("abc"); }, true,
       false, true, 1},
      {"without partial key", [] { return Text("abcdef"); }, doLE, [] { return Text("abc"); }, true, false, false, 0},
      {"numbers against text compare as text", [] { return Text("10"); }, doGT, [] { return Int(9); }, true, false,
       false, 0},
      {"a number equal to its text", [] { return Int(5); }, doEQ, [] { return Text("5"); }, true, false, false, 1},
      // BLOB and CLOB values against text read as text.
      {"CLOB = text", [] { return Lob(bftClob, "abc"); }, doEQ, [] { return Text("abc"); }, true, false, false, 1},
      {"BLOB = text", [] { return Lob(bftBlob, "abc"); }, doEQ, [] { return Text("abc"); }, true, false, false, 1},
      {"text > CLOB", [] { return Text("abd"); }, doGT, [] { return Lob(bftClob, "abc"); }, true, false, false, 1},
      {"CLOB ignoring case", [] { return Lob(bftClob, "ABC"); }, doEQ, [] { return Text("abc"); }, true, true, false,
       1},
      {"CLOB with a partial key", [] { return Lob(bftClob, "abcdef"); }, doLE, [] { return Text("abc"); }, true, false,
       true, 1},
      // Types without a common type or without an order.
      {"BLOB against an integer", [] { return Lob(bftBlob, "abc"); }, doEQ, [] { return Int(1); }, true, false, false,
       30044},
      {"date against a Boolean", [] { return Date(700000); }, doLT, [] { return Bool(true); }, true, false, false,
       30044},
      {"bytes have no order", [] { return Lob(bftBytes, "ab"); }, doLT, [] { return Lob(bftBytes, "ac"); }, true, false,
       false, 30047},
      // NULL under three-valued logic: only <> holds.
      {"NULL = 5", [] { return Null(); }, doEQ, [] { return Int(5); }, true, false, false, 0},
      {"NULL <> 5", [] { return Null(); }, doNE, [] { return Int(5); }, true, false, false, 1},
      {"NULL < 5", [] { return Null(); }, doLT, [] { return Int(5); }, true, false, false, 0},
      {"5 >= NULL", [] { return Int(5); }, doGE, [] { return Null(); }, true, false, false, 0},
      {"NULL = NULL", [] { return Null(); }, doEQ, [] { return Null(); }, true, false, false, 0},
      {"NULL <> NULL", [] { return Null(); }, doNE, [] { return Null(); }, true, false, false, 1},
      {"NULL text <> text", [] { return Null(bftVarchar); }, doNE, [] { return Text("a"); }, true, false, true, 1},
      // Without it NULL sorts below every value and equals NULL.
      {"NULL < 5 two-valued", [] { return Null(); }, doLT, [] { return Int(5); }, false, false, false, 1},
      {"5 > NULL two-valued", [] { return Int(5); }, doGT, [] { return Null(); }, false, false, false, 1},
      {"NULL > 5 two-valued", [] { return Null(); }, doGT, [] { return Int(5); }, false, false, false, 0},
      {"NULL = NULL two-valued", [] { return Null(); }, doEQ, [] { return Null(); }, false, false, false, 1},
      {"NULL <> NULL two-valued", [] { return Null(); }, doNE, [] { return Null(); }, false, false, false, 0},
      {"NULL against an incompatible type", [] { return Null(bftBlob); }, doEQ, [] { return Int(1); }, false, false,
       false, 0},
      // Not a comparison.
      {"an operator it does not know", [] { return Int(1); }, doAND, [] { return Int(1); }, true, false, false, 12383},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = MemoryManager()->TotalMemAllocated();
    {
      TVLRExprNodeComparison node(nullptr, c.op, Const(c.left()), Const(c.right()), c.three_valued, c.case_insensitive,
                                  c.partial_key);
      EXPECT_EQ(Outcome(node), c.outcome);
    }
    EXPECT_EQ(MemoryManager()->TotalMemAllocated(), before);
  }
  TVLRExprNodeComparison unknown(nullptr, doAND, Const(Int(1)), Const(Int(1)), true, false, false);
  EXPECT_EQ(Failure([&] { unknown.GetBooleanValue(); }).second, "Unknown operator: 'AND' - Native error: 12383");
  TVLRExprNodeComparison blob(nullptr, doEQ, Const(Lob(bftBlob, "abc")), Const(Int(1)), true, false, false);
  EXPECT_EQ(Failure([&] { blob.GetBooleanValue(); }).second,
            "Cannot compare Incompatible DataTypes: 'INTEGER' and 'BLOB' - Native error: 30044");
}

TEST_F(ComparisonTest, NullTestsOfTheFirstOperand) {
  for (bool null : {false, true}) {
    for (TVLRDataOperator op : {doISNULL, doISNOTNULL}) {
      TVLRExprNodeComparison node(nullptr, op, Const(null ? Null() : Int(1)), nullptr, true, false, false);
      EXPECT_EQ(node.GetBooleanValue(), null == (op == doISNULL));
    }
  }
}

// Name = 'abc' with a partial key finds 'abcdef' and 'abc'; the column on
// either side, the second operand gives the length.
TEST_F(ComparisonTest, APartialKeyComparesOverTheSearchValuesLength) {
  TTestCursor cursor;
  OpenCursor(cursor, {{u"name", aftString, 10}});
  auto name = [&] { return std::make_unique<TVLRExprNodeField>(nullptr, &cursor, u"name", u""); };
  TVLRExprNodeComparison column_left(nullptr, doEQ, name(), Const(Text("abc")), true, false, true);
  TVLRExprNodeComparison column_right(nullptr, doEQ, Const(Text("abc")), name(), true, false, true);
  EXPECT_EQ(column_right.GetFieldNode(), column_right.GetChild(1));
  EXPECT_EQ(column_right.GetParameterNode(), column_right.GetChild(0));
  TVLRExprNodePtr copy = column_right.MakeCopy(nullptr);
  for (const auto& [row, found] :
       {std::pair{"abcdef", true}, std::pair{"abc", true}, std::pair{"ab", false}, std::pair{"xabc", false}}) {
    SCOPED_TRACE(row);
    SetField(cursor, 0, Text(row));
    EXPECT_EQ(column_left.GetBooleanValue(), found);
    EXPECT_EQ(column_right.GetBooleanValue(), found);
    EXPECT_EQ(copy->GetBooleanValue(), found);
  }
}

TEST_F(ComparisonTest, AWideConstantAgainstAnANSIColumnBecomesANSI) {
  TTestCursor cursor;
  OpenCursor(cursor, {{u"a", aftString, 10}, {u"w", aftWideString, 10}});
  for (const auto& [column, expected] : {std::pair{u"a", bftVarchar}, std::pair{u"w", bftWideVarchar}}) {
    TVLRExprNodeComparison node(nullptr, doEQ, std::make_unique<TVLRExprNodeField>(nullptr, &cursor, column, u""),
                                Const(Wide(u"x")), true, false, false);
    node.PrepareConstTypes();
    EXPECT_EQ(node.GetChild(1)->Value().DataType(), expected);
  }
}

TEST_F(ComparisonTest, AnEqualityWithAConstantLongerThanTheColumnCanNeverHold) {
  TTestCursor cursor;
  OpenCursor(cursor, {{u"s", aftString, 3}, {u"w", aftWideString, 3}, {u"m", aftMemo}, {u"n"}});
  struct Case {
    const char16_t* column;
    TVLRDataOperator op;
    TValue value;
    bool incompatible;
  };
  const Case cases[] = {
      {u"s", doEQ, [] { return Text("abcd"); }, true},
      {u"s", doEQ, [] { return Text("abc"); }, false},
      {u"w", doEQ, [] { return Wide(u"abcd"); }, true},
      {u"s", doEQ, [] { return Null(bftVarchar); }, false},
      {u"s", doNE, [] { return Text("abcd"); }, false},
      {u"s", doLT, [] { return Text("abcd"); }, false},
      // A CLOB column has no length to exceed.
      {u"m", doEQ, [] { return Text("abcd"); }, false},
      {u"n", doEQ, [] { return Text("12345"); }, false},
  };
  for (const Case& c : cases) {
    TVLRExprNodeComparison node(nullptr, c.op, Const(c.value()),
                                std::make_unique<TVLRExprNodeField>(nullptr, &cursor, c.column, u""), true, false,
                                false);
    EXPECT_EQ(node.IsIncompatible(), c.incompatible) << U8(c.column) << " " << Describe(&node);
  }
}

TEST_F(ComparisonTest, JoinEqualitiesPairAColumnOfEachOperator) {
  TTestAO a(u"A", {u"x", u"w"});
  TTestAO b(u"B", {u"y"});
  auto column = [](const char16_t* table, const char16_t* name) {
    return std::make_unique<TVLRExprNodeField>(nullptr, nullptr, name, table);
  };
  struct {
    TVLRDataOperator op;
    TVLRExprNodePtr left;
    TVLRExprNodePtr right;
    bool join;
  } cases[] = {
      {doEQ, column(u"a", u"x"), column(u"b", u"y"), true},  {doEQ, column(u"", u"y"), column(u"", u"x"), true},
      {doEQ, column(u"a", u"x"), column(u"a", u"w"), false}, {doNE, column(u"a", u"x"), column(u"b", u"y"), false},
      {doEQ, column(u"a", u"x"), Const(Int(5)), false},      {doEQ, column(u"c", u"x"), column(u"b", u"y"), false},
  };
  for (auto& c : cases) {
    TVLRExprNodeComparison node(nullptr, c.op, std::move(c.left), std::move(c.right), true, false, false);
    EXPECT_EQ(node.IsJoinCondition(&a, &b), c.join) << Describe(&node);
  }
}

TEST_F(ComparisonTest, TheEqualityWithAColumnIsFoundByTheColumnsName) {
  TTestCursor cursor;
  OpenCursor(cursor, {{u"x"}, {u"y"}});
  auto column = [&](const char16_t* name) { return std::make_unique<TVLRExprNodeField>(nullptr, &cursor, name, u""); };
  TVLRExprNodeBoolean tree(
      nullptr, doAND,
      std::make_unique<TVLRExprNodeComparison>(nullptr, doLT, column(u"y"), Const(Int(1)), true, false, false),
      std::make_unique<TVLRExprNodeComparison>(nullptr, doEQ, Const(Int(2)), column(u"y"), true, false, false), false,
      false);
  TVLRExprNode* node1 = nullptr;
  TVLRExprNode* node2 = nullptr;
  EXPECT_EQ(tree.FindComaprisonEQWithField(WideStringCRC32(u"Y", true), node1, node2), tree.GetChild(1));
  EXPECT_EQ(node1, tree.GetChild(1)->GetChild(1));
  EXPECT_EQ(node2, tree.GetChild(1)->GetChild(0));
  EXPECT_EQ(tree.FindComaprisonEQWithField(WideStringCRC32(u"X", true), node1, node2), nullptr);
}

}  // namespace vlr_expr_node_comparison_test
}  // namespace vlr::expressions_test
