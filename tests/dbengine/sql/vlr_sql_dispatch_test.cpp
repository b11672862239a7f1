/*
 * Checks how the first words of an SQL text choose the command that is built, or the error code
 * and message raised instead. The parsing tests pass each text through ParseCommand and look
 * either at the failure or at the command object it returns. The last test drives one
 * TVLRLocalSQLProcessor through PrepareStatement and OpenQuery several times, so each step there
 * starts from the state the step before it left.
 */
#include <gtest/gtest.h>

#include <string>

#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_union.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using sql_test::ParseCommand;

// GoogleTest builds a new fixture for each test, so the engine scope exists before the test's
// first parse and ends after its body, and no test inherits another's scope.
class SQLDispatch : public ::testing::Test {
 protected:
  sql_test::TSQLEngineScope FEngine;
};

// The dispatch's own codes come first; then the statement's own.
TEST_F(SQLDispatch, CommandWordsRaiseTheirCodesWithTheTokenAndPosition) {
  // Each row holds the text, the code and the whole message. Columns count from 1 and include
  // leading blanks, so "  EMPTY" reports column 3. When the text ends too early, the position is
  // that of the last word read: in "IF 1 = 1 THEN" that is THEN, at column 10.
  const sql_test::TParseFailureCase cases[] = {
      {"CREATE", 30148, "Unexpected end of SQL command found at line 1, column 1"},
      {"CREATE SEQUENCE s", 30147, "Object type keyword expected, but 'SEQUENCE' found at line 1, column 8"},
      {"DROP", 30150, "Unexpected end of SQL command found at line 1, column 1"},
      {"DROP x", 30149, "Object type keyword expected, but 'x' found at line 1, column 6"},
      {"ALTER", 30152, "Unexpected end of SQL command found at line 1, column 1"},
      {"ALTER VIEW v", 30151, "Object type keyword expected, but 'VIEW' found at line 1, column 7"},
      {"EXECUTE", 12177, "Unexpected end of SQL command found at line 1, column 1"},
      {"EXECUTE x", 12176, "Object type keyword expected, but 'x' found at line 1, column 9"},
      {"  EMPTY", 12460, "Unexpected end of SQL command found at line 1, column 3"},
      {"EMPTY VIEW", 12459, "Object type keyword expected, but 'VIEW' found at line 1, column 7"},
      {"RENAME", 30353, "Unexpected end of SQL command found at line 1, column 1"},
      {"FOO bar", 30154, "SQL token expected, but 'FOO' found at line 1, column 1"},
      {"VALUES (1)", 30153, "SQL token expected, but 'VALUES' found at line 1, column 1"},
      {"ALTER PROCEDURE p", 12212, "Error - the type of ALTER FUNCTION is expected at line 1, column 17"},
      {"CREATE FUNCTION f", 12102,
       "Error - active session does not exist. Check DatabaseName, InMemory properties of TVLRQuery / TVLRTable"},
      {"EXECUTE PROCEDURE p", 12181,
       "Error - cannot execute function as current SQL processor has no default session. Check SQL script and "
       "database settings of TVLRQuery. Token = 'p', line = 1, column = 19"},
      {"IF 1 = 1 THEN", 12242, "Unexpected end of SQL command found at line 1, column 10"},
      {"x := 1", 12055, "Error - variable 'x' is not defined in this function"},
      {"RESULT := 1", 12055, "Error - variable 'RESULT' is not defined in this function"},
  };
  sql_test::ExpectParseFailures(cases, [](const char* text) { ParseCommand(W(text)); });
}

