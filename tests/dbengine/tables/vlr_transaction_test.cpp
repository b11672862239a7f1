/*
 * Checks how a transaction ends for the tables that joined it, using test tables that count their
 * commits and rollbacks. A test first write-locks tables for session 1 and adds them to the
 * transaction, then commits or frees it and looks at counts and remaining locks. Locks taken
 * directly as session 2 stand for competing sessions. The fake clock makes the time spent waiting
 * for them exact.
 */
#include "dbengine/tables/vlr_transaction.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "dbengine/tables/vlr_table_lock_manager.h"
#include "dbengine/foundation/vlr_utils.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/tables/support/vlr_test_database_data.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"
#include "tests/support/recording_log.h"

namespace vlr {
namespace {

using test_support::TTestDatabaseData;
using test_support::TTestSession;
using test_support::TTestTableData;
using test_util::Failure;
using test_util::FailureCode;

// A table object of an engine without transactions.
class TPlainTableData : public IVLRTableData {
 public:
  TVLRDatabaseData* DatabaseData() const override { return nullptr; }
  const WideString& TableName() const override { return FName; }
  uint32_t TableNameCRC() const override { return 0; }
  WideString Comment() const override { return {}; }
  TVLRTableState TableState() const override { return {}; }
  TDateTime CreationDate() const override { return 0; }
  void SetDoNotLockDatabaseData(bool) override {}

 private:
  WideString FName = u"plain";
};

// Whether the session still holds IRW or RW on the table.
bool HoldsWriteLocks(TTestTableData& table, int32_t session_id) {
  // A session without an entry gives an empty optional and counts as holding no write lock. A
  // shared lock alone gives false as well.
  const std::optional<TVLRSessionLockInfo> info = table.LockManager().SessionLockInfo(session_id);
  return info && (info->NumLocksIRW > 0 || info->LockRW);
}

// Session 1's transaction over tables a, b and c of one database, on the
// fake clock; session 2 is another session of the database.
class TransactionTest : public tables_test::TablesTest {
 protected:
  TransactionTest() {
    FSession.SetSessionID(1);
    for (const char16_t* name : {u"a", u"b", u"c"}) {
      FTables.push_back(std::make_unique<TTestTableData>(&FDb, name));
    }
    // Created last, once the session has its ID and the tables a, b and c stand at indexes 0, 1
    // and 2.
    FTransaction = std::make_unique<TVLRTransaction>(FSession, FDb);
  }
  TTestTableData& T(int i) { return *FTables[i]; }
  // Session 1 writes to table i inside its transaction.
  void Write(int i) {
    T(i).WriteInTransaction(1);
    // The count is raised by hand before joining; a commit takes this transaction's share off
    // again. ASSERT_TRUE needs a function returning void, and its failure leaves only this helper,
    // not the calling test.
    ++T(i).TransactionCount;
    ASSERT_TRUE(FTransaction->AddTableData(&T(i)));
  }

