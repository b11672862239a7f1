// The arithmetic, numeric and bitwise nodes: against SQLite where the two
// dialects agree (random operands), by hand where this dialect has rules of
// its own (NULL + x, ROUND, MOD's type, HEX, the running totals), and the
// one-line node texts of the parser's messages.
#include "dbengine/expressions/vlr_expr_node_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/expressions/vlr_expr_node_text.h"
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"
#include "tests/dbengine/expressions/vlr_function_cases.h"
#include "tests/dbengine/expressions/vlr_sqlite_oracle.h"

namespace vlr::expressions_test {
namespace vlr_expr_node_arithmetic_test {

// The constant is always 64-bit, however small the number, which is why the expected types below
// are mostly bftSignedInt64.
TVLRExprNodePtr I(int64_t v) { return Const(Typed(bftSignedInt64, v)); }
TVLRExprNodePtr D(double v) { return Const(Dbl(v)); }
// A null still has a type, and the type can reach the result: NULL * 5 is expected as
// bftSignedInt32 because this default is the left operand's type, although the 5 is 64-bit.
TVLRExprNodePtr N(TVLRBaseFieldType type = bftSignedInt32) { return Const(Null(type)); }
TVLRExprNodePtr S(const char* v) { return Const(Text(v, bftChar)); }

// Builds a node with no operands, for PI, the RANDOM without a limit and the tests of missing
// parameters.
TVLRExprNodePtr Op(TVLRDataOperator op) { return std::make_unique<TVLRExprNodeArithmetic>(nullptr, op, true, false); }
TVLRExprNodePtr Op(TVLRDataOperator op, TVLRExprNodePtr a) {
  return std::make_unique<TVLRExprNodeArithmetic>(nullptr, op, std::move(a));
}
// The node takes ownership of its operands, here and in the other overloads, so a built operand
// can't be used again in a second node.
TVLRExprNodePtr Op(TVLRDataOperator op, TVLRExprNodePtr a, TVLRExprNodePtr b) {
  return std::make_unique<TVLRExprNodeArithmetic>(nullptr, op, std::move(a), std::move(b), true, false);
}
TVLRExprNodePtr Op(TVLRDataOperator op, TVLRExprNodePtr a, TVLRExprNodePtr b, TVLRExprNodePtr c) {
  return std::make_unique<TVLRExprNodeArithmetic>(nullptr, op, std::move(a), std::move(b), std::move(c), true, false);
}

// Seventeen significant digits are enough to read back the same double, so SQLite computes on
// exactly the operand the node gets. The longest such text, with sign, point and a three-digit
// exponent, has 24 characters and fits the buffer.
std::string Real(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

class ArithmeticTest : public ExpressionsTest {
 protected:
  // GoogleTest makes a new fixture object for each test, so nothing evaluated in one test is
  // carried into another.
  TSqliteOracle sqlite_;
};

// Integer operators on random 64-bit constants give SQLite's integers.
TEST_F(ArithmeticTest, IntegerOperatorsAgreeWithSQLite) {
  struct TIntegerOperator {
    const char* sql;  // printf form of the SQLite expression over a and b
    TVLRDataOperator op;
    // The ranges keep every result inside 64 bits: the largest left shift is 1000000 << 40, about
    // 1.1e18, against a limit of about 9.2e18. Divisors start at 1 because SQLite answers NULL to
    // a division by zero, which the check for an integer result would reject.
    int64_t a_low, a_high, b_low, b_high;
    // Set for the forms with one operand. Their b range is 0 to 0, and b is still drawn and passed
    // along but reaches neither the SQL nor the node.
    bool unary;
  };
  const TIntegerOperator operators[] = {
      {"%lld + %lld", doADD, -2000000000, 2000000000, -2000000000, 2000000000, false},
      {"%lld - %lld", doSUB, -2000000000, 2000000000, -2000000000, 2000000000, false},
      {"%lld * %lld", doMUL, -3000000, 3000000, -3000000, 3000000, false},
      {"%lld / %lld", doDIV, -1000000, 1000000, 1, 1000, false},
      {"%lld / -%lld", doDIV, -1000000, 1000000, 1, 1000, false},
      {"%lld %% %lld", doMOD, -1000000, 1000000, 1, 1000, false},
      {"%lld %% -%lld", doMOD, -1000000, 1000000, 1, 1000, false},
      {"%lld & %lld", doBitwiseAND, -1000000, 1000000, -1000000, 1000000, false},
      {"%lld | %lld", doBitwiseOR, -1000000, 1000000, -1000000, 1000000, false},
      {"%lld << %lld", doSHL, -1000000, 1000000, 0, 40, false},
      {"%lld >> %lld", doSHR, 0, 4000000000000, 0, 63, false},
      {"~%lld", doBitwiseNOT, -1000000, 1000000, 0, 0, true},
      {"-(%lld)", doSUB, -1000000, 1000000, 0, 0, true},
      {"abs(%lld)", doABS, -1000000, 1000000, 0, 0, true},
      {"sign(%lld)", doSIGN, -3, 3, 0, 0, true},
  };
  // The fixed seed repeats the same operands on each run with the same standard library, so a
  // failure can be reproduced. The operators share one generator, so a row added in the middle
  // changes the operands of the rows after it.
  std::mt19937_64 random(20240601);
  for (const TIntegerOperator& o : operators) {
    for (int i = 0; i < 100; ++i) {
      const int64_t a = std::uniform_int_distribution<int64_t>(o.a_low, o.a_high)(random);
      const int64_t b = std::uniform_int_distribution<int64_t>(o.b_low, o.b_high)(random);
      char sql[120];
      // Both operands are passed for every form; a unary form has one placeholder, and printf
      // formatting ignores the surplus argument. The casts match %lld, as int64_t may be a
      // different type of the same width.
      std::snprintf(sql, sizeof sql, o.sql, static_cast<long long>(a), static_cast<long long>(b));
      SCOPED_TRACE(sql);
      // "x / -y": the divisor's sign in the constant.
      const bool negated = std::string(o.sql).find("-%lld", 3) != std::string::npos;
      // For "%lld / -%lld" with b = 7 the SQL reads "x / -7", so the node must get the constant
      // -7. The row "%lld - %lld" isn't taken for a negated one, because a space follows its minus
      // sign, nor is "-(%lld)", because of its parenthesis.
      TVLRExprNodePtr node = o.unary ? Op(o.op, I(a)) : Op(o.op, I(a), I(negated ? -b : b));
      const TSqliteValue expected = sqlite_.Eval(sql);
      // Stops before the comparison if SQLite gave NULL or a real, since the Integer member would
      // then not hold the expected result.
      ASSERT_EQ(expected.Kind, TSqliteValue::kInteger);
      const TVLRVariant& value = *node->GetDataValue();
      // Only the kind of type is checked here, not its width; the exact result types are pinned in
      // the table of RulesOfThisDialect.
      ASSERT_TRUE(value.IsIntegerDataType());
      EXPECT_EQ(value.GetAsInt64(), expected.Integer);
    }
  }
}

// Floating-point operators and the mathematical functions give SQLite's
// doubles (computed here in extended precision).
TEST_F(ArithmeticTest, MathematicalFunctionsAgreeWithSQLite) {
  struct TMathOperator {
    const char* sql;  // over "A" and "B"
    // Gets both operands even where the function has one, so that a single loop can drive all
    // rows; the unary builders leave the second parameter unnamed.
    std::function<TVLRExprNodePtr(double, double)> build;
    double a_low, a_high, b_low, b_high;
  };
  // The ranges stay inside each function's domain and away from its poles: tan stops at 1.5, short
  // of pi/2, cotangent starts at 0.1, and logarithm bases start at 1.5, clear of 1. POWER takes
  // only positive bases, since its exponents are fractional. Note the order in the logarithm row:
  // SQLite takes the base first, the node takes it second.
  const TMathOperator operators[] = {
      {"A + B", [](double a, double b) { return Op(doADD, D(a), D(b)); }, -1e6, 1e6, -1e6, 1e6},
      {"A - B", [](double a, double b) { return Op(doSUB, D(a), D(b)); }, -1e6, 1e6, -1e6, 1e6},
      {"A * B", [](double a, double b) { return Op(doMUL, D(a), D(b)); }, -1e6, 1e6, -1e6, 1e6},
      {"A / B", [](double a, double b) { return Op(doDIV, D(a), D(b)); }, -1e6, 1e6, 0.5, 1e3},
      {"sqrt(A)", [](double a, double) { return Op(doSQRT, D(a)); }, 0, 1e6, 0, 0},
      {"exp(A)", [](double a, double) { return Op(doEXP, D(a)); }, -50, 50, 0, 0},
      {"ln(A)", [](double a, double) { return Op(doLOG, D(a)); }, 1e-3, 1e6, 0, 0},
      {"log(B, A)", [](double a, double b) { return Op(doLOG, D(a), D(b)); }, 1e-3, 1e6, 1.5, 100},
      {"log10(A)", [](double a, double) { return Op(doLOG10, D(a)); }, 1e-3, 1e6, 0, 0},
      {"sin(A)", [](double a, double) { return Op(doSIN, D(a)); }, -10, 10, 0, 0},
      {"cos(A)", [](double a, double) { return Op(doCOS, D(a)); }, -10, 10, 0, 0},
      {"tan(A)", [](double a, double) { return Op(doTAN, D(a)); }, -1.5, 1.5, 0, 0},
      {"1 / tan(A)", [](double a, double) { return Op(doCOT, D(a)); }, 0.1, 1.5, 0, 0},
      {"asin(A)", [](double a, double) { return Op(doASIN, D(a)); }, -1, 1, 0, 0},
      {"acos(A)", [](double a, double) { return Op(doACOS, D(a)); }, -1, 1, 0, 0},
      {"atan(A)", [](double a, double) { return Op(doATAN, D(a)); }, -100, 100, 0, 0},
      {"atan2(A, B)", [](double a, double b) { return Op(doATAN2, D(a), D(b)); }, -100, 100, -100, 100},
      {"degrees(A)", [](double a, double) { return Op(doDEGREES, D(a)); }, -10, 10, 0, 0},
      {"radians(A)", [](double a, double) { return Op(doRADIANS, D(a)); }, -1000, 1000, 0, 0},
      {"A * A", [](double a, double) { return Op(doSQR, D(a)); }, -1e6, 1e6, 0, 0},
      {"power(A, B)", [](double a, double b) { return Op(doPOWER, D(a), D(b)); }, 0.1, 100, -5, 5},
      {"abs(A)", [](double a, double) { return Op(doABS, D(a)); }, -1e6, 1e6, 0, 0},
      {"ceil(A)", [](double a, double) { return Op(doCEILING, D(a)); }, -1e6, 1e6, 0, 0},
      {"floor(A)", [](double a, double) { return Op(doFLOOR, D(a)); }, -1e6, 1e6, 0, 0},
      {"-A", [](double a, double) { return Op(doSUB, D(a)); }, -1e6, 1e6, 0, 0},
  };
  std::mt19937_64 random(7);
  for (const TMathOperator& o : operators) {
    for (int i = 0; i < 60; ++i) {
      const double a = std::uniform_real_distribution<double>(o.a_low, o.a_high)(random);
      const double b = std::uniform_real_distribution<double>(o.b_low, o.b_high)(random);
      std::string sql = o.sql;
      // The loop ends because the inserted number holds no capital A, and the function names in
      // the table must stay in lower case so that they aren't hit. The parentheses matter for
      // negative operands: "-A" with -3 would otherwise become "--3", which starts a comment in
      // SQL.
      for (size_t at; (at = sql.find('A')) != std::string::npos;) sql.replace(at, 1, "(" + Real(a) + ")");
      for (size_t at; (at = sql.find('B')) != std::string::npos;) sql.replace(at, 1, "(" + Real(b) + ")");
      SCOPED_TRACE(sql);
      const TSqliteValue expected = sqlite_.Eval(sql);
      // An integer is accepted too, because %.17g writes a whole double such as 3.0 as "3", which
      // SQLite reads as an integer and may answer with one.
      ASSERT_TRUE(expected.Kind == TSqliteValue::kReal || expected.Kind == TSqliteValue::kInteger);
      const double want = expected.Kind == TSqliteValue::kReal ? expected.Real : static_cast<double>(expected.Integer);
      const long double got = o.build(a, b)->GetDataValue()->GetAsExtended();
      // The tolerance is relative for results above 1 in size and absolute below: a result of 1e6
      // may differ by 1e-6, one of 0.001 by 1e-12. The purely relative form would ask too much of
      // results near zero, such as sin close to a multiple of pi.
      EXPECT_NEAR(static_cast<double>(got), want, 1e-12 * std::max(1.0, std::fabs(want)));
    }
  }
}

TEST_F(ArithmeticTest, RulesOfThisDialect) {
  // Each row has a label, a builder, the expected text, and the expected value type and field
  // type. 2.125 is exact in binary, so ROUND(2.125, 2) is a true tie and shows the rounding up to
  // 2.13; with decimals the result is a text, hence "2.000" for ROUND(2, 3). HEX(255, 258) acts
  // like format 2 because 258 is 0x102, whose low byte is 2.
  const TFunctionCase cases[] = {
      // A null left operand of + takes the right one; every other null
      // operand makes the result null.
      {"NULL + 5", [] { return Op(doADD, N(), I(5)); }, "5", bftSignedInt64, aftLargeint, 0},
      {"5 + NULL", [] { return Op(doADD, I(5), N()); }, "NULL", bftSignedInt64, aftLargeint, 0},
      {"NULL + 5 + NULL", [] { return Op(doADD, N(), I(5), N()); }, "NULL", bftSignedInt64, aftLargeint, 0},
      {"5 - NULL", [] { return Op(doSUB, I(5), N()); }, "NULL", bftSignedInt64, aftLargeint, 0},
      {"NULL - 5", [] { return Op(doSUB, N(), I(5)); }, "NULL", bftSignedInt32, aftLargeint, 0},
      {"NULL * 5", [] { return Op(doMUL, N(), I(5)); }, "NULL", bftSignedInt32, aftLargeint, 0},
      {"-NULL", [] { return Op(doSUB, N()); }, "NULL", bftSignedInt32, aftInteger, 0},
      {"'ab' + 'cd'", [] { return Op(doADD, S("ab"), S("cd")); }, "abcd", bftChar, aftChar, 4},
      {"7 / 2", [] { return Op(doDIV, I(7), I(2)); }, "3", bftSignedInt64, aftLargeint, 0},
      {"7.0 / 2", [] { return Op(doDIV, D(7), I(2)); }, "3.5", bftDouble, aftDouble, 0},
      {"2 * 3 * 4", [] { return Op(doMUL, I(2), I(3), I(4)); }, "24", bftSignedInt64, aftLargeint, 0},
      // ROUND ties to even without decimals, half up with them.
      {"ROUND(2.5)", [] { return Op(doROUND, D(2.5)); }, "2", bftSignedInt64, aftLargeint, 0},
      {"ROUND(3.5)", [] { return Op(doROUND, D(3.5)); }, "4", bftSignedInt64, aftLargeint, 0},
      {"ROUND(-2.5)", [] { return Op(doROUND, D(-2.5)); }, "-2", bftSignedInt64, aftLargeint, 0},
      {"ROUND(2.125, 2)", [] { return Op(doROUND, D(2.125), I(2)); }, "2.13", bftVarchar, aftString, 324},
      {"ROUND(2, 3)", [] { return Op(doROUND, I(2), I(3)); }, "2.000", bftVarchar, aftString, 324},
      {"ROUND(NULL)", [] { return Op(doROUND, N()); }, "NULL", bftSignedInt64, aftLargeint, 0},
      {"ROUND(NULL, 2)", [] { return Op(doROUND, N(), I(2)); }, "NULL", bftVarchar, aftString, 324},
      {"TRUNCATE(-2.7)", [] { return Op(doTRUNCATE, D(-2.7)); }, "-2", bftSignedInt64, aftLargeint, 0},
      {"TRUNCATE(2.789, 1)", [] { return Op(doTRUNCATE, D(2.789), I(1)); }, "2.7", bftVarchar, aftString, 324},
      // MOD works in 64-bit integers with the dividend's sign.
      {"MOD(7, -3)", [] { return Op(doMOD, I(7), I(-3)); }, "1", bftSignedInt64, aftLargeint, 0},
      {"MOD(7.0, 3)", [] { return Op(doMOD, D(7.0), I(3)); }, "1", bftSignedInt64, aftLargeint, 0},
      {"MOD(NULL, 3)", [] { return Op(doMOD, N(), I(3)); }, "NULL", bftSignedInt64, aftLargeint, 0},
      {"MOD('a', 3)", [] { return Op(doMOD, S("a"), I(3)); }, "NULL", bftSignedInt64, aftLargeint, 0},
      {"POWER(NULL, 2)", [] { return Op(doPOWER, N(bftDouble), I(2)); }, "NULL", bftSignedInt64, aftExtended, 0},
      {"POWER(2, 10)", [] { return Op(doPOWER, I(2), I(10)); }, "1024", bftSignedInt64, aftLargeint, 0},
      {"POWER(2.0, 0.5)", [] { return Op(doPOWER, D(2), D(0.5)); }, "1.4142135623731", bftExtended, aftExtended,
       0},
      {"CEILING(2.1)", [] { return Op(doCEILING, D(2.1)); }, "3", bftSignedInt32, aftInteger, 0},
      {"FLOOR(-2.1)", [] { return Op(doFLOOR, D(-2.1)); }, "-3", bftSignedInt32, aftInteger, 0},
      {"CEILING(NULL)", [] { return Op(doCEILING, N(bftDouble)); }, "NULL", bftSignedInt32, aftInteger, 0},
      {"6 ^ 3", [] { return Op(doXOR, I(6), I(3)); }, "5", bftSignedInt64, aftLargeint, 0},
      {"6 & NULL", [] { return Op(doBitwiseAND, I(6), N()); }, "NULL", bftSignedInt64, aftLargeint, 0},
      {"ABS(-3)", [] { return Op(doABS, I(-3)); }, "3", bftSignedInt64, aftLargeint, 0},
      {"SIGN(-2.5)", [] { return Op(doSIGN, D(-2.5)); }, "-1", bftDouble, aftDouble, 0},
      {"SQR(3)", [] { return Op(doSQR, I(3)); }, "9", bftSignedInt64, aftLargeint, 0},
      {"EXP(0)", [] { return Op(doEXP, I(0)); }, "1", bftSignedInt64, aftLargeint, 0},
      {"SQRT(NULL)", [] { return Op(doSQRT, N(bftDouble)); }, "NULL", bftDouble, aftDouble, 0},
      {"PI", [] { return Op(doPI); }, "3.14159265358979", bftExtended, aftExtended, 0},
      // HEX: digits by the integer's width, a text's bytes, the prefixes.
      {"HEX(255)", [] { return Op(doHEX, I(255)); }, "00000000000000FF", bftWideChar, aftString, 17},
      {"HEX(255, 1)", [] { return Op(doHEX, I(255), I(1)); }, "$00000000000000FF", bftWideChar, aftString, 18},
      {"HEX(255, 2)", [] { return Op(doHEX, I(255), I(2)); }, "0x00000000000000ff", bftWideChar, aftString, 19},
      {"HEX(255, 258): the format's low byte", [] { return Op(doHEX, I(255), I(258)); }, "0x00000000000000ff",
       bftWideChar, aftString, 17},
      {"HEX('AB')", [] { return Op(doHEX, S("AB")); }, "4142", bftWideChar, aftString, 6},
      {"HEX(NULL)", [] { return Op(doHEX, N()); }, "NULL", bftChar, aftString, 9},
  };
  CheckFunctionCases(cases);
}

// One node of each form is evaluated again and again, so the test also shows that a node draws a
// new number on each evaluation instead of keeping its first.
TEST_F(ArithmeticTest, RandomNumbersStayInTheirRange) {
  TVLRExprNodePtr below_ten = Op(doRANDOM, I(10));
  TVLRExprNodePtr fraction = Op(doRANDOM);
  EXPECT_EQ(below_ten->GetDataType(), aftInteger);
  EXPECT_EQ(fraction->GetDataType(), aftExtended);
  // Marks the numbers drawn. With even odds, the chance that one of ten is missing after 1000
  // draws is about 1e-45, so the final count of 10 doesn't make the test unstable.
  std::vector<bool> seen(10);
  for (int i = 0; i < 1000; ++i) {
    const TVLRVariant& n = *below_ten->GetDataValue();
    ASSERT_EQ(n.DataType(), bftSignedInt32);
    const int32_t v = n.GetAsInteger();
    // Has to be an ASSERT: going on with a value outside 0 to 9 would index past the end of the
    // vector below.
    ASSERT_TRUE(v >= 0 && v < 10) << v;
    seen[static_cast<size_t>(v)] = true;
    const long double f = fraction->GetDataValue()->GetAsExtended();
    ASSERT_TRUE(f >= 0 && f < 1) << static_cast<double>(f);
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 10);
}

// A constant whose value the test changes row by row.
class TRows {
 public:
  // Members are initialized in the order of their declaration, so FNode must stay declared before
  // LNode, which copies its pointer.
  TRows() : FNode(std::make_unique<TVLRExprNodeConst>(nullptr)), LNode(FNode.get()) {}
  // Hands the node over to the expression tree and can be used once; a second call returns an
  // empty pointer. LNode still points at the node afterwards, so Set works only while the tree
  // that took it is alive.
  TVLRExprNodePtr Take() { return std::move(FNode); }
  // Dereferences the value, so the pointer itself must not be empty; a NULL row comes as a variant
  // made by Null.
  void Set(const std::unique_ptr<TVLRVariant>& value) { LNode->SetDataValue(*value); }

 private:
  std::unique_ptr<TVLRExprNodeConst> FNode;
  TVLRExprNodeConst* LNode;
};

// The running total after each row of values (NULL: an empty pointer).
std::vector<std::string> RunningTotals(TVLRExprNode& node, TRows& rows,
                                       const std::vector<std::unique_ptr<TVLRVariant>>& values) {
  // Each value is set first and the node then read exactly once, because reading is what takes the
  // row into the total. The text is stored at once, before the next row changes the node's value.
  std::vector<std::string> totals;
  for (const auto& value : values) {
    rows.Set(value);
    totals.push_back(Shown(*node.GetDataValue()));
  }
  return totals;
}

// An int can't express NULL, so one number stands in for it. The default must equal the kNull of
// the test below, or its NULL rows would be added as -999. The nulls are 32-bit integers, which
// keeps the totals integer even when the first row is NULL.
std::vector<std::unique_ptr<TVLRVariant>> Values(std::initializer_list<int> ints, int null_marker = -999) {
  std::vector<std::unique_ptr<TVLRVariant>> values;
  for (int v : ints) values.push_back(v == null_marker ? Null(bftSignedInt32) : Int(v));
  return values;
}

// Covers how a total begins, skips NULL rows, is reset and is copied. For 1, NULL, 2 the NULL row
// repeats the total before it, giving 1, 1, 3.
TEST_F(ArithmeticTest, RunningTotalsStartAfreshWithEachExecution) {
  using Totals = std::vector<std::string>;
  constexpr int kNull = -999;
  TRows rows;
  TVLRExpression expression(nullptr, nullptr);
  // The expression owns the node from here on, and the reset below goes through the expression, so
  // the running sum has to be its root instead of a loose node like the product further down.
  expression.SetRoot(Op(doCUMSUM, rows.Take()));
  TVLRExprNode& sum = *expression.RootExprNode();
  EXPECT_EQ(sum.GetDataType(), aftLargeint);
  EXPECT_EQ(RunningTotals(sum, rows, Values({1, kNull, 2})), (Totals{"1", "1", "3"}));
  // Executed again without a reset the total would go on from 3.
  expression.ResetRunningState();
  // The leading NULL shows the reset: the total starts at 0 and stays there, whereas a total
  // carried over would show 3.
  EXPECT_EQ(RunningTotals(sum, rows, Values({kNull, 5, kNull, 7})), (Totals{"0", "5", "5", "12"}));
  // A copy starts without a total.
  TVLRExprNodePtr copy = sum.MakeCopy(nullptr);
  // The copy also copies the constant with its last value, 7, so its first total is 7. Had it
  // taken over the original's total of 12, it would show 19.
  EXPECT_EQ(Shown(*copy->GetDataValue()), "7");

  TRows factors;
  TVLRExprNodePtr product = Op(doCUMPROD, factors.Take());
  // A product starts from 1 instead of 0, so a leading NULL gives 1, and the later NULL leaves the
  // 2 as it is before 2 * 3 gives 6.
  EXPECT_EQ(RunningTotals(*product, factors, Values({kNull, 2, kNull, 3})), (Totals{"1", "2", "2", "6"}));
  // A first NULL that is not an integer starts an extended total.
  TRows doubles;
  // This needs a node of its own, since the type of the first value decides the type of the total
  // and the sum above has already begun with integers.
  TVLRExprNodePtr double_sum = Op(doCUMSUM, doubles.Take());
  doubles.Set(Null(bftDouble));
  EXPECT_EQ(double_sum->GetDataValue()->DataType(), bftExtended);
  // The value is held in extended precision while the node reports a double field, so the two
  // types are checked separately.
  EXPECT_EQ(double_sum->GetDataType(), aftDouble);
}

// The first table covers operators evaluated without any operand, the second those with wrong
// operands or too few. Both check the error code with the message, because many messages differ
// only in the operator's name.
TEST_F(ArithmeticTest, Failures) {
  // Holds the shared message with %s for the operator's name; it is filled in by a plain
  // replacement below, not by printf.
  const char kCount[] = "Invalid number of parameters in expression. Operator = %s, Children.Count = 0, "
                        "Expected Children.Count = 1";
  const struct {
    TVLRDataOperator op;
    int32_t code;
  } missing[] = {{doEXP, 12485},  {doLOG, 12486},  {doLOG10, 12487}, {doCOS, 12493},     {doSIN, 12494},
                 {doACOS, 12497}, {doASIN, 12498}, {doATAN, 12499},  {doCOT, 12504},     {doTAN, 12505},
                 {doSQR, 12509},  {doSQRT, 12510}, {doDEGREES, 12515}, {doRADIANS, 12516}, {doCUMSUM, 11766},
                 {doCUMPROD, 11767}};
  for (const auto& m : missing) {
    const std::string name = U8(GetOperatorName(m.op));
    SCOPED_TRACE(name);
    // The node is built and evaluated inside the lambda, so an exception from either step is
    // caught and split into code and message.
    const auto [code, message] = test_util::Failure([&] { Op(m.op)->GetDataValue(); });
    EXPECT_EQ(code, m.code);
    std::string expected = kCount;
    expected.replace(expected.find("%s"), 2, name);
    // Cuts off the tail that begins with " - Native". If the message has no such tail, find
    // returns npos and substr keeps the whole text, so the comparison still holds.
    EXPECT_EQ(message.substr(0, message.find(" - Native")), expected);
  }
  // Here the message is listed in full for each case, as the wording varies. The temporary node
  // lives until the end of the statement in its lambda, so it outlasts the evaluation.
  const TFunctionFailure cases[] = {
      {"ATAN2(1)", [] { Op(doATAN2, I(1))->GetDataValue(); }, 12500,
       "Invalid number of parameters in expression. Operator = ATAN2, Children.Count = 1, Expected Children.Count = 2"},
      {"CUMSUM('a')", [] { Op(doCUMSUM, S("a"))->GetDataValue(); }, 11765,
       "Not numeric argument in numeric operator 'CUMSUM'"},
      {"CUMPROD('a')", [] { Op(doCUMPROD, S("a"))->GetDataValue(); }, 11768,
       "Not numeric argument in numeric operator 'CUMPROD'"},
      {"an operator of no arithmetic", [] { Op(doUPPER, S("a"))->GetDataValue(); }, 30121,
       "Unknown operator: 'UPPER'"},
      {"'a' - 1", [] { Op(doSUB, S("a"), I(1))->GetDataValue(); }, 30125,
       "Not numeric argument in numeric operator '-'"},
      {"1 / 0", [] { Op(doDIV, I(1), I(0))->GetDataValue(); }, 30128, "Division error: Division by zero"},
      {"HEX(1, NULL)", [] { Op(doHEX, I(1), N())->GetDataValue(); }, 30016, "Value is Null"},
  };
  CheckFunctionFailures(cases);
}

TEST_F(ArithmeticTest, NodeTextsOfTheParsersMessages) {
  // The column node below is given a pointer to this cursor, so the cursor is declared first and
  // is destroyed after it.
  test_support::TTestCursor cursor;
  OpenCursor(cursor, {{u"qty"}});
  TVLRExprNodeField column(nullptr, &cursor, u"qty", u"t");
  // Three operands go into one node instead of a nested pair, which is why its text ends in 3: the
  // number after the comma counts the operands.
  TVLRExprNodePtr sum = Op(doADD, I(1), I(2), D(2.5));
  TVLRExprNodePtr month = std::make_unique<TVLRExprNodeArithmetic>(nullptr, doMONTH, true, false);
  EXPECT_EQ(GetExprNodeText(nullptr), u"nil");
  EXPECT_EQ(GetExprNodeText(&column), u"TVLRExprNodeField(t.qty)");
  EXPECT_EQ(GetExprNodeText(I(42).get()), u"TVLRExprNodeConst(42)");
  EXPECT_EQ(GetExprNodeText(N().get()), u"TVLRExprNodeConst()");
  EXPECT_EQ(GetExprNodeText(sum.get()), u"TVLRExprNodeArithmetic(+,3)");
  // doMONTH has no text of its own, so the node shows "unknown", the same fallback that
  // GetOperatorName gives.
  EXPECT_EQ(GetExprNodeText(month.get()), u"TVLRExprNodeArithmetic(unknown,0)");
}

}  // namespace vlr_expr_node_arithmetic_test
}  // namespace vlr::expressions_test
