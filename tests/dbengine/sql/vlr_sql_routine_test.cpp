// Stored functions and procedures end to end on the in-memory database:
// routine texts parsed by CREATE, calls in queries, EXECUTE, the procedural
// statements in scripts and bodies, ALTER, RENAME and DROP, recursion and
// its limit, and the manager's stored layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/components/vlr_compression_algorithm.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_expr_node_sub_query.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_stored_function_manager.h"
#include "dbengine/sql/vlr_stored_function_parser.h"
#include "dbengine/tables/vlr_database_data.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

// Checks stored routines from both ends: SQL scripts run through a processor, and the routine
// manager driven directly with byte layouts written as hex. The script tests connect one session,
// make a table T with IDs 1 to 3 and build a new processor for each script, so routines, tables
// and session variables pass from script to script through the session alone. Errors come back as
// a code and a message for the tests to compare. The manager tests borrow the same session for the
// calls that have to parse a routine's text.
class SQLRoutines : public ::testing::Test {
 protected:
  // The session has to be connected before T is made, since the table helper and every later
  // script work on the open database.
  SQLRoutines() {
    FSession = components_test::NewMemorySession();
    FSession->SetConnected(true);
    sql_test::CreateMemoryTable(u"T", sql_test::GeneratedRows(3));
  }
  // Runs while FSession and FEngine still exist, because members are destroyed only after this
  // body. Dropping the routines and T here lets tests reuse names such as P, F or Fact.
  ~SQLRoutines() override {
    sql_test::DropAllStoredFunctions(*FSession);
    Run("DROP TABLE T");
  }

  // Hands over a processor tied to FSession: the session fills in the processor's default database
  // parameters, so a script needs no database name. The caller owns the processor and should not
  // let it outlive the fixture.
  std::unique_ptr<TVLRLocalSQLProcessor> NewProcessor() {
    auto processor = std::make_unique<TVLRLocalSQLProcessor>();
    FSession->SetDatabaseParams(processor->DefaultDatabaseParams());
    return processor;
  }
  // The rows of the script's last query.
  std::vector<std::string> Rows(const char* script) {
    auto processor = NewProcessor();
    return sql_test::QueryRows(*processor, W(script));
  }
  // The one value of a one-row query.
  std::string Value(const char* script) {
    const std::vector<std::string> rows = Rows(script);
    // T has three rows, so a query that forgets its WHERE ID = 1 gives "rows: 3" here, and the
    // failed comparison shows the count instead of an arbitrary row.
    return rows.size() == 1 ? rows[0] : "rows: " + std::to_string(rows.size());
  }
  // Prepares and executes in one go, so an error from parsing and one from running reach the
  // caller in the same way. Tests that must tell the two apart keep a processor of their own.
  void Run(const char* script) {
    auto processor = NewProcessor();
    processor->PrepareStatement(W(script));
    processor->ExecuteQuery();
  }
  std::pair<int32_t, std::string> RunFailure(const char* script) {
    return test_util::Failure([&] { Run(script); });
  }

  // Declared before FSession on purpose: members are built in this order and destroyed in reverse,
  // so the engine scope is there before the session and outlasts it.
  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSession> FSession;
};

// A script that must fail and the error it must fail with.
struct TFailureCase {
  const char* Script;
  int32_t Code;
  const char* Message;  // the start of the message; null: only the code
};

// The runner comes in as a function because RunFailure is protected: a lambda written inside a
// test body may call it, this free function may not.
void CheckFailures(SQLRoutines& test, const std::vector<TFailureCase>& cases,
                   const std::function<std::pair<int32_t, std::string>(const char*)>& run) {
  for (const TFailureCase& c : cases) {
    SCOPED_TRACE(c.Script);
    const auto [code, message] = run(c.Script);
    // EXPECT rather than ASSERT, so one wrong case does not hide the ones after it; SCOPED_TRACE
    // names the script that failed.
    EXPECT_EQ(code, c.Code);
    if (c.Message != nullptr) {
      // Only as many characters as the expected text has are compared, so a case may leave out the
      // tail of a long message. A message shorter than expected still counts as different.
      EXPECT_EQ(message.substr(0, std::string(c.Message).size()), c.Message);
    }
  }
  (void)test;
}

