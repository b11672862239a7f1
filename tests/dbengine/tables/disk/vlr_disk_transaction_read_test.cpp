// Reads inside a transaction and on an exclusive table, which take their
// table lock and check the table state once for the whole run of reads:
// what they see beside writers of this process and of another handle on
// the file (whose byte locks conflict as another process's do), beside the
// reader's own changes, and after a commit or a rollback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/dbengine/tables/disk/disk_table_fixture.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::disk_test::transaction_read_test {

using test_util::FailureCode;
using TSession = test_support::TTestLocalSession;

class TransactionReadTest : public DiskTableTest {
 protected:
  // The content table with "row" (id 1) and "other" (id 7), open through a
  // cursor of a new process's session.
  TOpenedTable NewTableWithRows() {
    TOpenedTable opened = OpenContentTable(true);
    EXPECT_TRUE(Insert(opened.Table, opened.Cursor, 1, "row", Noise(100, 1)));
    EXPECT_TRUE(Insert(opened.Table, opened.Cursor, 7, "other", Noise(100, 7)));
    return opened;
  }
  // The id of "row" as the cursor reads it now; 0 when it is not found.
  static int32_t RowId(TVLRDiskTableData& table, TVLRCursor& cursor) {
    return FindByName(table, cursor, "row") ? Id(cursor) : 0;
  }
  static void SetRowId(TVLRDiskTableData& table, TVLRCursor& cursor, int32_t id) {
    ASSERT_TRUE(SetId(table, cursor, "row", id));
  }
  // The cursor's current row (read already) gets the id, with no search on
  // the table.
  static void SetCurrentRowId(TVLRDiskTableData& table, TVLRCursor& cursor, int32_t id) {
    table.EditRecord(cursor);
    std::copy_n(cursor.CurrentRecordBuffer(), cursor.RecordBufferSize(), cursor.EditRecordBuffer());
    PutLE(cursor.CurrentRecordBuffer() + cursor.FieldDefs().GetDef(kId)->MemoryOffset(), id);
    ASSERT_TRUE(table.UpdateRecord(cursor));
  }

  // A writer beside the reader: a session with a cursor on the table.
  struct TWriter {
    TSession& Session;
    TLocalCursor& Cursor;
    TVLRDiskTableData& Table;
    bool InTransaction;

    // Gives "row" the id, in a transaction of its own when InTransaction;
    // answers the code of the refusal, 0 when written.
    int32_t TryToSetRowId(int32_t id) {
      const int32_t code = FailureCode([&] {
        if (InTransaction) Session.StartTransaction();
        if (!SetId(Table, Cursor, "row", id)) ADD_FAILURE() << "the row was not written";
        if (InTransaction) Session.Commit(false);
      });
      if (Session.InTransaction()) Session.Rollback();
      return code;
    }
  };
};

// Inside a transaction a read takes IRW on its table's first lock and keeps
// it to the end: no other session or process writes the table meanwhile (a
// write outside a transaction is refused at its IRW probe, 10552, one in a
// transaction at its first lock, here the read that finds the row, 11894),
// so the reader's lookups see the table as it was; after the end the writer
// goes through, and the reader's next transaction takes the table again.
TEST_F(TransactionReadTest, AReadTransactionHoldsItsTableAgainstEveryWriterUntilItEnds) {
  struct TCase {
    const char* Name;
    bool OtherHandle;  // else another session of the reader's database object
    bool InTransaction;
    int32_t RefusedCode;
  };
  const TCase cases[] = {
      {"another session of this process, outside a transaction", false, false, 10552},
      {"another session of this process, in its transaction", false, true, 11894},
      {"another handle, outside a transaction", true, false, 10552},
      {"another handle, in its transaction", true, true, 11894},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    NewFile(std::string("held-") + std::to_string(&c - cases) + ".vdb");
    TOpenedTable opened = NewTableWithRows();
    TSession& session = opened.Session;
    TLocalCursor& reader = opened.Cursor;
    TVLRDiskTableData& table = opened.Table;
    std::unique_ptr<TOpenedTable> other;
    TSession* writer_session = nullptr;
    TLocalCursor* writer_cursor = nullptr;
    TVLRDiskTableData* writer_table = &table;
    if (c.OtherHandle) {
      other = std::make_unique<TOpenedTable>(OpenContentTable(false));
      writer_session = &other->Session;
      writer_cursor = &other->Cursor;
      writer_table = &other->Table;
    } else {
      writer_session = &opened.Process->Connect();
      writer_cursor = &opened.Process->NewCursor(*writer_session, u"CONTENT");
      opened.Process->Open(*writer_cursor);
    }
    TWriter writer{*writer_session, *writer_cursor, *writer_table, c.InTransaction};

    session.StartTransaction();
    EXPECT_EQ(RowId(table, reader), 1);
    EXPECT_EQ(writer.TryToSetRowId(2), c.RefusedCode);
    ASSERT_TRUE(FindKeyByName(table, reader, "row"));
    EXPECT_EQ(writer.TryToSetRowId(2), c.RefusedCode);
    ASSERT_EQ(table.GetRecordBuffer(reader, grmCurrent), grrOK);
    EXPECT_EQ(Id(reader), 1);
    session.Commit(false);

    EXPECT_EQ(writer.TryToSetRowId(2), 0);
    EXPECT_EQ(RowId(table, reader), 2);
    // A new transaction takes the table again, also right after a commit.
    session.StartTransaction();
    EXPECT_EQ(RowId(table, reader), 2);
    EXPECT_EQ(writer.TryToSetRowId(3), c.RefusedCode);
    session.Rollback();
    EXPECT_EQ(writer.TryToSetRowId(3), 0);
    session.StartTransaction();
    EXPECT_EQ(RowId(table, reader), 3);
    EXPECT_EQ(writer.TryToSetRowId(4), c.RefusedCode);
    session.Commit(false);
    EXPECT_EQ(RowId(table, reader), 3);
  }
}

