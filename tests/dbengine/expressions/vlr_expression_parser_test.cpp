/*
 * Feeds expression text to the parser and compares what comes out: mostly the tree, printed as a
 * nested text by Shape, otherwise the computed value, the failure code or the node's own fields.
 * Table-driven tests go through CheckShapes, while one test generates random trees and derives
 * text and expected shape from the same tree. Forms that need a query engine, aggregates, stored
 * routines or tables are reached through hooks and fakes in the inner namespace hooks. Hook scopes
 * put the former hook back when they end, so one test's fakes do not reach the next.
 */
#include "dbengine/expressions/vlr_expression_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_date_add_function.h"
#include "dbengine/expressions/vlr_expr_node_stored_function.h"
#include "dbengine/expressions/vlr_expr_node_string_function.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expression_parser_hooks.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/expressions/vlr_expressions.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/vlr_advanced_table_data.h"
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"
#include "tests/dbengine/expressions/vlr_parser_test_util.h"

namespace vlr::expressions_test {
namespace vlr_expression_parser_test {

class ParserTest : public ExpressionsTest {
 protected:
  std::string ShapeOf(const std::string& text, bool value_expression = false) {
    TVLRExpression expression(nullptr, nullptr);
    ParseText(expression, text, nullptr, value_expression);
    return Shape(expression);
  }
};

// A pair of input text and expected result. CheckShapes reads Shape as the printed tree;
// EveryFormEvaluatesThroughItsNode reuses the struct and stores the expected value in that field.
struct TShapeCase {
  const char* Text;
  const char* Shape;
};

// Parses each text in a fresh expression, so that no case depends on the one before it. A mismatch
// or a raised Exception is recorded as a failure and the loop goes on, which means one run reports
// all bad rows; the trace adds the row's text to the message. value_expression is handed to
// ParseText unchanged for the whole table.
void CheckShapes(std::initializer_list<TShapeCase> cases, bool value_expression = false) {
  for (const TShapeCase& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      TVLRExpression expression(nullptr, nullptr);
      ParseText(expression, c.Text, nullptr, value_expression);
      EXPECT_EQ(Shape(expression), c.Shape);
    } catch (const Exception& e) {
      ADD_FAILURE() << "raised: " << U8(e.Message());
    }
  }
}

// ---- priorities and rewrites -------------------------------------------------------------------

TEST_F(ParserTest, AndAndOrBindAlikeAndNotTakesTheRestOfItsGroup) {
  // AND and OR share one priority and group from the left, so "a OR b AND c" is AND(OR(a,b),c),
  // unlike in standard SQL. NOT takes what follows up to the end of its parentheses: in "a AND NOT
  // b AND c" it covers b AND c, and "(NOT b)" is needed to stop it after b. An OR in parentheses
  // on the right stays a node of its own, whereas AND groups at the root are merged.
  CheckShapes({
      {"a OR b AND c", "AND(OR(a,b),c)"},
      {"a AND b OR c AND d", "AND(OR(AND(a,b),c),d)"},
      {"a AND b AND c", "AND(a,b,c)"},
      {"a OR b || c", "OR(a,b,c)"},
      {"a && b", "AND(a,b)"},
      {"NOT a AND b", "NOT(AND(a,b))"},
      {"! a = 1 OR b", "NOT(OR(EQ(a,1i),b))"},
      {"a AND (NOT b) AND c", "AND(a,NOT(b),c)"},
      {"a AND NOT b AND c", "AND(a,NOT(AND(b,c)))"},
      {"(a AND b) AND c", "AND(a,b,c)"},
      // Groups in parentheses are dissolved into the root AND node too.
      {"a AND (b AND c)", "AND(a,b,c)"},
      {"a OR (b OR c)", "OR(a,OR(b,c))"},
      {"x = 1 AND y = 2", "AND(EQ(x,1i),EQ(y,2i))"},
      {"a = b = c", "EQ(EQ(a,b),c)"},
      {"a == b OR a != b OR a <> b", "OR(EQ(a,b),NE(a,b),NE(a,b))"},
      {"a > 1 AND a < 2 AND a >= 3 AND a <= 4", "AND(GT(a,1i),LT(a,2i),GE(a,3i),LE(a,4i))"},
  });
}

// An empty text literal counts as null here, so comparing with '' gives the same node as comparing
// with NULL. Truth tests leave no node of their own: IS TRUE yields the bare operand and IS FALSE
// wraps it in NOT. Only the comparison that has the null literal is rewritten, as "x = y AND z =
// NULL" shows.
TEST_F(ParserTest, NullAndTruthTestsAreRewritten) {
  CheckShapes({
      {"x = NULL", "ISNULL(x)"},
      {"x == ''", "ISNULL(x)"},
      {"x <> NULL", "ISNOTNULL(x)"},
      {"x != ''", "ISNOTNULL(x)"},
      {"x = \"\"", "ISNULL(x)"},
      {"x IS NULL", "ISNULL(x)"},
      {"x IS UNKNOWN", "ISNULL(x)"},
      {"x IS NOT NULL", "ISNOTNULL(x)"},
      {"x IS NOT UNKNOWN", "ISNOTNULL(x)"},
      {"x IS TRUE", "x"},
      {"x IS NOT FALSE", "x"},
      {"x IS FALSE", "NOT(x)"},
      {"x IS NOT TRUE", "NOT(x)"},
      {"x = y AND z = NULL", "AND(EQ(x,y),ISNULL(z))"},
      {"x IS NULL IS NULL", "ISNULL(ISNULL(x))"},
  });
}

// After ")" a predicate applies to what stands before it, as an operator
// of priority 1 without a right operand; after a primary, to the primary.
TEST_F(ParserTest, PredicatesAfterAParenthesisApplyToTheParenthesisedOperand) {
  // The pair to compare is "x = (a) IS NULL" and "x = a IS NULL". In the first the waiting "=" is
  // applied before the predicate, giving ISNULL(EQ(x,a)); in the second the predicate binds to a,
  // giving EQ(x,ISNULL(a)). A waiting AND has priority 0 and is not applied first, so in "b AND
  // (a) IN (1)" the IN still tests a alone.
  CheckShapes({
      {"(a) IS NULL", "ISNULL(a)"},
      {"(a) IN (1, 2)", "IN(a,1i,2i)"},
      {"(a) NOT IN (1)", "NOTIN(a,1i)"},
      {"(a) BETWEEN 1 AND 2", "BETWEEN(a,1i,2i)"},
      {"(a) NOT BETWEEN 1 AND 2", "NOTBETWEEN(a,1i,2i)"},
      {"(a) LIKE 'x%'", "LIKE(a,'x%'s)"},
      {"(a) NOT LIKE 'x%'", "NOTLIKE(a,'x%'s)"},
      {"(a) = NULL", "ISNULL(a)"},
      {"(a) IS NOT TRUE", "NOT(a)"},
      {"b AND (a) IN (1)", "AND(b,IN(a,1i))"},
      {"x = (a) IS NULL", "ISNULL(EQ(x,a))"},
      {"x = a IS NULL", "EQ(x,ISNULL(a))"},
      {"(a) IN (1) AND b", "AND(IN(a,1i),b)"},
  });
}

// The first AND after BETWEEN separates its bounds and the next one is an operator again: "a
// BETWEEN 1 AND 5 AND b = 2" has two children under AND. The right side of LIKE ends before a
// comparison, so "a LIKE b = c" compares the result of LIKE with c. ESCAPE adds a third child to
// the LIKE node.
TEST_F(ParserTest, PredicatesReadTheirRightSides) {
  CheckShapes({
      {"a BETWEEN 1 AND 5 AND b = 2", "AND(BETWEEN(a,1i,5i),EQ(b,2i))"},
      {"a NOT BETWEEN (1) AND (2 = 2)", "NOTBETWEEN(a,1i,EQ(2i,2i))"},
      {"a IN (1, b, 'c')", "IN(a,1i,b,'c's)"},
      {"a NOT IN (1)", "NOTIN(a,1i)"},
      {"a IN (1 = 1, (2))", "IN(a,EQ(1i,1i),2i)"},
      {"a LIKE b AND c", "AND(LIKE(a,b),c)"},
      {"a LIKE b ESCAPE '!' OR c", "OR(LIKE(a,b,'!'s),c)"},
      {"a NOT LIKE (b) ESCAPE c", "NOTLIKE(a,b,c)"},
      {"a LIKE b = c", "EQ(LIKE(a,b),c)"},
  });
}

// Chains of "+" become one flat node when the sum stands on the left, so "(a + b) + c" equals
// ADD(a,b,c), but "a + (b + c)" keeps its inner ADD. Unary minus covers just the next primary,
// while "~" behaves like NOT and takes the rest of its group, AND included. Unary plus leaves no
// node. A predicate after ")" first applies waiting arithmetic, hence ISNULL(ADD(x,a)) for "x +
// (a) IS NULL".
TEST_F(ParserTest, ArithmeticBindsBeforeComparisonsAndGroupsFromTheLeft) {
  CheckShapes({
      {"x = 1 AND y = z + 1", "AND(EQ(x,1i),EQ(y,ADD(z,1i)))"},
      {"a = b + c * d", "EQ(a,ADD(b,MUL(c,d)))"},
      {"a * b + c", "ADD(MUL(a,b),c)"},
      {"a - b - c", "SUB(SUB(a,b),c)"},
      {"a - (b - c)", "SUB(a,SUB(b,c))"},
      {"a + b + c - d", "SUB(ADD(a,b,c),d)"},
      {"(a + b) + c", "ADD(a,b,c)"},
      {"a + (b + c)", "ADD(a,ADD(b,c))"},
      {"a ^ b | c XOR d", "XOR(BitwiseOR(XOR(a,b),c),d)"},
      {"a & b << c SHL d >> e SHR f", "SHR(SHR(SHL(SHL(BitwiseAND(a,b),c),d),e),f)"},
      {"a DIV b MOD c % d / e * f", "MUL(DIV(MOD(MOD(DIV(a,b),c),d),e),f)"},
      {"a + b * c - d / e", "SUB(ADD(a,MUL(b,c)),DIV(d,e))"},
      {"-a + b", "ADD(SUB(a),b)"},
      {"-(a + b) * c", "MUL(SUB(ADD(a,b)),c)"},
      {"a * - - b", "MUL(a,SUB(SUB(b)))"},
      {"+a * +(b)", "MUL(a,b)"},
      {"~a + b AND c", "BitwiseNOT(AND(ADD(a,b),c))"},
      {"x + (a) IS NULL", "ISNULL(ADD(x,a))"},
      {"x * (a) IN (1) OR y", "OR(IN(MUL(x,a),1i),y)"},
      {"x LIKE y + z AND w", "AND(LIKE(x,ADD(y,z)),w)"},
      {"x BETWEEN (1 + 1) AND -5", "BETWEEN(x,ADD(1i,1i),SUB(5i))"},
  });
}

// Synonyms must end in the same node, which is why CEIL and CEILING, POW and POWER, TRUNC and
// TRUNCATE, or LN and LOG print alike. Optional arguments show as an extra child, as in LOG(a,2i),
// and are absent when omitted. PI and RANDOM also work without parentheses.
TEST_F(ParserTest, NumericFunctionsTakeTheirArguments) {
  CheckShapes(
      {
          {"PI", "PI()"},
          {"RANDOM + RAND(10)", "ADD(RANDOM(),RANDOM(10i))"},
          {"ABS(a) - CEIL(b) - CEILING(c) - FLOOR(d) - SIGN(e)", "SUB(SUB(SUB(SUB(ABS(a),CEILING(b)),CEILING(c)),FLOOR(d)),SIGN(e))"},
          {"MOD(a, 2) * POW(a, 2) * POWER(a, b + 1) * ATAN2(a, b)", "MUL(MUL(MUL(MOD(a,2i),POWER(a,2i)),POWER(a,ADD(b,1i))),ATAN2(a,b))"},
          {"ROUND(a) * TRUNC(a) * LOG(a) * LN(a, 2)", "MUL(MUL(MUL(ROUND(a),TRUNCATE(a)),LOG(a)),LOG(a,2i))"},
          {"ROUND(a, 2)", "ROUND(a,2i)"},
          {"TRUNCATE(a, 1)", "TRUNCATE(a,1i)"},
          {"HEX(a)", "HEX(a)"},
          {"HEX(a, 2)", "HEX(a,2i)"},
          {"CUMSUM(a) + CUMPROD(a) + EXP(a) + LOG10(a) + SQR(a) + SQUARE(a) + SQRT(a)",
           "ADD(CUMSUM(a),CUMPROD(a),EXP(a),LOG10(a),SQR(a),SQR(a),SQRT(a))"},
          {"COS(a) + SIN(a) + TAN(a) + COT(a) + ACOS(a) + ASIN(a) + ATAN(a) + DEGREES(a) + RADIANS(a)",
           "ADD(COS(a),SIN(a),TAN(a),COT(a),ACOS(a),ASIN(a),ATAN(a),DEGREES(a),RADIANS(a))"},
      },
      true);
}

// Random trees printed with every parenthesis and with only those the
// priorities need parse to the same tree, the tree the generator built
// (with the flat "+", AND and OR nodes the grammar makes). A predicate
// after a primary tests the primary; after ")" it first applies the
// pending operators of priority 1 and more, so there it needs parentheses
// of its own only when such an operator stands before it.
TEST_F(ParserTest, OnlyThePrioritiesDecideWhereParenthesesAreNeeded) {
  // One row of the operator table. Text is what gets printed into the expression, Shape the node
  // name expected for it; synonyms are separate rows with the same Shape, so both spellings are
  // drawn at random.
  struct TOp {
    const char* Text;
    const char* Shape;
    // A higher number binds tighter: 0 for AND and OR, 1 for comparisons, 2 for the additive
    // group, 3 for the multiplicative group. The minimal printer relies on these numbers alone, so
    // a wrong one here makes it leave out parentheses the parser needs.
    int32_t Priority;
  };
  static const TOp kOps[] = {
      {"=", "EQ", 1},     {"==", "EQ", 1},   {"<>", "NE", 1},   {"!=", "NE", 1},   {">", "GT", 1},
      {"<", "LT", 1},     {">=", "GE", 1},   {"<=", "LE", 1},   {"+", "ADD", 2},   {"-", "SUB", 2},
      {"^", "XOR", 2},    {"XOR", "XOR", 2}, {"|", "BitwiseOR", 2}, {"*", "MUL", 3}, {"/", "DIV", 3},
      {"DIV", "DIV", 3},  {"%", "MOD", 3},   {"MOD", "MOD", 3}, {"&", "BitwiseAND", 3}, {"<<", "SHL", 3},
      {"SHL", "SHL", 3},  {">>", "SHR", 3},  {"SHR", "SHR", 3}, {"AND", "AND", 0},  {"&&", "AND", 0},
      {"OR", "OR", 0},    {"||", "OR", 0},
  };
  // The predicates: what follows the operand, the node, the other children.
  struct TPredicate {
    const char* Text;
    const char* Shape;
    // Appended as it stands after the operand's shape and before the closing parenthesis, so it
    // must be empty or begin with a comma. For "IN (1, b)" over a the result is "IN(" + "a" +
    // ",1i,b" + ")".
    const char* Rest;
  };
  static const TPredicate kPredicates[] = {
      {"IS NULL", "ISNULL", ""},
      {"IS NOT UNKNOWN", "ISNOTNULL", ""},
      {"IS FALSE", "NOT", ""},
      {"IS NOT TRUE", "NOT", ""},
      {"IN (1, b)", "IN", ",1i,b"},
      {"NOT IN (2)", "NOTIN", ",2i"},
      {"BETWEEN 1 AND b", "BETWEEN", ",1i,b"},
      {"NOT BETWEEN -1 AND (c)", "NOTBETWEEN", ",SUB(1i),c"},
      {"LIKE ('x%')", "LIKE", ",'x%'s"},
      {"NOT LIKE (c) ESCAPE '!'", "NOTLIKE", ",c,'!'s"},
  };
  // Op: an operator of kOps, or one of these; Predicate: one of kPredicates.
  constexpr int32_t kLeaf = -1, kNegation = -2, kNot = -3, kBitwiseNot = -4, kPredicate = -5;
  // A generated node. Op is an index into kOps when it is zero or more, and one of the negative
  // constants otherwise, so code must check the sign before indexing. Leaf is filled for leaves,
  // Left for all other nodes, Right for binary operators alone, and Predicate has a meaning when
  // Op is kPredicate.
  struct TTree {
    int32_t Op = kLeaf;
    int32_t Predicate = 0;
    std::string Leaf;
    std::unique_ptr<TTree> Left, Right;
  };
  // The fixed seed gives the same trees in each run, so a failing text can be reproduced. Adding
  // or reordering draws, or rows in the tables below which they pick from, changes all trees that
  // follow.
  std::mt19937 random(20420);
  std::function<std::unique_ptr<TTree>(int32_t)> generate = [&](int32_t depth) {
    auto tree = std::make_unique<TTree>();
    // Out of 20 values, 0 to 2 make a leaf, 3, 4 and 5 the three prefix operators, 6 to 8 a
    // predicate and 9 to 19 a binary operator. At depth 0 the draw still takes place but a leaf is
    // made regardless, which ends the recursion.
    const uint32_t pick = random() % 20;
    if (depth == 0 || pick < 3) {
      static const char* kLeaves[] = {"a", "b", "c", "d", "1", "2"};
      tree->Leaf = kLeaves[random() % 6];
      return tree;
    }
    // The 0 for a binary operator is a placeholder that the later step replaces with a random row
    // of kOps. The test for 0 there cannot catch the other kinds, because their constants are
    // negative.
    tree->Op = pick == 3 ? kNegation : pick == 4 ? kNot : pick == 5 ? kBitwiseNot : pick < 9 ? kPredicate : 0;
    if (tree->Op == kPredicate) tree->Predicate = static_cast<int32_t>(random() % std::size(kPredicates));
    if (tree->Op == 0) tree->Op = static_cast<int32_t>(random() % std::size(kOps));
    // Left and right are built in separate statements, so the order of their draws is fixed. As
    // arguments of one call their order would be up to the compiler and the seed would no longer
    // decide the trees.
    tree->Left = generate(depth - 1);
    if (tree->Op >= 0) tree->Right = generate(depth - 1);
    return tree;
  };
  auto prefix = [&](const TTree& t) { return std::string(t.Op == kNot ? "NOT " : "~ "); };
  // Puts parentheses around everything but leaves, so the text's meaning does not depend on
  // priorities at all. A sum under a minus prints as "(-(a + b))". This text is the reference that
  // the sparsely parenthesised one must agree with.
  std::function<std::string(const TTree&)> full = [&](const TTree& t) -> std::string {
    if (t.Op == kLeaf) return t.Leaf;
    if (t.Op == kNegation) return "(-" + (t.Left->Op == kLeaf ? t.Left->Leaf : full(*t.Left)) + ")";
    if (t.Op == kNot || t.Op == kBitwiseNot) return "(" + prefix(t) + full(*t.Left) + ")";
    if (t.Op == kPredicate) return "(" + full(*t.Left) + " " + kPredicates[t.Predicate].Text + ")";
    return "(" + full(*t.Left) + " " + kOps[t.Op].Text + " " + full(*t.Right) + ")";
  };
  // Parenthesised when it binds more loosely than what stands around it,
  // or alike on the right (chains group from the left). pending: the
  // highest priority of the operators waiting before it in its group.
  std::function<std::string(const TTree&, int32_t, bool, int32_t)> minimal =
      [&](const TTree& t, int32_t around, bool right, int32_t pending) -> std::string {
    if (t.Op == kLeaf) return t.Leaf;
    if (t.Op == kNegation) {
      // A minus takes one primary, so an operand that is not a leaf needs parentheses. Inside them
      // a new group starts, which is why the context is reset to no surrounding operator and
      // nothing pending.
      return "-" + (t.Left->Op == kLeaf ? t.Left->Leaf : "(" + minimal(*t.Left, -1, false, -1) + ")");
    }
    // NOT and "~" are parenthesised even where the surroundings are loose, since they would
    // otherwise swallow what follows them in the group. Their operand is the rest of that new
    // group and so starts with a clean context.
    if (t.Op == kNot || t.Op == kBitwiseNot) return "(" + prefix(t) + minimal(*t.Left, -1, false, -1) + ")";
    if (t.Op == kPredicate) {
      const std::string text = kPredicates[t.Predicate].Text;
      // After a bare leaf the predicate binds to the leaf whatever operators wait before it, so "x
      // + a IS NULL" needs no parentheses around "a IS NULL".
      if (t.Left->Op == kLeaf) return t.Left->Leaf + " " + text;
      const std::string applied = "(" + minimal(*t.Left, -1, false, -1) + ") " + text;
      // With an operator of priority 1 or more waiting, the predicate after ")" would take that
      // operator's result. For x + (the predicate over a * b) the text must be "x + ((a * b) IS
      // NULL)"; without the outer pair it would read as ISNULL(ADD(x,MUL(a,b))). A waiting AND or
      // OR has priority 0 and needs no extra pair.
      return pending >= 1 ? "(" + applied + ")" : applied;
    }
    const int32_t priority = kOps[t.Op].Priority;
    // Equal priority matters on the right side alone, because chains group from the left: a - (b -
    // c) keeps its parentheses while (a - b) - c loses them. With around at -1 the first condition
    // is never true, so a whole text or a fresh group gets no needless pair.
    const bool parenthesised = priority < around || (priority == around && right);
    // The left operand stands directly after what was already waiting, unless this node opens
    // parentheses and so hides it. The right operand has this operator before it, and that is the
    // highest waiting one: without parentheses this node's priority is at least that of the
    // operators around it.
    const std::string text = minimal(*t.Left, priority, false, parenthesised ? -1 : pending) + " " +
                             kOps[t.Op].Text + " " + minimal(*t.Right, priority, true, priority);
    return parenthesised ? "(" + text + ")" : text;
  };
  // The tree's Shape: a "+", AND or OR over a left operand of the same
  // operator takes that operand's operands; the root AND takes those of
  // every AND among its operands.
  std::function<std::vector<std::string>(const TTree&, const std::string&)> operands_of;
  // Builds the expected print from the tree alone, without the parser. It and operands_of call
  // each other, so operands_of is declared first and gets its body afterwards; both must be
  // assigned before the first call, since calling an empty std::function throws.
  std::function<std::string(const TTree&)> shape = [&](const TTree& t) -> std::string {
    // Shape marks an integer constant with a trailing "i", so the leaf 1 is expected as "1i" while
    // column names stay bare.
    if (t.Op == kLeaf) return t.Leaf == "1" || t.Leaf == "2" ? t.Leaf + "i" : t.Leaf;
    if (t.Op == kNegation) return "SUB(" + shape(*t.Left) + ")";
    if (t.Op == kNot) return "NOT(" + shape(*t.Left) + ")";
    if (t.Op == kBitwiseNot) return "BitwiseNOT(" + shape(*t.Left) + ")";
    if (t.Op == kPredicate) {
      const TPredicate& predicate = kPredicates[t.Predicate];
      return std::string(predicate.Shape) + "(" + shape(*t.Left) + predicate.Rest + ")";
    }
    const std::string name = kOps[t.Op].Shape;
    std::vector<std::string> parts;
    const bool flat = name == "ADD" || name == "AND" || name == "OR";
    // The sign check comes first because a leaf, prefix operator or predicate has a negative Op
    // that must not index kOps. Comparing with name, a std::string, compares the characters, so
    // "AND" and "&&" count as the same operator.
    if (flat && t.Left->Op >= 0 && kOps[t.Left->Op].Shape == name) {
      parts = operands_of(*t.Left, name);
    } else {
      parts.push_back(shape(*t.Left));
    }
    // The right operand is added whole even when it is the same operator: a OR (b OR c) gives
    // OR(a,OR(b,c)).
    parts.push_back(shape(*t.Right));
    std::string text = name + "(";
    for (size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? "," : "") + parts[i];
    return text + ")";
  };
  // Gets the operands by printing the node and cutting the print at its outermost commas. It skips
  // the name with its "(" and the final ")", so "ADD(a,MUL(b,c))" gives "a" and "MUL(b,c)": the
  // second comma lies at depth 1 and is kept. Quotes are not looked at, so a predicate row whose
  // literal holds a comma or parenthesis would be cut in the wrong place.
  operands_of = [&](const TTree& t, const std::string& name) {
    const std::string text = shape(t);
    std::vector<std::string> parts;
    int32_t depth = 0;
    std::string part;
    for (size_t i = name.size() + 1; i + 1 < text.size(); ++i) {
      const char c = text[i];
      if (c == ',' && depth == 0) {
        parts.push_back(part);
        part.clear();
        continue;
      }
      depth += c == '(' ? 1 : c == ')' ? -1 : 0;
      part += c;
    }
    // No comma follows the last operand, so it is still in part when the loop ends.
    parts.push_back(part);
    return parts;
  };
  // Collects the operands of an AND at the root, going down both sides, unlike shape, which
  // flattens the left side alone. It stops at the first node that is not an AND, so an AND below
  // an OR or a NOT is left as shape prints it.
  std::function<void(const TTree&, std::vector<std::string>&)> and_parts = [&](const TTree& t,
                                                                               std::vector<std::string>& parts) {
    if (t.Op >= 0 && kOps[t.Op].Shape == std::string("AND")) {
      and_parts(*t.Left, parts);
      and_parts(*t.Right, parts);
    } else {
      parts.push_back(shape(t));
    }
  };
  // The depth limit cycles from 1 to 6, which mixes short texts that are easy to read in a failure
  // with deeply nested ones.
  for (int32_t i = 0; i < 4000; ++i) {
    const std::unique_ptr<TTree> tree = generate(1 + i % 6);
    std::string expected = shape(*tree);
    // The parser merges ANDs into the root from both sides, so the expectation from shape is
    // replaced here. For a AND (b AND c) shape says AND(a,AND(b,c)) and this step turns it into
    // AND(a,b,c).
    if (tree->Op >= 0 && kOps[tree->Op].Shape == std::string("AND")) {
      std::vector<std::string> parts;
      and_parts(*tree, parts);
      expected = "AND(";
      for (size_t p = 0; p < parts.size(); ++p) expected += (p > 0 ? "," : "") + parts[p];
      expected += ")";
    }
    // Both prints must give the same expected tree: a mismatch for the first concerns operators
    // and nodes, one for the second alone points at priorities or the rules for pending operators.
    // ASSERT ends the test at the first mismatch instead of repeating it for thousands of trees.
    for (const std::string& text : {full(*tree), minimal(*tree, -1, false, -1)}) {
      SCOPED_TRACE(text);
      TVLRExpression expression(nullptr, nullptr);
      ParseText(expression, text);
      ASSERT_EQ(Shape(expression), expected);
    }
  }
}

// "+", OR and "||" become CONCAT when an operand is known to be text, such as a literal or
// UPPER(a); a plain column without a type does not count. "+" still binds first: in "a + 1 + 2 ||
// 'x' + 3" the left sum stays numeric and 'x' + 3 becomes a CONCAT of its own, nested because it
// stands on the right.
TEST_F(ParserTest, OrAndTwoBarsConcatenateTextAndCombineConditionsOtherwise) {
  CheckShapes({
      {"'ab' || 'cd'", "CONCAT('ab's,'cd's)"},
      {"'ab' OR 'cd'", "CONCAT('ab's,'cd's)"},
      {"'ab' + 'cd'", "CONCAT('ab's,'cd's)"},
      {"a + 'x' + b || c", "CONCAT(a,'x's,b,c)"},
      {"UPPER(a) + 1", "CONCAT(UPPER(a),1i)"},
      {"1 + a || 'x'", "CONCAT(ADD(1i,a),'x's)"},
      // A sum grown term by term keeps its type: text after it concatenates.
      {"1 + 2.5 + a + 3 + 'x'", "CONCAT(ADD(1i,2.5f,a,3i),'x's)"},
      {"a + 1 + 2 || 'x' + 3", "CONCAT(ADD(a,1i,2i),CONCAT('x's,3i))"},
      {"1 || 2", "OR(1i,2i)"},
      {"TRUE OR FALSE", "OR(Truel,Falsel)"},
      {"a OR b", "OR(a,b)"},
  });
  struct TValue {
    const char* Text;
    const char* Value;
  };
  // The values confirm the chosen meaning. A null part adds nothing to a concatenation, "1 + 2 ||
  // '!'" adds before it joins and gives "3!", and two numbers around "||" are a condition, so "1
  // || 0" is True.
  const TValue values[] = {
      {"'ab' || 'cd'", "abcd"},
      {"'ab' + NULL OR 'cd'", "abcd"},
      {"1 + 2 || '!'", "3!"},
      {"1 || 0", "True"},
  };
  for (const TValue& c : values) {
    SCOPED_TRACE(c.Text);
    TVLRExpression expression(nullptr, nullptr);
    ParseText(expression, c.Text, nullptr, true);
    EXPECT_EQ(U8(expression.GetValue(true)->GetAsWideString()), c.Value);
  }
}

// Shape prints the children but not each setting of a node: the format of TOSTRING, the side of
// TRIM and the date part of DATEADD do not appear, so different forms may look alike here. In
// "POSITION(a IN (b) IN (c))" the first IN separates the arguments and the second is an ordinary
// predicate, giving POS(a,IN(b,c)).
TEST_F(ParserTest, TextAndDateFunctionsTakeTheirForms) {
  CheckShapes(
      {
          {"UPPER(a) || LOWER(a) || LTRIM(a) || RTRIM(a)", "CONCAT(UPPER(a),LOWER(a),LTRIM(a),RTRIM(a))"},
          {"TRIM(s)", "TRIM(s)"},
          {"TRIM(BOTH 'x' FROM s) || TRIM(LEADING 'x' FROM s)", "CONCAT(TRIM('x's,s),TRIM('x's,s))"},
          {"SUBSTRING(s FROM 2 FOR 3) = SUBSTRING(s, 2, 3)", "EQ(SUBString(s,2i,3i),SUBString(s,2i,3i))"},
          {"SUBSTRING(s, 2)", "SUBString(s,2i)"},
          {"POSITION('a' IN s) = POS('a', s)", "EQ(POS('a's,s),POS('a's,s))"},
          {"POSITION(a IN (b) IN (c))", "POS(a,IN(b,c))"},
          // A concatenation after a CONCAT node joins it.
          {"CONCAT(a FROM b) || CONCAT(a, b)", "CONCAT(a,b,CONCAT(a,b))"},
          {"REPEAT(a FROM 2) || REPLACE(a, 'x', 'y')", "CONCAT(REPEAT(a,2i),REPLACE(a,'x's,'y's))"},
          // Text functions with a number for result count as numbers.
          {"LENGTH(a) + ASCII(a) + POS('x', a)", "ADD(LENGTH(a),ASCII(a),POS('x's,a))"},
          {"CHR(65) || CHAR(66)", "CONCAT(CHR(65i),CHR(66i))"},
          {"EXTRACT(MONTH FROM d) = MONTH(d)", "EQ(MONTH(d),MONTH(d))"},
          {"EXTRACT(DAYOFYEAR, d) + WEEK(d) + ISOWEEK(d)", "ADD(DAYOFYEAR(d),WEEK(d),ISOWEEK(d))"},
          {"SYSDATE = NOW OR NOW = CURRENT_TIMESTAMP", "OR(EQ(SYSDATE(),SYSDATE()),EQ(SYSDATE(),SYSDATE()))"},
          {"CURRENT_DATE > CURRENT_TIME", "GT(CURRENT_DATE(),CURRENT_TIME())"},
          {"DATEADD(MILLISECOND, 2, d) = DATEDIFF(WEEKDAY, d, e)", "EQ(UNDEFINED(d,2i),UNDEFINED(d,e))"},
          {"TOSTRING(d FROM 'YYYY') || TOSTRING(d, 'MM')", "CONCAT(TOString(d),TOString(d))"},
          {"TODATE(s, 'YYYY-MM-DD')", "TODATE(s)"},
          {"CAST(a AS VARCHAR(3)) = CAST(b, INTEGER)", "EQ(CAST(a,3i),CAST(b))"},
          {"TOBLOB('AAE=') = TOBLOB('0001', HEX)", "EQ(TOBLOB(),TOBLOB())"},
      },
      true);
  // The forms build what their names say.
  TVLRExpression expression(nullptr, nullptr);
  // One concatenation carries both forms, so a single parse gives both nodes as children 0 and 1.
  // The casts below are unchecked and depend on this order.
  ParseText(expression, "TRIM(TRAILING 'x' FROM 'axx') || DATEADD(MILLISECOND, 2, d)", nullptr, true);
  const TVLRExprNode* concat = expression.RootExprNode();
  EXPECT_EQ(static_cast<const TVLRExprNodeStringFunction*>(concat->GetChild(0))->TrimType(), attTrailing);
  EXPECT_EQ(static_cast<const TVLRExprNodeDateAddFunction*>(concat->GetChild(1))->DatePart(), dpMILLISECOND);
  // BOTH strips the x on either side and leaves "a"; "+" binds before "||", so the length 3 plus 1
  // is added first and the joined text is "a4".
  ParseText(expression, "TRIM(BOTH 'x' FROM 'xxaxx') || LENGTH('abc') + 1", nullptr, true);
  EXPECT_EQ(U8(expression.GetValue(true)->GetAsWideString()), "a4");
  ParseText(expression, "TOBLOB('0001', HEX)", nullptr, true);
  // A second expression is used because both values are held by reference until the comparison at
  // the end.
  TVLRExpression base64(nullptr, nullptr);
  ParseText(base64, "TOBLOB('AAE=')", nullptr, true);
  const TVLRVariant& hex_bytes = *expression.GetValue(true);
  const TVLRVariant& base64_bytes = *base64.GetValue(true);
  // The sizes are asserted before memcmp, which then reads exactly the two bytes that both values
  // have.
  ASSERT_EQ(hex_bytes.DataSize(), 2);
  ASSERT_EQ(base64_bytes.DataSize(), 2);
  EXPECT_EQ(std::memcmp(hex_bytes.PData(), base64_bytes.PData(), 2), 0);
}

// Each form reaches its node with its arguments in their places: the
// value of one text per form (the functions' own cases are the nodes'
// tests).
TEST_F(ParserTest, EveryFormEvaluatesThroughItsNode) {
  // The Shape field holds the expected value as text. Factors of ten give each call its own digit,
  // so a wrong digit tells which one failed: 6 & 3, 6 | 3, 6 ^ 3 and 6 XOR 1 are 2, 7, 5 and 7,
  // together 7572. Dividing integers with "/" drops the fraction, so 7 / 2 + 7 DIV 2 + 7.0 / 2 is
  // 3 + 3 + 3.5. ROUND without digits takes halves to the even number, 2.5 to 2 and 3.5 to 4,
  // while ROUND(1.25, 1) gives 1.3.
  const TShapeCase cases[] = {
      // operators
      {"-(2 + 3) * 2 - 1", "-11"},
      {"7 / 2 + 7 DIV 2 + 7.0 / 2", "9.5"},
      {"7 % 3 + 7 MOD 4", "4"},
      {"(6 & 3) + (6 | 3) * 10 + (6 ^ 3) * 100 + (6 XOR 1) * 1000", "7572"},
      {"(1 << 3) + (16 >> 2) * 10 + (1 SHL 2) * 100 + (64 SHR 3) * 1000", "8448"},
      {"~0", "-1"},
      {"1 IN (2, 1) AND 2 BETWEEN 1 AND 3 AND 'abc' LIKE 'a%' AND 'a!%' LIKE 'a!!%' ESCAPE '!' AND NOT 1 = 2",
       "True"},
      {"1 NOT IN (1) OR 2 NOT BETWEEN 1 AND 3 OR 'abc' NOT LIKE 'a%' OR NULL IS NOT NULL", "False"},
      // numeric functions
      {"ABS(-3) + CEILING(1.2) * 10 + CEIL(0.5) * 100 + FLOOR(1.8) * 1000 + SIGN(-5) * 10000", "-8877"},
      {"MOD(7, 3) + POWER(2, 10) + POW(2, 3)", "1033"},
      {"ROUND(2.5) + ROUND(3.5) * 10 + TRUNCATE(2.7) * 100 + TRUNC(-2.7) * 1000", "-1758"},
      {"ROUND(1.25, 1)", "1.3"},
      {"HEX(255) || HEX(255, 1) || HEX(255, 2)", "00000000000000FF$00000000000000FF0x00000000000000ff"},
      {"EXP(0) + LOG(8, 2) * 10 + LN(1) * 100 + LOG10(1000) * 1000", "3031"},
      {"SQRT(16) + SQR(3) * 10 + SQUARE(2) * 100", "494"},
      {"COS(0) + SIN(0) + TAN(0) + ACOS(1) + ASIN(0) + ATAN(0) + ATAN2(0, 1) + DEGREES(0) + RADIANS(0)", "1"},
      {"ROUND(PI * 1000) + ROUND(DEGREES(PI)) * 10000 + ROUND(COT(PI / 4))", "1803143"},
      {"RANDOM(1) + RAND(1)", "0"},
      {"CUMSUM(2) + CUMPROD(3)", "5"},
      // text functions
      {"UPPER('ab') || LOWER('CD') || LTRIM('  e') || RTRIM('f  ') || TRIM('  g  ')", "ABcdefg"},
      {"TRIM(LEADING 'x' FROM 'xxaxx') || TRIM(TRAILING 'x' FROM 'xxbxx') || TRIM(BOTH 'x' FROM 'xxcxx')",
       "axxxxbc"},
      {"LENGTH('abc') + POSITION('b' IN 'abc') * 10 + POS('c', 'abc') * 100 + ASCII('A') * 1000", "65323"},
      {"SUBSTRING('abcdef' FROM 2 FOR 3) || SUBSTRING('abcdef', 5) || SUBSTRING('abcdef', 1, 1)", "bcdefa"},
      {"CHR(66) || CHAR(67) || CONCAT('d', 'e') || CONCAT('f' FROM 'g')", "BCdefg"},
      {"REPEAT('ab', 2) || REPEAT('c' FROM 3) || REPLACE('abcb', 'b', 'x')", "ababcccaxcx"},
      // date functions
      {"YEAR(TODATE('2015-11-06', 'YYYY-MM-DD')) * 10000 + MONTH(TODATE('2015-11-06', 'YYYY-MM-DD')) * 100 + "
       "DAY(TODATE('2015-11-06', 'YYYY-MM-DD'))",
       "20151106"},
      {"DAYNAME(TODATE('2015-11-08', 'YYYY-MM-DD')) || WEEKDAY(TODATE('2015-11-08', 'YYYY-MM-DD')) || "
       "DAYOFWEEK(TODATE('2015-11-08', 'YYYY-MM-DD')) || MONTHNAME(TODATE('2015-11-08', 'YYYY-MM-DD'))",
       "Sunday17November"},
      {"QUARTER(TODATE('2015-09-30', 'YYYY-MM-DD')) * 100 + EXTRACT(DAYOFYEAR FROM TODATE('2015-02-01', "
       "'YYYY-MM-DD'))",
       "332"},
      {"WEEK(TODATE('2015-01-05', 'YYYY-MM-DD')) * 100 + ISOWEEK(TODATE('2015-01-05', 'YYYY-MM-DD'))", "202"},
      {"HOUR(TODATE('12:30:15', 'HH24:NN:SS')) * 10000 + EXTRACT(MINUTE, TODATE('12:30:15', 'HH24:NN:SS')) * 100 "
       "+ SECOND(TODATE('12:30:15', 'HH24:NN:SS')) + MSECOND(TODATE('12:30:15', 'HH24:NN:SS'))",
       "123015"},
      {"DATEDIFF(DAY, TODATE('2015-11-06', 'YYYY-MM-DD'), TODATE('2015-11-16', 'YYYY-MM-DD'))", "10"},
      {"TOSTRING(DATEADD(MONTH, 1, TODATE('2015-11-06', 'YYYY-MM-DD')), 'YYYY-MM-DD')", "2015-12-06"},
      {"TOSTRING(TODATE('2015-11-06', 'YYYY-MM-DD') FROM 'DD.MM.YYYY')", "06.11.2015"},
      {"YEAR(SYSDATE) > 2000 AND YEAR(NOW) = YEAR(CURRENT_TIMESTAMP) AND YEAR(CURRENT_DATE) > 2000 AND "
       "HOUR(CURRENT_TIME) < 24",
       "True"},
      // cast, null and conditional forms
      {"CAST('12345' AS VARCHAR(3)) || CAST('12' AS INTEGER) + 1", "12313"},
      {"CAST('7', INTEGER) * 2", "14"},
      {"ISNULL(NULL) AND NOT ISNULL(1)", "True"},
      {"ISNULL(NULL, 5) + ISNULL(2, 5) * 10", "25"},
      {"NULLIF(1, 1)", "NULL"},
      {"NULLIF(1, 2) + COALESCE(NULL, NULL, 3) * 10 + IFNULL(NULL, 4) * 100", "431"},
      {"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'bb' ELSE 'c' END || CASE WHEN 1 > 2 THEN 'd' ELSE 'e' END || "
       "CASE WHEN 1 = 1 THEN 'f' END",
       "bbef"},
  };
  for (const TShapeCase& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      TVLRExpression expression(nullptr, nullptr);
      ParseText(expression, c.Text, nullptr, true);
      const TVLRVariant* value = expression.GetValue(true);
      // A null value is written as NULL before any conversion to text, which lets the row for
      // NULLIF(1, 1) state its result like the others.
      EXPECT_EQ(value->IsNull() ? "NULL" : U8(value->GetAsWideString()), c.Shape);
    } catch (const Exception& e) {
      ADD_FAILURE() << "raised: " << U8(e.Message());
    }
  }
}

