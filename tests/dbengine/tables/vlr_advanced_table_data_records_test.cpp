// The record operations of the transactional table object: where a cursor
// stands after them, the update lock, nested writes, the most-updated data,
// and random writes in and out of transactions against a model.
#include "dbengine/tables/vlr_advanced_table_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/dbengine/tables/vlr_advanced_table_data_fixture.h"

namespace vlr::tables_test {
namespace {

// Each case deletes one row of a fresh table and then checks where the cursor stands, how many
// rows are left and that no update lock remains. The next row is preferred, the prior row is the
// fallback, and the position before the first row is the last resort.
TEST_F(AdvancedTableTest, DeleteMovesTheCursorToANeighbourOrBeforeTheFirstRow) {
  struct Case {
    const char* name;
    int32_t rows;
    int32_t deleted;  // position of the deleted row
    bool fail_moves;
    int32_t expected;  // position of the row the cursor is on; -1 before the first
  };
  const Case cases[] = {
      {"middle goes to the next", 3, 1, false, 2},
      {"last goes to the prior", 3, 2, false, 1},
      {"only goes before the first", 1, 0, false, -1},
      {"neither neighbour readable goes before the first", 3, 1, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer difference is the index of the case, so the four tables are named Ta, Tb, Tc and
    // Td. A fresh table per case lets the row count below be compared with c.rows alone.
    TTxTable& table = Make(WideString(u"T") + WideString(1, static_cast<char16_t>(u'a' + (&c - cases))));
    TTestCursor& cursor = Open(table, session1_);
    std::vector<int32_t> pages;
    // Insert returns the page number of the new row. The position numbers in the case table index
    // this vector: deleting position 1 of 3 must leave the cursor on pages[2].
    for (int32_t i = 0; i < c.rows; ++i) pages.push_back(Insert(table, cursor, 10 + i));
    PlaceOn(cursor, pages[static_cast<size_t>(c.deleted)]);
    // The failure is armed around the delete alone. The delete must still return true, because a
    // cursor that finds no readable neighbour does not make the deletion itself fail.
    table.Records().FailMoves = c.fail_moves;
    EXPECT_TRUE(table.DeleteRecord(cursor));
    table.Records().FailMoves = false;
    if (c.expected < 0) {
      EXPECT_TRUE(cursor.FirstPosition);
      EXPECT_FALSE(cursor.LastPosition);
    } else {
      EXPECT_FALSE(cursor.FirstPosition);
      EXPECT_EQ(cursor.CurrentRecordID.PageNo, pages[static_cast<size_t>(c.expected)]);
    }
    EXPECT_EQ(static_cast<int32_t>(table.CommittedRows().size()), c.rows - 1);
    EXPECT_EQ(Locks(table).NumLockU, 0u);
  }
}

// The cursor flags are set by hand on a table without rows, and each operation must answer with
// its own code for either end. The calls are kept as closures so that the same cursor can be put
// in both states before each.
TEST_F(AdvancedTableTest, RowOperationsRefuseACursorOffTheRows) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  struct Case {
    const char* name;
    std::function<void()> call;
    int32_t bof;
    int32_t eof;
  };
  const Case cases[] = {
      {"delete", [&] { table.DeleteRecord(cursor); }, 11921, 11922},
      {"update", [&] { table.UpdateRecord(cursor); }, 11917, 11918},
      {"edit", [&] { table.EditRecord(cursor); }, 11919, 11920},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cursor.FirstPosition = true;
    cursor.LastPosition = false;
    EXPECT_EQ(FailureCode(c.call), c.bof);
    cursor.FirstPosition = false;
    cursor.LastPosition = true;
    EXPECT_EQ(FailureCode(c.call), c.eof);
  }
  // With both flags clear, the cursor claims to stand on a row, but page 999 holds none in this
  // empty table. Update and delete then report codes that differ from their codes for the two
  // ends.
  cursor.LastPosition = false;
  cursor.CurrentRecordID = {999, 0};
  EXPECT_EQ(FailureCode([&] { table.UpdateRecord(cursor); }), 11916);
  EXPECT_EQ(FailureCode([&] { table.DeleteRecord(cursor); }), 11923);
  // None of the refused calls may leave an update lock or a table lock behind, whichever check
  // stopped it.
  EXPECT_EQ(Locks(table).NumLockU, 0u);
  EXPECT_EQ(table.LockCount(), 0u);
}

TEST_F(AdvancedTableTest, TheUpdateLockLastsFromEditToUpdateCancelOrDelete) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  TTestCursor& other = Open(table, session2_);
  const int32_t row = Insert(table, cursor, 1, 5);
  PlaceOn(other, row);