TEST_F(SQLRoutines, RoutineTextsThatDoNotParseGiveTheirCodeInsideTheWrapper) {
  // The wrapper's text, compared separately below; the table checks only that each bad text
  // surfaces as 12103, whatever the parser itself objected to.
  const char* prefix = "Error parsing stored function: \r\n";
  CheckFailures(*this,
                {
                    {"CREATE FUNCTION", 12103, nullptr},
                    {"CREATE FUNCTION 1", 12103, nullptr},
                    {"CREATE FUNCTION F x", 12103, nullptr},
                    {"CREATE FUNCTION F(A INTEGER); BEGIN END", 12103, nullptr},
                    {"CREATE FUNCTION F(A: INTEGER(x)); BEGIN END", 12103, nullptr},
                    {"CREATE FUNCTION F(A: INTEGER = ); BEGIN END", 12103, nullptr},
                    {"CREATE FUNCTION F(A: INTEGER, a: INTEGER); BEGIN END", 12103, nullptr},
                    {"CREATE FUNCTION F: NOSUCHTYPE; BEGIN END", 12103, nullptr},
                    {"CREATE FUNCTION F: INTEGER; BEGIN", 12103, nullptr},
                    {"CREATE FUNCTION F: INTEGER; FOO", 12103, nullptr},
                    {"CREATE FUNCTION F: INTEGER; BEGIN CREATE FUNCTION G; BEGIN END; END", 12103, nullptr},
                    {"CREATE FUNCTION F: INTEGER; BEGIN RESULT := 1; ", 12103, nullptr},
                },
                [&](const char* script) { return RunFailure(script); });
  // The parser's own message and the text stand inside the wrapper.
  const auto [code, message] = RunFailure("CREATE FUNCTION F(A: INTEGER, a: INTEGER); BEGIN END");
  EXPECT_EQ(code, 12103);
  EXPECT_EQ(message.substr(0, std::string(prefix).size()), prefix);
  // The parser's own code, 12054, is found only inside the message, as the outer code is the
  // wrapper's. A and a clash because identifiers are compared without regard to case. The expected
  // text ends at the first semicolon, so the rest of the script is not pinned.
  EXPECT_NE(message.find("Error - identifier 'a' is redeclared - Native error: 12054\r\nSQLScript: \r\n"
                         "CREATE FUNCTION F(A: INTEGER, a: INTEGER);"),
            std::string::npos)
      << message;
}

// A routine may answer the same inputs differently (this one counts its
// calls in a session variable): a correlated sub-query that calls one runs
// for every outer row, even where the outer values repeat.
TEST_F(SQLRoutines, ACorrelatedSubQueryCallingARoutineRunsForEveryOuterRow) {
  // Every row gets Grp 0, so the correlated value R.Grp + 1 is 1 for all three outer rows. That is
  // the situation in which a remembered sub-query result could be used again.
  std::vector<sql_test::TGeneratedRow> rows(3);
  for (int32_t i = 0; i < 3; ++i) {
    rows[i].ID = i + 1;
    rows[i].Grp = 0;
  }
  sql_test::CreateMemoryTable(u"R", rows);
  Run("CREATE FUNCTION Calls: INTEGER; BEGIN @N := @N + 1; RESULT := @N; END");
  for (const bool reuse : {true, false}) {
    SCOPED_TRACE(reuse);
    // The setting is static and so reaches beyond this test. The expected rows are the same with
    // reuse on and off, since a sub-query that calls a routine must not be answered from an
    // earlier result.
    TVLRExprNodeSubQuery::SetReuseCorrelatedResults(reuse);
    // T.ID = 1 matches a single row, so each outer row makes exactly one call and @N goes 1, 2, 3.
    // A reused result would give "2|1" and "3|1" instead.
    EXPECT_EQ(Rows("@N := 0; SELECT R.ID, (SELECT Calls() FROM T WHERE T.ID = R.Grp + 1) FROM R ORDER BY R.ID"),
              (std::vector<std::string>{"1|1", "2|2", "3|3"}));
  }
  // Puts the static setting back to true, or the tests that follow would run with reuse turned
  // off.
  TVLRExprNodeSubQuery::SetReuseCorrelatedResults(true);
  Run("DROP TABLE R");
}