// ---- literals, parameters, names ---------------------------------------------------------------

TEST_F(ParserTest, LiteralsHaveTheirTypes) {
  struct TLiteral {
    const char* Text;
    TVLRBaseFieldType Type;
    const char* Value;
  };
  // The rows pin down the type as well as the value. Signed 64-bit numbers end at
  // 9223372036854775807, so the lowest number's digits are one too many unless the minus is taken
  // with them. The type of a text literal depends on its characters: the accented Latin letter
  // stays in the narrow type and the Greek one needs the wide type. An empty literal is null but
  // keeps a text type, whereas NULL itself is typed as a 32-bit integer.
  const TLiteral cases[] = {
      {"12", bftSignedInt64, "12"},
      {"9223372036854775807", bftSignedInt64, "9223372036854775807"},
      // The lowest number's digits are a number only with the minus.
      {"-9223372036854775808", bftSignedInt64, "-9223372036854775808"},
      {"- 09223372036854775808", bftSignedInt64, "-9223372036854775808"},
      {"$FF", bftSignedInt64, "255"},
      {"0x10", bftSignedInt64, "16"},
      {"1.5", bftDouble, "1.5"},
      {".5", bftDouble, "0.5"},
      {"2E3", bftDouble, "2000"},
      {"'abc'", bftChar, "abc"},
      {"\"it's\"", bftChar, "it's"},
      {"'caf\xc3\xa9'", bftChar, "caf\xc3\xa9"},
      {"'\xce\xa9'", bftWideVarchar, "\xce\xa9"},
      {"NULL", bftSignedInt32, "NULL"},
      {"TRUE", bftLogical, "True"},
      {"''", bftChar, "NULL"},
  };
  for (const TLiteral& c : cases) {
    SCOPED_TRACE(c.Text);
    TVLRExpression expression(nullptr, nullptr);
    ParseText(expression, c.Text, nullptr, true);
    // The value is read from the root node without evaluation, so the root must be a constant; for
    // the negative rows this also shows that the minus was folded into the number.
    ASSERT_TRUE(expression.IsConst());
    TVLRVariant& value = expression.RootExprNode()->Value();
    // A narrow text literal may have either of the two narrow text types; the remaining rows need
    // an exact match.
    EXPECT_EQ(value.DataType() == c.Type || (c.Type == bftChar && value.DataType() == bftVarchar), true)
        << int(value.DataType());
    EXPECT_EQ(value.IsNull() ? "NULL" : U8(value.GetAsWideString()), c.Value);
  }
}