  // Declared first, so the clock is in place before the other members are built and outlives them.
  TFakeClock FClock{100};
  TTestDatabaseData FDb{"db", u"db", false, false};
  TTestSession FSession;
  std::vector<std::unique_ptr<TTestTableData>> FTables;
  // Declared last and so destroyed first: an unfinished transaction rolls back its tables on
  // destruction and needs them, the session and the database alive.
  std::unique_ptr<TVLRTransaction> FTransaction;
};

TEST_F(TransactionTest, EachTransactionalTableJoinsOnce) {
  EXPECT_TRUE(FTransaction->AddTableData(&T(0)));
  EXPECT_FALSE(FTransaction->AddTableData(&T(0)));
  TPlainTableData plain;
  // A table without transactions is turned away with false, while nullptr raises an error.
  EXPECT_FALSE(FTransaction->AddTableData(&plain));
  EXPECT_EQ(FailureCode([&] { FTransaction->AddTableData(nullptr); }), 11908);
  EXPECT_EQ(FTransaction->Tables().size(), 1u);
  EXPECT_EQ(FTransaction->SessionID(), 1);
}

TEST_F(TransactionTest, CommitWritesEveryTableAndEndsItsLocks) {
  Write(0);
  Write(1);
  FTransaction->Commit(true);
  EXPECT_TRUE(FTransaction->IsFinished());
  for (int i : {0, 1}) {
    EXPECT_EQ(T(i).CommitCount, 1);
    EXPECT_EQ(T(i).RollbackCount, 0);
    EXPECT_FALSE(HoldsWriteLocks(T(i), 1));
  }
  // Two tables were committed but the database was flushed once, not per table.
  EXPECT_EQ(FDb.FlushCount, 1);
}

TEST_F(TransactionTest, AFailedFinalFlushIsIgnored) {
  Write(0);
  FDb.FailFlush = true;
  FTransaction->Commit(true);
  EXPECT_TRUE(FTransaction->IsFinished());
  // The tables are already committed when the flush fails, so the commit still counts as done and
  // raises nothing.
  EXPECT_EQ(T(0).CommitCount, 1);
}

TEST_F(TransactionTest, CommitBlockedPastTheBudgetRollsEverythingBack) {
  Write(0);
  Write(1);
  // Session 2's shared lock can stand beside session 1's write locks on b, but not beside the lock
  // a commit needs. Table a is free, so its commit lock can be granted while b keeps the commit
  // waiting.
  ASSERT_TRUE(T(1).LockManager().LockTable(2, ltS, nullptr, false));
  const uint32_t start = GetTickCountMs();
  EXPECT_EQ(Failure([&] { FTransaction->Commit(false); }),
            (std::pair<int32_t, std::string>{10826,
                                              "Commit operation failed - rollback called. Some of modified tables are "
                                              "locked by other sessions - Native error: 10826"}));
  // The passes pause a millisecond each until the budget is spent.
  EXPECT_GT(GetTickCountMs() - start, 1000u);
  // Only the pauses move the fake clock, so the wait ends just past 1000 ms. The unsigned
  // difference stays right even if the tick count wraps.
  EXPECT_LE(GetTickCountMs() - start, 1002u);
  EXPECT_TRUE(FTransaction->IsFinished());
  for (int i : {0, 1}) {
    EXPECT_EQ(T(i).CommitCount, 0);
    EXPECT_EQ(T(i).RollbackCount, 1);
    EXPECT_FALSE(HoldsWriteLocks(T(i), 1)) << "the granted commit lock is released too";
  }
  // Session 2 can take the exclusive lock on a only if session 1 left nothing behind there.
  EXPECT_TRUE(T(0).LockManager().LockTable(2, ltRW, nullptr, false));
}

TEST_F(TransactionTest, ATransactionThatOnlyReadTakesNoCommitLock) {
  ASSERT_TRUE(T(0).LockManager().LockTable(1, ltS, nullptr, true));
  // Joins directly instead of through Write, so session 1 holds just its shared lock. Session 2's
  // shared lock would block a commit lock, which makes any attempt to take one visible as elapsed
  // time.
  ASSERT_TRUE(FTransaction->AddTableData(&T(0)));
  ASSERT_TRUE(T(0).LockManager().LockTable(2, ltS, nullptr, false));
  const uint32_t start = GetTickCountMs();
  FTransaction->Commit(false);
  EXPECT_EQ(GetTickCountMs(), start) << "nothing waited";
  EXPECT_EQ(T(0).CommitCount, 1);
  // -1 means that no session holds the exclusive lock.
  EXPECT_EQ(T(0).LockManager().TableLockInfo().LockRWSessionID, -1);
}

TEST_F(TransactionTest, AFailedTableCommitRollsBackOnlyWhatWasNotWritten) {
  // The tables commit in the order they joined: a is written, b fails and c is never reached. Only
  // b and c are then rolled back.
  for (int i : {0, 1, 2}) Write(i);
  // Another session's transaction also counts on table a.
  ++T(0).TransactionCount;
  T(1).FailCommit = true;
  // Must exist before the commit so that it catches what the failure logs.
  TRecordingLog log;
  EXPECT_EQ(FailureCode([&] { FTransaction->Commit(false); }), 3) << "the table's own error is raised again";
  EXPECT_TRUE(FTransaction->IsFinished());
  EXPECT_EQ(T(0).CommitCount, 1);
  EXPECT_EQ(T(0).RollbackCount, 0) << "a written table is not rolled back";
  // Write raised the count to 1 and the line above the failure setting to 2; the commit of a took
  // one off.
  EXPECT_EQ(T(0).TransactionCount, 1) << "the other session's count stays";
  EXPECT_EQ(T(1).RollbackCount, 1);
  EXPECT_EQ(T(2).CommitCount, 0);
  EXPECT_EQ(T(2).RollbackCount, 1);
  // The store puts back what the tables before wrote (a database file's
  // journal): no table keeps the transaction's changes.
  EXPECT_FALSE(log.HasPart(u"keep their changes"));
  for (int i : {0, 1, 2}) EXPECT_FALSE(HoldsWriteLocks(T(i), 1));
}

TEST_F(TransactionTest, ATableFreedByItsOwnCommitIsNotTouchedWhenALaterOneFails) {
  Write(0);
  Write(1);
  // Table a is held by no cursor: its commit ends by freeing it.
  TTestTableData* a = FTables[0].release();
  // Ownership was released from the fixture first, or a would be deleted twice. From here T(0)
  // must not be used, and the transaction must not reach a again while it handles the failure of
  // b.
  a->AfterCommit = [a] { delete a; };
  T(1).FailCommit = true;
  EXPECT_EQ(FailureCode([&] { FTransaction->Commit(false); }), 3);
  EXPECT_EQ(T(1).RollbackCount, 1);
}

TEST_F(TransactionTest, AnUnfinishedTransactionRollsBackWhenFreed) {
  // A transaction of its own rather than the fixture's, so that it can be freed here and its
  // effect on table c examined.
  auto transaction = std::make_unique<TVLRTransaction>(FSession, FDb);
  T(2).WriteInTransaction(1);
  ASSERT_TRUE(transaction->AddTableData(&T(2)));
  transaction.reset();
  EXPECT_EQ(T(2).RollbackCount, 1);
  EXPECT_FALSE(HoldsWriteLocks(T(2), 1));
}

}  // namespace
}  // namespace vlr
