// The lock order between the database object and a table object while the
// table is read again: another process changes the catalog (a table made
// and dropped), so each first opening of the table after its last cursor
// closed reads the catalog and the table's definitions again, holding the
// table object's lock and then the database's (its name is written under
// that one); beside it another session closes its last cursor (which gives
// the object back under the database's lock) and a third asks the database
// about its tables (the database's lock, then the catalog's). A thread that
// took the two locks in the other order would wait for the other until a
// lock's wait runs out (a lock error) or for ever (the watchdog ends the
// program). Rounds: VLR_TABLE_RELOAD_ROUNDS (default 30).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/sysutils.h"
#include "tests/dbengine/tables/disk/disk_table_fixture.h"
#include "tests/platform/rtl/watchdog.h"

namespace vlr::disk_test {
namespace {

int32_t ReloadRounds() { return RoundsFromEnvironment("VLR_TABLE_RELOAD_ROUNDS", 30); }

class TableReloadThreadsTest : public DiskTableTest {
 protected:
  // Real time: the threads' lock waits must be real waits.
  TableReloadThreadsTest() { clock_.reset(); }

  std::unique_ptr<TDiskProcess> NewThreadsProcess() {
    auto process = NewProcess();
    process->LockParams = {1000, 1};
    return process;
  }

  // What a thread's step raised, noted for the test's thread.
  template <class Body>
  void Noting(const std::string& who, Body&& body) {
    try {
      body();
    } catch (const EVLRException& e) {
      Note(who + ": code " + std::to_string(e.NativeError()) + " " + U8(e.Message()));
    } catch (const std::exception& e) {
      Note(who + ": " + e.what());
    }
  }
  void Note(const std::string& what) {
    std::lock_guard<std::mutex> guard(failures_lock_);
    failures_ += what + "\n";
  }

  std::mutex failures_lock_;
  std::string failures_;
};

TEST_F(TableReloadThreadsTest, ATableReadAgainBesideTheLastCloseAndTheDatabasesQuestionsWaitsForNobodyForEver) {
  WriteContentTable({{"N0", Noise(500, 1)}, {"N1", Noise(200, 2)}});
  auto process = NewThreadsProcess();
  auto other = NewThreadsProcess();
  auto& other_session = other->Connect();
  constexpr int32_t kOpeners = 2;
  std::vector<TLocalCursor*> cursors;
  for (int32_t i = 0; i < kOpeners; ++i) cursors.push_back(&process->NewCursor(process->Connect(), u"CONTENT"));
  auto& asker = process->Connect();
  TLocalCursor& holder = process->NewCursor(asker, u"CONTENT");
  const int32_t rounds = ReloadRounds();
  std::atomic<int32_t> running{kOpeners};
  const rtl_test::TWatchdog watchdog(std::chrono::seconds(60), "a table read again beside its last close");
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < kOpeners; ++i) {
    threads.emplace_back([&, i] {
      TLocalCursor& cursor = *cursors[static_cast<size_t>(i)];
      const std::string who = "opener " + std::to_string(i);
      for (int32_t round = 0; round < rounds; ++round) {
        Noting(who, [&] {
          TVLRDiskTableData& table = process->OpenHeld(cursor);
          Noting(who, [&] {
            if (!FindByName(table, cursor, "N1")) Note(who + ": N1 not found");
          });
          process->CloseHeld(table, cursor);
        });
      }
      running.fetch_sub(1);
    });
  }
  // The catalog changes under the openers as long as they run.
  threads.emplace_back([&] {
    for (int32_t round = 0; running.load() > 0; ++round) {
      Noting("other process", [&] {
        const WideString name = u"OTHER" + IntToStr(round % 2);
        CreateContentTable(*other, other_session, name);
        TLocalCursor& cursor = other->NewCursor(other_session, name);
        auto& table = dynamic_cast<TVLRDiskTableData&>(*other->Db->HoldTableData(cursor));
        Noting("other process", [&] { table.DeleteTable(&other_session, false, false); });
        other->Db->ReleaseTableData(&table);
      });
    }
  });
  // The database's own questions, and holds of the table object given back,
  // each under the database's lock.
  threads.emplace_back([&] {
    while (running.load() > 0) {
      Noting("asker", [&] {
        if (!process->Db->TableExists(&asker, u"CONTENT")) Note("asker: CONTENT missing");
        process->Db->GetTablesInfo(false);
        process->Db->GetTableState(u"CONTENT");
        process->Db->ReleaseTableData(process->Db->HoldTableData(holder));
      });
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures_, "");
}

}  // namespace
}  // namespace vlr::disk_test
