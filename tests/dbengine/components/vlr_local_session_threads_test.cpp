// Sessions of one file and of "MEMORY" connect and disconnect on several
// threads while another thread reads through its own sessions, and sessions
// of a file nobody else holds make and free its object again and again: the
// shared database objects stay one per database, the list ends as it began,
// and every read sees its rows (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/components/vlr_table.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace {

using components_test::Bytes;
using components_test::kDataIndex;
using components_test::kDataTable;
using components_test::kVal;
using components_test::TTableCursor;

constexpr int32_t kSharedRows = 20;

TEST(LocalSessionThreadsTest, SessionsComeAndGoWhileAnotherThreadReads) {
  components_test::TEngineScope engine;
  storage_test::TTestFolder folder;
  const WideString path = folder.WidePath("shared.vdb");
  components_test::CreateContainerFile(path);
  {
    auto writer = components_test::NewFileSession(path);
    writer->SetConnected(true);
    TTableCursor data(*writer, kDataTable);
    for (int32_t i = 0; i < kSharedRows; ++i) ASSERT_EQ(data.InsertContent("e" + std::to_string(i), Bytes(100 + i, 1)), 0);
  }
  {
    auto memory = components_test::NewMemorySession();
    memory->SetConnected(true);
    components_test::CreateContainerTables(*memory);
    TTableCursor data(*memory, kDataTable);
    for (int32_t i = 0; i < kSharedRows; ++i) ASSERT_EQ(data.InsertContent("m" + std::to_string(i), Bytes(10 + i, 2)), 0);
  }
  // A file only the comers open: its object is made and freed over and over.
  const WideString solo_path = folder.WidePath("solo.vdb");
  components_test::CreateContainerFile(solo_path);
  const size_t listed = DatabaseDataList().Count();

  std::atomic<bool> done{false};
  std::atomic<int32_t> reads{0};
  std::atomic<int32_t> failures{0};
  std::thread reader([&] {
    try {
      auto file = components_test::NewFileSession(path);
      file->SetConnected(true);
      auto memory = components_test::NewMemorySession();
      memory->SetConnected(true);
      TTableCursor file_data(*file, kDataTable);
      TTableCursor memory_data(*memory, kDataTable);
      for (int32_t round = 0; !done.load() || round < 5; ++round) {
        const int32_t i = round % kSharedRows;
        if (!file_data.FindKey(kDataIndex, {"E" + std::to_string(i)}) ||
            file_data.BLOB(kVal) != Bytes(100 + i, 1) ||
            !memory_data.FindKey(kDataIndex, {"M" + std::to_string(i)}) ||
            memory_data.BLOB(kVal) != Bytes(10 + i, 2)) {
          failures.fetch_add(1);
        }
        reads.fetch_add(1);
      }
    } catch (...) {
      failures.fetch_add(1000);
    }
  });
  std::vector<std::thread> comers;
  for (int32_t t = 0; t < 3; ++t) {
    comers.emplace_back([&] {
      try {
        for (int32_t round = 0; round < 8; ++round) {
          auto file = components_test::NewFileSession(path);
          file->SetConnected(true);
          if (!file->TableExists(kDataTable)) failures.fetch_add(1);
          auto memory = components_test::NewMemorySession();
          memory->SetConnected(true);
          if (!memory->TableExists(components_test::kSettingTable)) failures.fetch_add(1);
          auto solo = components_test::NewFileSession(solo_path);
          solo->SetConnected(true);
          if (!solo->TableExists(kDataTable)) failures.fetch_add(1);
          solo->SetConnected(false);
          memory->SetConnected(false);
          file->SetConnected(false);
        }
      } catch (...) {
        failures.fetch_add(1000);
      }
    });
  }
  for (std::thread& comer : comers) comer.join();
  done.store(true);
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(DatabaseDataList().Count(), listed);
}

// Each open of a dataset on "MEMORY" opens the default session's component
// of it, and the last close closes it: a thread must never connect a second
// handle over another's, nor lose the handle it just counted itself on.
TEST(LocalSessionThreadsTest, DatasetsOfSeveralThreadsOpenAndCloseOneMemoryDatabaseComponent) {
  components_test::TEngineScope engine;
  auto memory = components_test::NewMemorySession();
  memory->SetConnected(true);
  components_test::CreateContainerTables(*memory);
  {
    TTableCursor data(*memory, kDataTable);
    for (int32_t i = 0; i < kSharedRows; ++i) ASSERT_EQ(data.InsertContent("r" + std::to_string(i), Bytes(1, 3)), 0);
  }
  std::atomic<int32_t> failures{0};
  std::vector<std::thread> readers;
  for (int32_t t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      try {
        for (int32_t round = 0; round < 25; ++round) {
          TVLRTable table;
          table.SetInMemory(true);
          table.SetTableName(kDataTable);
          table.Open();
          int32_t rows = 0;
          for (table.First(); !table.Eof(); table.Next()) ++rows;
          if (rows != kSharedRows) failures.fetch_add(1);
          table.Close();
        }
      } catch (...) {
        failures.fetch_add(1000);
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failures.load(), 0);
  for (const char16_t* name : {kDataTable, components_test::kSettingTable}) {
    TVLRTable table;
    table.SetInMemory(true);
    table.SetTableName(name);
    table.DeleteTable();
  }
}

}  // namespace
}  // namespace vlr
