// The text functions: against SQLite where the two dialects agree (random
// ASCII texts; SQLite's '' is this dialect's NULL), by hand where this one
// has rules of its own (NULL as '', wide text, CLOBs, CONCAT's declared
// type), and the size bound of REPEAT and REPLACE.
#include "dbengine/expressions/vlr_expr_node_string_function.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "dbengine/expressions/vlr_expr_node_cast.h"
#include "platform/rtl/datetime.h"
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"
#include "tests/dbengine/expressions/vlr_function_cases.h"
#include "tests/dbengine/expressions/vlr_sqlite_oracle.h"

namespace vlr::expressions_test {
namespace vlr_expr_node_string_function_test {

TVLRExprNodePtr I(int64_t v) { return Const(Typed(bftSignedInt64, v)); }
TVLRExprNodePtr N(TVLRBaseFieldType type = bftSignedInt32) { return Const(Null(type)); }
TVLRExprNodePtr S(const std::string& v) { return Const(Text(v.c_str(), bftChar)); }
TVLRExprNodePtr W(const char16_t* v) { return Const(Wide(v)); }
// A CLOB or BLOB value of those bytes.
TVLRExprNodePtr Lob(const char* bytes, TVLRBaseFieldType type = bftClob) {
  auto value = Null(type);
  value->SetData(const_cast<char*>(bytes), static_cast<int32_t>(std::strlen(bytes)), type, true);
  return Const(value);
}
TVLRExprNodePtr DateNode(int y, int m, int d) {
  auto value = Null(bftDate);
  value->SetAsTDate(EncodeDate(y, m, d));
  return Const(value);
}

TVLRExprNodePtr F(TVLRDataOperator op, TVLRExprNodePtr a) {
  return std::make_unique<TVLRExprNodeStringFunction>(nullptr, op, std::move(a), true, false);
}
TVLRExprNodePtr F(TVLRDataOperator op, TVLRExprNodePtr a, TVLRExprNodePtr b) {
  return std::make_unique<TVLRExprNodeStringFunction>(nullptr, op, std::move(a), std::move(b), true, false);
}
TVLRExprNodePtr F(TVLRDataOperator op, TVLRExprNodePtr a, TVLRExprNodePtr b, TVLRExprNodePtr c) {
  return std::make_unique<TVLRExprNodeStringFunction>(nullptr, op, std::move(a), std::move(b), std::move(c), true,
                                                      false);
}
TVLRExprNodePtr Trim(TVLRTrimType side, TVLRExprNodePtr chars, TVLRExprNodePtr text) {
  return std::make_unique<TVLRExprNodeStringFunction>(nullptr, doTRIM, std::move(chars), std::move(text), side, true,
                                                      false);
}

class StringFunctionTest : public ExpressionsTest {
 protected:
  ~StringFunctionTest() override { SetMaxStringFunctionResultSize(std::numeric_limits<int32_t>::max()); }
  TSqliteOracle sqlite_;
};

// "NULL" for SQLite's NULL and for its empty text (NULL in this dialect);
// integers and texts as they read.
std::string Expected(const TSqliteValue& v) {
  switch (v.Kind) {
    case TSqliteValue::kInteger: return std::to_string(v.Integer);
    case TSqliteValue::kText: return v.Text.empty() ? "NULL" : v.Text;
    default: return "NULL";
  }
}

TEST_F(StringFunctionTest, AgreeWithSQLiteOnASCIITexts) {
  std::mt19937 random(11);
  const std::string alphabet = "ab cAB";
  const auto text = [&](int max_length) {
    std::string s(std::uniform_int_distribution<int>(1, max_length)(random), ' ');
    for (char& c : s) c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
    return s;
  };
  const auto q = [](const std::string& s) { return "'" + s + "'"; };
  for (int i = 0; i < 300; ++i) {
    const std::string s = text(8);
    const std::string x = text(2);
    const std::string y = text(3);
    const auto length = static_cast<int64_t>(s.size());
    const int64_t p = std::uniform_int_distribution<int64_t>(0, length + 2)(random);
    const int64_t n = std::uniform_int_distribution<int64_t>(0, length + 2)(random);
    const int64_t p1 = std::max<int64_t>(p, 1);
    const int64_t code = std::uniform_int_distribution<int64_t>(1, 127)(random);
    const struct {
      std::string sql;
      TVLRExprNodePtr node;
    } cases[] = {
        {"upper(" + q(s) + ")", F(doUPPER, S(s))},
        {"lower(" + q(s) + ")", F(doLOWER, S(s))},
        {"length(" + q(s) + ")", F(doLENGTH, S(s))},
        {"trim(" + q(s) + ")", F(doTRIM, S(s))},
        {"ltrim(" + q(s) + ")", F(doLTRIM, S(s))},
        {"rtrim(" + q(s) + ")", F(doRTRIM, S(s))},
        {"substr(" + q(s) + ", " + std::to_string(p) + ", " + std::to_string(n) + ")", F(doSUBString, S(s), I(p), I(n))},
        {"substr(" + q(s) + ", " + std::to_string(p1) + ")", F(doSUBString, S(s), I(p1))},
        {"instr(" + q(s) + ", " + q(x) + ")", F(doPOS, S(x), S(s))},
        {"replace(" + q(s) + ", " + q(x) + ", " + q(y) + ")", F(doREPLACE, S(s), S(x), S(y))},
        {q(s) + " || " + q(y), F(doCONCAT, S(s), S(y))},
        {"unicode(" + q(s) + ")", F(doASCII, S(s))},
        {"char(" + std::to_string(code) + ")", F(doCHR, I(code))},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.sql);
      EXPECT_EQ(Shown(*c.node->GetDataValue()), Expected(sqlite_.Eval(c.sql)));
    }
  }
}

TEST_F(StringFunctionTest, RulesOfThisDialect) {
  const TFunctionCase cases[] = {
      // NULL reads as '' where texts are joined; an empty result is NULL.
      {"CONCAT('a', NULL)", [] { return F(doCONCAT, S("a"), N()); }, "a", bftChar, aftChar, 1},
      {"CONCAT(NULL, NULL)", [] { return F(doCONCAT, N(), N()); }, "NULL", bftVarchar, aftUnknown, 1024},
      {"CONCAT('a', 5)", [] { return F(doCONCAT, S("a"), I(5)); }, "a5", bftChar, aftChar, 1},
      {"CONCAT('ab', N'\u0436')", [] { return F(doCONCAT, S("ab"), W(u"ж")); }, "abж", bftWideVarchar,
       aftWideString, 4},
      {"CONCAT(N'\u0436', 'ab')", [] { return F(doCONCAT, W(u"ж"), S("ab")); }, "жab", bftWideVarchar,
       aftWideString, 4},
      {"LENGTH(NULL)", [] { return F(doLENGTH, N()); }, "0", bftSignedInt32, aftInteger, 0},
      {"LENGTH(12345)", [] { return F(doLENGTH, I(12345)); }, "5", bftSignedInt32, aftInteger, 0},
      {"LENGTH(N'\u0436\u0437')", [] { return F(doLENGTH, W(u"жз")); }, "2", bftSignedInt32, aftInteger, 0},
      {"LENGTH of a 5-byte BLOB", [] { return F(doLENGTH, Lob("ab\x01yz", bftBlob)); }, "5", bftSignedInt32,
       aftInteger, 0},
      {"POS('x', NULL)", [] { return F(doPOS, S("x"), N()); }, "0", bftSignedInt32, aftInteger, 0},
      {"POS(2, 123)", [] { return F(doPOS, I(2), I(123)); }, "2", bftSignedInt32, aftInteger, 0},
      {"POS('B', 'abc'): exactly", [] { return F(doPOS, S("B"), S("abc")); }, "0", bftSignedInt32, aftInteger, 0},
      // A CLOB compares as text.
      {"POS('ll', CLOB 'hello')", [] { return F(doPOS, S("ll"), Lob("hello")); }, "3", bftSignedInt32, aftInteger,
       0},
      {"POS(N'\u0437', 'x' || N'\u0436\u0437')", [] { return F(doPOS, W(u"з"), W(u"xжз")); }, "3", bftSignedInt32,
       aftInteger, 0},
      {"REPEAT('ab', 3)", [] { return F(doREPEAT, S("ab"), I(3)); }, "ababab", bftChar, aftChar, 1024},
      {"REPEAT('ab', 0)", [] { return F(doREPEAT, S("ab"), I(0)); }, "NULL", bftUnknown, aftChar, 1024},
      {"REPEAT(NULL, 3)", [] { return F(doREPEAT, N(), I(3)); }, "NULL", bftVarchar, aftInteger, 1024},
      {"REPEAT(N'\u0436', 2)", [] { return F(doREPEAT, W(u"ж"), I(2)); }, "жж", bftWideVarchar, aftWideString, 1024},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", [] { return Trim(attBoth, S("x"), S("xxaxx")); }, "a", bftChar, aftChar, 5},
      {"TRIM(LEADING 'x' FROM 'xxaxx')", [] { return Trim(attLeading, S("x"), S("xxaxx")); }, "axx", bftChar,
       aftChar, 5},
      {"TRIM(TRAILING 'x' FROM 'xxaxx')", [] { return Trim(attTrailing, S("x"), S("xxaxx")); }, "xxa", bftChar,
       aftChar, 5},
      {"TRIM(LEADING 'x' FROM 'xxx')", [] { return Trim(attLeading, S("x"), S("xxx")); }, "NULL", bftChar, aftChar,
       3},
      {"TRIM(BOTH 'xy' FROM 'xyx'): the first character", [] { return Trim(attBoth, S("xy"), S("xyx")); }, "y",
       bftChar, aftChar, 3},
      {"TRIM(BOTH NULL FROM 'abc')", [] { return Trim(attBoth, N(), S("abc")); }, "NULL", bftChar, aftChar, 3},
      {"TRIM(BOTH 1 FROM '11a1')", [] { return Trim(attBoth, I(1), S("11a1")); }, "a", bftChar, aftChar, 4},
      {"TRIM(BOTH N'\u0436' FROM N'\u0436a\u0436')", [] { return Trim(attBoth, W(u"ж"), W(u"жaж")); }, "a",
       bftWideVarchar, aftWideString, 6},
      {"TRIM(' \\t a \\n')", [] { return F(doTRIM, S(" \t a \n")); }, "a", bftChar, aftChar, 6},
      {"LTRIM(' \\t a ')", [] { return F(doLTRIM, S(" \t a ")); }, "a ", bftChar, aftChar, 5},
      {"SUBSTRING('abcdef' FROM 2 FOR 3)", [] { return F(doSUBString, S("abcdef"), I(2), I(3)); }, "bcd", bftChar,
       aftChar, 6},
      {"SUBSTRING('abc' FROM 5)", [] { return F(doSUBString, S("abc"), I(5)); }, "NULL", bftChar, aftChar, 3},
      // Positions before 1 count against the length.
      {"SUBSTRING('abc' FROM 0 FOR 2)", [] { return F(doSUBString, S("abc"), I(0), I(2)); }, "a", bftChar, aftChar,
       3},
      {"SUBSTRING('abc' FROM -1 FOR 3)", [] { return F(doSUBString, S("abc"), I(-1), I(3)); }, "a", bftChar,
       aftChar, 3},
      {"SUBSTRING('abc' FROM 0)", [] { return F(doSUBString, S("abc"), I(0)); }, "ab", bftChar, aftChar, 3},
      {"SUBSTRING('abc' FROM 2147483647 FOR 2147483647)",
       [] { return F(doSUBString, S("abc"), I(2147483647), I(2147483647)); }, "NULL", bftChar, aftChar, 3},
      {"SUBSTRING('abc' FROM 2 FOR -1)", [] { return F(doSUBString, S("abc"), I(2), I(-1)); }, "NULL", bftChar,
       aftChar, 3},
      {"SUBSTRING(N'\u0436\u0437\u0438' FROM 2)", [] { return F(doSUBString, W(u"жзи"), I(2)); }, "зи",
       bftWideVarchar, aftWideString, 6},
      {"SUBSTRING(NULL FROM 1)", [] { return F(doSUBString, N(), I(1)); }, "NULL", bftVarchar, aftInteger, 0},
      {"UPPER('\u00e9a')", [] { return F(doUPPER, S("\xE9" "a")); }, "ÉA", bftChar, aftChar, 2},
      {"LOWER(N'\u0416X')", [] { return F(doLOWER, W(u"ЖX")); }, "жx", bftWideVarchar, aftWideString, 4},
      {"UPPER(NULL)", [] { return F(doUPPER, N(bftVarchar)); }, "NULL", bftVarchar, aftString, 0},
      // ASCII reads the text as ANSI: the euro sign is byte 0x80, U+20AC.
      {"ASCII('\u20ac')", [] { return F(doASCII, W(u"€")); }, "8364", bftSignedInt32, aftInteger, 0},
      {"ASCII(N'\u0436')", [] { return F(doASCII, W(u"ж")); }, "63", bftSignedInt32, aftInteger, 0},
      {"ASCII(NULL)", [] { return F(doASCII, N()); }, "NULL", bftSignedInt32, aftInteger, 0},
      {"CHR(233)", [] { return F(doCHR, I(233)); }, "é", bftVarchar, aftWideChar, 1},
      {"CHR(321): the low byte", [] { return F(doCHR, I(321)); }, "A", bftVarchar, aftWideChar, 1},
      {"REPLACE('aaa', 'aa', 'b')", [] { return F(doREPLACE, S("aaa"), S("aa"), S("b")); }, "ba", bftChar, aftChar,
       1024},
      {"REPLACE('abc', 'abc', NULL)", [] { return F(doREPLACE, S("abc"), S("abc"), N()); }, "NULL", bftChar,
       aftChar, 1024},
      {"REPLACE('abc', NULL, 'x')", [] { return F(doREPLACE, S("abc"), N(), S("x")); }, "abc", bftChar, aftChar,
       1024},
      {"REPLACE(N'\u0436a\u0436', N'\u0436', 'bc')", [] { return F(doREPLACE, W(u"жaж"), W(u"ж"), S("bc")); },
       "bcabc", bftWideVarchar, aftWideString, 1024},
  };
  CheckFunctionCases(cases);
}

TEST_F(StringFunctionTest, ConcatDeclaresTheCommonTextTypeAndCastsTheOthers) {
  // 'd: ' || date: a date does not join a text as text, so it is cast to
  // the text type and the size is the unsized 1024.
  auto node = std::make_unique<TVLRExprNodeStringFunction>(nullptr, doCONCAT, S("d: "), DateNode(2015, 11, 6), true,
                                                           false);
  EXPECT_EQ(node->GetDataType(), aftChar);
  EXPECT_EQ(node->GetDataSize(), 1024);
  auto* cast = dynamic_cast<TVLRExprNodeCast*>(node->GetChild(1));
  ASSERT_NE(cast, nullptr);
  EXPECT_EQ(cast->CastType(), aftChar);
  EXPECT_EQ(Shown(*node->GetDataValue()), "d: 11/6/2015");
  // Texts alone: their sizes add up; appending re-detects when forced.
  auto texts = std::make_unique<TVLRExprNodeStringFunction>(nullptr, doCONCAT, S("ab"), S("cde"), true, false);
  EXPECT_EQ(texts->GetDataType(), aftChar);
  EXPECT_EQ(texts->GetDataSize(), 5);
  texts->AddChild(W(u"жз"));
  EXPECT_EQ(texts->GetDataSize(), 5);
  texts->DetectConcatResultType(true);
  EXPECT_EQ(texts->GetDataType(), aftWideString);
  EXPECT_EQ(texts->GetDataSize(), 9);
  // A first operand that is no text: nothing to cast to.
  auto number_first = std::make_unique<TVLRExprNodeStringFunction>(nullptr, doCONCAT, I(5), S("a"), true, false);
  EXPECT_EQ(number_first->GetDataType(), aftUnknown);
  EXPECT_EQ(number_first->GetDataSize(), 1024);
  EXPECT_EQ(Shown(*number_first->GetDataValue()), "5a");
  // A copy of a TRIM keeps its side.
  TVLRExprNodePtr copy = Trim(attLeading, S("x"), S("xax"))->MakeCopy(nullptr);
  EXPECT_EQ(static_cast<TVLRExprNodeStringFunction&>(*copy).TrimType(), attLeading);
  EXPECT_EQ(Shown(*copy->GetDataValue()), "ax");
}

TEST_F(StringFunctionTest, RepeatAndReplaceRefuseResultsTooLargeBeforeMakingThem) {
  const char kTooLarge[] = "Error - result of function '%s' is too large";
  const auto message = [&](const char* name) {
    std::string text = kTooLarge;
    return text.replace(text.find("%s"), 2, name);
  };
  // 2^30 copies of two characters: past what a value can hold, refused at
  // once instead of filling memory.
  const TFunctionFailure huge[] = {
      {"REPEAT('ab', 2^30)", [] { F(doREPEAT, S("ab"), I(1 << 30))->GetDataValue(); }, 20422,
       message("REPEAT")},
  };
  CheckFunctionFailures(huge);
  // A lowered bound, in bytes with the terminator: 99 fit 100, 101 do not.
  SetMaxStringFunctionResultSize(100);
  EXPECT_EQ(F(doREPEAT, S("ab"), I(49))->GetDataValue()->StrLen(), 98);
  EXPECT_EQ(F(doREPEAT, W(u"ж"), I(49))->GetDataValue()->StrLen(), 49);
  const std::string forty_nine(49, 'a');
  EXPECT_EQ(F(doREPLACE, S(forty_nine), S("a"), S("bb"))->GetDataValue()->StrLen(), 98);
  const TFunctionFailure bounded[] = {
      {"REPEAT('ab', 50)", [] { F(doREPEAT, S("ab"), I(50))->GetDataValue(); }, 20422, message("REPEAT")},
      {"REPEAT(N'\u0436', 50)", [] { F(doREPEAT, W(u"ж"), I(50))->GetDataValue(); }, 20422,
       message("REPEAT")},
      {"REPLACE(50 a, 'a', 'bb')",
       [] { F(doREPLACE, S(std::string(50, 'a')), S("a"), S("bb"))->GetDataValue(); }, 20422,
       message("REPLACE")},
  };
  CheckFunctionFailures(bounded);
}

TEST_F(StringFunctionTest, Failures) {
  const TFunctionFailure cases[] = {
      {"SUBSTRING('abc' FROM NULL)", [] { F(doSUBString, S("abc"), N())->GetDataValue(); }, 30016, "Value is Null"},
      {"SUBSTRING('abc' FROM 1 FOR NULL)", [] { F(doSUBString, S("abc"), I(1), N())->GetDataValue(); }, 30016,
       "Value is Null"},
      {"REPEAT('a', NULL)", [] { F(doREPEAT, S("a"), N())->GetDataValue(); }, 30016, "Value is Null"},
      {"an operator of no text function", [] { F(doABS, S("a"))->GetDataValue(); }, 30131,
       "Unknown operator: 'unknown'"},
  };
  CheckFunctionFailures(cases);
}

}  // namespace vlr_expr_node_string_function_test
}  // namespace vlr::expressions_test
