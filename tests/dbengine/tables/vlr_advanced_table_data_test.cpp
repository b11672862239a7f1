/*
 * Exercises table locking, transactions and failed writes of the transactional table object, first
 * on one thread and then on several. Locks are taken directly through LockTable and UnlockTable or
 * indirectly by row operations, and the tests then compare lock counts, the event log and the rows
 * seen by the writer and by an outside reader. Outside a transaction a change is written as part
 * of its own operation; inside one it waits for the commit, and the table lock stays until commit
 * or rollback. Failures are injected through switches and hooks of the test table and its page
 * store, which have to be reset before normal work resumes.
 */
#include "dbengine/tables/vlr_advanced_table_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/dbengine/tables/vlr_advanced_table_data_fixture.h"

namespace vlr::tables_test {
namespace {

// ---- LockTable and UnlockTable -------------------------------------------------------

TEST_F(AdvancedTableTest, OutsideATransactionReadsTakeSAndWritesRWForOneOperation) {
  // A read lock shows up as a count in NumLockS, while a write lock shows up as the holder's
  // session ID in LockRWSessionID, where -1 means nobody. Either one also adds one to LockCount
  // until it is released.
  TTxTable& table = Make();
  for (bool write : {false, true}) {
    SCOPED_TRACE(write);
    table.LockTable(write, &session1_, 11894, false);
    EXPECT_EQ(table.LockCount(), 1u);
    const TVLRTableLockInfo held = Locks(table);
    EXPECT_EQ(held.NumLockS, write ? 0u : 1u);
    EXPECT_EQ(held.LockRWSessionID, write ? 1 : -1);
    table.UnlockTable(write, &session1_, false);
    EXPECT_EQ(table.LockCount(), 0u);
    const TVLRTableLockInfo after = Locks(table);
    EXPECT_EQ(after.NumLockS, 0u);
    EXPECT_EQ(after.LockRWSessionID, -1);
  }
}

// The rows of a scan, each read under an S of its own, begin no lock wait
// while nobody writes; a write on another thread still keeps a read out
// until it is done, and the read then sees the written row.
TEST_F(AdvancedTableTest, ReadsNobodyContendsBeginNoLockWaitAndAWriteStillKeepsThemOut) {
  // The longer wait lets a read outlast the 30 ms for which the write below holds the table, so
  // that it waits and is not refused.
  database_.SetLockParams({5000, 1});
  TTxTable& table = Make();
  TTestCursor& writer = Open(table, session1_);
  for (int32_t id = 1; id <= 5; ++id) Insert(table, writer, id);
  TTestCursor& reader = Open(table, session2_);
  auto read_ids = [&] {
    std::vector<int32_t> ids;
    // FirstPosition puts the cursor before the first row, so the first grmNext lands on row one.
    // The flags must be reset for each scan, because the previous one ran off the end.
    reader.FirstPosition = true;
    reader.LastPosition = false;
    while (table.GetRecordBuffer(reader, grmNext) == grrOK) {
      int32_t id = 0;
      std::memcpy(&id, reader.CurrentRecordBuffer() + reader.FieldDefs().GetDef(0)->MemoryOffset(), 4);
      ids.push_back(id);
    }
    return ids;
  };
  // Only differences of this counter are compared, so waits begun during setup do not matter.
  const uint64_t before = table.LockManager().WaitsBegun();
  EXPECT_EQ(read_ids(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(table.LockManager().WaitsBegun(), before) << "one wait per row read before";

  // The hook runs while the insert holds the table. It raises the flag and then sleeps, so the
  // scan below starts while the write is still in progress; the flag is atomic because another
  // thread polls it.
  std::atomic<bool> writing{false};
  table.Records().AfterAdd = [&] {
    writing = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  std::thread write([&] { Insert(table, writer, 6); });
  while (!writing) std::this_thread::yield();
  EXPECT_EQ(read_ids(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  // The writing thread has to finish before the hook is cleared, since it runs that hook.
  write.join();
  table.Records().AfterAdd = nullptr;
  EXPECT_GT(table.LockManager().WaitsBegun(), before) << "the first read waited for the write";
  EXPECT_EQ(table.LockCount(), 0u);
  EXPECT_EQ(Locks(table).NumLockS, 0u);
}

TEST_F(AdvancedTableTest, TheFirstHolderReloadsTheMUDOnlyWhenTheStoredStateMoved) {
  TTxTable& table = Make();
  table.LockTable(false, &session1_, 11894, false);
  table.UnlockTable(false, &session1_, false);
  // No MUD is loaded yet, so the first holder reads both the state and the MUD. TakeLog also
  // empties the log, so each later check sees only what happened since the one before.
  EXPECT_EQ(table.TakeLog(), (std::vector<std::string>{"load state", "load mud 1"}));
  EXPECT_TRUE(table.MUDLoaded());
  EXPECT_EQ(table.MUDState(), 100u);

  table.LockTable(false, &session1_, 11894, false);
  // A second holder reads no state.
  table.LockTable(false, &session2_, 11894, false);
  table.UnlockTable(false, &session2_, false);
  table.UnlockTable(false, &session1_, false);
  // The stored state is still 100, the state the loaded MUD belongs to, so reading the state is
  // enough.
  EXPECT_EQ(table.TakeLog(), (std::vector<std::string>{"load state"}));

  // Another process committed.
  table.StoredState.TableState = 105;
  table.LockTable(false, &session2_, 11894, false);
  table.UnlockTable(false, &session2_, false);
  EXPECT_EQ(table.TakeLog(), (std::vector<std::string>{"load state", "load mud 2"}));
  // 105 differs from the loaded 100, so the MUD was read again and now carries the new state.
  EXPECT_EQ(table.MUDState(), 105u);
}

TEST_F(AdvancedTableTest, AnExclusiveTableTakesNoLockAndReadsNoState) {
  TTxTable& table = Make();
  table.SetExclusive(true);
  session1_.StartTransaction();
  table.LockTable(true, &session1_, 11897, false);
  table.UnlockTable(true, &session1_, false);
  table.LockTable(false, &session1_, 11894, false);
  table.UnlockTable(false, &session1_, false);
  EXPECT_TRUE(table.TakeLog().empty());
  EXPECT_EQ(Locks(table).LockIRWSessionID, -1);
  // The exclusive table skips the IRW lock but still joins the transaction. Two LockTable calls,
  // one to write and one to read, leave a single entry and a count of 1.
  EXPECT_EQ(table.TransactionSessionID(), 1);
  EXPECT_EQ(table.TransactionCount(), 1u);
  EXPECT_EQ(session1_.Transaction()->Tables().size(), 1u);
  session1_.Commit(false);
  EXPECT_EQ(table.TransactionSessionID(), -1);
  EXPECT_EQ(table.TransactionCount(), 0u);
}

TEST_F(AdvancedTableTest, AFailedLockTableReleasesWhatTheCallTookAndKeepsTheTransactions) {
  TTxTable& table = Make();
  table.FailLoadState = true;
  for (bool write : {false, true}) {
    SCOPED_TRACE(write);
    // The state is read after the lock has been taken, so this failure happens with the lock
    // already held. The call has to undo its own S or RW before the exception leaves it.
    EXPECT_THROW(table.LockTable(write, &session1_, 11894, false), std::runtime_error);
    EXPECT_EQ(table.LockCount(), 0u);
    EXPECT_EQ(Locks(table).NumLockS, 0u);
    EXPECT_EQ(Locks(table).LockRWSessionID, -1);
  }
  // The guard was given up: another thread takes the table at once.
  table.FailLoadState = false;
  std::thread([&] {
    table.LockTable(true, &session2_, 11897, false);
    table.UnlockTable(true, &session2_, false);
  }).join();

  // In a transaction the join stays: IRW and one count until the rollback.
  table.StoredState.TableState = 200;
  table.FailLoadState = true;
  session1_.StartTransaction();
  // This time the table joins the transaction before the load fails. The count and the IRW belong
  // to the transaction now, not to the failed call, so they remain until the rollback below.
  EXPECT_THROW(table.LockTable(true, &session1_, 11897, false), std::runtime_error);
  EXPECT_EQ(table.LockCount(), 1u);
  EXPECT_EQ(table.TransactionCount(), 1u);
  EXPECT_EQ(Locks(table).LockIRWSessionID, 1);
  EXPECT_EQ(session1_.Transaction()->Tables().size(), 1u);
  table.FailLoadState = false;
  session1_.Rollback();
  EXPECT_EQ(table.LockCount(), 0u);
  EXPECT_EQ(table.TransactionCount(), 0u);
  EXPECT_EQ(Locks(table).LockIRWSessionID, -1);
}

TEST_F(AdvancedTableTest, ARefusedIRWLeavesTheTableOutOfTheTransaction) {
  TTxTable& table = Make();
  session1_.StartTransaction();
  session2_.StartTransaction();
  table.LockTable(true, &session1_, 11897, false);
  // Inside a transaction the unlock ends only the operation. Session 1 keeps its IRW, which is why
  // session 2 is refused next.
  table.UnlockTable(true, &session1_, false);
  const auto [code, message] = test_util::Failure([&] { table.LockTable(true, &session2_, 11897, false); });
  EXPECT_EQ(code, 11897);
  EXPECT_NE(message.find("cannot lock table in 'IRW' mode, table name = 'Orders', FInMemory = False, SessionID = 2"),
            std::string::npos)
      << message;
  // The refused session must not be listed as taking part. The remaining count of 1 is session
  // 1's.
  EXPECT_TRUE(session2_.Transaction()->Tables().empty());
  EXPECT_EQ(table.TransactionCount(), 1u);
  EXPECT_EQ(table.LockCount(), 1u);
  // Rolling back a session that never joined must not take away session 1's count or lock.
  session2_.Rollback();
  EXPECT_EQ(table.TransactionCount(), 1u);
  EXPECT_EQ(table.LockCount(), 1u);
  session1_.Commit(false);
  EXPECT_EQ(table.TransactionCount(), 0u);
  EXPECT_EQ(table.LockCount(), 0u);
}

TEST_F(AdvancedTableTest, OnlyLocalSessionsTakePartInTransactions) {
  TTxTable& table = Make();
  // This session has an ID and an open transaction but is not of the local session class. It is
  // refused with a code of its own, not the caller's 11894, and no lock is left behind.
  TTestSession plain;
  plain.SetConnected(true);
  plain.SetSessionID(5);
  plain.StartTransaction();
  const auto [code, message] = test_util::Failure([&] { table.LockTable(false, &plain, 11894, false); });
  EXPECT_EQ(code, 11909);
  EXPECT_NE(message.find("not a local session object, classname = TVLRBaseSession"), std::string::npos) << message;
  EXPECT_EQ(table.LockCount(), 0u);
  EXPECT_EQ(Locks(table).LockIRWSessionID, -1);
}

// ---- the write-through bracket and failed writes --------------------------------------------

TEST_F(AdvancedTableTest, AChangeOutsideATransactionIsWrittenInsideTheFailureBracket) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  Insert(table, cursor, 7);
  std::vector<std::string> log = table.TakeLog();
  log.erase(log.begin(), log.begin() + 2);  // the state and MUD of the first lock
  // "save 1" stores the failure flag before any page is applied and "save 0" clears it afterwards.
  // A write that breaks off in between therefore leaves the flag set in the stored state.
  EXPECT_EQ(log, (std::vector<std::string>{"inc 1", "save 1", "apply", "save 0"}));
  EXPECT_EQ(table.StoredState.TableState, 101u);
  EXPECT_EQ(table.StoredState.LastTableOperation, ltoInsert);
  EXPECT_EQ(Ids(table, TTxTable::kReaderID), std::vector<int32_t>{7});
  EXPECT_EQ(table.MUDState(), 101u);
}

TEST_F(AdvancedTableTest, InATransactionChangesWaitForTheCommitWhichWritesThemInTheBracket) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  session1_.StartTransaction();
  Insert(table, cursor, 1);
  Insert(table, cursor, 2);
  EXPECT_TRUE(table.CommittedRows().empty());
  EXPECT_EQ(Ids(table, 1), (std::vector<int32_t>{1, 2}));
  // Drops the entries of the two inserts, so that the next check shows the commit's own steps.
  table.TakeLog();
  session1_.Commit(false);
  // The stored state is read first: a failed commit puts it back.
  EXPECT_EQ(table.TakeLog(), (std::vector<std::string>{"load state", "inc 4", "save 1", "apply", "save 0"}));
  EXPECT_EQ(Ids(table, TTxTable::kReaderID), (std::vector<int32_t>{1, 2}));
  // Two inserts in one commit move the stored state by a single step, from 100 to 101. Outside a
  // transaction each insert would have moved it by one.
  EXPECT_EQ(table.StoredState.TableState, 101u);
  EXPECT_EQ(table.StoredState.TableFailureFlags & 1, 0);
  EXPECT_EQ(table.LockCount(), 0u);
  EXPECT_EQ(table.TransactionSessionID(), -1);
}

TEST_F(AdvancedTableTest, AWriteThatFailsOutsideATransactionLeavesNothingStored) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  Insert(table, cursor, 1);
  // The page count with one stored row is the baseline: a failed insert must give back the pages
  // it allocated.
  const int32_t pages = database_.Store().GetPageCount();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> undo;
  };
  const Case cases[] = {
      {"the row fails after it was added",
       [&] { table.Records().AfterAdd = [] { throw std::runtime_error("after add"); }; },
       [&] { table.Records().AfterAdd = nullptr; }},
      // The bracket's page write fails: the flag stays set in the stored state.
      {"the write fails",
       [&] {
         // The range goes past the current end so that pages newly allocated by the insert fail as
         // well. With a count of 2, pages 0 to 5 refuse writes.
         for (int32_t page = 0; page < pages + 4; ++page) database_.Store().FailWrites(page, true);
       },
       [&] {
         for (int32_t page = 0; page < pages + 4; ++page) database_.Store().FailWrites(page, false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    SetRow(cursor, 2, 0);
    EXPECT_ANY_THROW(table.InsertRecord(cursor));
    c.undo();
    // Both views are checked: the writer's would show a change that was left in the cache, and the
    // reader's one that counts as committed.
    EXPECT_EQ(Ids(table, 1), std::vector<int32_t>{1});
    EXPECT_EQ(Ids(table, TTxTable::kReaderID), std::vector<int32_t>{1});
    EXPECT_EQ(database_.Store().GetPageCount(), pages);
    EXPECT_EQ(table.Cache()->ActiveSessionID(), TVLRCache::kNoSession);
    EXPECT_EQ(table.Records().GetRecordCount(), 1);
    EXPECT_EQ(table.LockCount(), 0u);
    EXPECT_EQ(Locks(table).LockRWSessionID, -1);
  }
  // In the last case the flag had been saved before the page write failed, and the closing save
  // was not reached, so the low bit is still set.
  EXPECT_EQ(table.StoredState.TableFailureFlags & 1, 1);
}

TEST_F(AdvancedTableTest, AFailedWriteInATransactionUndoesOnlyItself) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  Insert(table, cursor, 1);
  session1_.StartTransaction();
  Insert(table, cursor, 2);
  // Taken inside the transaction, so it includes the page of the uncommitted row 2. The failed
  // insert of row 3 must return to this count and not to the one before the transaction.
  const int32_t pages = database_.Store().GetPageCount();
  table.Records().AfterAdd = [] { throw std::runtime_error("after add"); };
  SetRow(cursor, 3, 0);
  EXPECT_THROW(table.InsertRecord(cursor), std::runtime_error);
  table.Records().AfterAdd = nullptr;
  EXPECT_EQ(Ids(table, 1), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(table.Records().GetRecordCount(), 2);
  EXPECT_EQ(database_.Store().GetPageCount(), pages);
  // A failed constraint changes nothing and keeps the transaction going.
  table.FailConstraints = true;
  SetRow(cursor, 4, 0);
  EXPECT_EQ(FailureCode([&] { table.InsertRecord(cursor); }), 11460);
  // The failed constraint is also reported on the cursor, through its own error code.
  EXPECT_EQ(cursor.ErrorCode(), -8);
  table.FailConstraints = false;
  EXPECT_TRUE(session1_.InTransaction());
  Insert(table, cursor, 5);
  session1_.Commit(false);
  // Rows 3 and 4 failed and are missing, while rows 2 and 5, written before and after them in the
  // same transaction, are committed together.
  EXPECT_EQ(Ids(table, TTxTable::kReaderID), (std::vector<int32_t>{1, 2, 5}));
}

TEST_F(AdvancedTableTest, RollbackDropsTheWritersChanges) {
  TTxTable& table = Make();
  TTestCursor& writer = Open(table, session1_);
  TTestCursor& reader = Open(table, session2_);
  session1_.StartTransaction();
  Insert(table, writer, 1);
  session2_.StartTransaction();
  // The reader's IRW is refused while the writer holds it; its rollback
  // leaves the writer's change.
  EXPECT_EQ(FailureCode([&] { table.GetRecordCount(reader, false); }), 11902);
  session2_.Rollback();
  // Session 1's change must survive the other session's rollback; only its own rollback below
  // removes it.
  EXPECT_EQ(Ids(table, 1), std::vector<int32_t>{1});
  session1_.Rollback();
  EXPECT_TRUE(Ids(table, 1).empty());
  EXPECT_TRUE(table.CommittedRows().empty());
  EXPECT_EQ(table.Records().GetRecordCount(), 0);
  EXPECT_EQ(table.LockCount(), 0u);
  EXPECT_EQ(table.TransactionCount(), 0u);
}

// ---- two sessions on two threads ---------------------------------------------------------------------

TEST_F(AdvancedTableTest, ASecondTransactionsWriteFailsWithTheCallersCodeUntilTheFirstCommits) {
  TTxTable& table = Make();
  TTestCursor& first = Open(table, session1_);
  TTestCursor& second = Open(table, session2_);
  session1_.StartTransaction();
  Insert(table, first, 1);
  std::atomic<int32_t> refused{0};
  // The thread is joined at once, so the steps run in a fixed order although session 2 works on a
  // thread of its own. The code is handed back through the atomic and checked on the main thread.
  std::thread([&] {
    session2_.StartTransaction();
    SetRow(second, 2, 0);
    refused = FailureCode([&] { table.InsertRecord(second); });
  }).join();
  // The insert reports its own code for the refused lock, where a record count in the same
  // situation gives 11902.
  EXPECT_EQ(refused.load(), 11897);
  session1_.Commit(false);
  std::thread([&] {
    // Session 2's transaction is still open after the refusal, so the retry runs in it and the
    // commit below ends it.
    SetRow(second, 2, 0);
    EXPECT_TRUE(table.InsertRecord(second));
    session2_.Commit(false);
  }).join();
  EXPECT_EQ(Ids(table, TTxTable::kReaderID), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(table.LockCount(), 0u);
  EXPECT_EQ(table.TransactionCount(), 0u);
}

TEST_F(AdvancedTableTest, ThreadsWritingOutsideTransactionsRunOneAfterTheOther) {
  TTxTable& table = Make();
  constexpr int32_t kThreads = 4;
  constexpr int32_t kRowsEach = 6;
  std::vector<TTestCursor*> cursors;
  for (int32_t t = 0; t < kThreads; ++t) {
    // Each thread gets a session of its own, with IDs 10 to 13, and a cursor of its own, so the
    // table is the only thing they contend for.
    more_sessions_.push_back(std::make_unique<TTestLocalSession>(database_, 10 + t));
    cursors.push_back(&Open(table, *more_sessions_.back()));
  }
  // Lock waits long enough for the others' single operations.
  database_.SetLockParams({5000, 1});
  // The table gets a new lock manager after the parameters were changed, before any thread starts.
  table.SetLockManager(std::make_unique<TVLRTableLockManager>(&table, false));
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) {
    // The index t is captured by value, because the loop goes on changing it while the threads
    // run.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int32_t i = 0; i < kRowsEach; ++i) {
        // Thread t writes the ids t * 100 to t * 100 + 5, so thread 2 writes 200 to 205 and no two
        // threads share an id.
        SetRow(*cursors[static_cast<size_t>(t)], t * 100 + i, 0);
        EXPECT_TRUE(table.InsertRecord(*cursors[static_cast<size_t>(t)]));
        // Only a lower bound can be checked: after i + 1 inserts of its own a thread must count
        // more than i rows, but the others may have added any number.
        EXPECT_EQ(table.GetRecordCount(*cursors[static_cast<size_t>(t)], false) > i, true);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<int32_t> ids = Ids(table, TTxTable::kReaderID);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kRowsEach));
  std::sort(ids.begin(), ids.end());
  // adjacent_find compares neighbours only, so the ids have to be sorted first for it to find
  // duplicates.
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  // Each of the 24 inserts moves the stored state by one, from 100 to 124. Two writes overlapping
  // on the same state would end lower.
  EXPECT_EQ(table.StoredState.TableState, 100u + kThreads * kRowsEach);
  EXPECT_EQ(table.LockCount(), 0u);
}

}  // namespace
}  // namespace vlr::tables_test
