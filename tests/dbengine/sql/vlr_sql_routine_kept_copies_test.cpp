// A session keeps the copies of a routine's statements between calls: every
// call of a routine in a query must still answer as a first call would (its
// parameters, variables and RESULT as declared), a routine changed between
// two calls runs its new body, calls from inside a running call run on
// copies of their own, and a failed call leaves nothing to the next one.
// Results are checked against a model of each routine computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_command.h"
#include "dbengine/sql/vlr_stored_function_manager.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {
namespace routine_copies {

constexpr int32_t kRows = 30;

std::unique_ptr<TVLRLocalSQLProcessor> NewProcessor(TVLRLocalSession& session) {
  auto processor = std::make_unique<TVLRLocalSQLProcessor>();
  session.SetDatabaseParams(processor->DefaultDatabaseParams());
  return processor;
}

void RunScript(TVLRLocalSession& session, const std::string& script) {
  auto processor = NewProcessor(session);
  processor->PrepareStatement(W(script.c_str()));
  processor->ExecuteQuery();
}

std::vector<std::string> Rows(TVLRLocalSession& session, const std::string& query) {
  auto processor = NewProcessor(session);
  return sql_test::QueryRows(*processor, W(query.c_str()));
}

// The model's rows of a query over IDs first .. last.
std::vector<std::string> ModelRows(int32_t first, int32_t last, const std::function<std::string(int32_t)>& row) {
  std::vector<std::string> rows;
  for (int32_t id = first; id <= last; ++id) rows.push_back(row(id));
  return rows;
}

std::string Text(int64_t value) { return std::to_string(value); }

class SQLRoutineKeptCopies : public ::testing::Test {
 protected:
  SQLRoutineKeptCopies() {
    FSession = components_test::NewMemorySession();
    FSession->SetConnected(true);
    sql_test::CreateMemoryTable(u"T", sql_test::GeneratedRows(kRows));
  }
  ~SQLRoutineKeptCopies() override {
    sql_test::DropAllStoredFunctions(*FSession);
    RunScript(*FSession, "DROP TABLE T");
  }

  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSession> FSession;
};

// Each routine is called once per row of T (some twice), in one query; the
// statements a call only evaluates are copied once for the query, not per
// call, and still every call starts from the declared values.
TEST_F(SQLRoutineKeptCopies, EveryCallInAQueryAnswersAsAFirstCall) {
  struct TCase {
    const char* Routine;
    const char* Query;
    std::function<std::string(int32_t)> Model;
    bool CopiedOnce;  // only statements that evaluate expressions
  };
  const std::vector<TCase> cases = {
      // A variable set only by some calls reads NULL in the others.
      {"CREATE FUNCTION F(x: INTEGER): INTEGER; VAR seen: INTEGER; "
       "BEGIN IF x > 20 THEN seen := x; RESULT := COALESCE(seen, 0 - x); END",
       "SELECT F(ID) FROM T", [](int32_t id) { return Text(id > 20 ? id : -id); }, true},
      // RESULT not assigned is NULL, not the last call's.
      {"CREATE FUNCTION F(x: INTEGER): INTEGER; BEGIN IF x < 10 THEN RESULT := x * 3; END",
       "SELECT F(ID) FROM T", [](int32_t id) { return id < 10 ? Text(id * 3) : std::string("NULL"); }, true},
      // A variable's declared value, in a block.
      {"CREATE FUNCTION F(x: INTEGER): INTEGER; VAR n: INTEGER = 5; "
       "BEGIN BEGIN n := n + x; n := n * 2; END; RESULT := n; END",
       "SELECT F(ID) FROM T", [](int32_t id) { return Text((5 + id) * 2); }, true},
      // A running total starts again at every call.
      {"CREATE FUNCTION F(x: INTEGER): INTEGER; BEGIN RESULT := CUMSUM(x) + 1; END", "SELECT F(ID) FROM T",
       [](int32_t id) { return Text(id + 1); }, true},
      // A parameter left out takes its default though the call before gave it.
      {"CREATE FUNCTION F(x: INTEGER, y: INTEGER = 100): INTEGER; BEGIN RESULT := x + y; y := 7; END",
       "SELECT F(ID, ID), F(ID) FROM T", [](int32_t id) { return Text(2 * id) + "|" + Text(id + 100); }, true},
      // A sub-query's statement is copied per call, beside kept ones.
      {"CREATE FUNCTION F(x: INTEGER): INTEGER; VAR k: INTEGER; "
       "BEGIN k := 1000; RESULT := (SELECT COUNT(*) FROM T WHERE ID < x); RESULT := RESULT + k; END",
       "SELECT F(ID) FROM T", [](int32_t id) { return Text(id - 1 + 1000); }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Routine);
    RunScript(*FSession, c.Routine);
    const int64_t copies_before = TVLRSQLCommand::CopiesMade();
    EXPECT_EQ(Rows(*FSession, c.Query), ModelRows(1, kRows, c.Model));
    if (c.CopiedOnce) {
      EXPECT_LT(TVLRSQLCommand::CopiesMade() - copies_before, kRows);
    }
    // The next query's calls too.
    EXPECT_EQ(Rows(*FSession, c.Query), ModelRows(1, kRows, c.Model));
    RunScript(*FSession, "DROP FUNCTION F");
  }
}

// A call's parameters, variables, RESULT and the caller's result keep their
// buffers from call to call: beside the same expression written inline, a
// call of a routine over values of fixed size takes fewer than two memory
// blocks of the engine (RESULT takes the wider type of its expression and is
// cast to the routine's type: that takes new blocks). The least of three
// runs is the query's own count (other threads only add).
TEST_F(SQLRoutineKeptCopies, ACallTakesFewNewBlocksForValuesOfTheSameSize) {
  struct TCase {
    const char* Routine;
    const char* Call;
    const char* Inline;
    std::function<std::string(int32_t)> Model;
  };
  const std::vector<TCase> cases = {
      {"CREATE FUNCTION F(x: INTEGER): INTEGER; BEGIN RESULT := x * 2 + 1; END", "SELECT F(ID) FROM T",
       "SELECT ID * 2 + 1 FROM T", [](int32_t id) { return Text(id * 2 + 1); }},
      {"CREATE FUNCTION F(x: INTEGER): INTEGER; VAR v: INTEGER; BEGIN v := x + 3; RESULT := v; END",
       "SELECT F(ID) FROM T", "SELECT ID + 3 FROM T", [](int32_t id) { return Text(id + 3); }},
      {"CREATE FUNCTION F(x: INTEGER, y: INTEGER = 4): INTEGER; BEGIN RESULT := x - y; END",
       "SELECT F(ID, ID) FROM T", "SELECT ID - ID FROM T", [](int32_t) { return Text(0); }},
  };
  const auto blocks_of = [&](const char* query, const std::function<std::string(int32_t)>& model) {
    int64_t least = INT64_MAX;
    for (int32_t run = 0; run < 3; ++run) {
      const int64_t before = MemoryManager()->GetMemCallCount();
      EXPECT_EQ(Rows(*FSession, query), ModelRows(1, kRows, model));
      least = std::min(least, MemoryManager()->GetMemCallCount() - before);
    }
    return least;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Routine);
    RunScript(*FSession, c.Routine);
    const int64_t called = blocks_of(c.Call, c.Model);
    const int64_t inline_blocks = blocks_of(c.Inline, c.Model);
    EXPECT_LT(called - inline_blocks, 2 * kRows);
    RunScript(*FSession, "DROP FUNCTION F");
  }
}

