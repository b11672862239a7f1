// The functions that choose between values: ISNULL, NULLIF, COALESCE and
// CASE, over constants and over NULL columns of a small cursor.
#include <gtest/gtest.h>

#include <vector>

#include "dbengine/expressions/vlr_expr_node_case.h"
#include "dbengine/expressions/vlr_expr_node_coalesce_function.h"
#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expr_node_is_null_function.h"
#include "dbengine/expressions/vlr_expr_node_null_if_function.h"
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"
#include "tests/dbengine/expressions/vlr_function_cases.h"

namespace vlr::expressions_test {
namespace vlr_expr_node_conditional_test {

// Constants as the parser makes them: integers 64-bit, texts ANSI when
// they can be.
TVLRExprNodePtr I(int64_t v) { return Const(Typed(bftSignedInt64, v)); }
TVLRExprNodePtr D(double v) { return Const(Dbl(v)); }
TVLRExprNodePtr S(const char16_t* v) {
  auto value = Wide(v);
  value->ConvertWideStringToAnsiStringIfNotUnicode();
  return Const(value);
}
TVLRExprNodePtr N() { return Const(Null(bftSignedInt32)); }
template <class... Args>
std::vector<TVLRExprNodePtr> Nodes(Args&&... nodes) {
  std::vector<TVLRExprNodePtr> list;
  (list.push_back(std::forward<Args>(nodes)), ...);
  return list;
}
TVLRExprNodePtr Gt(TVLRExprNodePtr a, TVLRExprNodePtr b) {
  return std::make_unique<TVLRExprNodeComparison>(nullptr, doGT, std::move(a), std::move(b), true, true, false);
}
TVLRExprNodePtr IsNull(TVLRExprNodePtr a, TVLRExprNodePtr b = nullptr) {
  return std::make_unique<TVLRExprNodeIsNullFunction>(nullptr, doISNULLFUNCTION, std::move(a), std::move(b));
}
TVLRExprNodePtr NullIf(TVLRExprNodePtr a, TVLRExprNodePtr b, bool case_insensitive = true, bool partial = false) {
  auto node = std::make_unique<TVLRExprNodeNullIfFunction>(nullptr, doNULLIFFUNCTION, std::move(a), std::move(b));
  node->SetCaseInsensitive(case_insensitive);
  node->SetPartialKey(partial);
  return node;
}
template <class... Args>
TVLRExprNodePtr Coalesce(Args&&... args) {
  return std::make_unique<TVLRExprNodeCoalesceFunction>(nullptr, Nodes(std::forward<Args>(args)...));
}
template <class... Args>
TVLRExprNodePtr SimpleCase(int32_t num_when, Args&&... args) {
  return std::make_unique<TVLRExprNodeCase>(nullptr, true, num_when, Nodes(std::forward<Args>(args)...));
}
template <class... Args>
TVLRExprNodePtr SearchedCase(int32_t num_when, Args&&... args) {
  return std::make_unique<TVLRExprNodeCase>(nullptr, false, num_when, Nodes(std::forward<Args>(args)...));
}

// A cursor whose one row is NULL in every column: s VARCHAR(10), n INTEGER,
// b BLOB.
class ConditionalTest : public ExpressionsTest {
 protected:
  ConditionalTest() { OpenCursor(cursor_, {{u"s", aftString, 10}, {u"n"}, {u"b", aftBlob}}); }
  TVLRExprNodePtr Col(const char16_t* name) {
    return std::make_unique<TVLRExprNodeField>(nullptr, &cursor_, name, u"");
  }
  test_support::TTestCursor cursor_;
};

TEST_F(ConditionalTest, IsNullAndNullIf) {
  const TFunctionCase cases[] = {
      {"ISNULL(NULL)", [] { return IsNull(N()); }, "True", bftLogical, aftBoolean, 0},
      {"ISNULL(5)", [] { return IsNull(I(5)); }, "False", bftLogical, aftBoolean, 0},
      // The replacement in the first argument's type; the size is the larger.
      {"ISNULL(s, 5), s null", [&] { return IsNull(Col(u"s"), I(5)); }, "5", bftVarchar, aftString, 10},
      {"ISNULL(n, 7), n null", [&] { return IsNull(Col(u"n"), I(7)); }, "7", bftSignedInt32, aftLargeint, 0},
      {"ISNULL(NULL, NULL)", [] { return IsNull(N(), N()); }, "NULL", bftSignedInt32, aftInteger, 0},
      // A value that is not null: the replacement is not examined, even
      // one no cast could reach.
      {"ISNULL('abc', b)", [&] { return IsNull(S(u"abc"), Col(u"b")); }, "abc", bftChar, aftUnknown, 3},
      {"NULLIF('a', 'A') ignoring case", [] { return NullIf(S(u"a"), S(u"A")); }, "NULL", bftChar, aftChar, 1},
      {"NULLIF('a', 'A') with case", [] { return NullIf(S(u"a"), S(u"A"), false); }, "a", bftChar, aftChar, 1},
      {"NULLIF(5, 5.0)", [] { return NullIf(I(5), D(5.0)); }, "NULL", bftSignedInt64, aftLargeint, 0},
      {"NULLIF(5, 6)", [] { return NullIf(I(5), I(6)); }, "5", bftSignedInt64, aftLargeint, 0},
      {"NULLIF(NULL, 5)", [] { return NullIf(N(), I(5)); }, "NULL", bftSignedInt32, aftInteger, 0},
      {"NULLIF(s, 'x'), s null", [&] { return NullIf(Col(u"s"), S(u"x")); }, "NULL", bftVarchar, aftString, 10},
      {"NULLIF('abc', 'ab') partial key", [] { return NullIf(S(u"abc"), S(u"ab"), true, true); }, "NULL", bftChar,
       aftChar, 3},
      {"NULLIF('abc', 'ab')", [] { return NullIf(S(u"abc"), S(u"ab")); }, "abc", bftChar, aftChar, 3},
  };
  CheckFunctionCases(cases);
}

TEST_F(ConditionalTest, Coalesce) {
  const TFunctionCase cases[] = {
      {"COALESCE(NULL, NULL)", [] { return Coalesce(N(), N()); }, "NULL", bftSignedInt32, aftInteger, 0},
      {"COALESCE(s, 'abc'), s null", [&] { return Coalesce(Col(u"s"), S(u"abc")); }, "abc", bftVarchar, aftString,
       10},
      {"COALESCE(n, 2.5), n null", [&] { return Coalesce(Col(u"n"), D(2.5)); }, "2.5", bftDouble, aftDouble, 0},
      // A text among other types: a text result of the unsized 1024.
      {"COALESCE(NULL, 1, 'x')", [] { return Coalesce(N(), I(1), S(u"x")); }, "1", bftChar, aftChar, 1024},
      {"COALESCE('first', NULL)", [] { return Coalesce(S(u"first"), N()); }, "first", bftChar, aftChar, 1024},
      {"COALESCE(5)", [] { return Coalesce(I(5)); }, "5", bftSignedInt64, aftLargeint, 0},
  };
  CheckFunctionCases(cases);
}

TEST_F(ConditionalTest, CaseReturnsTheChosenValueInItsOwnType) {
  const TFunctionCase cases[] = {
      {"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'bb' ELSE 'c' END",
       [] { return SimpleCase(2, I(2), I(1), S(u"a"), I(2), S(u"bb"), S(u"c")); }, "bb", bftChar, aftChar, 2},
      {"CASE WHEN -1 > 0 THEN 1 END", [] { return SearchedCase(1, Gt(I(-1), I(0)), I(1)); }, "NULL", bftSignedInt64,
       aftLargeint, 0},
      // A null operand matches no branch, not even a NULL one.
      {"CASE NULL WHEN NULL THEN 'x' ELSE 'y' END", [] { return SimpleCase(1, N(), N(), S(u"x"), S(u"y")); }, "y",
       bftChar, aftChar, 1},
      {"CASE n WHEN 1 THEN 'one' END, n null", [&] { return SimpleCase(1, Col(u"n"), I(1), S(u"one")); }, "NULL",
       bftChar, aftChar, 3},
      {"CASE WHEN 1 > 2 THEN 'abc' ELSE 5 END", [] { return SearchedCase(1, Gt(I(1), I(2)), S(u"abc"), I(5)); },
       "5", bftSignedInt64, aftChar, 1024},
      {"CASE WHEN 2 > 1 THEN 5 ELSE 'abc' END", [] { return SearchedCase(1, Gt(I(2), I(1)), I(5), S(u"abc")); },
       "5", bftSignedInt64, aftChar, 1024},
      {"CASE WHEN NULL THEN 1 ELSE 2 END", [] { return SearchedCase(1, N(), I(1), I(2)); }, "2", bftSignedInt64,
       aftLargeint, 0},
      {"CASE WHEN 1 > 0 THEN s ELSE 'abc' END, s null", [&] { return SearchedCase(1, Gt(I(1), I(0)), Col(u"s"),
                                                                                    S(u"abc")); },
       "NULL", bftVarchar, aftString, 10},
      {"CASE 'a' WHEN 'A' THEN 1 ELSE 0 END ignoring case", [] { return SimpleCase(1, S(u"a"), S(u"A"), I(1), I(0)); },
       "1", bftSignedInt64, aftLargeint, 0},
      {"CASE 'a' WHEN 'A' THEN 1 ELSE 0 END with case",
       [] {
         TVLRExprNodePtr node = SimpleCase(1, S(u"a"), S(u"A"), I(1), I(0));
         node->SetCaseInsensitive(false);
         return node;
       },
       "0", bftSignedInt64, aftLargeint, 0},
      {"CASE 3 WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", [] { return SimpleCase(2, I(3), I(1), S(u"a"), I(2), S(u"b")); },
       "NULL", bftChar, aftChar, 1},
  };
  CheckFunctionCases(cases);
}

TEST_F(ConditionalTest, CaseWithoutBranchIsNullOfTheTypeDeclaredBefore) {
  // Not declared yet: the null has no type; once the type was asked, it has
  // that type.
  TVLRExprNodePtr node = SearchedCase(1, Gt(I(-1), I(0)), I(1));
  EXPECT_EQ(node->GetDataValue()->DataType(), bftUnknown);
  EXPECT_EQ(node->GetDataType(), aftLargeint);
  EXPECT_EQ(node->GetDataValue()->DataType(), bftSignedInt64);
  // A copy keeps the form, the branches and the detected type.
  TVLRExprNodePtr copy = node->MakeCopy(nullptr);
  auto& copied = static_cast<TVLRExprNodeCase&>(*copy);
  EXPECT_FALSE(copied.SimpleForm());
  EXPECT_EQ(copied.NumWhen(), 1);
  EXPECT_FALSE(copied.ElseExists());
  EXPECT_EQ(copy->GetDataValue()->DataType(), bftSignedInt64);
}

TEST_F(ConditionalTest, NullValuesOfTheChoosingFunctionsAreThoseOfTheirResults) {
  const struct {
    const char* what;
    std::function<TVLRExprNodePtr()> build;
    bool has_null;
  } cases[] = {
      {"ISNULL(NULL)", [] { return IsNull(N()); }, false},
      {"ISNULL(NULL, 1)", [] { return IsNull(N(), I(1)); }, false},
      {"ISNULL(1, NULL)", [] { return IsNull(I(1), N()); }, true},
      {"NULLIF(NULL, 1)", [] { return NullIf(N(), I(1)); }, true},
      {"COALESCE(NULL, 1)", [] { return Coalesce(N(), I(1)); }, false},
      {"COALESCE(NULL, NULL)", [] { return Coalesce(N(), N()); }, true},
      {"CASE WHEN NULL THEN NULL ELSE 1 END", [] { return SearchedCase(1, N(), N(), I(1)); }, false},
      {"CASE WHEN 1 > 0 THEN NULL ELSE 1 END", [] { return SearchedCase(1, Gt(I(1), I(0)), N(), I(1)); }, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.build()->HasNullValues(), c.has_null) << c.what;
}

TEST_F(ConditionalTest, Failures) {
  const TFunctionFailure cases[] = {
      // A null BLOB cannot be replaced: the types are neither equal nor both
      // scalar.
      {"ISNULL(b, 'x'), b null", [&] { IsNull(Col(u"b"), S(u"x"))->GetDataValue(); }, 11600,
       "Types mismatches in SQL function ISNULL: 31, 1"},
      {"ISNULL(n, 'x'), n null", [&] { IsNull(Col(u"n"), S(u"x"))->GetDataValue(); }, 30051,
       "Cannot cast from 'CHAR' to 'INTEGER'"},
      // Arguments without a common type fail at the cast of the first value
      // that is not null.
      {"COALESCE(b, 5), b null", [&] { Coalesce(Col(u"b"), I(5))->GetDataValue(); }, 30052,
       "Cannot cast from 'SIGNEDINT64' to 'Unknown'"},
  };
  CheckFunctionFailures(cases);
  // With every value null the failing cast is never reached.
  EXPECT_TRUE(Coalesce(Col(u"b"), N())->GetDataValue()->IsNull());
}

}  // namespace vlr_expr_node_conditional_test
}  // namespace vlr::expressions_test
