#include "dbengine/tables/vlr_table_lock_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/foundation/vlr_utils.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/tables/support/vlr_test_database_data.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"
#include "tests/support/recording_log.h"

namespace vlr {
namespace {

using test_support::TTestDatabaseData;
using test_support::TTestTableData;
using test_util::FailureCode;

const char* TypeName(TVLRLockType type) {
  static const char* const kNames[] = {"IS", "S", "IRW", "RW", "U", "X"};
  return kNames[type];
}

// One table's lock manager on the fake clock; in file-server mode its hooks
// record what the lock file is told and grant what Refuse does not name.
class LockManagerTest : public tables_test::TablesTest {
 protected:
  void Make(bool file_server, TVLRLockParams params = {}) {
    FDb.SetLockParams(params);
    FTable = std::make_unique<TTestTableData>(&FDb, u"t", file_server);
  }
  void AttachHooks() {
    M().SetLockTableInFileServer([this](const TVLRSessionLockInfo& info) {
      Told += std::string("lock ") + TypeName(info.WaitLockType) + std::to_string(info.SessionID) + ";";
      LockTicks.push_back(GetTickCountMs() - FStart);
      return !RefuseInFile;
    });
    M().SetUnlockTableInFileServer([this](const TVLRSessionLockInfo& info) {
      Told += std::string("unlock ") + TypeName(info.WaitLockType) + std::to_string(info.SessionID) + ";";
      return !FailUnlock;
    });
    M().SetClearWaitLevelInFileServer([this](const TVLRSessionLockInfo& info) {
      Told += std::string("clear ") + TypeName(info.WaitLockType) + std::to_string(info.SessionID) + ";";
    });
  }
  TVLRTableLockManager& M() { return FTable->LockManager(); }
  bool Lock(int32_t session, TVLRLockType type, const TVLRRecordID* record = nullptr, bool in_transaction = false) {
    return M().LockTable(session, type, record, in_transaction);
  }
  uint32_t Elapsed(uint32_t since) const { return GetTickCountMs() - since; }

