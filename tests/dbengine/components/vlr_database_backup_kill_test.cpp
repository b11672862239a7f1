// A restore killed at any moment: a second process restores two backups
// over one database file in turn and is killed (SIGKILL) at random points.
// After each kill, before anything else writes, the database file is one of
// the two databases whole, and a new restore succeeds beside whatever the
// killed one left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_child_process.h"

namespace vlr {
namespace vlr_database_backup_kill_test {

void UseBackupSettings(TVLRDatabase& database, const WideString& file) {
  database.SetDatabaseName("killed");
  database.SetDatabaseFileName(file);
  database.BackupParams().SetCompressionAlgorithm(caZLIB);
  database.BackupParams().SetBlockSize(4096);
  database.BackupParams().CryptoParams().SetCryptoAlgorithm(craRijndael_128);
  database.BackupParams().CryptoParams().SetPassword("kill test");
}

TEST(DatabaseBackupKillTest, AKilledRestoreLeavesOneDatabaseWhole) {
  storage_test::TTestFolder folder;
  const WideString db = folder.WidePath("db.vdb");
  storage_test::TBytes first, second;
  {
    components_test::TEngineScope engine;
    components_test::CreateContainerFile(db);
    TVLRDatabase database;
    UseBackupSettings(database, db);
    database.Backup("", folder.WidePath("first.vlrb"));
    first = storage_test::ReadAll(folder.Path("db.vdb"));
    database.Open();
    {
      components_test::TTableCursor data(dynamic_cast<TVLRLocalSession&>(*database.Handle()),
                                         components_test::kDataTable);
      for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(data.InsertContent("row" + std::to_string(i), components_test::Bytes(5000, 1)), 0);
      }
    }
    database.Close();
    database.Backup("", folder.WidePath("second.vlrb"));
    second = storage_test::ReadAll(folder.Path("db.vdb"));
  }
  ASSERT_NE(first, second);
  const char* runs_setting = std::getenv("VLR_KILL_RUNS");
  const int runs = runs_setting != nullptr ? std::atoi(runs_setting) : 20;
  std::mt19937 random(20661);
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    {
      test_util::TChildRun child("DatabaseBackupKillTest.DISABLED_RestoreInTurns", folder.Path(),
                                 folder.Path("child-output.txt"));
      ASSERT_EQ(child.Receive(), 'R');
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
      child.Kill();
    }
    const storage_test::TBytes now = storage_test::ReadAll(folder.Path("db.vdb"));
    EXPECT_TRUE(now == first || now == second);
    components_test::TEngineScope engine;
    TVLRDatabase database;
    UseBackupSettings(database, db);
    ASSERT_NO_THROW(database.Restore("", folder.WidePath("first.vlrb")));
    EXPECT_EQ(storage_test::ReadAll(folder.Path("db.vdb")), first);
  }
}

// The second process: restores the two backups in turn until it is killed.
TEST(DatabaseBackupKillTest, DISABLED_RestoreInTurns) {
  const std::optional<test_util::TParentLink> link = test_util::ParentLink();
  if (!link) GTEST_SKIP() << "run by the test above";
  ::alarm(120);
  components_test::TEngineScope engine;
  TVLRDatabase database;
  UseBackupSettings(database, Utf8ToWide(link->Target + "/db.vdb"));
  database.Restore("", Utf8ToWide(link->Target + "/second.vlrb"));
  link->Send('R');
  for (;;) {
    database.Restore("", Utf8ToWide(link->Target + "/first.vlrb"));
    database.Restore("", Utf8ToWide(link->Target + "/second.vlrb"));
  }
}

}  // namespace vlr_database_backup_kill_test
}  // namespace vlr