// A routine altered, dropped and created again, or renamed into its place,
// by this session or another one, runs its new body at the next call of a
// session that called the old one.
TEST_F(SQLRoutineKeptCopies, ARoutineChangedBetweenTwoCallsRunsItsNewBody) {
  auto body = [](int32_t factor) {
    return "CREATE FUNCTION F(x: INTEGER): INTEGER; VAR v: INTEGER; BEGIN v := x * " + Text(factor) +
           "; RESULT := v + 1; END";
  };
  auto expected = [](int32_t factor) {
    return ModelRows(1, kRows, [factor](int32_t id) { return Text(id * factor + 1); });
  };
  std::unique_ptr<TVLRLocalSession> other = components_test::NewMemorySession();
  other->SetConnected(true);
  struct TChange {
    const char* Name;
    std::function<void(TVLRLocalSession& session, int32_t factor)> Apply;
  };
  const std::vector<TChange> changes = {
      {"ALTER",
       [&](TVLRLocalSession& session, int32_t factor) {
         RunScript(session, "ALTER FUNCTION F MODIFY '" + body(factor) + "'");
       }},
      {"DROP and CREATE",
       [&](TVLRLocalSession& session, int32_t factor) {
         RunScript(session, "DROP FUNCTION F");
         RunScript(session, body(factor));
       }},
      {"RENAME into the place",
       [&](TVLRLocalSession& session, int32_t factor) {
         std::string renamed = body(factor);
         renamed.replace(renamed.find(" F("), 3, " G(");
         RunScript(session, renamed);
         RunScript(session, "DROP FUNCTION F");
         RunScript(session, "ALTER FUNCTION G RENAME TO F");
       }},
  };
  RunScript(*FSession, body(2));
  int32_t factor = 2;
  for (const TChange& change : changes) {
    for (TVLRLocalSession* changer : {FSession.get(), other.get()}) {
      SCOPED_TRACE(std::string(change.Name) + (changer == other.get() ? " by another session" : " by this session"));
      EXPECT_EQ(Rows(*FSession, "SELECT F(ID) FROM T"), expected(factor));
      EXPECT_EQ(Rows(*other, "SELECT F(ID) FROM T"), expected(factor));
      ++factor;
      change.Apply(*changer, factor);
      EXPECT_EQ(Rows(*FSession, "SELECT F(ID) FROM T"), expected(factor));
      EXPECT_EQ(Rows(*other, "SELECT F(ID) FROM T"), expected(factor));
    }
  }
}

