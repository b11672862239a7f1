// A rebuild killed at any moment: a second process compacts, changes the
// page size of, repairs (both forms) and restores one database file in turn
// and is killed (SIGKILL) at random points. After each kill, before anything
// else writes, the file under its name opens and holds the fixture's tables
// and rows, and a new compact succeeds beside whatever the killed run left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_child_process.h"

namespace vlr {
namespace vlr_database_rebuild_kill_test {

void UseSettings(TVLRDatabase& database, const WideString& file) {
  database.SetDatabaseName("rebuilt_and_killed");
  database.SetDatabaseFileName(file);
  database.SetExclusive(true);
}

// The tables and tblData's rows (ID, Val bytes, Flags) as the file holds them.
std::vector<std::string> Contents(const WideString& file) {
  TVLRDatabase database;
  UseSettings(database, file);
  database.SetReadOnly(true);
  database.Open();
  std::vector<std::string> lines;
  TVLRWideStringList tables(0, 16, 16);
  database.GetTablesList(&tables);
  lines.push_back(WideToUtf8(tables.Text()));
  {
    components_test::TTableCursor data(dynamic_cast<TVLRLocalSession&>(*database.Handle()),
                                       components_test::kDataTable);
    while (data.Next()) {
      const components_test::Bytes value = data.BLOB(components_test::kVal);
      lines.push_back(data.Text(components_test::kID).value_or("<null>") + "|" +
                      std::string(value.begin(), value.end()) + "|" +
                      std::to_string(data.Integer(components_test::kFlags).value_or(-1)));
    }
  }
  database.Close();
  return lines;
}

TEST(DatabaseRebuildKillTest, AKilledRebuildLeavesTheDatabaseWhole) {
  storage_test::TTestFolder folder;
  const WideString db = folder.WidePath("db.vdb");
  std::vector<std::string> expected;
  {
    components_test::TEngineScope engine;
    components_test::CreateContainerFile(db);
    TVLRDatabase database;
    UseSettings(database, db);
    database.Open();
    {
      components_test::TTableCursor data(dynamic_cast<TVLRLocalSession&>(*database.Handle()),
                                         components_test::kDataTable);
      for (int i = 0; i < 40; ++i) {
        components_test::Bytes value(static_cast<size_t>(i % 4 == 0 ? 0 : 700 * i), static_cast<uint8_t>(i));
        ASSERT_EQ(data.InsertContent("row" + std::to_string(i), value, i), 0);
      }
    }
    database.Close();
    database.Backup("", folder.WidePath("db.vlrb"));
    expected = Contents(db);
  }
  const char* runs_setting = std::getenv("VLR_KILL_RUNS");
  const int runs = runs_setting != nullptr ? std::atoi(runs_setting) : 20;
  std::mt19937 random(20660);
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    {
      test_util::TChildRun child("DatabaseRebuildKillTest.DISABLED_RebuildInTurns", folder.Path(),
                                 folder.Path("child-output.txt"));
      ASSERT_EQ(child.Receive(), 'R');
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 600000));
      child.Kill();
    }
    components_test::TEngineScope engine;
    EXPECT_EQ(Contents(db), expected);
    TVLRDatabase database;
    UseSettings(database, db);
    ASSERT_NO_THROW(database.CompactDatabase());
    EXPECT_EQ(Contents(db), expected);
  }
}

// The second process: rebuilds and restores the file in turn until it is
// killed.
TEST(DatabaseRebuildKillTest, DISABLED_RebuildInTurns) {
  const std::optional<test_util::TParentLink> link = test_util::ParentLink();
  if (!link) GTEST_SKIP() << "run by the test above";
  ::alarm(120);
  components_test::TEngineScope engine;
  TVLRDatabase database;
  UseSettings(database, Utf8ToWide(link->Target + "/db.vdb"));
  TVLROptionsEditor large;
  large.Assign(database.Options());
  large.SetPageSize(8192);
  TVLROptionsEditor small;
  small.Assign(database.Options());
  link->Send('R');
  for (;;) {
    database.CompactDatabase();
    database.ChangeDatabaseSettings(&large, nullptr);
    database.RepairDatabase(false);
    database.RepairDatabase(true);
    database.ChangeDatabaseSettings(&small, nullptr);
    database.Restore("", Utf8ToWide(link->Target + "/db.vlrb"));
  }
}

}  // namespace vlr_database_rebuild_kill_test
}  // namespace vlr