TEST_F(ParserTest, NumbersTheConversionRefusesRaiseThePlatformsErrors) {
  TVLRExpression expression(nullptr, nullptr);
  EXPECT_THROW(ParseText(expression, "12abc"), EConvertError);
  // This is the largest unsigned 64-bit number. It is refused because literals must fit the signed
  // range, and the next two rows miss that range by one at either end.
  EXPECT_THROW(ParseText(expression, "18446744073709551615"), EConvertError);
  EXPECT_THROW(ParseText(expression, "9223372036854775808"), EConvertError);
  EXPECT_THROW(ParseText(expression, "-9223372036854775809"), EConvertError);
  EXPECT_THROW(ParseText(expression, "1.2.3"), EConvertError);
  // Well formed but beyond the range of a double, which ends near 1.8E308, so it raises overflow
  // and not a conversion error.
  EXPECT_THROW(ParseText(expression, "1E999"), EOverflow);
  // A parse that raised leaves no partial tree behind in the expression.
  EXPECT_TRUE(expression.IsEmpty());
}

TEST_F(ParserTest, KeywordsAreColumnNamesOnlyInBracketsOrBackQuotes) {
  // Brackets and back quotes are equivalent and do not appear in the column name. A keyword
  // directly followed by a dot is also taken as a table name, as in "select.x".
  CheckShapes({
      {"[select] = `from`", "EQ(select,from)"},
      {"t.[where] = [t].c", "EQ(t.where,t.c)"},
      {"select.x = 1", "EQ(select.x,1i)"},
      {"`order`.`by` IS NULL", "ISNULL(order.by)"},
  });
  // Unquoted, a keyword begins its own form or none.
  TVLRExpression expression(nullptr, nullptr);
  // The three codes tell apart how far the parser got: SELECT starts a subquery form whose hook is
  // not installed, a bare keyword after the dot is no column name, and FROM cannot begin an
  // operand.
  EXPECT_EQ(FailureCode([&] { ParseText(expression, "select = 1"); }), 20421);
  EXPECT_EQ(FailureCode([&] { ParseText(expression, "t.where = 1"); }), 12525);
  EXPECT_EQ(FailureCode([&] { ParseText(expression, "x = from"); }), 12528);
}

