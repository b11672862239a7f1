// The expression parser's failures, each with its code, message and
// position. Texts whose parentheses do not balance never reach the parser
// (the lexer refuses them), so most failures sit inside parentheses. At the
// end of the text the message names the last token, which the lexer leaves
// in the parser's copy.
#include <gtest/gtest.h>

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expression_parser_hooks.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"
#include "tests/dbengine/expressions/vlr_parser_test_util.h"

namespace vlr::expressions_test {
namespace vlr_expression_parser_errors_test {

using ParserErrorTest = ExpressionsTest;

// The same message can come from several places in the parser, and only the code tells them apart.
// A missing operand is 12524 inside plain parentheses, 12535 to the right of "=", 12536 after AND,
// 12537 after a minus sign, and 12533 or 12534 for the lower or upper bound of BETWEEN. Merging
// two of these places would leave the text unchanged but fail here by code.
TEST_F(ParserErrorTest, OperandsOperatorsAndParentheses) {
  // Columns count from 1 and point at the start of the token: in "(a b)" the b is at 4. A binary
  // operator without its right side reports both operands, the missing one as nil. A field prints
  // as table, dot and name, so a column without a table is ".a" and t.a is "t.a".
  CheckTextFailures({
      {"(a b)", 12518, "')' symbol expected, but 'b' found at line 1, column 4"},
      {"a IN (1 2)", 12518, "')' symbol expected, but '2' found at line 1, column 9"},
      {"(NOT)", 12520, "Expression expected, but ')' found at line 1, column 5"},
      {"(~)", 12521, "Expression expected, but ')' found at line 1, column 3"},
      {"(+)", 12522, "Expression expected, but ')' found at line 1, column 3"},
      {"(-)", 12523, "Expression expected, but ')' found at line 1, column 3"},
      {"()", 12524, "Expression expected, but ')' found at line 1, column 2"},
      {"(,)", 12524, "Expression expected, but ',' found at line 1, column 2"},
      {"a = ()", 12535, "Expression expected, but ')' found at line 1, column 6"},
      {"a = b AND ()", 12536, "Expression expected, but ')' found at line 1, column 12"},
      {"-()", 12537, "Expression expected, but ')' found at line 1, column 3"},
      {",", 12525, "Expression expected, but ',' found at line 1, column 1"},
      {"a IN (1, ,)", 12525, "Expression expected, but ',' found at line 1, column 10"},
      {"a BETWEEN () AND 1", 12533, "Expression expected, but ')' found at line 1, column 12"},
      {"a BETWEEN 1 AND ()", 12534, "Expression expected, but ')' found at line 1, column 18"},
      {"a IN 1", 12538, "Expression expected, but '1' found at line 1, column 6"},
      {"a IN ()", 12538, "Expression expected, but ')' found at line 1, column 7"},
      {"a BETWEEN 1 OR 2", 12539, "Expression expected, but 'OR' found at line 1, column 13"},
      // A bound is one operand: it does not take a following operator.
      {"a BETWEEN 1 + 1 AND 5", 12539, "Expression expected, but '+' found at line 1, column 13"},
      {"(a LIKE)", 12540, "Expression expected, but ')' found at line 1, column 8"},
      {"(a LIKE b ESCAPE)", 12540, "Expression expected, but ')' found at line 1, column 17"},
      {"a LIKE ()", 12544, "Expression expected, but ')' found at line 1, column 9"},
      {"(a =)", 12528,
       "Error parsing operator - some operands not parsed, operand1 = TVLRExprNodeField(.a), operand2 = nil, "
       "operator = '=', token = ), line = 1, column = 5"},
      {"(a = 1 AND)", 12530,
       "Error parsing operator - some operands not parsed, operand1 = TVLRExprNodeComparison(=,2), operand2 = nil, "
       "operator = 'AND', token = ), line = 1, column = 11"},
      {"(t.a SHL)", 12546,
       "Error parsing operator - some operands not parsed, operand1 = TVLRExprNodeField(t.a), operand2 = nil, "
       "operator = 'unknown', token = ), line = 1, column = 9"},
  });
}

// The codes follow how far the argument list was read: 11639 without "(", 11640 without a first
// argument, 11641 without the comma, 11644 without ")". A missing second argument has separate
// codes for POWER and ROUND, and CUMSUM has its own for a missing first one.
TEST_F(ParserErrorTest, NumericFunctions) {
  // Function names are matched without regard to case and reported in capitals, as "abs()" shows.
  // A ")" in the argument's place is a missing argument, reported by the function, while a ","
  // there is reported as a bad expression with 12525.
  CheckTextFailures({
      {"ABS x", 11639, "'(' symbol expected, but 'x' found at line 1, column 5"},
      {"PI()", 11640, "Argument expected for function 'PI' at line 1, column 4"},
      {"abs()", 11640, "Argument expected for function 'ABS' at line 1, column 5"},
      {"CUMSUM()", 11769, "Argument expected for function 'CUMSUM' at line 1, column 8"},
      {"MOD(a)", 11641, "Token ',' expected, but ')' found at line 1, column 6"},
      {"POWER(a,)", 11642, "Argument expected for function 'POWER' at line 1, column 9"},
      {"ROUND(a,)", 11643, "Argument expected for function 'ROUND' at line 1, column 9"},
      {"ABS(a b)", 11644, "')' symbol expected, but 'b' found at line 1, column 7"},
      {"ABS(,)", 12525, "Expression expected, but ',' found at line 1, column 5"},
  });
}

// TRIM with a leading keyword is followed step by step: 12453 when the characters to trim are
// missing, 12454 when FROM is missing, 12455 when the text after FROM is missing, and 12456 when
// ")" is missing. Without a keyword, an empty TRIM gives 30092.
TEST_F(ParserErrorTest, TextFunctions) {
  // Quotes count in the column: in "TRIM(LEADING 'x' a)" the literal takes columns 14 to 16, so
  // the a is at 18. POS accepts IN between its arguments and REPEAT accepts FROM, because those
  // texts fail only at a later token, although the message for a missing separator names just the
  // comma.
  CheckTextFailures({
      {"UPPER a", 30076, "Token '(' expected, but 'a' found at line 1, column 7"},
      {"LOWER()", 30081, "Argument expected for function 'LOWER' at line 1, column 7"},
      {"LENGTH(a b)", 30078, "Token ')' expected, but 'b' found at line 1, column 10"},
      {"TRIM()", 30092, "String argument expected for function 'TRIM', but ')' found at line 1, column 6"},
      {"TRIM(BOTH FROM a)", 12453, "String argument expected for function 'TRIM', but 'FROM' found at line 1, column 11"},
      {"TRIM(LEADING 'x' a)", 12454, "Token 'FROM' expected, but 'a' found at line 1, column 18"},
      {"TRIM(TRAILING 'x' FROM)", 12455,
       "String argument expected for function 'TRIM', but ')' found at line 1, column 23"},
      {"TRIM(BOTH 'x' FROM a b)", 12456, "Token ')' expected, but 'b' found at line 1, column 22"},
      {"SUBSTRING a", 30083, "Token '(' expected, but 'a' found at line 1, column 11"},
      {"SUBSTRING(a 1)", 30084, "Token 'FROM' expected, but '1' found at line 1, column 13"},
      {"SUBSTRING(a FROM 1 FOR 2 3)", 30086, "Token ')' expected, but '3' found at line 1, column 26"},
      {"SUBSTRING(a FROM)", 30094, "Argument expected for function 'SUBSTRING' at line 1, column 17"},
      {"POSITION a", 30089, "Token '(' expected, but 'a' found at line 1, column 10"},
      {"POSITION('a' b)", 30090, "Token ',' expected, but 'b' found at line 1, column 14"},
      {"POS('a' IN b c)", 30091, "Token ')' expected, but 'c' found at line 1, column 14"},
      {"POS()", 30099, "Argument expected for function 'POS' at line 1, column 5"},
      {"ASCII a", 12478, "Token '(' expected, but 'a' found at line 1, column 7"},
      {"CHR()", 12477, "Argument expected for function 'CHR' at line 1, column 5"},
      {"CONCAT(a b)", 12480, "Token ',' expected, but 'b' found at line 1, column 10"},
      {"CONCAT(a,)", 12479, "Argument expected for function 'CONCAT' at line 1, column 10"},
      {"REPEAT(a)", 12482, "Token ',' expected, but ')' found at line 1, column 9"},
      {"REPEAT(a FROM)", 12481, "Argument expected for function 'REPEAT' at line 1, column 14"},
      {"REPLACE(a, b c)", 12484, "Token ',' expected, but 'c' found at line 1, column 14"},
      {"REPLACE(a, b,)", 12483, "Argument expected for function 'REPLACE' at line 1, column 14"},
  });
}

// The format of TOSTRING and TODATE must be a string literal, so a column or a number in its place
// is refused. The two differ in their separator: TOSTRING takes FROM as well as a comma and gets
// as far as the stray b, while TODATE stops at FROM with 30100.
TEST_F(ParserErrorTest, DateFunctions) {
  // EXTRACT takes either FROM or a comma after the date part, and a column name in place of the
  // part gives 11603. DATEADD uses 12441 both for empty parentheses and for a missing date, so
  // only the column tells them apart, 9 against 16. Its missing number has the separate code
  // 12436. DATEDIFF keeps separate codes, 12446 at the start and 12448 for the last argument.
  CheckTextFailures({
      {"TOSTRING a", 30093, "Token '(' expected, but 'a' found at line 1, column 10"},
      {"TOSTRING()", 30101, "Argument expected for function 'TOSTRING' at line 1, column 10"},
      {"TOSTRING(a b)", 30095, "Token ',' expected, but 'b' found at line 1, column 12"},
      {"TOSTRING(a, b)", 30096, "Const DateFormat string expected, but 'b' found at line 1, column 13"},
      {"TOSTRING(a FROM 'f' b)", 30097, "Token ')' expected, but 'b' found at line 1, column 21"},
      {"TODATE a", 30098, "Token '(' expected, but 'a' found at line 1, column 8"},
      {"TODATE()", 30102, "Argument expected for function 'TODATE' at line 1, column 8"},
      {"TODATE(a FROM 'f')", 30100, "Token ',' expected, but 'FROM' found at line 1, column 10"},
      {"TODATE(a, 1)", 30109, "Const DateFormat string expected, but '1' found at line 1, column 11"},
      {"TODATE(a, 'f' b)", 30103, "Token ')' expected, but 'b' found at line 1, column 15"},
      {"YEAR a", 30104, "Token '(' expected, but 'a' found at line 1, column 6"},
      {"MONTH(a b)", 30105, "Token ')' expected, but 'b' found at line 1, column 9"},
      {"DAY()", 30107, "Argument expected for function 'DAY' at line 1, column 5"},
      {"EXTRACT a", 11601, "Token '(' expected, but 'a' found at line 1, column 9"},
      {"EXTRACT(a FROM b)", 11603, "Token 'date part' expected, but 'a' found at line 1, column 9"},
      {"EXTRACT(YEAR b)", 11602, "FROM or ',' expected, but 'b' found at line 1, column 14"},
      {"EXTRACT(YEAR FROM)", 11604, "Argument expected for function 'EXTRACT' at line 1, column 18"},
      {"EXTRACT(YEAR, a b)", 11605, "Token ')' expected, but 'b' found at line 1, column 17"},
      {"DATEADD a", 12439, "'(' symbol expected, but 'a' found at line 1, column 9"},
      {"DATEADD()", 12441, "Argument expected for function 'DATEADD' at line 1, column 9"},
      {"DATEADD(DAY 1)", 12435, "Token ',' expected, but '1' found at line 1, column 13"},
      {"DATEADD(DAY, , d)", 12436,
       "Numeric argument expected for function 'DATEADD', but ',' found at line 1, column 14"},
      {"DATEADD(DAY, 1 d)", 12437, "Token ',' expected, but 'd' found at line 1, column 16"},
      {"DATEADD(DAY, 1,)", 12441, "Argument expected for function 'DATEADD' at line 1, column 16"},
      {"DATEADD(DAY, 1, d e)", 12440, "')' symbol expected, but 'e' found at line 1, column 19"},
      {"DATEDIFF a", 12443, "'(' symbol expected, but 'a' found at line 1, column 10"},
      {"DATEDIFF(,)", 12446, "Argument expected for function 'DATEDIFF' at line 1, column 10"},
      {"DATEDIFF(DAY a)", 12444, "Token ',' expected, but 'a' found at line 1, column 14"},
      {"DATEDIFF(DAY, a b)", 12445, "Token ',' expected, but 'b' found at line 1, column 17"},
      {"DATEDIFF(DAY, a,)", 12448, "Argument expected for function 'DATEDIFF' at line 1, column 17"},
      {"DATEDIFF(DAY, a, b c)", 12447, "')' symbol expected, but 'c' found at line 1, column 20"},
  });
}

// Failures of content carry no position: 'zz' is well-formed as a literal but holds no hex digits,
// and BLOB or FOO is read as a type name before CAST refuses it. Failures of form name the token
// and its column.
TEST_F(ParserErrorTest, CastAndBlobLiterals) {
  // CAST gives 30079 for both a missing value and a missing type, at columns 6 and 10. It takes a
  // comma in place of AS, as the FOO case shows. LASTAUTOINC shares 30082 among the table name,
  // the comma and the column name, so there the message must be compared too. For "(d t)" it names
  // the ")" at 16, not the t at 15: the t has been passed before the comma is looked for.
  CheckTextFailures({
      {"TOBLOB a", 11345, "Token '(' expected, but 'a' found at line 1, column 8"},
      {"TOBLOB(a)", 11346, "Const BLOB value as quoted string expected, but 'a' found at line 1, column 8"},
      {"TOBLOB('00', BASE)", 11347, "BLOB value format expected, but 'BASE' found at line 1, column 14"},
      {"TOBLOB('00' x)", 11348, "Token ')' expected, but 'x' found at line 1, column 13"},
      {"TOBLOB('zz', HEX)", 11344, "Error - cannot convert BLOB value \"zz\", format = 1"},
      {"CAST a", 30073, "Token '(' expected, but 'a' found at line 1, column 6"},
      {"CAST()", 30079, "Argument expected for function 'CAST' at line 1, column 6"},
      {"CAST(a AS)", 30079, "Argument expected for function 'CAST' at line 1, column 10"},
      {"CAST(a AS VARCHAR(x))", 12466, "Numeric argument expected for function 'CAST', but 'x' found at line 1, column 19"},
      {"CAST(a AS VARCHAR(3 4))", 30074, "Token ')' expected, but '4' found at line 1, column 21"},
      {"CAST(a AS INTEGER b)", 30075, "Token ')' expected, but 'b' found at line 1, column 19"},
      {"CAST(a AS BLOB)", 30077, "Cannot convert an expression to specified type: 'BLOB'"},
      {"CAST(a, FOO)", 30077, "Cannot convert an expression to specified type: 'FOO'"},
      // Neither AS nor ",": no CAST, and nothing else begins there.
      {"CAST(a b)", 12525, "Expression expected, but 'CAST' found at line 1, column 1"},
      {"LASTAUTOINC a", 30080, "Token '(' expected, but 'a' found at line 1, column 13"},
      {"LASTAUTOINC(1, c)", 30082, "Token 'table name' expected, but '1' found at line 1, column 13"},
      {"LASTAUTOINC(d t)", 30082, "Token ',' expected, but ')' found at line 1, column 16"},
      {"LASTAUTOINC(t, 1)", 30082, "Token 'column name' expected, but '1' found at line 1, column 16"},
      {"LASTAUTOINC(t, c d)", 30334, "Token ')' expected, but 'd' found at line 1, column 18"},
  });
}

// An empty place between separators or keywords, as in "COALESCE(a, , b)" or "WHEN THEN", gives
// the nil pointer message without a position. An operand that fails inside COALESCE or CASE is
// reported by the outer form with its own code, its own start, and the inner message and code
// after a line break. For "(,)" the inner code is 12524, the one the same text gives by itself.
TEST_F(ParserErrorTest, NullAndConditionalForms) {
  // Without a closing parenthesis CASE can run to the end of the text, and the message then names
  // the last token even if that token was read correctly. "CASE WHEN a THEN 1 ELSE 2" reports the
  // 2 at column 25, though what is missing is the END after it. IFNULL shares the COALESCE parser,
  // so its failure speaks of COALESCE.
  CheckTextFailures({
      {"ISNULL a", 11597, "'(' symbol expected, but 'a' found at line 1, column 8"},
      {"ISNULL()", 11598, "Argument expected for function 'ISNULL' at line 1, column 8"},
      {"ISNULL(a,)", 11598, "Argument expected for function 'ISNULL' at line 1, column 10"},
      {"ISNULL(a b)", 11599, "Missing symbol ')' at line 1, column 10"},
      {"NULLIF a", 12467, "'(' symbol expected, but 'a' found at line 1, column 8"},
      {"NULLIF()", 12468, "Argument expected for function 'unknown' at line 1, column 8"},
      {"NULLIF(a)", 12469, "Argument expected for function 'unknown' at line 1, column 9"},
      {"NULLIF(a b)", 12470, "Missing symbol ')' at line 1, column 10"},
      {"NULLIF(a, b c)", 12470, "Missing symbol ')' at line 1, column 13"},
      {"COALESCE a", 12403, "'(' symbol expected, but 'a' found at line 1, column 10"},
      {"IFNULL()", 12410, "Error - cannot parse COALESCE. Parameters missed at line 1, column 1."},
      {"COALESCE(a, , b)", 12412, "Nil pointer occured"},
      {"COALESCE(a, (,))", 12406,
       "Error - cannot parse COALESCE parameters at line 1, column 1. Error: \r\n"
       "Expression expected, but ',' found at line 1, column 14 - Native error: 12524"},
      {"CASE", 12411, "Error - cannot parse CASE. Parameters missed at line 1, column 1."},
      {"CASE x END", 12411, "Error - cannot parse CASE. Parameters missed at line 1, column 1."},
      {"CASE END", 12413, "Nil pointer occured"},
      {"CASE x y", 12414, "Token 'WHEN' expected, but 'y' found at line 1, column 8"},
      {"CASE WHEN", 12415, "Argument expected for function 'CASE' at line 1, column 6"},
      {"(CASE WHEN a THEN 1 ELSE)", 12415, "Argument expected for function 'CASE' at line 1, column 25"},
      {"CASE WHEN THEN 1 END", 12416, "Nil pointer occured"},
      {"CASE WHEN a THEN 1 ELSE 2", 12417, "Token 'END' expected, but '2' found at line 1, column 25"},
      {"(CASE WHEN a THEN 1 x)", 12417, "Token 'END' expected, but 'x' found at line 1, column 21"},
      {"CASE WHEN a 1", 12418, "Token 'THEN' expected, but '1' found at line 1, column 13"},
      {"CASE WHEN a THEN", 12419, "Argument expected for function 'CASE' at line 1, column 13"},
      {"CASE WHEN a THEN ELSE 1 END", 12420, "Nil pointer occured"},
      {"CASE WHEN (,) THEN 1 END", 12409,
       "Error - cannot parse CASE operator at line 1, column 1. Error: \r\n"
       "Expression expected, but ',' found at line 1, column 12 - Native error: 12524"},
  });
}

// The aggregates share their codes: 30085 stands for an empty SUM and for the missing second
// argument of GROUP_CONCAT alike. The star of COUNT is taken as a complete argument, so the x
// after it fails on the missing ")" with 30108, just as the b in AVG does.
TEST_F(ParserErrorTest, Aggregates) {
  CheckTextFailures({
      {"COUNT x", 30106, "Token '(' expected, but 'x' found at line 1, column 7"},
      {"SUM()", 30085, "Argument expected for function 'SUM' at line 1, column 5"},
      {"GROUP_CONCAT(a,)", 30085, "Argument expected for function 'GROUP_CONCAT' at line 1, column 16"},
      {"AVG(a b)", 30108, "Token ')' expected, but 'b' found at line 1, column 7"},
      {"COUNT(* x)", 30108, "Token ')' expected, but 'x' found at line 1, column 9"},
  });
}

// Calls the two entry points directly on a lexer, to reach states that a whole text passed to
// CheckTextFailures does not set up.
TEST_F(ParserErrorTest, EntryPointsWithoutATokenToParse) {
  TVLRLexer lexer(u"a");
  // The lexer has to be moved to a command before its tokens can be asked for.
  ASSERT_TRUE(lexer.GetNextCommand());
  TToken token;
  // The text has a single token. After this call neither entry point finds one to parse.
  lexer.GetNextToken(token);
  // Session and parameters can be null here, since nothing is evaluated and no text names a
  // variable or parameter.
  TVLRExpression expression(nullptr, nullptr);
  // Boolean and value parsing refuse the missing token with different codes, so a caller can tell
  // which entry point failed.
  EXPECT_EQ(FailureCode([&] { expression.ParseForBooleanExpression(lexer); }), 30118);
  EXPECT_EQ(FailureCode([&] { expression.ParseForValueExpression(lexer); }), 30136);
  // A current ")" leaves the expression empty and the lexer where it was.
  TVLRLexer closing(u"(a)");
  ASSERT_TRUE(closing.GetNextCommand());
  // Tokens count from 0, so in "(a)" the number 2 is the closing parenthesis.
  closing.SetCurrentTokenNo(2, token);
  expression.ParseForValueExpression(closing);
  EXPECT_TRUE(expression.IsEmpty());
  // The ")" must not be used up: it belongs to whoever opened the parenthesis, and that caller
  // still has to check for it.
  EXPECT_EQ(closing.GetCurrentTokenNo(), 2);
}

}  // namespace vlr_expression_parser_errors_test
}  // namespace vlr::expressions_test
