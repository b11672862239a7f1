// Two transactions under one session id over one disk table end on two
// threads at once: one that only read the table, one that changes a row and
// ends on its own thread. Table locks do not keep them apart (the table
// knows sessions by their ids), so which of them is the table's writer
// changes while the other ends. Rounds: VLR_TRANSACTION_END_ROUNDS (default
// 6 for each pair of ends).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "dbengine/foundation/vlr_exception.h"
#include "tests/dbengine/tables/disk/disk_table_fixture.h"
#include "tests/platform/rtl/watchdog.h"

namespace vlr::disk_test {
namespace {

int32_t TransactionEndRounds() { return RoundsFromEnvironment("VLR_TRANSACTION_END_ROUNDS", 6); }

class TransactionEndThreadsTest : public DiskTableTest {
 protected:
  // Real time: a lock wait between the threads is a real wait.
  TransactionEndThreadsTest() {
    clock_.reset();
    WriteContentTable({{"N0", Noise(3000, 1)}, {"N1", Noise(200, 2)}});
    process_ = NewProcess();
    process_->LockParams = {2000, 1};
    reader_ = &process_->Connect();
    writer_ = &process_->Connect();
    auto& checker = process_->Connect();
    // The writer's own id goes back before it disconnects.
    writer_id_ = writer_->SessionID();
    writer_->SetSessionID(reader_->SessionID());
    reader_cursor_ = &process_->NewCursor(*reader_, u"CONTENT");
    writer_cursor_ = &process_->NewCursor(*writer_, u"CONTENT");
    checker_cursor_ = &process_->NewCursor(checker, u"CONTENT");
  }
  ~TransactionEndThreadsTest() override {
    for (test_support::TTestLocalSession* session : {reader_, writer_}) {
      if (session->GetInTransaction()) End(*session, false);
    }
    writer_->SetSessionID(writer_id_);
  }

  // The transaction's end; what it raised, as text.
  static std::string End(test_support::TTestLocalSession& session, bool commit) {
    try {
      if (commit) {
        session.Commit(false);
      } else {
        session.Rollback();
      }
    } catch (const EVLRException& e) {
      return "code " + std::to_string(e.NativeError()) + " " + U8(e.Message());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // N1's id as a cursor of a third session reads it; N0's value is whole
  // and the table unflagged.
  int32_t CommittedId() {
    TLocalCursor& cursor = *checker_cursor_;
    TVLRDiskTableData& table = process_->OpenHeld(cursor);
    int32_t id = -1;
    if (FindByName(table, cursor, "N1")) id = Id(cursor);
    EXPECT_TRUE(FindByName(table, cursor, "N0"));
    EXPECT_EQ(ReadBLOB(table, cursor), Noise(3000, 1));
    process_->CloseHeld(table, cursor);
    EXPECT_EQ(process_->Db->GetTableState(u"CONTENT").TableFailureFlags & 1, 0);
    return id;
  }

  std::unique_ptr<TDiskProcess> process_;
  test_support::TTestLocalSession* reader_ = nullptr;
  test_support::TTestLocalSession* writer_ = nullptr;
  int32_t writer_id_ = -1;
  TLocalCursor* reader_cursor_ = nullptr;
  TLocalCursor* writer_cursor_ = nullptr;
  TLocalCursor* checker_cursor_ = nullptr;
};

// The writer changes the row and ends its transaction on one thread; the
// reader ends its own on another. No end fails, and every round the row
// has the id it had or the one written, with the table whole.
TEST_F(TransactionEndThreadsTest, TwoTransactionsOfOneSessionIDEndingAtOnceLeaveTheTableWhole) {
  struct TEnds {
    bool ReaderCommits;
    bool WriterCommits;
  };
  constexpr TEnds kEnds[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  const int32_t rounds = TransactionEndRounds();
  const rtl_test::TWatchdog watchdog(std::chrono::seconds(120), "two transactions of one session id ending at once");
  int32_t committed = 1;
  int32_t id = 100;
  for (const TEnds& ends : kEnds) {
    SCOPED_TRACE(std::string("reader ") + (ends.ReaderCommits ? "commits" : "rolls back") + ", writer " +
                 (ends.WriterCommits ? "commits" : "rolls back"));
    for (int32_t round = 0; round < rounds; ++round) {
      SCOPED_TRACE(round);
      reader_->StartTransaction();
      writer_->StartTransaction();
      TVLRDiskTableData& table = process_->OpenHeld(*reader_cursor_);
      ASSERT_TRUE(FindByName(table, *reader_cursor_, "N0"));
      process_->CloseHeld(table, *reader_cursor_);
      ++id;
      std::atomic<bool> go{false};
      std::string writer_failure;
      std::string reader_failure;
      std::thread writer_thread([&] {
        go.store(true);
        try {
          TVLRDiskTableData& written = process_->OpenHeld(*writer_cursor_);
          if (!SetId(written, *writer_cursor_, "N1", id)) writer_failure = "N1 not changed";
          process_->CloseHeld(written, *writer_cursor_);
        } catch (const std::exception& e) {
          writer_failure = e.what();
        }
        writer_failure += End(*writer_, ends.WriterCommits);
      });
      std::thread reader_thread([&] {
        while (!go.load()) std::this_thread::yield();
        reader_failure = End(*reader_, ends.ReaderCommits);
      });
      writer_thread.join();
      reader_thread.join();
      ASSERT_EQ(writer_failure, "");
      ASSERT_EQ(reader_failure, "");
      const int32_t now = CommittedId();
      if (now != id) {
        ASSERT_EQ(now, committed);
      } else {
        ASSERT_TRUE(ends.WriterCommits || ends.ReaderCommits);
      }
      committed = now;
    }
  }
}

}  // namespace
}  // namespace vlr::disk_test