TEST_F(SQLRoutines, FunctionsRunWithDefaultsVariablesAndResultTypes) {
  // One script makes all the routines, so it also shows that the semicolons inside a body do not
  // end the CREATE statement around them.
  Run("CREATE FUNCTION AddB(A: INTEGER, B: INTEGER = 5): INTEGER;\n"
      "BEGIN RESULT := A + B; END;\n"
      "CREATE FUNCTION G: GUID; BEGIN RESULT := 'x'; END;\n"
      "CREATE FUNCTION V: VARCHAR; BEGIN END;\n"
      "CREATE FUNCTION Loc(A: INTEGER): INTEGER; VAR X: INTEGER = 3;\n"
      "BEGIN X := X * A; IF X > 5 THEN RESULT := X ELSE RESULT := 0; END;\n"
      "CREATE FUNCTION Nest(A: INTEGER): INTEGER; BEGIN BEGIN RESULT := 1; BEGIN RESULT := RESULT + A; END; END; END;\n"
      "CREATE FUNCTION Hide(ID: INTEGER): INTEGER; BEGIN RESULT := ID * 10; END;\n"
      "CREATE PROCEDURE P(A: INTEGER); BEGIN @PV := A * 2; END");
  // The second argument is left out, so B takes its default: 1 + 5 = 6. The next call passes both,
  // and 1 + 2 = 3.
  EXPECT_EQ(Value("SELECT AddB(1) FROM T WHERE ID = 1"), "6");
  EXPECT_EQ(Value("SELECT AddB(1, 2) FROM T WHERE ID = 1"), "3");
  EXPECT_EQ(Value("SELECT AddB(ID, ID) FROM T WHERE ID = 3"), "6");
  // X starts at 3 on each call: Loc(2) makes it 6, which is above 5 and returned, while Loc(1)
  // leaves 3 and takes the ELSE branch to 0.
  EXPECT_EQ(Value("SELECT Loc(2) FROM T WHERE ID = 1"), "6");
  EXPECT_EQ(Value("SELECT Loc(1) FROM T WHERE ID = 1"), "0");
  // The nested blocks share one RESULT: the outer one sets 1, the inner one adds 4.
  EXPECT_EQ(Value("SELECT Nest(4) FROM T WHERE ID = 1"), "5");
  // A parameter hides the column of its name inside the body.
  EXPECT_EQ(Value("SELECT Hide(7) FROM T WHERE ID = 1"), "70");
  // An empty body gives NULL of the result type.
  EXPECT_EQ(Value("SELECT V() FROM T WHERE ID = 1"), "NULL");
  // A procedure runs by EXECUTE; its session variable stays with the session.
  EXPECT_EQ(Value("EXECUTE PROCEDURE P(21); SELECT @PV FROM T WHERE ID = 1"), "42");
  // Found by "g" although declared as G: routine names are looked up without regard to case.
  auto routine = FSession->GetStoredFunctionByName(u"g");
  ASSERT_NE(routine, nullptr);
  EXPECT_EQ(routine->ResultType(), bftChar);
  // A GUID result is held as fixed text of 38 characters, the length of a GUID written with
  // hyphens and braces. A VARCHAR declared without a length gets 1024.
  EXPECT_EQ(routine->ResultTypeSize(), 38);
  EXPECT_EQ(FSession->GetStoredFunctionByName(u"V")->ResultTypeSize(), 1024);
  // These scripts rely on the routines made above: AddB has two parameters and is no procedure,
  // and addb collides with it despite the case. Code 20522 stands for text left over after a
  // complete statement; its column counts from 1, so the x in "EXECUTE PROCEDURE P(1) x" is at 24.
  CheckFailures(*this,
                {
                    {"SELECT AddB(1, 2, 3) FROM T", 12119,
                     "Error executing function 'AddB' - invalid number of parameters passed: 3. The number of "
                     "function parameters: 2"},
                    {"EXECUTE PROCEDURE AddB(1)", 12118, "Nil pointer occured"},
                    {"B := 1", 12055, "Error - variable 'B' is not defined in this function"},
                    {"CREATE FUNCTION addb: INTEGER; BEGIN END", 12175,
                     "Error - stored function 'addb' already exists"},
                    {"ALTER FUNCTION AddB RENAME X", 12213, nullptr},
                    {"DROP FUNCTION Nothing", 12085, "Error - cannot find function 'Nothing'"},
                    {"EXECUTE PROCEDURE P(1) x", 20522, "Unexpected token 'x' found at line 1, column 24"},
                    {"@A := 1 x", 20522, nullptr},
                    {"DROP FUNCTION P x", 20522, nullptr},
                },
                [&](const char* script) { return RunFailure(script); });
}