TEST_F(SQLDispatch, SelectAndGetMakeAQueryOfOneSelect) {
  for (const char* text : {"SELECT * FROM t", "GET TABLES", "select ID from tblData order by ID"}) {
    SCOPED_TRACE(text);
    sql_test::TParsedCommand parsed = ParseCommand(W(text));
    // The cast gives null for a command of another class, so the assertions stop the test before
    // anything is dereferenced. The pointer is borrowed from parsed, which has to outlive it.
    auto* query = dynamic_cast<TVLRSQLUnion*>(parsed.Command.get());
    ASSERT_NE(query, nullptr);
    ASSERT_NE(query->RootNode(), nullptr);
    EXPECT_EQ(query->RootNode()->NodeType, qetSelect);
    EXPECT_NE(query->RootNode()->SelectCommand, nullptr);
    EXPECT_FALSE(query->IsUnion());
  }
}

// A word left after a complete query is an error, not an alias or nothing:
// a misspelt WHERE or an unknown LIMIT must not return every row.
TEST_F(SQLDispatch, WordsAfterAQueryRaise20440UnlessTheCheckIsOff) {
  // The word after the table name is taken as its alias, so the error names the word after that:
  // in the first row WHER fills columns 17 to 20 and x at 22 is reported. GET TABLES accepts the
  // 2, which leaves x at column 14.
  const sql_test::TParseFailureCase cases[] = {
      {"SELECT * FROM t WHER x = 1", 20440, "Unexpected token 'x' found at line 1, column 22"},
      {"SELECT * FROM t LIMIT 5", 20440, "Unexpected token '5' found at line 1, column 23"},
      {"SELECT * FROM t a b", 20440, "Unexpected token 'b' found at line 1, column 19"},
      {"SELECT a FROM t ORDER BY a b", 20440, "Unexpected token 'b' found at line 1, column 28"},
      {"GET TABLES 2 x", 20440, "Unexpected token 'x' found at line 1, column 14"},
      {"SELECT * FROM t WHERE a = 1 AND (b = 2) c", 20440, "Unexpected token 'c' found at line 1, column 41"},
  };
  sql_test::ExpectParseFailures(cases, [](const char* text) { ParseCommand(W(text)); });
  // A stored view's text is read as it was stored.
  TVLRLocalSQLProcessor processor;
  // The switch belongs to the processor, so it is set before the loop and holds for all three
  // parses.
  processor.SetCheckStatementEnd(false);
  for (const char* text : {"SELECT * FROM t WHER x = 1", "SELECT * FROM t LIMIT 5", "GET TABLES 2 x"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(test_util::FailureCode([&] { ParseCommand(processor, W(text)); }), 0);
  }
}

TEST_F(SQLDispatch, OpenQueryRunsEveryCommandAndForgetsAFailedOne) {
  TVLRLocalSQLProcessor processor;
  processor.PrepareStatement(u"");
  // An empty text has no command to run: OpenQuery returns null without raising, yet it counts as
  // opened, with 0 rows affected.
  EXPECT_EQ(processor.OpenQuery(nullptr), nullptr);
  EXPECT_FALSE(processor.NeverOpened());
  EXPECT_EQ(processor.RowsAffected(), 0);

  // The leading semicolons are empty commands and are passed over. Preparing stands outside the
  // checked call, so the error has to come from OpenQuery, and NeverOpened turns true again after
  // the empty run had made it false.
  processor.PrepareStatement(u";;CREATE SEQUENCE s");
  EXPECT_EQ(test_util::FailureCode([&] { processor.OpenQuery(nullptr); }), 30147);
  EXPECT_TRUE(processor.NeverOpened());
  EXPECT_EQ(processor.Query(), nullptr);

  // A query of a processor without database fails to open its table.
  processor.PrepareStatement(u"SELECT a FROM t GROUP BY a");
  // This text parses, so the failure comes later, when the table is opened, and Query must still
  // be null afterwards.
  const auto [code, message] = test_util::Failure([&] { processor.OpenQuery(nullptr); });
  EXPECT_EQ(code, 10303);
  EXPECT_NE(message.find("Cannot open database ''"), std::string::npos) << message;
  EXPECT_EQ(processor.Query(), nullptr);
}

}  // namespace
}  // namespace vlr