TEST_F(ParserTest, ParametersAreTypedByTheirValues) {
  TVLRSQLParams params;
  // This parameter gets a name but no value, to cover the case between a typed value and a name
  // that is missing from the list.
  params.AddCreated()->SetName(u"none");
  auto add = [&](const char16_t* name) {
    TVLRSQLParam* param = params.AddCreated();
    param->SetName(name);
    return param;
  };
  add(u"i")->SetAsInteger(5);
  add(u"s")->SetAsString("abc");
  add(u"b")->SetAsBoolean(true);
  add(u"d")->SetAsVLRDate(730000);
  TVLRSQLParam* bytes = add(u"y");
  // Clearing with a type leaves a null of that type. It is accepted as a null parameter, unlike
  // the parameter v below, whose two bytes of data make the parser refuse it as an operand.
  bytes->Clear(bftBytes);
  TVLRSQLParam* varbytes = add(u"v");
  varbytes->Clear(bftVarBytes);
  const uint8_t data[] = {1, 2};
  varbytes->SetData(const_cast<uint8_t*>(data), 2, bftVarBytes, true);

  TVLRExpression expression(nullptr, nullptr);
  ParseText(expression, "i = :i AND s = :s AND :b AND d = :d AND y = :y AND n = :none AND u = :unknown", &params);
  // The text of the date is taken from the parameter itself, so the expectation does not depend on
  // how dates are formatted. The last three entries print alike: a null of bytes, a parameter
  // without a value and a name not in the list all become untyped nulls.
  EXPECT_EQ(Shape(expression), "AND(EQ(i,?5i),EQ(s,?'abc's),?Truel,EQ(d,?" +
                                   U8(params.GetParamByName(u"d")->GetAsWideString()) +
                                   "d),EQ(y,?NULLu),EQ(n,?NULLu),EQ(u,?NULLu))");
  std::vector<TVLRExprNode*> nodes;
  expression.ExtractAllParameterNodes(nodes);
  ASSERT_EQ(nodes.size(), 7u);
  // The node stores the checksum of the upper-case name, so ":i" is found under "I" and lookups by
  // name ignore case. The nodes come in the order of the text, which makes index 0 the parameter i
  // and index 6 the unknown one.
  EXPECT_EQ(nodes[0]->ParamCRC(), WideStringCRC32(u"I", false));
  EXPECT_EQ(nodes[6]->ParamCRC(), WideStringCRC32(u"UNKNOWN", false));
  // The name confirms a find by CRC, in a copy of the tree too.
  EXPECT_EQ(nodes[6]->ParamName(), u"unknown");
  TVLRExpression copy(nullptr, nullptr);
  copy.Assign(expression, true);
  std::vector<TVLRExprNode*> copied;
  copy.ExtractAllParameterNodes(copied);
  ASSERT_EQ(copied.size(), 7u);
  EXPECT_EQ(copied[1]->ParamName(), u"s");

  // A value no family takes begins no operand.
  EXPECT_EQ(FailureCode([&] { ParseText(expression, "x = :v", &params); }), 12528);
  // Without a parameter list the lexer gives no values: null parameters.
  ParseText(expression, "x = :p");
  // Parsing again with the same expression replaces the earlier tree.
  EXPECT_EQ(Shape(expression), "EQ(x,?NULLu)");
}


