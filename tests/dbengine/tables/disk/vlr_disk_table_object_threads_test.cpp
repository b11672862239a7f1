// Sessions of one process, each on a thread of its own, meeting on one disk
// table object the way the local engine's cursors lead it: the object held
// from finding it until the cursor lets it go, freed by the last release
// once unused. Each case runs a few hundred rounds by default;
// VLR_TABLE_THREADS_ROUNDS asks for more.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "tests/dbengine/tables/disk/disk_table_fixture.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::disk_test {
namespace {

using test_util::FailureCode;

// Ten times the engine's own lock wait: a writer's commit flushes its journal
// and file under the lock, and a flush on a busy disk can take over a second.
constexpr TVLRLockParams kThreadsLockWait{10000, 1};
constexpr int32_t kTableInUseCode = 10782;

int32_t ThreadRounds() { return RoundsFromEnvironment("VLR_TABLE_THREADS_ROUNDS", 200); }

// Failures of the threads, reported by the test's thread.
class TFailures {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> guard(FLock);
    FText += what + "\n";
  }
  std::string Text() {
    std::lock_guard<std::mutex> guard(FLock);
    return FText;
  }

 private:
  std::mutex FLock;
  std::string FText;
};

// Runs body, noting what it raised.
template <class Body>
void Noting(TFailures& failures, const std::string& who, Body&& body) {
  try {
    body();
  } catch (const EVLRException& e) {
    failures.Add(who + ": code " + std::to_string(e.NativeError()) + " " + U8(e.Message()));
  } catch (const std::exception& e) {
    failures.Add(who + ": " + e.what());
  }
}

class TableObjectThreadsTest : public DiskTableTest {
 protected:
  // Real time: the threads' lock waits must be real waits.
  TableObjectThreadsTest() { clock_.reset(); }

  std::unique_ptr<TDiskProcess> NewThreadsProcess() {
    auto process = NewProcess();
    process->LockParams = kThreadsLockWait;
    return process;
  }

  // The table dropped through a held object, as the local engine drops it;
  // the code it was refused with (0: dropped).
  static int32_t DropHeld(TDiskProcess& process, TLocalCursor& cursor, TVLRBaseSession& session) {
    auto& table = dynamic_cast<TVLRDiskTableData&>(*process.Db->HoldTableData(cursor));
    const int32_t code = FailureCode([&] { table.DeleteTable(&session, false, false); });
    process.Db->ReleaseTableData(&table);
    return code;
  }
};