TEST_F(SQLRoutines, ScriptsHoldSessionVariablesBlocksAndConditions) {
  // Read before any assignment a session variable is NULL.
  EXPECT_EQ(Value("IF @X IS NULL THEN @R := 1 ELSE @R := 2; SELECT @R FROM T WHERE ID = 1"), "1");
  EXPECT_EQ(Value("@A := 1; SELECT @A FROM T WHERE ID = 1"), "1");
  // An IF without ELSE whose condition is false does nothing, so @B keeps the 0 assigned before
  // it.
  EXPECT_EQ(Value("@B := 0; IF 1 = 2 THEN @B := 1; SELECT @B FROM T WHERE ID = 1"), "0");
  EXPECT_EQ(Value("IF 1 = 2 THEN @B := 1 ELSE @B := 2; SELECT @B FROM T WHERE ID = 1"), "2");
  // Runs in order through the nested block: 1, then 1 + 1 = 2, then 2 * 10 = 20. The last
  // statement before END has no semicolon, which is accepted.
  EXPECT_EQ(Value("BEGIN @C := 1; BEGIN @C := @C + 1; END; @C := @C * 10 END; SELECT @C FROM T WHERE ID = 1"),
            "20");
  EXPECT_EQ(Value("IF 1 = 1 THEN BEGIN @D := 3; END ELSE @D := 4; SELECT @D FROM T WHERE ID = 1"), "3");
}

TEST_F(SQLRoutines, RecursionRunsThroughAlterAndStopsAtTheNestingLimit) {
  // The routine being made is no routine yet: a call to itself does not parse.
  EXPECT_EQ(RunFailure("CREATE FUNCTION Fact(N: INTEGER): INTEGER; BEGIN RESULT := Fact(N - 1); END").first, 12103);
  // Recursion takes two steps: a placeholder body makes the name known, then ALTER brings in the
  // body that calls it, which by then parses.
  Run("CREATE FUNCTION Fact(N: INTEGER): INTEGER; BEGIN RESULT := 1; END;\n"
      "ALTER FUNCTION Fact MODIFY 'CREATE FUNCTION Fact(N: INTEGER): INTEGER; "
      "BEGIN IF N <= 1 THEN RESULT := 1 ELSE RESULT := N * Fact(N - 1); END'");
  EXPECT_EQ(Value("SELECT Fact(5) FROM T WHERE ID = 1"), "120");
  // A mutually recursive pair, the second call added by ALTER.
  Run("CREATE FUNCTION IsEven(N: INTEGER): INTEGER; BEGIN RESULT := 1; END;\n"
      "CREATE FUNCTION IsOdd(N: INTEGER): INTEGER; BEGIN IF N = 0 THEN RESULT := 0 ELSE RESULT := IsEven(N - 1); END;\n"
      "ALTER FUNCTION IsEven 'CREATE FUNCTION IsEven(N: INTEGER): INTEGER; "
      "BEGIN IF N = 0 THEN RESULT := 1 ELSE RESULT := IsOdd(N - 1); END'");
  // Each call hands N - 1 to the other routine: IsEven(10) reaches IsEven(0), which gives 1, after
  // 11 nested calls, and IsOdd(7) ends in IsEven(0) as well. Both stay well under the nesting
  // limit.
  EXPECT_EQ(Value("SELECT IsEven(10) FROM T WHERE ID = 1"), "1");
  EXPECT_EQ(Value("SELECT IsOdd(7) FROM T WHERE ID = 1"), "1");
  // 64 nested calls run; one more stops with 20520, on a thread of its own.
  Run("CREATE FUNCTION Depth(N: INTEGER): INTEGER; BEGIN RESULT := 0; END;\n"
      "ALTER FUNCTION Depth MODIFY 'CREATE FUNCTION Depth(N: INTEGER): INTEGER; "
      "BEGIN IF N <= 1 THEN RESULT := 1 ELSE RESULT := 1 + Depth(N - 1); END'");
  std::string deepest;
  std::pair<int32_t, std::string> failure;
  std::thread worker([&] {
    deepest = Value("SELECT Depth(64) FROM T WHERE ID = 1");
    failure = RunFailure("SELECT Depth(65) FROM T WHERE ID = 1");
  });
  // The worker only fills the two variables; they are read after the join, so no lock is needed.
  // Depth(64) nests 64 calls, for N from 64 down to 1, and adds one at each level, hence "64".
  worker.join();
  EXPECT_EQ(deepest, "64");
  EXPECT_EQ(failure.first, 20520);
}