// ---- forms of later layers --------------------------------------------------------------------

namespace hooks {

// Installs a hook for a scope and puts the one it replaced back.
template <class Hook, Hook (*Set)(Hook)>
class THookScope {
 public:
  // Set installs the given hook and returns the one it replaced, so a single call both installs
  // and saves. Scopes that nest unwind in reverse order and so restore the right hook.
  explicit THookScope(Hook hook) : FOld(Set(std::move(hook))) {}
  ~THookScope() { Set(std::move(FOld)); }

 private:
  Hook FOld;
};
using TSubQueryScope = THookScope<TVLRSubQueryParser, SetSubQueryParser>;
using TAggregateScope = THookScope<TVLRAggregateNodeMaker, SetAggregateNodeMaker>;
using TOpenerScope = THookScope<TVLRLastAutoincTableOpener, SetLastAutoincTableOpener>;

// A stand-in node that shows text as its Shape: an unbound column of that
// name (no text type, so OR beside it stays a condition).
TVLRExprNodePtr TextNode(TVLRExpression& expression, const std::string& text) {
  return std::make_unique<TVLRExprNodeField>(&expression, nullptr, W(text), u"");
}

// Reads a query as the SQL layer would: from SELECT, or from "(" to its
// ")"; what it read and what stood around it become the node's text.
TVLRExprNodePtr FakeSubQuery(TVLRExpression& expression, TVLRLexer& lexer, TVLRSubQueryForm form) {
  // Starts at the lexer's current token, because the parser has already reached SELECT or "(" when
  // it calls. On return the current token must be the first one after the query, or the parser
  // could not go on with an operator such as "= 1" or "AND b".
  TToken token;
  lexer.GetCurrentToken(token);
  TVLRParseLevel level(lexer, token);
  const bool parenthesised = token.TokenType == tktLeftParenthesis;
  std::string read;
  int32_t depth = 0;
  while (token.TokenType != tktNone) {
    // A ")" at depth 0 was opened outside the query, so it is left unread for whoever opened it.
    if (token.TokenType == tktRightParenthesis && depth == 0) break;
    if (token.TokenType == tktLeftParenthesis) ++depth;
    if (token.TokenType == tktRightParenthesis) --depth;
    read += (read.empty() ? "" : " ") + U8(token.Text);
    lexer.GetNextToken(token);
    // The check comes after moving on, so the closing ")" is part of the text and already
    // consumed. For "(SELECT (a)) OR b" the depth goes 1, 2, 1, 0 and the loop stops with OR as
    // the current token. Without an opening parenthesis the depth is often 0, hence the extra
    // condition.
    if (parenthesised && depth == 0) break;
  }
  // The fixed order is kind, NOT if given, comparison, left operand and the tokens in brackets
  // joined by single blanks. The expected texts in the subquery test repeat this layout, with "-"
  // where there is no left operand and UNDEFINED where there is no comparison.
  return TextNode(expression, OperatorCodeName(form.Kind) + (form.Not ? " NOT " : " ") +
                                  OperatorCodeName(form.ComparisonOp) + " " + Shape(form.Left.get()) + " [" +
                                  read + "]");
}

// Writes the modifiers before the arguments, so a test can see both that DISTINCT or DESC was
// recognised and that it did not end up among the children. COUNT(*) arrives as an operator of its
// own with no child.
TVLRExprNodePtr FakeAggregate(TVLRExpression& expression, TVLRAggregateForm form) {
  std::string text = OperatorCodeName(form.Operator) + (form.Distinct ? " DISTINCT" : "") + (form.Desc ? " DESC" : "");
  for (const TVLRExprNodePtr& child : form.Children) text += " " + Shape(child.get());
  return TextNode(expression, text);
}

class TFakeTable : public IVLRLastAutoincTable {
 public:
  // Matches the exact upper-case name ID and fills both results even when it returns false. Any
  // other column name counts as missing, which the LASTAUTOINC test uses to provoke its failure.
  bool FindColumn(WideStringView name, int32_t& field_no, TVLRAdvancedFieldType& field_type) override {
    field_no = 0;
    field_type = aftAutoInc;
    return name == u"ID";
  }
  int64_t LastAutoincValue(int32_t) override { return 42; }
};

// A routine as the parser sees it: its name, its entries p (0) and RESULT
// (3); it is never run here.
class TFakeRoutine : public IVLRStoredFunction {
 public:
  const WideString& FunctionName() const override { return FName; }
  TVLRBaseFieldType ResultType() const override { return bftSignedInt32; }
  int32_t ResultTypeSize() const override { return 0; }
  int32_t ParamCount() const override { return 1; }
  // Names are compared without regard to case, and -1 tells the parser that the name is not an
  // entry of the routine and may be a column. RESULT has index 3 although there is one parameter,
  // so an index must not be taken to lie below ParamCount.
  int32_t GetParamIndex(WideStringView name) const override {
    return UpperCaseWide(name) == u"P" ? 0 : UpperCaseWide(name) == u"RESULT" ? 3 : -1;
  }
  std::unique_ptr<TVLRSQLParams> GetParams() const override { return nullptr; }
  void Execute(TVLRBaseSession*, TVLRSQLParams*, TVLRVariant*) override {}

