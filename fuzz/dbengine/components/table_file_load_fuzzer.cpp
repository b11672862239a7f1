// Reads arbitrary bytes as a table file into an in-memory database that
// holds two tables with rows: the first byte chooses the one-table load
// (LoadTableFromFile) or the load of every table the file holds
// (LoadAllTablesFromFile); the rest is the file. Afterwards every table is
// either as it was, or exactly as the same file loads it into a database
// that held nothing: a table is never left half loaded, and a table the file
// did not load whole keeps its rows.
// Only the engine's and the framework's errors may leave the load.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "fuzz/dbengine/components/fuzz_container_seed.h"
#include "fuzz/dbengine/components/fuzz_table_rows.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"

namespace table_file_load_fuzzer {

using TBytes = std::vector<uint8_t>;
using namespace vlr;
using components_test::TTableCursor;

// Bounds, so that one input stays fast.
constexpr int32_t kMaxTables = 8;
constexpr int32_t kMaxRows = 200;
constexpr uint8_t kLoadOne = 1;  // the selector's bit: one table, else all

template <class Body>
bool Try(Body&& body) {
  try {
    body();
    return true;
  } catch (const Exception&) {
  }
  return false;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A scratch folder for the process; it goes with the process.
struct TTableFileScratch {
  fuzz_support::TScratchFolder Scratch{"vlr_table_file_fuzz"};
  std::string Folder = Scratch.Folder();
  std::string File = Scratch.Path("in.vlrt");
};

TTableFileScratch& Scratch() {
  static TTableFileScratch scratch;
  return scratch;
}

TVLRLocalSession& Local(TVLRDatabase& database) { return dynamic_cast<TVLRLocalSession&>(*database.Handle()); }

// Every table with its rows as text, by table name; what cannot be read is
// written down as such, so that two databases of the same bytes give the
// same text.
std::map<std::string, std::vector<std::string>> Dump(TVLRDatabase& database) {
  std::map<std::string, std::vector<std::string>> tables;
  TVLRWideStringList names(0, 16, 16);
  if (!Try([&] { database.GetTablesList(&names); })) return {{"", {"no tables list"}}};
  names.Sort();
  for (int32_t i = 0; i < std::min(names.Count(), kMaxTables); ++i) {
    const WideString name = names.GetStrings(i);
    std::vector<std::string>& lines = tables[WideToUtf8(name)];
    std::unique_ptr<TTableCursor> table;
    if (!Try([&] { table = std::make_unique<TTableCursor>(Local(database), name); })) {
      lines.push_back("cannot open");
      continue;
    }
    fuzz_support::AppendTableRows(lines, *table, kMaxRows, [](auto&& body) { return Try(body); });
  }
  return tables;
}

// The in-memory database "name", opened; with content, the container's
// two tables with rows of their own.
void OpenMemoryDatabase(TVLRDatabase& database, const char* name, bool with_content) {
  database.SetInMemory(true);
  database.SetDatabaseName(name);
  database.Open();
  if (!with_content) return;
  components_test::CreateContainerTables(Local(database));
  TTableCursor data(Local(database), components_test::kDataTable);
  VLR_FUZZ_CHECK(data.InsertContent("old", {1, 2, 3}, 5) == 0);
  VLR_FUZZ_CHECK(data.InsertContent("older", TBytes(600, 9), 6) == 0);
  TTableCursor settings(Local(database), components_test::kSettingTable);
  VLR_FUZZ_CHECK(settings.Insert({{components_test::kSettingName, "Old"}}, {{components_test::kSetting, TBytes{7}}}) ==
                 0);
}

// The load the selector asks for, through a table component of database.
bool Load(TVLRDatabase& database, bool one_table, const std::string& file) {
  TVLRTable table;
  // In memory first: that setting names the process's memory database.
  table.SetInMemory(true);
  table.SetDatabaseName(database.GetDatabaseName());
  return Try([&] {
    if (one_table) {
      table.LoadTableFromFile(file, u"");
    } else {
      table.LoadAllTablesFromFile(file, u"");
    }
  });
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size == 0) return;
  std::optional<components_test::TEngineScope> engine;
  if (!EngineStarted()) engine.emplace();
  const bool one_table = (data[0] & kLoadOne) != 0;
  const std::string& file = Scratch().File;
  WriteFile(file, data + 1, size - 1);

  TVLRDatabase target;
  OpenMemoryDatabase(target, "FuzzTableTarget", true);
  const std::map<std::string, std::vector<std::string>> before = Dump(target);
  const bool loaded = Load(target, one_table, file);
  VLR_FUZZ_CHECK(target.GetConnected());
  const std::map<std::string, std::vector<std::string>> after = Dump(target);

  // What the same file gives a database that held nothing: the tables it
  // loads whole, whether or not the load then fails.
  TVLRDatabase reference;
  OpenMemoryDatabase(reference, "FuzzTableReference", false);
  VLR_FUZZ_CHECK(Load(reference, one_table, file) == loaded);
  const std::map<std::string, std::vector<std::string>> loaded_tables = Dump(reference);

  for (const auto& [name, rows] : before) {
    const auto now = after.find(name);
    VLR_FUZZ_CHECK(now != after.end());
    const auto from_file = loaded_tables.find(name);
    VLR_FUZZ_CHECK(now->second == rows || (from_file != loaded_tables.end() && now->second == from_file->second));
  }
  for (const auto& [name, rows] : after) {
    if (before.count(name) != 0) continue;
    const auto from_file = loaded_tables.find(name);
    VLR_FUZZ_CHECK(from_file != loaded_tables.end() && from_file->second == rows);
  }
  reference.Close();
  reference.DeleteDatabase();
  target.Close();
  target.DeleteDatabase();
}

// ---- seeds: table files saved by a table component of an in-memory database ----------------

TBytes SavedTables(bool one_table, TCompressionAlgorithm compression, int32_t rows) {
  components_test::TEngineScope engine;
  TVLRDatabase database;
  database.SetInMemory(true);
  database.SetDatabaseName("FuzzTableSeed");
  database.Open();
  components_test::TContainerShape shape;
  shape.Compression = acaZLIB;
  shape.BLOBBlockSize = 1024;
  fuzz_support::FillContainerSeed(Local(database), shape, fuzz_support::GrowingSizes(rows), true);
  TVLRTable table;
  // In memory first: that setting names the process's memory database.
  table.SetInMemory(true);
  table.SetDatabaseName(database.GetDatabaseName());
  const std::string path = Scratch().Folder + "/seed.vlrt";
  if (one_table) {
    table.SetTableName(components_test::kDataTable);
    table.SaveTableToFile(path, compression, 6, 4096, u"");
  } else {
    table.SaveAllTablesToFile(path, compression, 6, 4096, u"");
  }
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  database.Close();
  return FuzzFlagged(one_table ? kLoadOne : uint8_t{0}, file);
}

std::vector<TFuzzSeed> Seeds() {
  return {
      {"one-zlib", SavedTables(true, caZLIB, 3)},
      {"all-plain", SavedTables(false, caNone, 2)},
      {"all-zlib", SavedTables(false, caZLIB, 3)},
      {"all-bzip", SavedTables(false, caBZIP, 2)},
      {"all-ppm", SavedTables(false, caPPM, 2)},
      {"all-empty", SavedTables(false, caNone, 0)},
  };
}

}  // namespace table_file_load_fuzzer

VLR_FUZZ_TARGET(table_file_load, table_file_load_fuzzer::FuzzOne, table_file_load_fuzzer::Seeds)