// Two sessions open and close the table in turn, so that one of them often
// closes the last cursor (the object unloads and goes) while the other opens
// it (a new object loads it, or the old one finds the state another process
// changed and reads it again). Every read sees a committed id, never an
// older one than the last it saw.
TEST_F(TableObjectThreadsTest, TheLastCursorClosingWhileAnotherSessionOpensTheChangedTable) {
  WriteContentTable({{"N0", Noise(3000, 1)}, {"N1", Noise(200, 2)}});
  auto process = NewThreadsProcess();
  auto writer = NewThreadsProcess();
  auto& writer_session = writer->Connect();
  TLocalCursor& writer_cursor = writer->NewCursor(writer_session, u"CONTENT");
  TVLRDiskTableData& writer_table = writer->Open(writer_cursor);
  constexpr int32_t kReaders = 2;
  std::vector<TLocalCursor*> cursors;
  for (int32_t i = 0; i < kReaders; ++i) cursors.push_back(&process->NewCursor(process->Connect(), u"CONTENT"));
  const int32_t rounds = ThreadRounds();
  std::atomic<int32_t> written{0};
  TFailures failures;
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < kReaders; ++i) {
    threads.emplace_back([&, i] {
      TLocalCursor& cursor = *cursors[static_cast<size_t>(i)];
      const std::string who = "reader " + std::to_string(i);
      int32_t last = 0;
      for (int32_t round = 0; round < rounds; ++round) {
        Noting(failures, who, [&] {
          TVLRDiskTableData& table = process->OpenHeld(cursor);
          Noting(failures, who, [&] {
            if (!FindByName(table, cursor, "N0")) {
              failures.Add(who + ": N0 not found");
              return;
            }
            const int32_t id = Id(cursor);
            if (id < last || id > written.load()) {
              failures.Add(who + ": id " + std::to_string(id) + " after " + std::to_string(last));
            }
            last = id;
          });
          process->CloseHeld(table, cursor);
        });
      }
    });
  }
  threads.emplace_back([&] {
    for (int32_t round = 1; round <= rounds; ++round) {
      Noting(failures, "writer", [&] {
        // Published first: a reader may see the new id once it is committed.
        written.store(round);
        if (!SetId(writer_table, writer_cursor, "N0", round)) failures.Add("writer: N0 not changed");
      });
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.Text(), "");
  writer->CloseCursor(writer_cursor);
  // Nothing holds the table: its object is gone, and a new one reads the
  // last id.
  EXPECT_EQ(process->Db->FindTableData(*cursors[0]), nullptr);
  TVLRDiskTableData& table = process->OpenHeld(*cursors[0]);
  ASSERT_TRUE(FindByName(table, *cursors[0], "N0"));
  EXPECT_EQ(Id(*cursors[0]), rounds);
  EXPECT_EQ(ReadBLOB(table, *cursors[0]), Noise(3000, 1));
  process->CloseHeld(table, *cursors[0]);
}

// A writer's transaction ends while another session's cursor, the last on
// the table, closes: the end reads the most-updated data again into the
// managers the close unloads (a commit does so when the other session read
// since the writer's last change). Every round the row has the id last
// committed.
TEST_F(TableObjectThreadsTest, ATransactionEndingWhileTheLastCursorClosesLeavesTheCommittedRow) {
  WriteContentTable({{"N0", Noise(3000, 1)}, {"N1", Noise(200, 2)}});
  auto process = NewThreadsProcess();
  auto& reader = process->Connect();
  auto& writer = process->Connect();
  TLocalCursor& reader_cursor = process->NewCursor(reader, u"CONTENT");
  TLocalCursor& writer_cursor = process->NewCursor(writer, u"CONTENT");
  int32_t committed = 1;
  const int32_t rounds = ThreadRounds();
  for (int32_t round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const bool commit = round % 2 == 1;
    TVLRDiskTableData* read_table = &process->OpenHeld(reader_cursor);
    writer.StartTransaction();
    TVLRDiskTableData& table = process->OpenHeld(writer_cursor);
    ASSERT_TRUE(SetId(table, writer_cursor, "N1", round + 100));
    process->CloseHeld(table, writer_cursor);
    ASSERT_TRUE(FindByName(*read_table, reader_cursor, "N0"));
    TFailures failures;
    std::atomic<bool> go{false};
    std::thread closer([&] {
      while (!go.load()) std::this_thread::yield();
      Noting(failures, "closer", [&] { process->CloseHeld(*read_table, reader_cursor); });
    });
    std::thread end([&] {
      go.store(true);
      Noting(failures, commit ? "commit" : "rollback", [&] {
        if (commit) {
          writer.Commit(false);
        } else {
          writer.Rollback();
        }
      });
    });
    closer.join();
    end.join();
    ASSERT_EQ(failures.Text(), "");
    if (commit) committed = round + 100;
    TVLRDiskTableData& again = process->OpenHeld(reader_cursor);
    ASSERT_TRUE(FindByName(again, reader_cursor, "N1"));
    EXPECT_EQ(Id(reader_cursor), committed);
    process->CloseHeld(again, reader_cursor);
  }
}

// A session drops the table while another session's cursor on it closes:
// the drop waits out the open cursor (10782) and then the closing cursor's
// table lock, and takes the table away with nothing of the close left
// behind.
TEST_F(TableObjectThreadsTest, ADropWhileAnotherSessionsCursorClosesTakesTheTableAway) {
  auto process = NewThreadsProcess();
  auto& maker = process->Connect();
  auto& reader = process->Connect();
  auto& dropper = process->Connect();
  TLocalCursor& reader_cursor = process->NewCursor(reader, u"DROPPED");
  TLocalCursor& dropper_cursor = process->NewCursor(dropper, u"DROPPED");
  const int32_t rounds = ThreadRounds();
  for (int32_t round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    CreateContentTable(*process, maker, u"DROPPED");
    TVLRDiskTableData* table = &process->OpenHeld(reader_cursor);
    ASSERT_TRUE(Insert(*table, reader_cursor, round, "R", Noise(100, static_cast<uint32_t>(round))));
    TFailures failures;
    std::atomic<bool> go{false};
    std::thread closer([&] {
      while (!go.load()) std::this_thread::yield();
      Noting(failures, "closer", [&] { process->CloseHeld(*table, reader_cursor); });
    });
    std::thread drop([&] {
      go.store(true);
      int32_t code = kTableInUseCode;
      while (code == kTableInUseCode) code = DropHeld(*process, dropper_cursor, dropper);
      if (code != 0) failures.Add("drop: code " + std::to_string(code));
    });
    closer.join();
    drop.join();
    ASSERT_EQ(failures.Text(), "");
    EXPECT_FALSE(process->Db->TableExists(&maker, u"DROPPED"));
    EXPECT_EQ(FailureCode([&] { process->OpenHeld(reader_cursor); }), 10797);
  }
}

}  // namespace
}  // namespace vlr::disk_test