// The same on a database file, changed through another database component
// of the file (its own handle, as another process has).
TEST(SQLRoutineKeptCopiesFile, ARoutineAlteredThroughAnotherHandleRunsItsNewBody) {
  sql_test::TSQLEngineScope engine;
  storage_test::TTestFolder folder;
  const WideString path = folder.WidePath("routines.vdb");
  components_test::CreateContainerFile(path);
  auto open = [&](const char* name) {
    auto database = std::make_unique<TVLRDatabase>();
    database->SetDatabaseFileName(path);
    database->SetDatabaseName(name);
    database->Open();
    return database;
  };
  std::unique_ptr<TVLRDatabase> first = open("first");
  std::unique_ptr<TVLRDatabase> second = open("second");
  auto& caller = dynamic_cast<TVLRLocalSession&>(*first->Handle());
  auto& changer = dynamic_cast<TVLRLocalSession&>(*second->Handle());
  RunScript(caller, "CREATE TABLE N (ID INTEGER); INSERT INTO N (ID) VALUES (1); INSERT INTO N (ID) VALUES (2)");
  RunScript(caller, "CREATE FUNCTION F(x: INTEGER): INTEGER; BEGIN RESULT := x + 10; END");
  EXPECT_EQ(Rows(caller, "SELECT F(ID) FROM N"), (std::vector<std::string>{"11", "12"}));
  RunScript(changer, "ALTER FUNCTION F MODIFY 'CREATE FUNCTION F(x: INTEGER): INTEGER; BEGIN RESULT := x + 20; END'");
  EXPECT_EQ(Rows(caller, "SELECT F(ID) FROM N"), (std::vector<std::string>{"21", "22"}));
  RunScript(changer, "DROP FUNCTION F");
  RunScript(changer, "CREATE FUNCTION F(x: INTEGER): INTEGER; BEGIN RESULT := x + 30; END");
  EXPECT_EQ(Rows(caller, "SELECT F(ID) FROM N"), (std::vector<std::string>{"31", "32"}));
  RunScript(caller, "DROP FUNCTION F; DROP TABLE N");
  second->Close();
  first->Close();
}

// A routine calling itself, two calling each other, and a call in its own
// argument: each level's variables stay its own while the levels below run.
TEST_F(SQLRoutineKeptCopies, CallsFromInsideARunningCallRunOnCopiesOfTheirOwn) {
  // Made first, then given bodies that call them.
  for (const char* name : {"Total", "Twice", "Once"}) {
    RunScript(*FSession, std::string("CREATE FUNCTION ") + name + "(n: INTEGER): INTEGER; BEGIN RESULT := 0; END");
  }
  auto body = [](const char* name, const char* mine, const char* rest) {
    return std::string("ALTER FUNCTION ") + name + " MODIFY 'CREATE FUNCTION " + name +
           "(n: INTEGER): INTEGER; VAR mine: INTEGER; BEGIN mine := " + mine +
           "; IF n <= 0 THEN RESULT := 0 ELSE RESULT := " + rest + " + mine; END'";
  };
  RunScript(*FSession, body("Total", "n", "Total(n - 1)"));
  RunScript(*FSession, body("Twice", "2 * n", "Once(n - 1)"));
  RunScript(*FSession, body("Once", "n", "Twice(n - 1)"));
  auto total = [](int64_t n) { return n * (n + 1) / 2; };
  std::function<int64_t(int64_t, bool)> alternating = [&](int64_t n, bool twice) -> int64_t {
    return n <= 0 ? 0 : (twice ? 2 * n : n) + alternating(n - 1, !twice);
  };
  constexpr int32_t kLast = 6;
  EXPECT_EQ(Rows(*FSession, "SELECT Total(ID), Twice(ID), Total(Total(ID)) FROM T WHERE ID <= " + Text(kLast)),
            ModelRows(1, kLast, [&](int32_t id) {
              return Text(total(id)) + "|" + Text(alternating(id, true)) + "|" + Text(total(total(id)));
            }));
}