  TFakeClock FClock{5000};
  const uint32_t FStart = 5000;
  TTestDatabaseData FDb{"db", u"db", false, false};
  std::string Told;
  std::vector<uint32_t> LockTicks;
  bool RefuseInFile = false;
  bool FailUnlock = false;
  // Last: its destruction still tells the hooks above.
  std::unique_ptr<TTestTableData> FTable;
};

const TVLRRecordID kRecord1{7, 1};
const TVLRRecordID kRecord2{7, 2};

TEST_F(LockManagerTest, RequestsAgainstLocksHeldBySelfAndOthers) {
  struct Held {
    int32_t session;
    TVLRLockType type;
    const TVLRRecordID* record;
  };
  struct Case {
    const char* what;
    std::vector<Held> held;
    TVLRLockType request;  // by session 1
    const TVLRRecordID* record;
    bool granted;
  };
  const Case cases[] = {
      {"IS beside IS", {{2, ltIS, nullptr}}, ltIS, nullptr, true},
      {"IS against X", {{2, ltX, nullptr}}, ltIS, nullptr, false},
      {"S beside S and IRW", {{2, ltS, nullptr}, {3, ltIRW, nullptr}}, ltS, nullptr, true},
      {"S against RW", {{2, ltRW, nullptr}}, ltS, nullptr, false},
      {"IRW beside S", {{2, ltS, nullptr}}, ltIRW, nullptr, true},
      {"IRW against IRW", {{2, ltIRW, nullptr}}, ltIRW, nullptr, false},
      {"IRW against RW", {{2, ltRW, nullptr}}, ltIRW, nullptr, false},
      {"RW against S", {{2, ltS, nullptr}}, ltRW, nullptr, false},
      {"RW of the only S holder", {{1, ltS, nullptr}}, ltRW, nullptr, true},
      {"RW of one of two S holders", {{1, ltS, nullptr}, {2, ltS, nullptr}}, ltRW, nullptr, false},
      {"RW against IRW", {{2, ltIRW, nullptr}}, ltRW, nullptr, false},
      {"RW of the IRW holder", {{1, ltIRW, nullptr}}, ltRW, nullptr, true},
      {"RW against RW", {{2, ltRW, nullptr}}, ltRW, nullptr, false},
      {"X against another's IS", {{1, ltIS, nullptr}, {2, ltIS, nullptr}}, ltX, nullptr, false},
      {"X of the only IS holder", {{1, ltIS, nullptr}}, ltX, nullptr, true},
      {"X against X", {{2, ltX, nullptr}}, ltX, nullptr, false},
      {"U on another's record", {{2, ltU, &kRecord1}}, ltU, &kRecord1, false},
      {"U on a different record", {{2, ltU, &kRecord1}}, ltU, &kRecord2, true},
      {"U again on its own record", {{1, ltU, &kRecord1}}, ltU, &kRecord1, true},
      {"RW under own X", {{1, ltX, nullptr}}, ltRW, nullptr, true},
      {"U under own X", {{1, ltX, nullptr}}, ltU, &kRecord1, true},
      {"S under own RW", {{1, ltRW, nullptr}}, ltS, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make(false);
    for (const Held& h : c.held) ASSERT_TRUE(Lock(h.session, h.type, h.record));
    EXPECT_EQ(Lock(1, c.request, c.record), c.granted);
    EXPECT_EQ(M().WaitingCount(), 0);
  }
}

TEST_F(LockManagerTest, RepeatedGrantsNeedAsManyReleases) {
  Make(false);
  // Sessions hold IS while their cursors have the table open.
  ASSERT_TRUE(Lock(1, ltIS));
  ASSERT_TRUE(Lock(2, ltIS));
  ASSERT_TRUE(Lock(1, ltS));
  ASSERT_TRUE(Lock(1, ltS));
  M().UnlockTable(1, ltS);
  EXPECT_FALSE(Lock(2, ltRW)) << "one S grant is still held";
  M().UnlockTable(1, ltS);
  EXPECT_TRUE(Lock(2, ltRW));
  EXPECT_EQ(M().TableLockInfo().LockRWSessionID, 2);
  M().UnlockTable(2, ltRW);
  EXPECT_EQ(M().TableLockInfo().LockRWSessionID, -1);
}

// A request granted at once begins no wait (and reads no clock): the
// per-row read lock of a scan nobody contends. A request that meets a
// holder in its way, a waiter, or a lock file that must be asked still
// waits as before.
TEST_F(LockManagerTest, OnlyARequestThatCannotBeGrantedAtOnceBeginsAWait) {
  struct Case {
    const char* what;
    bool file_server;
    std::vector<std::pair<int32_t, TVLRLockType>> held;  // granted first, in order
    TVLRLockType request;                                // by session 1
    bool granted;
    uint64_t waits;  // begun by the request (and the free table's others)
  };
  const Case cases[] = {
      {"S beside another's IS", false, {{1, ltIS}, {2, ltIS}}, ltS, true, 0},
      {"S beside another's S", false, {{2, ltS}}, ltS, true, 0},
      {"IS, IRW, RW, X, U on a free table", false, {}, ltX, true, 0},
      {"S covered by own RW", false, {{1, ltRW}}, ltS, true, 0},
      {"S against another's RW", false, {{2, ltRW}}, ltS, false, 1},
      {"RW against another's S", false, {{2, ltS}}, ltRW, false, 1},
      {"S covered by own S, lock file not asked", true, {{1, ltS}}, ltS, true, 0},
      {"S asked of the lock file", true, {}, ltS, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FClock.SetTick(FStart);
    Make(c.file_server, {20, 1});
    if (c.file_server) AttachHooks();
    for (const auto& [session, type] : c.held) ASSERT_TRUE(Lock(session, type, &kRecord1));
    const uint64_t before = M().WaitsBegun();
    if (c.held.empty() && !c.file_server) {
      // Every type on a free table.
      for (TVLRLockType type : {ltIS, ltIRW, ltRW, ltU}) {
        ASSERT_TRUE(Lock(1, type, &kRecord1));
        M().UnlockTable(1, type);
      }
    }
    EXPECT_EQ(Lock(1, c.request, &kRecord1), c.granted);
    EXPECT_EQ(M().WaitsBegun() - before, c.waits);
    EXPECT_EQ(M().WaitingCount(), 0);
  }
  // Many grants and releases of a reader nobody contends begin no wait.
  Make(false);
  ASSERT_TRUE(Lock(1, ltIS));
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(Lock(1, ltS));
    M().UnlockTable(1, ltS);
  }
  EXPECT_EQ(M().WaitsBegun(), 0u);
  // Behind a waiter a request is judged by the waiters' ages, as always.
  ASSERT_TRUE(Lock(2, ltIRW, nullptr, true));
  ASSERT_TRUE(Lock(1, ltS));
  ASSERT_FALSE(M().TryToLockRWForCommit(2));
  const uint64_t waits = M().WaitsBegun();
  ASSERT_TRUE(Lock(3, ltS));
  EXPECT_EQ(M().WaitsBegun(), waits + 1);
}

TEST_F(LockManagerTest, WaitBudgetAndSleepsOnTheFakeClock) {
  struct Case {
    int32_t retry_count, delay;
    uint32_t budget;
  };
  // budget = RetryCount x Delay, or RetryCount when Delay is 0.
  const Case cases[] = {{1000, 1, 1000}, {50, 0, 50}, {10, 3, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    FClock.SetTick(FStart);
    LockTicks.clear();
    Make(true, {c.retry_count, c.delay});
    AttachHooks();
    EXPECT_EQ(M().MaxWaitLockTime(), c.budget);
    RefuseInFile = true;
    EXPECT_FALSE(Lock(1, ltS));
    RefuseInFile = false;
    // Tries stop once more than the budget has passed; the last sleep is at
    // most budget / 256 + 1 ms.
    EXPECT_GT(LockTicks.back() + (c.budget >> 8) + 1, c.budget);
    EXPECT_LE(LockTicks.back(), c.budget);
    EXPECT_FALSE(M().SessionLockInfo(1).has_value()) << "a waiter holding nothing leaves no record";
  }
  // With the default budget the first sleeps are 4 ms and 1 ms alternately.
  FClock.SetTick(FStart);
  LockTicks.clear();
  Make(true);
  AttachHooks();
  RefuseInFile = true;
  EXPECT_FALSE(Lock(1, ltS));
  ASSERT_GE(LockTicks.size(), 6u);
  EXPECT_EQ(std::vector<uint32_t>(LockTicks.begin(), LockTicks.begin() + 6), (std::vector<uint32_t>{0, 4, 5, 9, 10, 14}));
}

TEST(LockManagerRealTimeTest, ARefusedRequestWaitsItsBudget) {
  TMemoryManagerUsage memory;
  TTestDatabaseData db("db", u"db", false, false);
  db.SetLockParams({40, 1});
  TTestTableData table(&db, u"t");
  ASSERT_TRUE(table.LockManager().LockTable(2, ltX, nullptr, false));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(table.LockManager().LockTable(1, ltIS, nullptr, false));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(40));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST_F(LockManagerTest, ALongerWaiterInTheWayGoesFirst) {
  Make(false);
  // Session 2 writes in its transaction; its commit lock waits for session
  // 1's S and stays in the waiting list.
  ASSERT_TRUE(Lock(2, ltIRW, nullptr, true));
  ASSERT_TRUE(Lock(1, ltS));
  ASSERT_FALSE(M().TryToLockRWForCommit(2));
  ASSERT_EQ(M().WaitingCount(), 1);
  // At the same moment a new S request is not behind it: equal levels.
  ASSERT_TRUE(Lock(3, ltS));
  M().UnlockTable(3, ltS);
  FClock.Advance(500);
  M().UnlockTable(1, ltS);
  // Now S could be granted, but the RW waiter has waited longer: a new S
  // request yields until its own level catches up, which is when its budget
  // is spent and both levels are 255.
  const uint32_t asked = GetTickCountMs();
  EXPECT_TRUE(Lock(3, ltS));
  EXPECT_GE(Elapsed(asked), 990u);
  EXPECT_LE(Elapsed(asked), 1000u);
  // A request that does not stand in its way passes at once.
  const uint32_t asked_is = GetTickCountMs();
  EXPECT_TRUE(Lock(4, ltIS));
  EXPECT_EQ(Elapsed(asked_is), 0u);
  EXPECT_FALSE(M().TryToLockRWForCommit(2));
  M().UnlockTable(3, ltS);
  EXPECT_TRUE(M().TryToLockRWForCommit(2));
  EXPECT_EQ(M().TableLockInfo().LockRWSessionID, 2);
}

TEST_F(LockManagerTest, TransactionLocksAreKeptAndReleasedInOrderAtTheEnd) {
  Make(true);
  AttachHooks();
  ASSERT_TRUE(Lock(1, ltIS));
  ASSERT_TRUE(Lock(1, ltS, nullptr, true));
  ASSERT_TRUE(Lock(1, ltIRW, nullptr, true));
  Told.clear();
  EXPECT_TRUE(Lock(1, ltIRW, nullptr, true));
  EXPECT_EQ(M().SessionLockInfo(1)->NumLocksIRW, 1u) << "a lock the transaction holds is not counted again";
  EXPECT_EQ(Told, "");
  EXPECT_TRUE(M().TryToLockRWForCommit(1));
  M().UnlockTable(1, ltIS);
  EXPECT_EQ(M().SessionLockInfo(1)->NumLocksIS, 1u) << "the last IS waits for the transaction's end";
  EXPECT_TRUE(M().TransactionLockInfo(1)->HoldIS);
  Told.clear();
  M().FinishTransaction(1);
  EXPECT_EQ(Told, "unlock RW1;unlock IRW1;unlock S1;unlock IS1;");
  EXPECT_FALSE(M().SessionLockInfo(1).has_value());
  EXPECT_FALSE(M().TransactionLockInfo(1).has_value());
  const TVLRTableLockInfo info = M().TableLockInfo();
  EXPECT_EQ(info.NumLockIS + info.NumLockS, 0u);
  EXPECT_EQ(info.LockIRWSessionID, -1);
}

TEST_F(LockManagerTest, GivingUpXInATransactionKeepsWhatTheTransactionNeeds) {
  struct Case {
    bool writer;
    const char* kept;  // the lock that keeps the transaction's data safe
  };
  for (const Case& c : {Case{true, "IRW"}, Case{false, "S"}}) {
    SCOPED_TRACE(c.kept);
    Make(false);
    FTable->FTransactionSessionID = c.writer ? 1 : -1;
    ASSERT_TRUE(Lock(1, ltX));
    ASSERT_TRUE(Lock(1, ltS, nullptr, true));  // covered by X; opens the transaction record
    M().UnlockTable(1, ltX);
    const TVLRSessionLockInfo info = *M().SessionLockInfo(1);
    EXPECT_FALSE(info.LockX);
    EXPECT_EQ(info.NumLocksIS, 1u);
    EXPECT_EQ(info.NumLocksIRW, c.writer ? 1u : 0u);
    EXPECT_EQ(Lock(2, ltRW), false) << "another writer still waits for the transaction";
    M().FinishTransaction(1);
    EXPECT_FALSE(M().SessionLockInfo(1).has_value());
    EXPECT_TRUE(Lock(2, ltRW));
  }
}

TEST_F(LockManagerTest, TimedOutWaiterKeepsItsRecordOnlyWhileItHoldsTheTable) {
  Make(true);
  AttachHooks();
  ASSERT_TRUE(Lock(1, ltIS));
  ASSERT_TRUE(Lock(2, ltIS));
  Told.clear();
  EXPECT_FALSE(Lock(1, ltX));
  EXPECT_EQ(Told, "clear X1;") << "the lock file forgets the wait; no lock-file request, memory refused";
  ASSERT_TRUE(M().SessionLockInfo(1).has_value());
  EXPECT_FALSE(M().SessionLockInfo(1)->IsWaiting);
  EXPECT_EQ(M().WaitingCount(), 0);
  Told.clear();
  EXPECT_FALSE(Lock(3, ltX));
  EXPECT_EQ(Told, "");
  EXPECT_FALSE(M().SessionLockInfo(3).has_value());
}

TEST_F(LockManagerTest, TheLockFileDecidesLastAndItsRefusalChangesNothing) {
  Make(true);
  AttachHooks();
  RefuseInFile = true;
  EXPECT_FALSE(Lock(1, ltRW));
  EXPECT_EQ(M().TableLockInfo().LockRWSessionID, -1);
  RefuseInFile = false;
  ASSERT_TRUE(Lock(1, ltRW));
  Told.clear();
  EXPECT_FALSE(Lock(2, ltS)) << "refused in memory: the lock file is not asked";
  EXPECT_EQ(Told, "");
}

TEST_F(LockManagerTest, MissingHooksNeverTurnCrossProcessLockingOff) {
  Make(true);
  EXPECT_EQ(FailureCode([&] { Lock(1, ltIS); }), kLockHookMissingCode);
  EXPECT_TRUE(M().FileServer());
  EXPECT_FALSE(M().SessionLockInfo(1).has_value());

  // A release the lock file is not told of, or that fails there, is logged.
  M().SetLockTableInFileServer([](const TVLRSessionLockInfo&) { return true; });
  TRecordingLog log;
  ASSERT_TRUE(Lock(1, ltIS));
  M().UnlockTable(1, ltIS);
  EXPECT_TRUE(log.HasPart(u"the 'IS' release of session 1 was not mirrored"));
  EXPECT_FALSE(M().SessionLockInfo(1).has_value()) << "memory stays consistent";
  AttachHooks();
  FailUnlock = true;
  ASSERT_TRUE(Lock(1, ltS));
  M().UnlockTable(1, ltS);
  EXPECT_TRUE(log.HasPart(u"Releasing a 'S' lock in the table's lock file failed, SessionID = 1"));
  EXPECT_EQ(M().TableLockInfo().NumLockS, 0u);
}

TEST_F(LockManagerTest, DestructionReleasesEverySessionInTheLockFile) {
  Make(true);
  AttachHooks();
  ASSERT_TRUE(Lock(1, ltIS));
  ASSERT_TRUE(Lock(1, ltU, &kRecord1));
  ASSERT_TRUE(Lock(2, ltIS));
  ASSERT_TRUE(Lock(2, ltS));
  Told.clear();
  FTable.reset();
  EXPECT_EQ(Told, "unlock IS1;unlock U1;unlock IS2;unlock S2;");
}

// Sessions on real threads take and give up random locks; a model of what
// each holds, updated after a grant and before a release, must never show
// two holders that the locks forbid.
TEST(LockManagerThreadsTest, RandomLocksNeverConflict) {
  TMemoryManagerUsage memory;
  TTestDatabaseData db("db", u"db", false, false);
  db.SetLockParams({5, 1});
  TTestTableData table(&db, u"t");
  TVLRTableLockManager& manager = table.LockManager();
  struct THolding {
    TVLRLockType type;
    int32_t record;
  };
  std::mutex model_lock;
  std::multimap<int32_t, THolding> model;  // session -> held lock
  std::atomic<int> conflicts{0};
  std::atomic<int> grants{0};
  auto conflicts_with = [&](int32_t session, const THolding& want) {
    for (const auto& [other, held] : model) {
      if (other == session) continue;
      const TVLRLockType a = want.type, b = held.type;
      if (a == ltX || b == ltX) return true;
      if (a == ltU && b == ltU && want.record == held.record) return true;
      if ((a == ltRW && (b == ltS || b == ltIRW || b == ltRW)) || (b == ltRW && (a == ltS || a == ltIRW))) return true;
      if (a == ltIRW && b == ltIRW) return true;
    }
    return false;
  };
  auto run = [&](int32_t session) {
    std::mt19937 random(static_cast<uint32_t>(session));
    for (int i = 0; i < 150; ++i) {
      const THolding want{static_cast<TVLRLockType>(random() % 6), static_cast<int32_t>(random() % 2)};
      const TVLRRecordID record{1, static_cast<uint16_t>(want.record)};
      // The session has the table open (IS) around each lock, as a cursor.
      if (!manager.LockTable(session, ltIS, nullptr, false)) continue;
      if (!manager.LockTable(session, want.type, &record, false)) {
        manager.UnlockTable(session, ltIS);
        continue;
      }
      ++grants;
      {
        std::lock_guard<std::mutex> guard(model_lock);
        if (conflicts_with(session, want)) ++conflicts;
        model.emplace(session, want);
      }
      for (int k = 0; k < 20; ++k) std::this_thread::yield();
      {
        std::lock_guard<std::mutex> guard(model_lock);
        for (auto it = model.lower_bound(session); it != model.upper_bound(session); ++it) {
          if (it->second.type == want.type) {
            model.erase(it);
            break;
          }
        }
      }
      manager.UnlockTable(session, want.type);
      manager.UnlockTable(session, ltIS);
    }
  };
  std::vector<std::thread> threads;
  for (int32_t session = 1; session <= 4; ++session) threads.emplace_back(run, session);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(conflicts.load(), 0);
  EXPECT_GT(grants.load(), 0);
  const TVLRTableLockInfo info = manager.TableLockInfo();
  EXPECT_EQ(info.NumLockIS + info.NumLockS + info.NumLockU, 0u);
  EXPECT_EQ(info.LockXSessionID + info.LockRWSessionID + info.LockIRWSessionID, -3);
  EXPECT_EQ(manager.WaitingCount(), 0);
}

}  // namespace
}  // namespace vlr