// Threads of other sessions keep trying to change the row while the reader
// runs transaction after transaction of lookups: within one transaction the
// row never changes; between transactions the writers get through; every
// refusal is a lock refusal (or the refusal of a row changed since its
// search) and leaves no lock behind.
TEST_F(TransactionReadTest, ThreadsWritingBesideReadTransactionsNeverChangeWhatOneOfThemReads) {
  TOpenedTable opened = NewTableWithRows();
  TSession& session = opened.Session;
  TLocalCursor& reader = opened.Cursor;
  TVLRDiskTableData& table = opened.Table;
  constexpr int32_t kWriters = 2;
  std::vector<TLocalCursor*> writer_cursors;
  for (int32_t w = 0; w < kWriters; ++w) {
    writer_cursors.push_back(&opened.Process->NewCursor(opened.Process->Connect(), u"CONTENT"));
    opened.Process->Open(*writer_cursors.back());
  }
  std::atomic<bool> stop{false};
  std::atomic<int32_t> written{0};
  std::vector<std::thread> writers;
  for (int32_t w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      TLocalCursor& cursor = *writer_cursors[static_cast<size_t>(w)];
      for (int32_t i = 1; !stop.load(); ++i) {
        const int32_t code = FailureCode([&] {
          if (SetId(table, cursor, "row", 1000 * (w + 1) + i % 1000)) written.fetch_add(1);
        });
        if (code == 0) continue;
        // Refused at the search (S), the edit (IRW probe, the row's U lock)
        // or the update (RW, or 20791: the other writer changed the row
        // between this one's search and its edit); an update lock taken
        // stays until the cancel.
        EXPECT_TRUE(code == 11894 || code == 11896 || code == 10552 || code == 10583 || code == 11899 ||
                    code == 20791)
            << code;
        table.CancelRecord(cursor, false);
      }
    });
  }
  struct TJoin {
    std::atomic<bool>& Stop;
    std::vector<std::thread>& Threads;
    ~TJoin() {
      Stop.store(true);
      for (std::thread& thread : Threads) thread.join();
    }
  };
  int32_t transactions = 0;
  int32_t transactions_seeing_a_change = 0;
  {
    const TJoin join{stop, writers};
    int32_t last_seen = 1;
    for (int32_t t = 0; t < 400 && transactions < 40; ++t) {
      const int32_t written_before = written.load();
      session.StartTransaction();
      // The first lookup may wait for a writer beyond its budget (11894);
      // once it is in, the transaction holds the table.
      int32_t first = 0;
      if (const int32_t code = FailureCode([&] { first = RowId(table, reader); }); code != 0) {
        EXPECT_EQ(code, 11894);
        session.Rollback();
        continue;
      }
      for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(RowId(table, reader), first);
      session.Commit(false);
      ++transactions;
      if (first != last_seen) ++transactions_seeing_a_change;
      last_seen = first;
      // A writer's turn (bounded: a refused writer tries again at once).
      for (int32_t wait = 0; wait < 20000 && written.load() == written_before; ++wait) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
  }
  EXPECT_EQ(transactions, 40);
  EXPECT_GT(written.load(), 0);
  EXPECT_GT(transactions_seeing_a_change, 0);
  // Nobody holds anything: a write of the reader goes through.
  SetRowId(table, reader, 9);
  EXPECT_EQ(RowId(table, reader), 9);
}