// Each call of a recursive routine evaluates and copies its body's tree on
// the stack of the calls around it: deep bodies and deep calls together stop
// with 20520 before the stack runs out, each alone within its own limit.
TEST_F(SQLRoutines, DeepBodiesCalledDeepStopAtTheNestingLimit) {
  struct TCase {
    int Wraps;  // nested ABS calls around the recursive call
    int Calls;  // levels of recursion asked for
    const char* Value;  // null: the call stops with 20520
  };
  // 63 calls are within the limit of 64, so the first two cases can stop only because of how deep
  // their bodies are. The others show that a deep body or deep recursion alone still runs. With
  // one call the recursive branch is never taken, so {600, 1} mainly shows that 600 wraps parse.
  const std::vector<TCase> cases = {
      {200, 63, nullptr}, {600, 63, nullptr}, {200, 2, "2"}, {600, 1, "1"}, {10, 40, "40"},
  };
  for (const TCase& c : cases) {
    std::string body = "1 + Deep(N - 1)";
    // Two wraps would give ABS(ABS(1 + Deep(N - 1))). ABS leaves a positive value as it is, so the
    // wraps add depth only and the result stays equal to the number of calls.
    for (int i = 0; i < c.Wraps; ++i) body = "ABS(" + body + ")";
    Run(("CREATE FUNCTION Deep(N: INTEGER): INTEGER; BEGIN RESULT := 0; END;\n"
         "ALTER FUNCTION Deep MODIFY 'CREATE FUNCTION Deep(N: INTEGER): INTEGER; "
         "BEGIN IF N <= 1 THEN RESULT := 1 ELSE RESULT := " +
         body + "; END'")
            .c_str());
    const std::string query = "SELECT Deep(" + std::to_string(c.Calls) + ") FROM T WHERE ID = 1";
    std::string value;
    std::pair<int32_t, std::string> failure;
    // A thread's default stack, as a server's worker has it.
    std::thread worker([&] {
      if (c.Value != nullptr) {
        value = Value(query.c_str());
      } else {
        failure = RunFailure(query.c_str());
      }
    });
    worker.join();
    SCOPED_TRACE(std::to_string(c.Wraps) + " wraps, " + std::to_string(c.Calls) + " calls");
    if (c.Value != nullptr) {
      EXPECT_EQ(value, c.Value);
    } else {
      EXPECT_EQ(failure.first, 20520) << failure.second;
    }
    // Without this the next case's CREATE would fail with 12175, as Deep would already exist.
    Run("DROP FUNCTION Deep");
  }
}

TEST_F(SQLRoutines, AlterRenameAndDropKeepCallsConsistent) {
  Run("CREATE FUNCTION F: INTEGER; BEGIN RESULT := 1; END");
  // A text that does not parse, or declares another name, leaves F as it was.
  EXPECT_EQ(RunFailure("ALTER FUNCTION F MODIFY 'CREATE FUNCTION F: INTEGER; BEGIN RESULT := ; END'").first, 12207);
  // This text parses, but it declares G, and ALTER may not change a routine's name; that has its
  // own code, 20521, apart from the 12207 of a text that fails to parse.
  EXPECT_EQ(RunFailure("ALTER FUNCTION F MODIFY 'CREATE FUNCTION G: INTEGER; BEGIN RESULT := 2; END'").first,
            20521);
  EXPECT_EQ(Value("SELECT F() FROM T WHERE ID = 1"), "1");
  EXPECT_EQ(FSession->FindStoredFunction(u"F"), u"CREATE FUNCTION F: INTEGER; BEGIN RESULT := 1; END");
  // A rename puts the new name into the text: calls by it work.
  Run("ALTER FUNCTION F RENAME TO [New Name]");
  EXPECT_EQ(FSession->FindStoredFunction(u"f"), u"");
  // The name in the stored text is written in brackets because it holds a space; the rest of the
  // text is carried over unchanged.
  EXPECT_EQ(FSession->FindStoredFunction(u"new name"), u"CREATE FUNCTION [New Name]: INTEGER; BEGIN RESULT := 1; END");
  EXPECT_EQ(Value("SELECT [New Name]() FROM T WHERE ID = 1"), "1");
  // An EXECUTE parsed before a DROP finds nothing when it runs.
  Run("CREATE PROCEDURE P; BEGIN @Z := 1; END");
  // This processor is kept across the DROP, unlike the one inside Run, so a single prepared
  // statement is executed both before and after it.
  auto processor = NewProcessor();
  TVLRSQLParams& params = processor->SQLParams();
  params.AddCreated()->SetName(u"unused");
  processor->PrepareStatement(u"EXECUTE PROCEDURE P");
  processor->ExecuteQuery();
  Run("DROP PROCEDURE P");
  // The statement is not prepared again: the routine is looked up at each execution, so the run
  // that worked before the DROP now stops with 12472.
  EXPECT_EQ(test_util::FailureCode([&] { processor->ExecuteQuery(); }), 12472);
}

