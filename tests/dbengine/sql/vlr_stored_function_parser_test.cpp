// The routine language: what a routine text declares, and each way a text
// can fail, with its code, its position and the words it names.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/sql/vlr_stored_function.h"
#include "dbengine/sql/vlr_stored_function_parser.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace vlr {
namespace {

// The fixture adds no helpers of its own. It keeps the engine scope alive around each test.
class RoutineParser : public ::testing::Test {
 protected:
  sql_test::TSQLEngineScope FEngine;
};

// Returns null when the text doesn't parse, with the reason in error as UTF-8. The parser writes
// to a fresh local string and error is overwritten on each call, so a message from an earlier
// parse can't linger.
std::shared_ptr<TVLRStoredFunction> Parse(const char* text, std::string& error) {
  WideString error_text;
  auto routine = TVLRStoredFunctionParser::ParseStoredFunctionText(nullptr, W(text), error_text);
  error = WideToUtf8(error_text);
  return routine;
}

TEST_F(RoutineParser, DeclarationsBecomeTheRoutinesList) {
  std::string error;
  // Here a and b share one type and one default, so a is 7 as well. No comma stands between b's
  // default and c, and the variables are split by a comma in one place and a semicolon in another;
  // both are accepted. The unknown type of d is kept as bftUnknown instead of failing, unlike an
  // unknown result type, which fails with 12041.
  auto routine = Parse(
      "CREATE PROCEDURE p(a, b: INTEGER = 7 c:VARCHAR(12) = 'x', d: NOTATYPE);\n"
      "VAR v: DOUBLE = 1.5, w: VARCHAR; z: INTEGER;\n"
      "BEGIN END",
      error);
  ASSERT_NE(routine, nullptr) << error;
  EXPECT_EQ(routine->FunctionName(), u"p");
  // A procedure has no result, so its type stays unknown and no RESULT entry joins the list.
  EXPECT_EQ(routine->ResultType(), bftUnknown);
  EXPECT_EQ(routine->ParamCount(), 4);
  // The list holds the parameters first and then the variables, 4 + 3 = 7 entries, while
  // ParamCount counts the parameters alone. This reference points into the current routine and
  // must not be used once routine is assigned the next parse.
  const TVLRSQLParams& params = *routine->Params();
  ASSERT_EQ(params.Count(), 7);
  const struct {
    // An entry is null when it was declared without a default, as d, w and z are. MaxStrLen is 12
    // only for c, the one entry with a size. With its size and string default c is a wide varchar,
    // while the plain VARCHAR of w stays bftVarchar.
    const char16_t* Name;
    TVLRBaseFieldType Type;
    bool Null;
    int32_t MaxStrLen;
  } expected[] = {
      {u"a", bftSignedInt32, false, 0},  {u"b", bftSignedInt32, false, 0}, {u"c", bftWideVarchar, false, 12},
      {u"d", bftUnknown, true, 0},       {u"v", bftDouble, false, 0},      {u"w", bftVarchar, true, 0},
      {u"z", bftSignedInt32, true, 0},
  };
  // The count was asserted to be 7 above, which keeps the index inside the seven expected rows.
  for (int32_t i = 0; i < params.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(params.Items(i).Name(), expected[i].Name);
    EXPECT_EQ(params.Items(i).DataType(), expected[i].Type);
    EXPECT_EQ(params.Items(i).IsNull(), expected[i].Null);
    EXPECT_EQ(params.Items(i).MaxStrLen(), expected[i].MaxStrLen);
  }
  EXPECT_EQ(params.Items(0).GetAsInteger(), 7);
  EXPECT_EQ(params.Items(2).GetAsWideString(), u"x");
  EXPECT_EQ(params.Items(4).GetAsDouble(), 1.5);
  // The variable was declared as z, so the lookup ignores case. Index 6 is the last place, after
  // the four parameters and the other two variables.
  EXPECT_EQ(routine->GetParamIndex(u"Z"), 6);

  // A result: the RESULT entry closes the list; a bare name has no VAR part.
  routine = Parse("CREATE FUNCTION [my f]: VARCHAR(5);\nBEGIN END", error);
  ASSERT_NE(routine, nullptr) << error;
  EXPECT_EQ(routine->FunctionName(), u"my f");
  // With no parameters or variables declared, RESULT is the only entry and so comes first. Its
  // size is taken from the result type, VARCHAR(5).
  EXPECT_EQ(routine->Params()->Items(0).Name(), u"RESULT");
  EXPECT_EQ(routine->Params()->Items(0).MaxStrLen(), 5);
  routine = Parse("CREATE FUNCTION g;\nBEGIN END", error);
  ASSERT_NE(routine, nullptr) << error;
  // With no parameters, variables or result there is no list at all, so Params must be checked for
  // null before it is used.
  EXPECT_EQ(routine->Params(), nullptr);
  // One stray word after the header passes, as stored texts may hold it.
  EXPECT_NE(Parse("CREATE FUNCTION h(a: INTEGER) stray; BEGIN END", error), nullptr) << error;
}

TEST_F(RoutineParser, EachFailureNamesItsCodeAndPosition) {
  // Positions restart after each semicolon: in the text ending INTEGER; x the space is column 1
  // and x is column 2. A bad result type is reported at the colon, so NOTATYPE, which starts at
  // column 20, gives column 18. In f(a b) the missing comma is accepted and the closing bracket at
  // column 22 is the first thing refused. A stray word passes after a parameter list, but after a
  // sized result type it fails at once with 12043.
  const struct {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"", "Blank SQL command - Native error: 12021"},
      {"SELECT", "Token 'CREATE' expected, but 'SELECT' found at line 1, column 1 - Native error: 12023"},
      {"CREATE", "Unexpected end of SQL command found at line 1, column 1 - Native error: 12024"},
      {"CREATE TABLE", "Token 'FUNCTION' expected, but 'TABLE' found at line 1, column 8 - Native error: 12025"},
      {"CREATE FUNCTION", "Error - function name expected at line 1, column 8 - Native error: 12026"},
      {"CREATE FUNCTION 12",
       "Error in SQL statement - invalid token type = tktInt. Token.Text = 12, line 1, column 17 - Native error: "
       "12027"},
      {"CREATE FUNCTION f x", "'(' symbol expected, but 'x' found at line 1, column 19 - Native error: 12028"},
      // The lexer refuses a "(" left open in its command before the parser reads it.
      {"CREATE FUNCTION f(a: INTEGER", "Missing symbol ')' at line 1, column 18 - Native error: 30059"},
      {"CREATE FUNCTION f(12)",
       "Error in SQL statement - invalid token type = tktInt. Token.Text = 12, line 1, column 19 - Native error: "
       "12030"},
      {"CREATE FUNCTION f(a b)", "Token ':' expected, but ')' found at line 1, column 22 - Native error: 12032"},
      {"CREATE FUNCTION f(a: VARCHAR(x))",
       "Error parsing function parameters - size epected, but 'x' found at line 1, column 30 - Native error: "
       "12034"},
      {"CREATE FUNCTION f(a: VARCHAR(2 x))",
       "')' symbol expected, but 'x' found at line 1, column 32 - Native error: 12036"},
      {"CREATE FUNCTION f(a: INTEGER = b)",
       "Error parsing function parameters or variables - default value expected, but 'b' found at line 1, column "
       "32 - Native error: 12039"},
      {"CREATE FUNCTION f:", "Unexpected end of SQL command found at line 1, column 18 - Native error: 12040"},
      {"CREATE FUNCTION f: NOTATYPE",
       "Error parsing function result - type expected, but 'NOTATYPE' found at line 1, column 18 - Native error: "
       "12041"},
      {"CREATE FUNCTION f: VARCHAR(x)",
       "Error parsing function result - size epected, but 'x' found at line 1, column 28 - Native error: 12042"},
      {"CREATE FUNCTION f: VARCHAR(2) x",
       "Unexpected token 'x' found at line 1, column 31 - Native error: 12043"},
      {"CREATE FUNCTION f: INTEGER; x", "Token 'VAR' expected, but 'x' found at line 1, column 2 - Native error: 12044"},
      {"CREATE FUNCTION f: INTEGER; VAR a: INTEGER; x",
       "Error - function body (BEGIN ... END;) expected at line 1, column 2 - Native error: 12062"},
      {"CREATE FUNCTION f: INTEGER; x; BEGIN END", "Token 'VAR' expected, but 'x' found at line 1, column 2 - Native error: 12044"},
      {"CREATE FUNCTION f: INTEGER; BEGIN; END",
       "Error - function body (BEGIN ... END;) expected at line 1, column 2 - Native error: 12049"},
      {"CREATE FUNCTION f: INTEGER; BEGIN RESULT := 1",
       "Error parsing function body at line 1, column 8 - missing command: END; - Native error: 12052"},
      {"CREATE FUNCTION f(a: INTEGER); VAR A: INTEGER; BEGIN END",
       "Error - identifier 'A' is redeclared - Native error: 12054"},
      {"CREATE FUNCTION f(a: INTEGER) stray word",
       "Unexpected token 'word' found at line 1, column 37 - Native error: 12061"},
      {"CREATE FUNCTION f", "Error - function body (BEGIN ... END;) expected at line 1, column 17 - Native error: 12062"},
      {"CREATE FUNCTION f: INTEGER", "Unexpected end of SQL command found at line 1, column 18 - Native error: 12063"},
      {"CREATE FUNCTION f: VARCHAR x", "'(' symbol expected, but 'x' found at line 1, column 28 - Native error: 12064"},
      {"CREATE FUNCTION f: VARCHAR(2 x)", "')' symbol expected, but 'x' found at line 1, column 30 - Native error: 12065"},
      {"CREATE FUNCTION f; BEGIN CREATE FUNCTION g; BEGIN END; END",
       "Error - CREATE FUNCTION is not allowed inside function body - Native error: 12113"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string error;
    // Failure shows as a null routine plus a message, not as an exception that leaves the call.
    EXPECT_EQ(Parse(c.Text, error), nullptr);
    // The whole message is compared, so this one check covers the wording, the position and the
    // native code. A change to any message in the parser has to be repeated in the table.
    EXPECT_EQ(error, c.Message);
  }
}

}  // namespace
}  // namespace vlr
