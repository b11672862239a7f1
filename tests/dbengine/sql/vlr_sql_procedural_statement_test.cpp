// The procedural statements' own failures (assignment, BEGIN ... END, IF,
// DROP, ALTER and EXECUTE of a routine) with the offending token and its
// place, run through the processor over the in-memory database; a session
// variable read before any assignment; and the "Nil pointer occured" codes
// a processor reaches, with a session and without one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

class SQLProceduralStatements : public ::testing::Test {
 protected:
  // The session has to be connected before the table and the routines are created in its database.
  // T gets a single row with ID 1, so a SELECT without a filter returns exactly one row. AddB's
  // second parameter defaults to 5, and P leaves its argument in the session variable @PV, which
  // makes both routines' effects visible to a later query.
  SQLProceduralStatements() {
    FSession = components_test::NewMemorySession();
    FSession->SetConnected(true);
    sql_test::CreateMemoryTable(u"T", sql_test::GeneratedRows(1));
    Run("CREATE FUNCTION AddB(A: INTEGER, B: INTEGER = 5): INTEGER; BEGIN RESULT := A + B; END;\n"
        "CREATE PROCEDURE P(A: INTEGER); BEGIN @PV := A; END");
  }
  // Runs while FSession is still alive, since members are destroyed after this body. Without the
  // clean-up the next test's CREATE statements would meet the routines and the table left by this
  // one.
  ~SQLProceduralStatements() override {
    sql_test::DropAllStoredFunctions(*FSession);
    Run("DROP TABLE T");
  }
  // Each processor runs a single script, so every script gets a fresh one. Taking the database
  // parameters from FSession is what ties it to the session and to the variables and routines kept
  // there.
  std::unique_ptr<TVLRLocalSQLProcessor> NewProcessor() {
    auto processor = std::make_unique<TVLRLocalSQLProcessor>();
    FSession->SetDatabaseParams(processor->DefaultDatabaseParams());
    return processor;
  }
  // Exceptions from parsing and from execution both leave through here. The failure cases rely on
  // that, as they do not tell the two stages apart.
  void Run(const char* script) {
    std::unique_ptr<TVLRLocalSQLProcessor> processor = NewProcessor();
    processor->PrepareStatement(W(script));
    processor->ExecuteQuery();
  }

  // Declared before the session so that it is constructed first and destroyed last.
  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSession> FSession;
};

// One failing script. The message is compared only where it is given; the code is compared in each
// case.
struct TStatementFailureCase {
  const char* Script;
  int32_t Code;
  const char* Message;  // the whole text before the code; null: the code only
};

// Running the script is left to the caller, so the same check serves scripts with a session and
// without one. NativeMessage builds the full expected text from the message and the code, which is
// why the tables below list the message without its code.
void ExpectStatementFailures(const std::vector<TStatementFailureCase>& cases,
                             const std::function<void(const char*)>& run) {
  for (const TStatementFailureCase& c : cases) {
    SCOPED_TRACE(c.Script);
    const auto [code, message] = test_util::Failure([&] { run(c.Script); });
    EXPECT_EQ(code, c.Code);
    if (c.Message != nullptr) {
      EXPECT_EQ(message, sql_test::NativeMessage(c.Message, c.Code));
    }
  }
}