// A query finds a routine it calls once while no routine of the database
// changes, not at every call; a routine changed meanwhile, here by a call
// of the same query, is found again by the next call, which runs its new
// body.
TEST_F(SQLRoutineKeptCopies, ACallLooksItsRoutineUpAgainOnlyAfterARoutineChanged) {
  struct TCase {
    std::vector<const char*> Routines;
    const char* Query;
    std::function<std::string(int32_t)> Model;
    bool FoundOnce;
  };
  const std::vector<TCase> cases = {
      {{"CREATE FUNCTION F(x: INTEGER): INTEGER; BEGIN RESULT := x * 2 + 1; END"}, "SELECT F(ID) FROM T",
       [](int32_t id) { return Text(id * 2 + 1); }, true},
      {{"CREATE FUNCTION F(x: INTEGER): INTEGER; BEGIN RESULT := x * 2 + 1; END",
        "CREATE FUNCTION G(x: INTEGER): INTEGER; BEGIN RESULT := F(x) - x; END"},
       "SELECT G(ID), F(ID) FROM T", [](int32_t id) { return Text(id + 1) + "|" + Text(id * 2 + 1); }, true},
      // Each call of Bump gives G a new body: the first row's G is the old.
      {{"CREATE FUNCTION G(x: INTEGER): INTEGER; BEGIN RESULT := x + 1; END",
        "CREATE FUNCTION Bump(x: INTEGER): INTEGER; BEGIN "
        "ALTER FUNCTION G MODIFY 'CREATE FUNCTION G(x: INTEGER): INTEGER; BEGIN RESULT := x + 100; END'; "
        "RESULT := 0; END"},
       "SELECT G(ID) + Bump(ID) FROM T", [](int32_t id) { return Text(id == 1 ? 2 : id + 100); }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Query);
    for (const char* routine : c.Routines) RunScript(*FSession, routine);
    const int64_t before = TVLRStoredFunctionManager::LookupCount();
    EXPECT_EQ(Rows(*FSession, c.Query), ModelRows(1, kRows, c.Model));
    if (c.FoundOnce) {
      EXPECT_LT(TVLRStoredFunctionManager::LookupCount() - before, kRows);
    }
    sql_test::DropAllStoredFunctions(*FSession);
  }
}

// A call that fails half-way, at the top or levels deep, leaves the next
// calls of the session to start from the declared values.
TEST_F(SQLRoutineKeptCopies, AFailedCallLeavesTheNextCallClean) {
  RunScript(*FSession, "CREATE FUNCTION Gone(x: INTEGER): INTEGER; BEGIN RESULT := x; END");
  RunScript(*FSession,
      "CREATE FUNCTION F(x: INTEGER): INTEGER; VAR before: INTEGER; "
      "BEGIN IF before IS NULL THEN RESULT := x ELSE RESULT := 0 - x; before := x; "
      "IF x = 5 THEN RESULT := Gone(x); END");
  RunScript(*FSession, "CREATE FUNCTION Down(n: INTEGER, fail: INTEGER): INTEGER; BEGIN RESULT := 0; END");
  RunScript(*FSession,
      "ALTER FUNCTION Down MODIFY 'CREATE FUNCTION Down(n: INTEGER, fail: INTEGER): INTEGER; VAR mine: INTEGER; "
      "BEGIN mine := n; IF n = fail THEN RESULT := Gone(n) ELSE IF n <= 0 THEN RESULT := 0 "
      "ELSE RESULT := Down(n - 1, fail) + mine; END'");
  RunScript(*FSession, "DROP FUNCTION Gone");
  struct TCase {
    const char* Failing;
    const char* Next;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"SELECT F(ID) FROM T", "SELECT F(ID) FROM T WHERE ID <> 5",
       ModelRows(1, kRows, [](int32_t id) { return id == 5 ? std::string() : Text(id); })},
      {"SELECT Down(ID, 3) FROM T WHERE ID <= 6", "SELECT Down(ID, 0 - 1) FROM T WHERE ID <= 6",
       ModelRows(1, 6, [](int32_t id) { return Text(id * (id + 1) / 2); })},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Failing);
    for (int32_t round = 0; round < 2; ++round) {
      const auto [code, message] = test_util::Failure([&] { Rows(*FSession, c.Failing); });
      EXPECT_EQ(code, 12472) << message;
      std::vector<std::string> expected = c.Expected;
      std::erase(expected, std::string());
      EXPECT_EQ(Rows(*FSession, c.Next), expected);
    }
  }
}

}  // namespace routine_copies
}  // namespace
}  // namespace vlr
