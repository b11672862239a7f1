// Sessions on several threads call one recursive routine, through a query,
// through another routine and through a held EXECUTE, while one more thread
// drops, re-creates and alters it: every call answers a result one of the
// routine's versions gives, or finds no routine (run under ThreadSanitizer
// too). VLR_ROUTINE_THREAD_ROUNDS sets the changing thread's rounds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {
namespace routine_threads {

constexpr int32_t kCallers = 3;

// Fact(N, M) is N! * (M + @Base) in one version and twice that in the other:
// the versions differ only where the recursion ends, so a call that meets
// an ALTER between its levels still answers one of them. The version CREATE
// makes cannot call itself and answers 0 (so does any call reaching it).
const char* const kCreated = "CREATE FUNCTION Fact(N: INTEGER, M: INTEGER = 1): INTEGER; BEGIN RESULT := 0; END";
const char* const kAlterOnce =
    "ALTER FUNCTION Fact MODIFY 'CREATE FUNCTION Fact(N: INTEGER, M: INTEGER = 1): INTEGER; "
    "BEGIN IF N <= 1 THEN RESULT := M + @Base ELSE RESULT := N * Fact(N - 1, M); END'";
const char* const kAlterTwice =
    "ALTER FUNCTION Fact MODIFY 'CREATE FUNCTION Fact(N: INTEGER, M: INTEGER = 1): INTEGER; "
    "BEGIN IF N <= 1 THEN RESULT := 2 * (M + @Base) ELSE RESULT := N * Fact(N - 1, M); END'";
// Calls Fact from a routine nobody changes; P hands its result out through
// a session variable.
const char* const kWrapper = "CREATE FUNCTION W(N: INTEGER): INTEGER; BEGIN RESULT := Fact(N, 3); END";
const char* const kProcedure = "CREATE PROCEDURE P(N: INTEGER); BEGIN @Out := Fact(N); END";

// The codes of a routine not found when a held call runs.
const std::set<int32_t> kNoRoutine{12472, 12473, 12474};

int32_t Factorial(int32_t n) { return n <= 1 ? 1 : n * Factorial(n - 1); }

// A result of Fact(n, m) for the session's base: either altered version or
// the created one.
bool IsFactResult(const std::string& value, int32_t n, int32_t m, int32_t base) {
  const int32_t once = Factorial(n) * (m + base);
  return value == std::to_string(once) || value == std::to_string(2 * once) || value == "0";
}

enum class TDatabaseKind { Memory, File };

// A session of the database: in memory a local session of its own; of the
// file the handle of a database component of its own, through which its
// queries open their tables.
struct TConnection {
  std::unique_ptr<TVLRLocalSession> Memory;
  std::unique_ptr<TVLRDatabase> File;
  TVLRLocalSession& Session() const {
    return Memory != nullptr ? *Memory : dynamic_cast<TVLRLocalSession&>(*File->Handle());
  }
};

class SQLRoutineThreads : public ::testing::TestWithParam<TDatabaseKind> {
 protected:
  SQLRoutineThreads() : FPath(FFolder.WidePath("routines.vdb")) {
    if (GetParam() == TDatabaseKind::File) components_test::CreateContainerFile(FPath);
    FMain = Connect(0);
    TVLRLocalSession& session = FMain.Session();
    Run(session, "CREATE TABLE Rows (ID INTEGER); INSERT INTO Rows (ID) VALUES (1)");
    Run(session, kCreated);
    Run(session, kAlterOnce);
    Run(session, kWrapper);
    Run(session, kProcedure);
  }
  ~SQLRoutineThreads() override {
    sql_test::DropAllStoredFunctions(FMain.Session());
    Run(FMain.Session(), "DROP TABLE Rows");
  }

