// The logic node: NOT, AND and OR in three- and two-valued evaluation, and
// the predicates IN, BETWEEN, LIKE and IS NULL.
#include "dbengine/expressions/vlr_expr_node_boolean.h"

#include <gtest/gtest.h>

#include <functional>

#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"

namespace vlr::expressions_test {
namespace vlr_expr_node_boolean_test {

using TValue = std::function<std::unique_ptr<TVLRVariant>()>;

// Builds small logic trees over constant operands and checks what they yield when read in two
// ways: GetDataValue, which can give null, and GetBooleanValue, which gives a plain bool. Truth
// turns a letter into an operand and Three turns a node's result back into a letter, so truth
// tables can be written as rows of letters. The predicate cases run through one loop that compares
// both readings, including the error code when evaluation fails. Each node gets freshly made
// operands, so no state passes from one row to the next.
class LogicTest : public ExpressionsTest {};

// T, F or N (null) as a Boolean constant.
TVLRExprNodePtr Truth(char t) { return Const(t == 'N' ? Null(bftLogical) : Bool(t == 'T')); }

// "T", "F" or "N" of a three-valued result.
char Three(TVLRExprNode& node) {
  // The reference points at a value reached through the node, so the node has to stay alive until
  // the letter has been worked out.
  const TVLRVariant& value = *node.GetDataValue();
  // Null is tested first, because it needs a letter of its own and must not reach GetAsBoolean,
  // where it could no longer be told from a plain boolean.
  return value.IsNull() ? 'N' : value.GetAsBoolean() ? 'T' : 'F';
}

// The two readings are checked on the same node, one after the other, so the test also shows that
// the first reading does not disturb the second. For T and N, AND gives N and then false, while OR
// gives T and then true, because one true operand settles it.
TEST_F(LogicTest, TruthTablesThreeAndTwoValued) {
  // Per operand pair (first, second): AND and OR, three-valued, then
  // two-valued (a null condition is false).
  const struct {
    char a;
    char b;
    char and3;
    char or3;
    bool and2;
    bool or2;
  } pairs[] = {
      {'T', 'T', 'T', 'T', true, true},  {'T', 'F', 'F', 'T', false, true},  {'T', 'N', 'N', 'T', false, true},
      {'F', 'T', 'F', 'T', false, true}, {'F', 'F', 'F', 'F', false, false}, {'F', 'N', 'F', 'N', false, false},
      {'N', 'T', 'N', 'T', false, true}, {'N', 'F', 'F', 'N', false, false}, {'N', 'N', 'N', 'N', false, false},
  };
  // Truth is called separately for the conjunction and the disjunction, since each node takes over
  // the operands passed to it.
  for (const auto& p : pairs) {
    SCOPED_TRACE((std::string{p.a, ' ', p.b}));
    TVLRExprNodeBoolean conjunction(nullptr, doAND, Truth(p.a), Truth(p.b), false, false);
    TVLRExprNodeBoolean disjunction(nullptr, doOR, Truth(p.a), Truth(p.b), false, false);
    EXPECT_EQ(Three(conjunction), p.and3);
    EXPECT_EQ(Three(disjunction), p.or3);
    EXPECT_EQ(conjunction.GetBooleanValue(), p.and2);
    EXPECT_EQ(disjunction.GetBooleanValue(), p.or2);
  }
  const struct {
    char a;
    char not3;
    // For a null operand this is true although not3 is N: the null counts as false before NOT is
    // applied. The two-valued result is therefore not the three-valued one with null turned into
    // false, which would give false here.
    bool not2;
  } singles[] = {{'T', 'F', false}, {'F', 'T', true}, {'N', 'N', true}};
  for (const auto& s : singles) {
    TVLRExprNodeBoolean negation(nullptr, doNOT, Truth(s.a), false, false);
    EXPECT_EQ(Three(negation), s.not3) << s.a;
    EXPECT_EQ(negation.GetBooleanValue(), s.not2) << s.a;
  }
  // Three operands: a false one after a null one still makes AND false.
  TVLRExprNodeBoolean three(nullptr, doAND, Truth('T'), Truth('N'), Truth('F'), false, false);
  // T AND N leaves the result open as N, and the final F still decides it. An evaluation that
  // stopped at the first null would return N.
  EXPECT_EQ(Three(three), 'F');
}

TEST_F(LogicTest, ComparisonsUnderTheLogicAreThreeValuedOnlyWhereThePartsAre) {
  // NOT (NULL = 5): the comparison is false, never null, so NOT is true.
  TVLRExprNodeBoolean negation(
      nullptr, doNOT,
      std::make_unique<TVLRExprNodeComparison>(nullptr, doEQ, Const(Null()), Const(Int(5)), true, false, false), false,
      false);
  // A comparison that passed the null on would show N here, as the N row of the NOT table does. T
  // proves that the comparison had already settled on false before NOT saw it.
  EXPECT_EQ(Three(negation), 'T');
}

// A null operand makes the plain predicates false, and the negated ones turn that into true: NULL
// IN (1, NULL) gives 0, while NULL NOT IN (1, 2) gives 1. This differs from standard SQL, where
// such results are unknown, so a change towards the standard would break these rows.
TEST_F(LogicTest, Predicates) {
  struct Case {
    const char* what;
    TVLRDataOperator op;
    // The order is that of the SQL text: the tested value first, then the list, the two bounds, or
    // the pattern and its optional escape. Factories are stored because a vector filled from a
    // braced list copies its elements, and a unique_ptr cannot be copied.
    std::vector<TValue> operands;
    bool case_insensitive;
    // One number can hold both kinds of outcome because the error codes expected here, such as
    // 20400 and 30116, are far from 0 and 1.
    int32_t outcome;  // 1 true, 0 false, else the code raised
  };
  // Rows often come in pairs that differ in one respect. With '!' as the escape, the pattern
  // 'a!%c' matches 'a%c' but not 'abc', as the percent sign has become literal. With a null escape
  // the '!' is an ordinary character, so 'a!%' does not match 'abc'.
  const Case cases[] = {
      {"5 IN (1, 5)", doIN, {[] { return Int(5); }, [] { return Int(1); }, [] { return Int(5); }}, false, 1},
      {"5 IN (1, 2)", doIN, {[] { return Int(5); }, [] { return Int(1); }, [] { return Int(2); }}, false, 0},
      {"NULL IN (1, NULL)", doIN, {[] { return Null(); }, [] { return Int(1); }, [] { return Null(); }}, false, 0},
      {"NULL NOT IN (1, 2)", doNOTIN, {[] { return Null(); }, [] { return Int(1); }, [] { return Int(2); }}, false, 1},
      {"5 IN (NULL, '5')", doIN, {[] { return Int(5); }, [] { return Null(); }, [] { return Text("5"); }}, false, 1},
      // IN compares case-sensitively whatever the node's rule.
      {"'A' IN ('a')", doIN, {[] { return Text("A"); }, [] { return Text("a"); }}, true, 0},
      {"5 BETWEEN 1 AND 10",
       doBETWEEN,
       {[] { return Int(5); }, [] { return Int(1); }, [] { return Int(10); }},
       false,
       1},
      {"1 BETWEEN 1 AND 1", doBETWEEN, {[] { return Int(1); }, [] { return Int(1); }, [] { return Int(1); }}, false, 1},
      {"0 BETWEEN 1 AND 10",
       doBETWEEN,
       {[] { return Int(0); }, [] { return Int(1); }, [] { return Int(10); }},
       false,
       0},
      {"5 BETWEEN 1 AND NULL",
       doBETWEEN,
       {[] { return Int(5); }, [] { return Int(1); }, [] { return Null(); }},
       false,
       0},
      {"NULL NOT BETWEEN 1 AND 2",
       doNOTBETWEEN,
       {[] { return Null(); }, [] { return Int(1); }, [] { return Int(2); }},
       false,
       1},
      {"'B' BETWEEN 'a' AND 'c' ignoring case",
       doBETWEEN,
       {[] { return Text("B"); }, [] { return Text("a"); }, [] { return Text("c"); }},
       true,
       1},
      {"'b' BETWEEN 'B' AND 'C' with case",
       doBETWEEN,
       {[] { return Text("b"); }, [] { return Text("B"); }, [] { return Text("C"); }},
       false,
       0},
      {"'abc' LIKE 'a%'", doLIKE, {[] { return Text("abc"); }, [] { return Text("a%"); }}, false, 1},
      {"'ABC' LIKE 'a_c' with case", doLIKE, {[] { return Text("ABC"); }, [] { return Text("a_c"); }}, false, 0},
      {"'ABC' LIKE 'a_c' ignoring case", doLIKE, {[] { return Text("ABC"); }, [] { return Text("a_c"); }}, true, 1},
      {"NULL LIKE '%'", doLIKE, {[] { return Null(); }, [] { return Text("%"); }}, false, 0},
      {"NULL NOT LIKE '%'", doNOTLIKE, {[] { return Null(); }, [] { return Text("%"); }}, false, 1},
      {"15 LIKE '1%'", doLIKE, {[] { return Int(15); }, [] { return Text("1%"); }}, false, 1},
      {"wide LIKE", doLIKE, {[] { return Wide(u"\u0125at"); }, [] { return Text("_at"); }}, false, 1},
      {"5 LIKE 5", doLIKE, {[] { return Int(5); }, [] { return Int(5); }}, false, 30120},
      // ESCAPE.
      {"'a%c' LIKE 'a!%c' ESCAPE '!'",
       doLIKE,
       {[] { return Text("a%c"); }, [] { return Text("a!%c"); }, [] { return Text("!"); }},
       false,
       1},
      {"'abc' LIKE 'a!%c' ESCAPE '!'",
       doLIKE,
       {[] { return Text("abc"); }, [] { return Text("a!%c"); }, [] { return Text("!"); }},
       false,
       0},
      {"'a_c' LIKE 'a!_c' ESCAPE '!' on wide text",
       doLIKE,
       {[] { return Wide(u"a_c"); }, [] { return Wide(u"a!_c"); }, [] { return Wide(u"!"); }},
       false,
       1},
      {"'a!c' LIKE 'a!!c' ESCAPE '!'",
       doLIKE,
       {[] { return Text("a!c"); }, [] { return Text("a!!c"); }, [] { return Text("!"); }},
       false,
       1},
      {"ESCAPE '' is no escape",
       doLIKE,
       {[] { return Text("a!c"); }, [] { return Text("a!%"); }, [] { return Text(""); }},
       false,
       1},
      {"ESCAPE NULL is no escape",
       doLIKE,
       {[] { return Text("abc"); }, [] { return Text("a!%"); }, [] { return Null(); }},
       false,
       0},
      {"an escape of two characters",
       doLIKE,
       {[] { return Text("abc"); }, [] { return Text("a%"); }, [] { return Text("!!"); }},
       false,
       20400},
      {"a pattern ending in the escape",
       doLIKE,
       {[] { return Text("ab!"); }, [] { return Text("ab!"); }, [] { return Text("!"); }},
       false,
       20400},
      {"a wide pattern ending in the escape",
       doLIKE,
       {[] { return Wide(u"ab!"); }, [] { return Wide(u"a%!"); }, [] { return Text("!"); }},
       false,
       20400},
      {"x IS NULL", doISNULL, {[] { return Null(); }}, false, 1},
      {"x IS NOT NULL", doISNOTNULL, {[] { return Null(); }}, false, 0},
      {"not a logic operator", doADD, {[] { return Int(1); }, [] { return Int(1); }}, false, 30116},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVLRExprNodeBoolean node(nullptr, c.op, c.case_insensitive, false);
    // Children are added in row order, which is what gives each operand its role. The node was
    // built without operands so that one loop can serve predicates of one, two or three.
    for (const TValue& operand : c.operands) node.AddChild(Const(operand()));
    int32_t two = 0;
    const int32_t code = FailureCode([&] { two = node.GetBooleanValue() ? 1 : 0; });
    // If evaluation raised, two is still 0 and would look like a false result, so a nonzero code
    // takes precedence.
    EXPECT_EQ(code != 0 ? code : two, c.outcome);
    // Predicates are never null; both evaluations agree.
    const int32_t three_code = FailureCode([&] { EXPECT_EQ(Three(node), two == 1 ? 'T' : 'F'); });
    // In a failing row Three raises before its letter is compared, so this line is what checks
    // that row: both evaluations must fail with the same code.
    EXPECT_EQ(three_code, code);
  }
  TVLRExprNodeBoolean bad_escape(nullptr, doLIKE, Const(Text("x")), Const(Text("a%")), Const(Text("!!")), false, false);
  // The message quotes the pattern, not the faulty escape, and ends with the native code that the
  // table checks as a number.
  EXPECT_EQ(Failure([&] { bad_escape.GetBooleanValue(); }).second,
            "Invalid ESCAPE in LIKE pattern 'a%' - Native error: 20400");
  TVLRExprNodeBoolean not_text(nullptr, doLIKE, Const(Int(5)), Const(Int(5)), false, false);
  // Neither operand is text here. The table's 15 LIKE '1%' succeeds, so a number is accepted when
  // the pattern is text.
  EXPECT_EQ(Failure([&] { not_text.GetBooleanValue(); }).second,
            "Not string argument in function 'LIKE' - Native error: 30120");
  TVLRExprNodeBoolean add(nullptr, doADD, Const(Int(5)), Const(Int(5)), false, false);
  // This goes through GetDataValue, so the message is checked on the three-valued path, while the
  // two checks above use GetBooleanValue.
  EXPECT_EQ(Failure([&] { add.GetDataValue(); }).second, "Unknown operator: '+' - Native error: 30116");
}

}  // namespace vlr_expr_node_boolean_test
}  // namespace vlr::expressions_test