 private:
  // Differs on purpose from the F that the session answers to, so a test can tell the declared
  // name from the name written in the text.
  WideString FName = u"Fn";
};

// The same object is returned on each call and lives until the program ends. Tests may therefore
// hand out its raw pointer and later compare pointers for identity.
std::shared_ptr<TFakeRoutine> FakeRoutine() {
  static auto routine = std::make_shared<TFakeRoutine>();
  return routine;
}

// The local engine's kind of session, whose only routine is F: its call
// reads "F" and, when "(" follows, up to ")".
class TCallSession : public TVariablesSession, public IVLRLocalSession {
 public:
  TVLRTransaction* Transaction() const override { return nullptr; }
  TVLRStoredFunctionRef ParseStoredFunctionParams(TVLRLexer& lexer, IVLRStoredFunction* parent, TToken& token,
                                                  std::unique_ptr<TVLRStoredFunctionCallParams>& params) override {
    // Counted before the name is examined, so names that turn out to be columns are included.
    ++Lookups;
    Parent = parent;
    params.reset();
    // Returns with the token untouched and no parameters, which lets the parser read the same name
    // as a column.
    if (UpperCaseWide(token.Text) != u"F") return nullptr;
    params = std::make_unique<TVLRStoredFunctionCallParams>();
    lexer.GetNextToken(token);
    if (token.TokenType == tktLeftParenthesis) {
      // Adds one parameter for each token that is not a comma, so "(1, 2)" gives two. Arguments
      // must be single tokens: "1 + 2" would count as three. The loop also ends when the lexer has
      // no more tokens.
      while (lexer.GetNextToken(token) && token.TokenType != tktRightParenthesis) {
        if (token.TokenType != tktComma) params->AddCreated(this, nullptr);
      }
      // Moves past the ")" so that the caller's token is the first one after the call. For a bare
      // F the earlier step past the name has already done this.
      lexer.GetNextToken(token);
    }
    return FakeRoutine();
  }
  int32_t Lookups = 0;
  IVLRStoredFunction* Parent = nullptr;
};

}  // namespace hooks

