// Sessions of several threads of one process create the same new table of
// one database file at once, sharing one table object: the object is freed
// only once nobody holds it (run under AddressSanitizer and
// ThreadSanitizer), and exactly one of them makes the table.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace {

using components_test::Bytes;
using components_test::kDataIndex;
using components_test::kVal;
using components_test::TTableCursor;

constexpr char16_t kSharedTable[] = u"tblShared";
constexpr int32_t kThreads = 4;

// Makes the table in the session's database (with the content table's
// fields); a new-only create refuses a table that exists.
void CreateSharedTable(TVLRLocalSession& session, bool new_only) {
  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  TVLRConstraintDefs constraints;
  components_test::DataTableDefs(fields, indexes);
  std::unique_ptr<TVLRCursor> cursor = session.CreateCursor(kSharedTable, false);
  cursor->SetCreateNewTableOnly(new_only);
  cursor->CreateTable(&fields, &indexes, &constraints);
}

void DropSharedTable(TVLRLocalSession& session) {
  std::unique_ptr<TVLRCursor> cursor = session.CreateCursor(kSharedTable, false);
  cursor->DeleteTable(false);
}

// Runs the body on kThreads threads, each with its own session of the file,
// and counts what none of them expected: a code outside the allowed ones,
// or any other exception.
class TSharedFileRun {
 public:
  explicit TSharedFileRun(WideString path) : FPath(std::move(path)) {}

  // Waits for every thread still running to get here.
  void Sync() { FBarrier.arrive_and_wait(); }

  void Run(const std::set<int32_t>& allowed_codes,
           const std::function<void(int32_t thread, TVLRLocalSession& session)>& body) {
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        try {
          auto session = components_test::NewFileSession(FPath);
          session->SetConnected(true);
          body(t, *session);
        } catch (const EVLRException& error) {
          if (allowed_codes.count(error.NativeError()) == 0) Fail(error.what());
          FBarrier.arrive_and_drop();
        } catch (const std::exception& error) {
          Fail(error.what());
          FBarrier.arrive_and_drop();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  // Runs one step, counting an allowed refusal; anything else goes on up.
  static bool Try(const std::set<int32_t>& allowed_codes, const std::function<void()>& step) {
    try {
      step();
      return true;
    } catch (const EVLRException& error) {
      if (allowed_codes.count(error.NativeError()) == 0) throw;
      return false;
    }
  }
  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> guard(FFailuresLock);
    FFailures.push_back(what);
  }
  std::vector<std::string> Failures() {
    std::lock_guard<std::mutex> guard(FFailuresLock);
    return FFailures;
  }

 private:
  WideString FPath;
  std::barrier<> FBarrier{kThreads};
  std::mutex FFailuresLock;
  std::vector<std::string> FFailures;
};

class DiskTableObjectThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPath = FFolder.WidePath("shared.vdb");
    components_test::CreateContainerFile(FPath);
  }
  bool SharedTableExists() {
    auto session = components_test::NewFileSession(FPath);
    session->SetConnected(true);
    return session->TableExists(kSharedTable);
  }

  components_test::TEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  WideString FPath;
};

TEST_F(DiskTableObjectThreadsTest, OneOfTheSessionsCreatingOneNewTableAtOnceMakesIt) {
  constexpr int32_t kRounds = 6;
  std::atomic<int32_t> made[kRounds] = {};
  TSharedFileRun run(FPath);
  run.Run({}, [&](int32_t thread, TVLRLocalSession& session) {
    for (int32_t round = 0; round < kRounds; ++round) {
      run.Sync();
      if (TSharedFileRun::Try({kTableAlreadyExistsCode}, [&] { CreateSharedTable(session, true); })) {
        made[round].fetch_add(1);
      }
      run.Sync();
      if (thread == 0) {
        TTableCursor(session, kSharedTable).InsertContent("round" + std::to_string(round), Bytes(10, 1));
        DropSharedTable(session);
      }
    }
  });
  EXPECT_EQ(run.Failures(), std::vector<std::string>{});
  for (int32_t round = 0; round < kRounds; ++round) EXPECT_EQ(made[round].load(), 1) << "round " << round;
  EXPECT_FALSE(SharedTableExists());
}

}  // namespace
}  // namespace vlr
