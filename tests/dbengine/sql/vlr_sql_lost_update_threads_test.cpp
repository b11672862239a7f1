// Two threads, each with a database component of its own, raise one
// counter row together, on an in-memory database and on a file, each
// statement alone or in a transaction of its own: the counter ends at
// exactly the number of statements that succeeded, every one of them (run
// under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_session.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_counter_test_util.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace sql_lost_update_threads_test {

using namespace sql_counter_test;

struct TCounterMode {
  bool InMemory;
  bool InTransactions;
};

class SQLLostUpdateThreads : public ::testing::TestWithParam<TCounterMode> {
 protected:
  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
};

// A thread's database component: on the file, or, in a session component
// of its own (a name is the in-memory database's), on the named in-memory
// database.
struct TConnection {
  std::unique_ptr<TVLRSession> Session;
  std::unique_ptr<TVLRDatabase> Database;
};

TConnection OpenConnection(bool in_memory, const std::string& path, int32_t number) {
  TConnection connection;
  if (!in_memory) {
    connection.Database = OpenDatabase(path, "thread" + std::to_string(number));
    return connection;
  }
  connection.Session = std::make_unique<TVLRSession>();
  connection.Session->SetSessionName(AnsiString("counter" + std::to_string(number)));
  connection.Database = std::make_unique<TVLRDatabase>();
  connection.Database->SetSessionName(connection.Session->GetSessionName());
  connection.Database->SetInMemory(true);
  connection.Database->SetDatabaseName("counter");
  connection.Database->Open();
  return connection;
}

TVLRLocalSession& SessionOf(TVLRDatabase& database) { return dynamic_cast<TVLRLocalSession&>(*database.Handle()); }

void RunStatement(TVLRLocalSession& session, const char* sql) {
  TVLRLocalSQLProcessor processor;
  session.SetDatabaseParams(processor.DefaultDatabaseParams());
  processor.PrepareStatement(W(sql));
  processor.ExecuteQuery();
}

TEST_P(SQLLostUpdateThreads, TwoThreadsRaisingOneCounterEndAtTheirSum) {
  const TCounterMode mode = GetParam();
  const std::string path = mode.InMemory ? std::string() : CounterFile(FFolder);
  // The test's own connection keeps an in-memory database alive and reads
  // the total.
  TConnection setup = OpenConnection(mode.InMemory, path, 0);
  TVLRLocalSession& first = SessionOf(*setup.Database);
  if (mode.InMemory) {
    RunStatement(first, "CREATE TABLE counter (id INTEGER, n INTEGER)");
    RunStatement(first, "INSERT INTO counter (id, n) VALUES (1, 0)");
  }
  const int32_t rounds = Rounds(150);
  std::atomic<int32_t> retried{0};
  std::mutex faults_lock;
  std::vector<std::string> faults;
  std::vector<std::thread> threads;
  for (int32_t t = 1; t <= 2; ++t) {
    threads.emplace_back([&, t] {
      try {
        // Connected in its thread: a memory database knows a session by
        // the thread that connected it.
        TConnection connection = OpenConnection(mode.InMemory, path, t);
        TVLRLocalSession& session = SessionOf(*connection.Database);
        for (int32_t i = 0; i < rounds; ++i) {
          retried += ExecUntilDone([&] {
            if (!mode.InTransactions) {
              RunStatement(session, kIncrement);
              return;
            }
            session.StartTransaction();
            try {
              RunStatement(session, kIncrement);
              session.Commit(false);
            } catch (...) {
              if (session.GetInTransaction()) session.Rollback();
              throw;
            }
          });
        }
      } catch (const std::exception& error) {
        const std::lock_guard lock(faults_lock);
        faults.push_back(error.what());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(faults, std::vector<std::string>{});
  TVLRLocalSQLProcessor processor;
  first.SetDatabaseParams(processor.DefaultDatabaseParams());
  EXPECT_EQ(sql_test::QueryRows(processor, u"SELECT n FROM counter"),
            std::vector<std::string>{std::to_string(2 * rounds)})
      << retried.load() << " statements retried";
}

INSTANTIATE_TEST_SUITE_P(Modes, SQLLostUpdateThreads,
                         ::testing::Values(TCounterMode{true, false}, TCounterMode{true, true},
                                           TCounterMode{false, false}, TCounterMode{false, true}),
                         [](const ::testing::TestParamInfo<TCounterMode>& info) {
                           return std::string(info.param.InMemory ? "Memory" : "File") +
                                  (info.param.InTransactions ? "Transactions" : "AutoCommit");
                         });

}  // namespace sql_lost_update_threads_test
}  // namespace vlr