// The column in the message is that of the opening parenthesis when the query has one, not of
// SELECT: "x IN (SELECT 1)" reports 6. The word is reported in upper case even where the text has
// it in lower case, as with sum.
TEST_F(ParserTest, FormsOfLaterLayersAreRecognisedAndRaise20421WithoutTheirHooks) {
  CheckTextFailures({
      {"(SELECT 1) = 1", 20421, "'SELECT' is not available at line 1, column 1"},
      {"x = SELECT 1", 20421, "'SELECT' is not available at line 1, column 5"},
      {"x IN (SELECT 1)", 20421, "'SELECT' is not available at line 1, column 6"},
      {"x NOT IN (SELECT 1)", 20421, "'SELECT' is not available at line 1, column 10"},
      {"EXISTS (SELECT 1)", 20421, "'EXISTS' is not available at line 1, column 1"},
      {"a AND NOT EXISTS (SELECT 1)", 20421, "'EXISTS' is not available at line 1, column 11"},
      {"x >= ANY (SELECT 1)", 20421, "'SELECT' is not available at line 1, column 10"},
      {"COUNT(*) > 1", 20421, "'COUNT' is not available at line 1, column 1"},
      {"x = sum(DISTINCT y)", 20421, "'SUM' is not available at line 1, column 5"},
      {"LASTAUTOINC(t, id) = 1", 20421, "'LASTAUTOINC' is not available at line 1, column 1"},
  });
}