  TConnection Connect(int32_t number) {
    TConnection connection;
    if (GetParam() == TDatabaseKind::Memory) {
      connection.Memory = components_test::NewMemorySession();
      connection.Memory->SetConnected(true);
    } else {
      connection.File = std::make_unique<TVLRDatabase>();
      connection.File->SetDatabaseFileName(FPath);
      connection.File->SetDatabaseName("routines" + std::to_string(number));
      connection.File->Open();
    }
    return connection;
  }
  static std::unique_ptr<TVLRLocalSQLProcessor> NewProcessor(TVLRLocalSession& session) {
    auto processor = std::make_unique<TVLRLocalSQLProcessor>();
    session.SetDatabaseParams(processor->DefaultDatabaseParams());
    return processor;
  }
  static void Run(TVLRLocalSession& session, const char* script) {
    auto processor = NewProcessor(session);
    processor->PrepareStatement(W(script));
    processor->ExecuteQuery();
  }
  // A processor that keeps the script's parsed commands between runs (a
  // script with parameters does).
  static std::unique_ptr<TVLRLocalSQLProcessor> HeldScript(TVLRLocalSession& session) {
    auto processor = NewProcessor(session);
    processor->SQLParams().AddCreated()->SetName(u"unused");
    return processor;
  }

  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  WideString FPath;
  TConnection FMain;
};

TEST_P(SQLRoutineThreads, CallsAnswerAVersionOrNoRoutineWhileTheRoutineIsDroppedAndAltered) {
  const char* setting = std::getenv("VLR_ROUTINE_THREAD_ROUNDS");
  const int32_t rounds = setting != nullptr ? std::atoi(setting) : 15;
  std::atomic<bool> done{false};
  std::mutex faults_lock;
  std::vector<std::string> faults;
  auto fault = [&](const std::string& text) {
    std::lock_guard lock(faults_lock);
    if (faults.size() < 20) faults.push_back(text);
  };

  // Each thread has a session of its own, made here.
  std::vector<TConnection> connections;
  for (int32_t t = 0; t <= kCallers; ++t) connections.push_back(Connect(t + 1));
  std::vector<std::thread> callers;
  std::atomic<int32_t> answered{0};
  for (int32_t t = 0; t < kCallers; ++t) {
    callers.emplace_back([&, t] {
      const int32_t base = 10 * (t + 1);
      try {
        TVLRLocalSession& session = connections[static_cast<size_t>(t)].Session();
        Run(session, ("@Base := " + std::to_string(base)).c_str());
        std::unique_ptr<TVLRLocalSQLProcessor> select = HeldScript(session);
        std::unique_ptr<TVLRLocalSQLProcessor> execute = HeldScript(session);
        const char* select_text = "SELECT Fact(ID + 4, 2), W(ID + 2) FROM Rows";
        const char* execute_text = "EXECUTE PROCEDURE P(5); SELECT @Out FROM Rows";
        for (int32_t round = 0; !done.load() || round < 3; ++round) {
          // A held script whose run failed is parsed again at its next run,
          // and a routine missing then is no routine to its parser: only a
          // run of held commands must find none.
          for (auto [processor, text] : {std::pair{select.get(), select_text}, std::pair{execute.get(), execute_text}}) {
            const bool held = !processor->QueryList().empty();
            std::vector<std::string> rows;
            const auto [code, message] = test_util::Failure([&] { rows = sql_test::QueryRows(*processor, W(text)); });
            if (code != 0) {
              if (held && kNoRoutine.count(code) == 0) fault(std::string(text) + ": " + message);
              continue;
            }
            const bool right = processor == select.get()
                                   ? rows.size() == 1 && rows[0].find('|') != std::string::npos &&
                                         IsFactResult(rows[0].substr(0, rows[0].find('|')), 5, 2, base) &&
                                         IsFactResult(rows[0].substr(rows[0].find('|') + 1), 3, 3, base)
                                   : rows.size() == 1 && IsFactResult(rows[0], 5, 1, base);
            if (!right) fault(std::string(text) + " answered " + (rows.empty() ? "no row" : rows[0]));
            answered.fetch_add(1);
          }
        }
      } catch (const std::exception& error) {
        fault(std::string("caller stopped: ") + error.what());
      }
    });
  }
  std::thread changer([&] {
    try {
      TVLRLocalSession& session = connections[kCallers].Session();
      for (int32_t round = 0; round < rounds; ++round) {
        Run(session, "DROP PROCEDURE P");
        Run(session, "DROP FUNCTION Fact");
        Run(session, kCreated);
        Run(session, kProcedure);
        Run(session, kAlterOnce);
        Run(session, kAlterTwice);
      }
      Run(session, kAlterOnce);
    } catch (const std::exception& error) {
      fault(std::string("changer stopped: ") + error.what());
    }
    done.store(true);
  });
  changer.join();
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_GT(answered.load(), 0);
  // Once the changes end, each way of calling answers the altered version.
  connections.clear();
  TVLRLocalSession& session = FMain.Session();
  Run(session, "@Base := 1");
  auto select = NewProcessor(session);
  EXPECT_EQ(sql_test::QueryRows(*select, u"SELECT Fact(5, 2), W(3) FROM Rows"),
            std::vector<std::string>{"360|24"});
  auto execute = NewProcessor(session);
  EXPECT_EQ(sql_test::QueryRows(*execute, u"EXECUTE PROCEDURE P(5); SELECT @Out FROM Rows"),
            std::vector<std::string>{"240"});
}

INSTANTIATE_TEST_SUITE_P(Databases, SQLRoutineThreads, ::testing::Values(TDatabaseKind::Memory, TDatabaseKind::File),
                         [](const ::testing::TestParamInfo<TDatabaseKind>& info) {
                           return info.param == TDatabaseKind::Memory ? "Memory" : "File";
                         });

}  // namespace routine_threads
}  // namespace
}  // namespace vlr