// Two lower-case digits for each byte, high half first, so 0x1f becomes "1f". The constants below
// must be written the same way to compare equal.
std::string Hex(const TMemoryStream& stream) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (int64_t i = 0; i < stream.Size(); ++i) {
    const uint8_t byte = stream.Memory()[i];
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Two routines made from their texts under a fixed clock.
void MakeTwoRoutines(TVLRStoredFunctionManager& manager, TVLRBaseSession* session) {
  // The order matters to the pinned bytes: headers, names and texts all list A before b.
  manager.CreateStoredFunction(session, u"CREATE FUNCTION A: INTEGER; BEGIN RESULT := 1; END");
  manager.CreateStoredFunction(session, u"CREATE PROCEDURE b; BEGIN END");
}

// The reverse of Hex, taking two digits at a time; a single digit left at the end is ignored. The
// stream is rewound so that Load starts at its first byte.
TMemoryStream FromHex(const std::string& hex) {
  TMemoryStream stream;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const uint8_t byte = static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16));
    stream.WriteBuffer(&byte, 1);
  }
  stream.SetPosition(0);
  return stream;
}

// The header of routine A: created and last changed 46000.25 (days), its
// name's and its text's CRCs.
const std::string kRoutineHeaderA = "000000000876e640000000000876e640447e62e99ff57773";
// Begins with the same dates as A's header, as both routines are made under one fixed clock; only
// the CRCs at the end differ.
const std::string kRoutineHeaderB = "000000000876e640000000000876e640872d4fc22f2df3f5";
// The names' list ("A", "b") and the texts' list.
const std::string kNameList = "1400000002000000020000004100020000006200";
// The breaks between the literals mean nothing: they join into one string, and some fall in the
// middle of a byte.
const std::string kTextList =
    "ae000000020000006400000043005200450041005400450020004600550"
    "04e004300540049004f004e00200041003a00200049004e005400450047004500520"
    "03b00200042004500470049004e00200052004500530055004c00540020003a003d00"
    "200031003b00200045004e0044003a0000004300520045004100540045002000500052"
    "004f00430045004400550052004500200062003b00200042004500470049004e002000"
    "45004e004400";