TEST_F(ParserTest, SubQueriesAreHandedToTheSqlLayersParserWithWhatStandsAroundThem) {
  hooks::TSubQueryScope scope(hooks::FakeSubQuery);
  // NOT before EXISTS becomes part of the subquery form, so "NOT EXISTS (...) OR b" is an OR with
  // two operands, whereas an ordinary NOT would have covered the OR too. SOME is reported as ANY,
  // and the left operand of a quantified comparison goes into the form instead of into a
  // comparison node.
  CheckShapes({
      {"(SELECT a FROM t) = 1", "EQ(SubQuery UNDEFINED - [( SELECT a FROM t )],1i)"},
      {"x = SELECT a", "EQ(x,SubQuery UNDEFINED - [SELECT a])"},
      {"x IN (SELECT a) AND b", "AND(SubQueryIN UNDEFINED x [( SELECT a )],b)"},
      {"x NOT IN SELECT a", "SubQueryIN NOT UNDEFINED x [SELECT a]"},
      {"NOT EXISTS (SELECT (a)) OR b", "OR(SubQueryEXISTS NOT UNDEFINED - [( SELECT ( a ) )],b)"},
      {"x > NOT ALL (SELECT a)", "SubQueryALL NOT GT x [( SELECT a )]"},
      {"x = SOME (SELECT a)", "SubQueryANY EQ x [( SELECT a )]"},
  });
  // After ")" a comparison takes ANY as its right operand, which it is not.
  TVLRExpression expression(nullptr, nullptr);
  EXPECT_EQ(FailureCode([&] { ParseText(expression, "(x) = ANY (SELECT a)"); }), 12528);
}

TEST_F(ParserTest, AggregatesAreReadWholeAndMadeByTheirHook) {
  hooks::TAggregateScope scope(hooks::FakeAggregate);
  // DISTINCT is accepted before the parenthesis as well as inside it. ASC is the default and
  // leaves no mark, DESC is passed on, and STDEV and STDDEV reach the hook as one operator.
  CheckShapes({
      {"COUNT(*)", "COUNTALL"},
      {"COUNT(DISTINCT x)", "COUNT DISTINCT x"},
      {"AVG DISTINCT (ASC x)", "AVG DISTINCT x"},
      {"MAX(DESC x = 1)", "MAX DESC EQ(x,1i)"},
      {"MIN(x)", "MIN x"},
      {"STDEV(x) = STDDEV(y)", "EQ(STDDEV x,STDDEV y)"},
      {"SUM(x)", "SUM x"},
      {"GROUP_CONCAT(DISTINCT DESC x, ';')", "GROUP_CONCAT DISTINCT DESC x ';'s"},
  },
              true);
}

TEST_F(ParserTest, CallsGoThroughTheLocalSessionAndKeepTheRoutinesDeclaredName) {
  hooks::TCallSession session;
  // The session is declared before the expression that points to it, so it is destroyed after it.
  TVLRExpression expression(&session, nullptr);
  // No routine of the name: a column, or nothing before "(".
  ParseText(expression, "g = 1");
  EXPECT_EQ(Shape(expression), "EQ(g,1i)");
  // The name was offered to the session once, and its refusal made g a column. With "(" after it,
  // as in the next line, a refused name has no reading left and the parse fails.
  EXPECT_EQ(session.Lookups, 1);
  EXPECT_EQ(FailureCode([&] { ParseText(expression, "g(1) = 1"); }), 12525);

  expression.SetStoredFunction(hooks::FakeRoutine().get());
  // Covers a call with arguments and a bare one in the same comparison; x is refused by the
  // session and stays a column.
  ParseText(expression, "f(1, 2) = F AND x");
  auto* root = expression.RootExprNode();
  ASSERT_EQ(root->GetChildrenCount(), 2);
  // The root is AND over the comparison and x, so the two calls are the children of child 0.
  // dynamic_cast gives null for another node type, and the assertion after it stops the test
  // before the pointer is used.
  auto* call = dynamic_cast<TVLRExprNodeStoredFunction*>(root->GetChild(0)->GetChild(0));
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->StoredFunctionName(), u"Fn");
  EXPECT_EQ(call->Params()->GetCount(), 2);
  auto* bare = dynamic_cast<TVLRExprNodeStoredFunction*>(root->GetChild(0)->GetChild(1));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Params()->GetCount(), 0);
  // The routine set on the expression is handed to the session as the parent of the calls found in
  // it.
  EXPECT_EQ(session.Parent, hooks::FakeRoutine().get());
  // Only the local engine's sessions are asked, and only for names.
  TVariablesSession other;
  TVLRExpression elsewhere(&other, nullptr);
  ParseText(elsewhere, "f = 'f' AND [f] = `f`");
  EXPECT_EQ(Shape(elsewhere), "AND(EQ(f,'f's),EQ(f,f))");
}

TEST_F(ParserTest, VariablesAreSessionVariablesOrARoutinesEntries) {
  TVariablesSession session;
  TVLRExpression expression(&session, nullptr);
  // Outside a routine the name result has no special meaning and is read as a column.
  ParseText(expression, "@x = 1 AND [result] = 2");
  EXPECT_EQ(Shape(expression), "AND(EQ(@x,1i),EQ(result,2i))");
  // Inside a routine its parameters and RESULT hide columns.
  expression.SetStoredFunction(hooks::FakeRoutine().get());
  ParseText(expression, "p = 1 AND Result = @y AND c = 2");
  // Entries of the routine print as "?" and their index, here 0 for p and 3 for Result, whatever
  // case the text uses. Session variables keep their "@" and c, which the routine does not know,
  // remains a column.
  EXPECT_EQ(Shape(expression), "AND(EQ(?0,1i),EQ(?3,@y),EQ(c,2i))");
}

TEST_F(ParserTest, LastAutoincOpensItsTableThroughTheComponentsLayersOpener) {
  // Declared before the hook scope because the hook refers to this vector; it is then destroyed
  // after the hook has been removed.
  std::vector<TVLRLastAutoincTableParams> opened;
  hooks::TOpenerScope scope([&](const TVLRLastAutoincTableParams& params) {
    opened.push_back(params);
    return std::make_unique<hooks::TFakeTable>();
  });
  TVLRExpression expression(nullptr, nullptr);
  // These are the defaults for a table named without a database. The second call in the text names
  // its own database and overrides the first of them.
  expression.SetDatabaseName("main");
  expression.SetSessionName("s1");
  // The second call has all optional parts: MEMORY, a database name and a table name that needs
  // brackets because of its blank.
  ParseText(expression, "LASTAUTOINC(t, ID) = 42 AND LASTAUTOINC(MEMORY other [t 2], ID) > 0");
  EXPECT_EQ(Shape(expression), "AND(EQ(LASTAUTOINC(),42i),GT(LASTAUTOINC(),0i))");
  // The fake table answers 42 for both calls, so 42 = 42 AND 42 > 0 holds.
  EXPECT_TRUE(expression.GetResult());
  // Two calls in the text give two openings in all, counted after evaluation, so evaluating does
  // not open the tables again.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].TableName, u"t");
  EXPECT_EQ(opened[0].DatabaseName, "main");
  EXPECT_EQ(opened[0].SessionName, "s1");
  EXPECT_FALSE(opened[0].InMemory);
  EXPECT_EQ(opened[1].TableName, u"t 2");
  EXPECT_EQ(opened[1].DatabaseName, "other");
  EXPECT_TRUE(opened[1].InMemory);
  EXPECT_EQ(FailureCode([&] { ParseText(expression, "LASTAUTOINC(t, nope) = 1"); }), 30337);
}

}  // namespace vlr_expression_parser_test
}  // namespace vlr::expressions_test