// An unexpected token is reported at its own column, but a text that ends too early is reported at
// the start of its last token. In "IF 1 = 1 @a := 1" the stray "@a" stands at column 10; in "IF 1
// = 1 THEN @a := 1 ELSE" nothing follows ELSE, so the place is column 23, where ELSE begins.
// Changing the spacing of a script therefore changes its expected column.
TEST_F(SQLProceduralStatements, EachStatementRaisesItsCodeWithTheTokenAndItsPlace) {
  ExpectStatementFailures(
      {
          // Assignment.
          {"@a :=", 12060, "Unexpected end of SQL command found at line 1, column 4"},
          {"1 := 2", 12057, "Error - variable name expected, but '1' found at line 1, column 1"},
          // BEGIN ... END and IF.
          {"BEGIN @a := 1", 12245, nullptr},
          {"BEGIN BEGIN @a := 1; END", 12245, nullptr},
          {"IF", 12233, "Unexpected end of SQL command found at line 1, column 1"},
          {"IF 1 = 1", 12234, nullptr},
          {"IF 1 = 1 @a := 1", 12234, "Token 'THEN' expected, but '@a' found at line 1, column 10"},
          {"IF 1 = 1 THEN @a := 1 ELSE", 12235, "Unexpected end of SQL command found at line 1, column 23"},
          // DROP.
          {"DROP FUNCTION", 12165, "Error - function name expected at line 1, column 6"},
          {"DROP PROCEDURE 1", 12162,
           "Error in SQL statement - invalid token type = tktInt. Token.Text = 1, line 1, column 16"},
          // ALTER.
          {"ALTER FUNCTION", 12210, "Error - function name expected at line 1, column 7"},
          {"ALTER FUNCTION 1", 12211,
           "Error in SQL statement - invalid token type = tktInt. Token.Text = 1, line 1, column 16"},
          {"ALTER FUNCTION AddB SELECT", 12214,
           "Error - the type of ALTER FUNCTION is expected, but 'SELECT' found at line 1, column 21"},
          {"ALTER FUNCTION AddB x", 12215,
           "Error - the type of ALTER FUNCTION is expected, but 'x' found at line 1, column 21"},
          {"ALTER FUNCTION AddB RENAME", 12213,
           "Error - the type of ALTER FUNCTION is expected, but '' found at line 1, column 21"},
          {"ALTER FUNCTION AddB RENAME TO", 12216,
           "Error - new function name in ALTER FUNCTION is expected, but '' found at line 1, column 28"},
          {"ALTER FUNCTION AddB RENAME TO 1", 12216,
           "Error - new function name in ALTER FUNCTION is expected, but '1' found at line 1, column 31"},
          {"ALTER FUNCTION AddB MODIFY", 12227,
           "Error - new function script in ALTER FUNCTION is expected, but '' found at line 1, column 21"},
          {"ALTER FUNCTION AddB MODIFY x", 12228,
           "Error - new function script in ALTER FUNCTION is expected, but 'x' found at line 1, column 28"},
          {"ALTER FUNCTION Nothing MODIFY 'CREATE FUNCTION Nothing; BEGIN END'", 12206,
           "Error - cannot find function 'Nothing'"},
          {"ALTER FUNCTION Nothing RENAME TO Other", 12222, "Error - cannot find function 'Nothing'"},
          // EXECUTE.
          {"EXECUTE PROCEDURE", 12178, "Error - function name expected at line 1, column 9"},
          {"EXECUTE PROCEDURE 1", 12179,
           "Error in SQL statement - invalid token type = tktInt. Token.Text = 1, line 1, column 19"},
          {"EXECUTE PROCEDURE Nothing(1)", 12180,
           "Error - cannot execute function as its call was not parsed correctly. Check function name and "
           "parameters. Token = 'Nothing', line = 1, column = 19"},
          {"EXECUTE PROCEDURE P(1, 2)", 12119,
           "Error executing function 'P' - invalid number of parameters passed: 2. The number of function "
           "parameters: 1"},
      },
      [&](const char* script) { Run(script); });
  // Nothing failed half-way: both routines are as they were.
  Run("EXECUTE PROCEDURE P(4)");
  // AddB(1) takes the default 5 for B and gives 6, so AddB was neither renamed nor modified. The 4
  // was stored by P in another processor, which also shows that @PV outlives the processor that
  // assigned it.
  EXPECT_EQ(sql_test::QueryRows(*NewProcessor(), u"SELECT AddB(1), @PV FROM T"),
            std::vector<std::string>{"6|4"});
}

// A session variable nothing assigned reads as NULL wherever it stands,
// typed as the NULL literal; once assigned it reads its value.
TEST_F(SQLProceduralStatements, ASessionVariableNeverAssignedReadsAsNull) {
  struct TCase {
    const char16_t* Script;
    std::vector<std::string> Rows;
  };
  // The two COALESCE cases belong together: the unassigned variable must fall through to 7 just as
  // the literal NULL does. The WHERE case returns ID 1, T's only row, because the condition holds.
  // The last script has two statements, and its rows are those of the final SELECT.
  const TCase cases[] = {
      {u"SELECT @Never FROM T", {"NULL"}},
      {u"SELECT ID, @Never FROM T", {"1|NULL"}},
      {u"SELECT DISTINCT @Never FROM T", {"NULL"}},
      {u"SELECT COALESCE(@Never, 7) FROM T", {"7"}},
      {u"SELECT COALESCE(NULL, 7) FROM T", {"7"}},
      {u"SELECT ID FROM T WHERE @Never IS NULL", {"1"}},
      {u"@Set := 'x'; SELECT @Set FROM T", {"x"}},
  };
  // A new processor for each script still shares FSession, so a variable assigned in one case
  // would be seen by the later ones. That is why @Never must not be assigned anywhere in the list.
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Script));
    EXPECT_EQ(sql_test::QueryRows(*NewProcessor(), c.Script), c.Rows);
  }
}

// A processor without a session parses these statements and fails when it
// runs them; a function run as a procedure has nowhere to put its result.
TEST_F(SQLProceduralStatements, NilPointerCodesAProcessorReaches) {
  const char* nil = "Nil pointer occured";
  // Run with the session. One argument is enough because B has a default, so the failure does not
  // come from the parameter count.
  ExpectStatementFailures({{"EXECUTE FUNCTION AddB(1)", 12118, nil}}, [&](const char* script) { Run(script); });
  // Assigning a variable and reading one in a condition end in the same code, 12120. ALTER gives
  // 12217 for both MODIFY and RENAME, while DROP reports the missing session in words of its own.
  ExpectStatementFailures(
      {
          {"ALTER FUNCTION AddB MODIFY 'CREATE FUNCTION AddB: INTEGER; BEGIN END'", 12217, nil},
          {"ALTER PROCEDURE P RENAME TO Q", 12217, nil},
          {"@a := 1", 12120, nil},
          {"IF @a = 1 THEN @b := 1", 12120, nil},
          {"DROP FUNCTION AddB", 12163,
           "Error - active session does not exist. Check DatabaseName, InMemory properties of TVLRQuery / "
           "TVLRTable"},
      },
      [](const char* script) {
        // Built directly and not by NewProcessor, so it never receives FSession's database
        // parameters and has no session to work with.
        TVLRLocalSQLProcessor processor;
        processor.PrepareStatement(W(script));
        processor.ExecuteQuery();
      });
}

}  // namespace
}  // namespace vlr