TEST_F(SQLRoutines, TheStoredLayoutIsPinnedByteForByte) {
  // Creation and change dates are part of the stored headers, so the expected bytes hold only
  // while the clock is fixed at this value.
  TFakeClock clock(0, 46000.25);
  // Both forms share the headers, the names' list and the texts' list. The memory form puts eight
  // bytes in front of them that the disk content lacks, and the disk content ends with eight bytes
  // of its own.
  const struct {
    const char* Name;
    bool Two;
    bool Disk;
    std::string Hex;
  } cases[] = {
      {"empty, memory form", false, false, "00000000" "00000000" "0800000000000000" "0800000000000000"},
      {"empty, disk content", false, true, "0800000000000000" "0800000000000000" "0000000000000000"},
      {"two, memory form", true, false, "02000000" "02000000" + kRoutineHeaderA + kRoutineHeaderB + kNameList + kTextList},
      {"two, disk content", true, true, kRoutineHeaderA + kRoutineHeaderB + kNameList + kTextList + "0000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLRStoredFunctionManager manager(nullptr);
    if (c.Two) MakeTwoRoutines(manager, FSession.get());
    TMemoryStream stream;
    if (c.Disk) {
      manager.SaveToMemory(stream, true);
    } else {
      manager.Save(stream);
    }
    EXPECT_EQ(Hex(stream), c.Hex);
    // Read back, the layout is the same and every routine answers.
    if (c.Disk) continue;
    TVLRStoredFunctionManager loaded(nullptr);
    // Loaded from the expected hex rather than from the stream just saved, so reading is checked
    // against the pinned bytes too.
    TMemoryStream bytes = FromHex(c.Hex);
    loaded.Load(bytes, false);
    TMemoryStream again;
    loaded.Save(again);
    EXPECT_EQ(Hex(again), c.Hex);
    if (c.Two) {
      // The layout holds texts, not parsed routines, so the lookup is given a session to parse
      // with. "B" and "a" also show that names match in either case after a load.
      EXPECT_EQ(loaded.GetStoredFunctionByName(u"B", FSession.get())->ParamCount(), 0);
      EXPECT_EQ(loaded.GetStoredFunctionByName(u"a", FSession.get())->ResultType(), bftSignedInt32);
    }
  }
}

TEST_F(SQLRoutines, AReloadParsesOnlyTheRoutineThatChanged) {
  Run("CREATE FUNCTION A(X: INTEGER): INTEGER; BEGIN RESULT := X + 1; END;\n"
      "CREATE FUNCTION B(X: INTEGER): INTEGER; BEGIN RESULT := X + 2; END");
  // The session's own manager, so that a Load into it below shows up in the queries that run
  // through this session.
  auto* manager = dynamic_cast<TVLRStoredFunctionManager*>(FSession->DatabaseData()->StoredFunctionsManager());
  ASSERT_NE(manager, nullptr);
  // A(1) = 2 and B(1) = 3. Both routines have been parsed and called by now, so a later parse of A
  // could only come from the reload.
  EXPECT_EQ(Value("SELECT A(1) + B(1) FROM T WHERE ID = 1"), "5");
  TMemoryStream saved;
  manager->Save(saved);
  saved.SetPosition(0);
  // A second manager takes over the saved layout and changes B alone, standing in for a change
  // made elsewhere that the first one then has to pick up.
  TVLRStoredFunctionManager other(nullptr);
  other.Load(saved, false);
  other.AlterStoredFunction(FSession.get(), u"B",
                            u"CREATE FUNCTION B(X: INTEGER): INTEGER; BEGIN RESULT := X + 3; END");
  TMemoryStream changed;
  other.Save(changed);
  changed.SetPosition(0);
  // The count is shared by all managers, so it is read only after the other manager has done its
  // own parsing.
  const int64_t parses = TVLRStoredFunctionManager::ParseCount();
  manager->Load(changed, false);
  EXPECT_EQ(Value("SELECT A(1) + B(1) FROM T WHERE ID = 1"), "6");
  // Measured across the load and the query together, since a routine may be parsed only when it is
  // first called. B alone is parsed again, giving 2 + 4 = 6 above; A keeps its parsed form because
  // its entry did not change.
  EXPECT_EQ(TVLRStoredFunctionManager::ParseCount() - parses, 1);
}

TEST_F(SQLRoutines, DamagedLayoutsAreRefusedBeforeAnythingIsAllocated) {
  // A valid layout for the last case to cut: ten digits less is five bytes missing from the texts'
  // list.
  const std::string two = "02000000" "02000000" + kRoutineHeaderA + kRoutineHeaderB + kNameList + kTextList;
  // The code tells which part was refused: 12013 for a stream too short for its opening counts,
  // 12471 for a count that is negative or larger than the headers present, 12015 for the names'
  // list and 12016 for the texts' list.
  const struct {
    const char* Name;
    std::string Hex;
    int32_t Code;
  } cases[] = {
      {"no header", "0200", 12013},
      {"headers cut short", "03000000" "00000000" + kRoutineHeaderA, 12471},
      {"a count far beyond the stream", "ffffff7f" "00000000", 12471},
      {"a negative count", "feffffff" "00000000", 12471},
      {"names list of one entry", "01000000" "00000000" + kRoutineHeaderA + kNameList + kTextList, 12015},
      {"name longer than its list", "01000000" "00000000" + kRoutineHeaderA + "0e00000001000000ffffff0041004100", 12015},
      {"texts cut off", two.substr(0, two.size() - 10), 12016},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLRStoredFunctionManager manager(nullptr);
    // Gives the manager something to lose: a failed Load leaves it with no routines at all,
    // neither the old one nor part of the new layout.
    manager.CreateStoredFunction(FSession.get(), u"CREATE PROCEDURE Old; BEGIN END");
    TMemoryStream bytes = FromHex(c.Hex);
    EXPECT_EQ(test_util::FailureCode([&] { manager.Load(bytes, false); }), c.Code);
    EXPECT_EQ(manager.Count(), 0);
  }
}

// An in-memory database's stream carries its routines after its tables; a
// stream of tables only (as written before routines travelled with it)
// loads a database without routines.
TEST_F(SQLRoutines, AnInMemoryDatabasesStreamCarriesItsRoutines) {
  // Each database gets its own name, which keeps the source, target and tables-only databases
  // apart in memory.
  auto open = [](const char* name) {
    auto database = std::make_unique<TVLRDatabase>();
    database->SetInMemory(true);
    database->SetDatabaseName(name);
    database->Open();
    return database;
  };
  // The processor is tied to the given database through its handle, so the database has to be open
  // before a script is run on it.
  auto run = [](TVLRDatabase& database, const char* script) {
    TVLRLocalSQLProcessor processor;
    database.Handle()->SetDatabaseParams(processor.DefaultDatabaseParams());
    processor.PrepareStatement(W(script));
    processor.ExecuteQuery();
  };
  std::unique_ptr<TVLRDatabase> source = open("StreamSource");
  run(*source, "CREATE TABLE K (a INTEGER); INSERT INTO K (a) VALUES (4);\n"
               "CREATE FUNCTION Dbl(X: INTEGER): INTEGER; BEGIN RESULT := X * 2; END");
  TMemoryStream stream;
  source->SaveDatabaseToStream(stream, caNone, 0, 0);
  std::unique_ptr<TVLRDatabase> target = open("StreamTarget");
  // Saving leaves the position behind the last byte written, and the load reads from the current
  // position.
  stream.SetPosition(0);
  target->LoadDatabaseFromStream(stream);
  EXPECT_FALSE(target->FindStoredFunction(u"dbl").empty());
  TVLRSQLParams params;
  // The parameter is given its type before its value. It is matched to X by position, since no
  // name is set, and Dbl(21) returns 42.
  params.AddCreated()->Clear(bftSignedInt32);
  params.Items(0).SetAsInteger(21);
  TVLRVariant result;
  ASSERT_TRUE(target->ExecuteStoredFunction(u"Dbl", result, &params));
  EXPECT_EQ(result.GetAsInteger(), 42);

  // The same tables without the routines' part (an empty one is 24 bytes).
  std::unique_ptr<TVLRDatabase> empty = open("StreamEmpty");
  run(*empty, "CREATE TABLE K (a INTEGER)");
  TMemoryStream tables_only;
  empty->SaveDatabaseToStream(tables_only, caNone, 0, 0);
  // Works because the routines' part comes last and is empty here: in the memory form pinned above
  // that is two counts of 4 bytes and two lists of 8. If that layout changes, this number must
  // change with it.
  tables_only.SetSize(tables_only.Size() - 24);
  tables_only.SetPosition(0);
  // The target still holds Dbl from the first load, so this also shows that a load replaces the
  // routines instead of adding to them.
  target->LoadDatabaseFromStream(tables_only);
  EXPECT_TRUE(target->FindStoredFunction(u"dbl").empty());
  for (TVLRDatabase* database : {source.get(), target.get(), empty.get()}) {
    TVLRWideStringList names(0, 10, 10);
    TVLRWideStringList texts(0, 10, 10);
    database->GetStoredFunctions(names, texts, false);
    // The names were copied into the list beforehand, so dropping routines does not disturb the
    // loop. Each database is then closed before it is deleted.
    for (int32_t i = 0; i < names.Count(); ++i) database->DropStoredFunction(names.GetStrings(i));
    database->Close();
    database->DeleteDatabase();
  }
}

// A rebuilt database takes every routine as it was stored: unparsed, with
// its text and its dates.
TEST_F(SQLRoutines, AManagerHandsItsStoredLayoutToAnother) {
  TFakeClock clock(0, 45000.5);
  TVLRStoredFunctionManager source(nullptr);
  MakeTwoRoutines(source, FSession.get());
  TVLRStoredFunctionManager target(nullptr);
  // Present only to be replaced: the copy takes over the whole layout and does not merge it with
  // what the target had.
  target.CreateStoredFunction(FSession.get(), u"CREATE PROCEDURE Gone; BEGIN END");
  // Read after the set-up, whose CREATE calls parse, so that an unchanged count proves the copy
  // itself parsed nothing.
  const int64_t parses = TVLRStoredFunctionManager::ParseCount();
  source.CopyStoredLayoutTo(target);
  EXPECT_EQ(TVLRStoredFunctionManager::ParseCount(), parses);
  EXPECT_EQ(target.FindStoredFunction(u"Gone"), u"");
  EXPECT_EQ(target.FindStoredFunction(u"b"), u"CREATE PROCEDURE b; BEGIN END");
  const std::vector<TVLRStoredFunctionHeader> headers = target.Headers();
  // ASSERT, because headers[1] is read next. The order is the source's, so index 1 is b.
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].CreationDate, 45000.5);
  // The copy brought only text, so the result type has to come from parsing A now, in the target,
  // with the session passed in.
  EXPECT_EQ(target.GetStoredFunctionByName(u"A", FSession.get())->ResultType(), bftSignedInt32);
}

}  // namespace
}  // namespace vlr