// What the reader changes inside its transaction it reads there, also when
// the row was found before the change and read after it; a rollback puts the
// row back for the reader at once, a commit shows the change to others.
TEST_F(TransactionReadTest, TheReadersOwnChangesAreReadInItsTransactionUntilItEnds) {
  struct TCase {
    const char* Name;
    bool OwnCursor;  // else another cursor of the reader's session
    bool Commits;
  };
  const TCase cases[] = {
      {"another cursor of the session, rolled back", false, false},
      {"another cursor of the session, committed", false, true},
      {"the reader's cursor, rolled back", true, false},
      {"the reader's cursor, committed", true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    NewFile(std::string("own-") + std::to_string(&c - cases) + ".vdb");
    TOpenedTable opened = NewTableWithRows();
    TSession& session = opened.Session;
    TLocalCursor& reader = opened.Cursor;
    TVLRDiskTableData& table = opened.Table;
    TLocalCursor& changer = c.OwnCursor ? reader : opened.Process->NewCursor(session, u"CONTENT");
    if (!c.OwnCursor) opened.Process->Open(changer);

    session.StartTransaction();
    EXPECT_EQ(RowId(table, reader), 1);
    ASSERT_TRUE(FindByName(table, changer, "row"));
    // Found, not read yet; then changed without another search.
    ASSERT_TRUE(FindKeyByName(table, reader, "row"));
    SetCurrentRowId(table, changer, 5);
    // The buffer the next read must fill.
    std::fill_n(reader.CurrentRecordBuffer(), reader.RecordBufferSize(), uint8_t{0});
    ASSERT_EQ(table.GetRecordBuffer(reader, grmCurrent), grrOK);
    EXPECT_EQ(Id(reader), 5);
    SetRowId(table, changer, 6);
    EXPECT_EQ(RowId(table, reader), 6);
    ASSERT_TRUE(FindKeyByName(table, reader, "row"));
    if (c.Commits) {
      session.Commit(false);
    } else {
      session.Rollback();
    }
    ASSERT_EQ(table.GetRecordBuffer(reader, grmCurrent), grrOK);
    EXPECT_EQ(Id(reader), c.Commits ? 6 : 1);
    TOpenedTable other = OpenContentTable(false);
    EXPECT_EQ(RowId(other.Table, other.Cursor), c.Commits ? 6 : 1);
    // The next transaction starts from what the file holds.
    session.StartTransaction();
    EXPECT_EQ(RowId(table, reader), c.Commits ? 6 : 1);
    session.Commit(false);
  }
}

// A table opened exclusively takes no lock and checks no state per read:
// nobody else can open it, so what its session reads is what its session
// wrote, inside a transaction until the rollback.
TEST_F(TransactionReadTest, AnExclusiveTableReadsWhatItsSessionWroteAndNobodyElseOpensIt) {
  {
    TOpenedTable filled = NewTableWithRows();
  }
  auto process = NewProcess();
  TSession& session = process->Connect();
  TLocalCursor& reader = process->NewCursor(session, u"CONTENT", true);
  TVLRDiskTableData& table = process->Open(reader);
  ASSERT_TRUE(table.Exclusive());
  {
    auto other = NewProcess();
    TLocalCursor& refused = other->NewCursor(other->Connect(), u"CONTENT");
    EXPECT_EQ(FailureCode([&] { other->Open(refused); }), 10800);
    TLocalCursor& same_process = process->NewCursor(process->Connect(), u"CONTENT");
    EXPECT_EQ(FailureCode([&] { process->Open(same_process); }), 10800);
  }

  EXPECT_EQ(RowId(table, reader), 1);
  SetRowId(table, reader, 5);
  EXPECT_EQ(RowId(table, reader), 5);
  TLocalCursor& changer = process->NewCursor(session, u"CONTENT");
  process->Open(changer);
  for (const bool commits : {false, true}) {
    SCOPED_TRACE(commits ? "committed" : "rolled back");
    session.StartTransaction();
    ASSERT_TRUE(FindByName(table, changer, "row"));
    ASSERT_TRUE(FindKeyByName(table, reader, "row"));
    SetCurrentRowId(table, changer, 6);
    ASSERT_EQ(table.GetRecordBuffer(reader, grmCurrent), grrOK);
    EXPECT_EQ(Id(reader), 6);
    ASSERT_TRUE(FindKeyByName(table, reader, "row"));
    if (commits) {
      session.Commit(false);
    } else {
      session.Rollback();
    }
    ASSERT_EQ(table.GetRecordBuffer(reader, grmCurrent), grrOK);
    EXPECT_EQ(Id(reader), commits ? 6 : 5);
  }
  process->Close();
  TOpenedTable after = OpenContentTable(false);
  EXPECT_EQ(RowId(after.Table, after.Cursor), 6);
}

}  // namespace vlr::disk_test::transaction_read_test