  table.EditRecord(cursor);
  EXPECT_EQ(Locks(table).NumLockU, 1u);
  // Both cursors stand on the same row, so the second session's edit collides with the update lock
  // that the first one holds.
  EXPECT_EQ(FailureCode([&] { table.EditRecord(other); }), 10583);
  table.CancelRecord(cursor, true);  // an insert's cancel keeps it
  EXPECT_EQ(Locks(table).NumLockU, 1u);
  table.CancelRecord(cursor, false);
  EXPECT_EQ(Locks(table).NumLockU, 0u);

  table.EditRecord(cursor);
  // The edit buffer must receive the old row before SetRow puts the new values into the current
  // buffer. In the other order both buffers would hold (1, 6) and the old value 5 would be lost.
  std::memcpy(cursor.EditRecordBuffer(), cursor.CurrentRecordBuffer(), static_cast<size_t>(cursor.RecordBufferSize()));
  SetRow(cursor, 1, 6);
  EXPECT_TRUE(table.UpdateRecord(cursor));
  EXPECT_EQ(Locks(table).NumLockU, 0u);

  // A delete whose table lock is refused gives its update lock back.
  table.LockTable(true, &session2_, 11897, false);
  // Session 2 holds the table for writing here, so the delete fails on the table lock and not on
  // the row.
  EXPECT_EQ(FailureCode([&] { table.DeleteRecord(cursor); }), 11898);
  EXPECT_EQ(Locks(table).NumLockU, 0u);
  // The table cannot be written now: the edit is refused.
  EXPECT_EQ(FailureCode([&] { table.EditRecord(cursor); }), 10552);
  table.UnlockTable(true, &session2_, false);
  // The same cursor deletes the row as soon as session 2 has let go, so the refused delete and
  // edit left its position usable.
  EXPECT_TRUE(table.DeleteRecord(cursor));
  EXPECT_TRUE(table.CommittedRows().empty());
}

TEST_F(AdvancedTableTest, ANestedChangeOnAnotherTableIsWrittenAfterTheOuterOne) {
  log_.clear();
  TTxTable& parent = Make(u"Parent");
  TTxTable& child = Make(u"Child");
  parent.TagLog = true;
  child.TagLog = true;
  TTestCursor& parent_cursor = Open(parent, session1_);
  TTestCursor& child_cursor = Open(child, session1_);
  bool fail_after_child = false;
  // The hook runs inside the parent's insert, so the child's insert starts and returns while the
  // outer operation is still open. The optional throw comes after it, which gives a nested success
  // followed by an outer failure.
  parent.Records().AfterAdd = [&] {
    Insert(child, child_cursor, 50);
    if (fail_after_child) throw std::runtime_error("parent fails");
  };
  Insert(parent, parent_cursor, 5);
  std::vector<std::string> writes;
  // Both tables write to the same log, and TagLog puts the table's name before each entry. Keeping
  // only the lines that end in "apply" leaves the order of the page writes.
  for (const std::string& line : log_) {
    if (line.ends_with("apply")) writes.push_back(line);
  }
  // The child's insert returned first, yet its write comes second: the nested change is held back
  // until the outer one is written.
  EXPECT_EQ(writes, (std::vector<std::string>{"Parent apply", "Child apply"}));
  EXPECT_EQ(Ids(child, TTxTable::kReaderID), std::vector<int32_t>{50});

  // The outer operation fails after the nested one succeeded: neither is
  // written, and the nested one's lock is given back.
  fail_after_child = true;
  SetRow(parent_cursor, 6, 0);
  EXPECT_THROW(parent.InsertRecord(parent_cursor), std::runtime_error);
  EXPECT_EQ(Ids(parent, TTxTable::kReaderID), std::vector<int32_t>{5});
  EXPECT_EQ(Ids(child, TTxTable::kReaderID), std::vector<int32_t>{50});
  // The failing run inserted a second child row with id 50, so a leftover would show as {50, 50}.
  // Session 1's own view is read as well, since a change that was not undone could hide there
  // without being committed.
  EXPECT_EQ(Ids(child, 1), std::vector<int32_t>{50});
  EXPECT_EQ(child.LockCount(), 0u);
  EXPECT_EQ(Locks(child).LockRWSessionID, -1);
  EXPECT_EQ(child.Cache()->ActiveSessionID(), TVLRCache::kNoSession);
}

// One row is committed and a second is added in a transaction, so the record count tells which MUD
// is in use: 2 for the writer's, 1 for the committed one.
TEST_F(AdvancedTableTest, TheMUDFollowsTheWritersAndTheCommittedView) {
  TTxTable& table = Make();
  TTestCursor& writer = Open(table, session1_);
  Insert(table, writer, 1);
  session1_.StartTransaction();
  Insert(table, writer, 2);
  EXPECT_TRUE(table.TransactionMUD());
  EXPECT_EQ(table.Records().GetRecordCount(), 2);
  // A reader outside the transaction gets the committed MUD ...
  table.LockTable(false, &session2_, 11894, false);
  // Taking the lock is what switches the MUD, even when it is only a read lock. The writer's
  // transaction stays open meanwhile.
  EXPECT_FALSE(table.TransactionMUD());
  EXPECT_EQ(table.Records().GetRecordCount(), 1);
  table.UnlockTable(false, &session2_, false);
  // ... and the writer its own again.
  table.LockTable(false, &session1_, 11894, false);
  EXPECT_TRUE(table.TransactionMUD());
  EXPECT_EQ(table.Records().GetRecordCount(), 2);
  table.UnlockTable(false, &session1_, false);
  // The commit turns the writer's MUD into the committed one, whose state must then match the
  // table state.
  session1_.Commit(false);
  EXPECT_FALSE(table.TransactionMUD());
  EXPECT_EQ(table.MUDState(), table.TableState().TableState);
}

TEST_F(AdvancedTableTest, SetLastAutoincValueMovesTheSequenceAndTheStateAlsoInATransaction) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  for (bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction);
    if (in_transaction) session1_.StartTransaction();
    table.TakeLog();
    const uint32_t state = table.TableState().TableState;
    table.SetLastAutoincValue(40, 0, &cursor);
    std::vector<std::string> log = table.TakeLog();
    // The state moves by one in both rounds. Only the write differs: outside a transaction it is
    // applied at once, while inside one the log, taken before the commit, holds no "apply".
    EXPECT_EQ(table.TableState().TableState, state + 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "apply"), in_transaction ? 0 : 1);
    if (in_transaction) session1_.Commit(false);
  }
}

TEST_F(AdvancedTableTest, DeletingEveryVisibleRowEmptiesTheTableInOneWrite) {
  TTxTable& table = Make(u"Orders", true);
  TTestCursor& cursor = Open(table, session1_);
  table.DeleteVisibleRecords(cursor);  // nothing to delete: nothing written
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "apply"), 0);
  for (int32_t id = 1; id <= 3; ++id) Insert(table, cursor, id);
  // The log and the recorded index calls are cleared after the inserts, so the counts below cover
  // the mass delete alone.
  table.TakeLog();
  table.Indexes().Calls.clear();
  table.DeleteVisibleRecords(cursor);
  EXPECT_TRUE(table.CommittedRows().empty());
  // A single call empties the indexes. Deleting the three rows one by one would have left other
  // entries here.
  EXPECT_EQ(table.Indexes().Calls, std::vector<std::string>{"EmptyAllIndexes 1"});
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "apply"), 1);
  EXPECT_TRUE(cursor.FirstPosition);
  EXPECT_EQ(table.StoredState.LastTableOperation, ltoDelete);
}

// Random inserts, updates and deletes in and out of transactions, some made
// to fail after their first change or at their constraint check, checked
// after every step against a model of the committed rows and of the rows
// the writing session sees.
TEST_F(AdvancedTableTest, RandomWritesInAndOutOfTransactionsMatchAModel) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  // The fixed seed makes each run draw the same sequence, so a failing step number from the trace
  // can be reproduced.
  std::mt19937 random(2611);
  // Both models map a row's id to its value. Writes go into seen first, and committed catches up
  // at a commit or after a step that ends outside a transaction.
  std::map<int32_t, int32_t> committed;
  std::map<int32_t, int32_t> seen;
  int32_t next_id = 1;
  // With no row to pick, the caller's condition is false and the step falls through to the later
  // branches. Action 4 on an empty table therefore ends an open transaction, or does nothing when
  // there is none.
  auto pick = [&](int32_t& id) {
    if (seen.empty()) return false;
    auto it = seen.begin();
    std::advance(it, static_cast<int32_t>(random() % seen.size()));
    id = it->first;
    return true;
  };
  for (int32_t step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    // Actions 0 to 3 insert, 4 and 5 update, 6 and 7 delete, and 8 starts a transaction. Action 9,
    // or 8 inside a transaction, ends one.
    const uint32_t action = random() % 10;
    const uint32_t failure = random() % 6;  // 0: after the first change, 1: constraint
    table.Records().AfterAdd = failure == 0 ? std::function<void()>([] { throw std::runtime_error("x"); }) : nullptr;
    table.FailConstraints = failure == 1;
    // The AfterAdd hook is reached by inserts only, so failure 0 counts only for actions under 4.
    // Updates test failure 1 themselves, and deletes succeed under both.
    const bool fails = failure == 1 || (failure == 0 && action < 4);
    int32_t id = 0;
    if (action < 4) {
      const int32_t val = static_cast<int32_t>(random() % 100);
      SetRow(cursor, next_id, val);
      if (fails) {
        EXPECT_ANY_THROW(table.InsertRecord(cursor));
      } else {
        EXPECT_TRUE(table.InsertRecord(cursor));
        seen[next_id] = val;
      }
      // The id is used up even when the insert failed. A row left by a failed insert would thus
      // show as an id that the model does not have.
      ++next_id;
    } else if (action < 6 && pick(id)) {
      // The page is looked up in the writing session's view, so rows changed or added in the open
      // transaction can be picked too.
      PlaceOn(cursor, Contents(table, 1).at(id).second);
      const int32_t val = static_cast<int32_t>(random() % 100);
      // The edit holds the row as the session reads it.
      SetRow(cursor, id, seen[id]);
      std::memcpy(cursor.EditRecordBuffer(), cursor.CurrentRecordBuffer(),
                  static_cast<size_t>(cursor.RecordBufferSize()));
      SetRow(cursor, id, val);
      if (failure == 1) {
        EXPECT_EQ(FailureCode([&] { table.UpdateRecord(cursor); }), 11460);
      } else {
        EXPECT_TRUE(table.UpdateRecord(cursor));
        seen[id] = val;
      }
    } else if (action < 8 && pick(id)) {
      PlaceOn(cursor, Contents(table, 1).at(id).second);
      EXPECT_TRUE(table.DeleteRecord(cursor));
      seen.erase(id);
    } else if (action == 8 && !session1_.InTransaction()) {
      session1_.StartTransaction();
    } else if (session1_.InTransaction()) {
      if (random() % 2 == 0) {
        session1_.Commit(false);
        committed = seen;
      } else {
        session1_.Rollback();
        // A rollback takes the model back to the last committed rows, dropping every step since
        // the transaction started.
        seen = committed;
      }
    }
    if (!session1_.InTransaction()) committed = seen;
    std::map<int32_t, int32_t> writer_view;
    for (const auto& [row_id, value] : Contents(table, 1)) writer_view[row_id] = value.first;
    std::map<int32_t, int32_t> committed_view;
    for (const auto& [row_id, value] : Contents(table, TTxTable::kReaderID)) committed_view[row_id] = value.first;
    // These checks stop the test at the first mismatch, since later steps would only build on a
    // model that is already wrong.
    ASSERT_EQ(writer_view, seen);
    ASSERT_EQ(committed_view, committed);
    ASSERT_EQ(table.Records().GetRecordCount(), static_cast<int64_t>(seen.size()));
    if (!session1_.InTransaction()) {
      // The directory and one page per row: nothing allocated is left over.
      ASSERT_EQ(database_.Store().GetPageCount(), static_cast<int32_t>(committed.size()) + 1);
      ASSERT_EQ(table.LockCount(), 0u);
    }
  }
  table.Records().AfterAdd = nullptr;
  table.FailConstraints = false;
}

}  // namespace
}  // namespace vlr::tables_test
