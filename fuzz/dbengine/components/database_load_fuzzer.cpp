// Loads arbitrary bytes as a database stream into an in-memory database
// component that holds one table with rows. Afterwards the database is
// either the old one, table for table and row for row, or exactly what the
// same bytes give a database that held nothing: a load never leaves a mix.
// The input is the stream's bytes.
// Only the engine's errors and the range error of a stored record count
// may leave the load.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "fuzz/dbengine/components/fuzz_container_seed.h"
#include "fuzz/dbengine/components/fuzz_table_rows.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"

namespace database_load_fuzzer {

using TBytes = std::vector<uint8_t>;
using namespace vlr;
using components_test::TTableCursor;

// Bounds, so that one input stays fast.
constexpr int32_t kMaxTables = 8;
constexpr int32_t kMaxRows = 200;

template <class Body>
bool Try(Body&& body) {
  try {
    body();
    return true;
  } catch (const EVLRException&) {
  } catch (const ERangeError&) {
  }
  return false;
}

TVLRLocalSession& Local(TVLRDatabase& database) { return dynamic_cast<TVLRLocalSession&>(*database.Handle()); }

// Every table and row as text; what cannot be read is written down as such,
// so that two databases of the same bytes give the same text.
std::vector<std::string> Dump(TVLRDatabase& database) {
  std::vector<std::string> lines;
  TVLRWideStringList names(0, 16, 16);
  if (!Try([&] { database.GetTablesList(&names); })) return {"no tables list"};
  names.Sort();
  for (int32_t i = 0; i < std::min(names.Count(), kMaxTables); ++i) {
    const WideString name = names.GetStrings(i);
    lines.push_back("table " + WideToUtf8(name));
    std::unique_ptr<TTableCursor> table;
    if (!Try([&] { table = std::make_unique<TTableCursor>(Local(database), name); })) {
      lines.push_back("cannot open");
      continue;
    }
    fuzz_support::AppendTableRows(lines, *table, kMaxRows, [](auto&& body) { return Try(body); });
  }
  return lines;
}

// The in-memory database "name", opened, with one table and its rows.
void MakeOneTable(TVLRDatabase& database, const char* name) {
  database.SetInMemory(true);
  database.SetDatabaseName(name);
  database.Open();
  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  TVLRConstraintDefs constraints;
  components_test::DataTableDefs(fields, indexes);
  std::unique_ptr<TVLRCursor> cursor = Local(database).CreateCursor(components_test::kDataTable, false);
  cursor->SetInMemory(true);
  cursor->CreateTable(&fields, &indexes, &constraints);
  TTableCursor data(Local(database), components_test::kDataTable);
  VLR_FUZZ_CHECK(data.InsertContent("old", {1, 2, 3}, 5) == 0);
  VLR_FUZZ_CHECK(data.InsertContent("older", TBytes(600, 9), 6) == 0);
}

void FuzzOne(const uint8_t* data, size_t size) {
  std::optional<components_test::TEngineScope> engine;
  if (!EngineStarted()) engine.emplace();
  TVLRDatabase target;
  MakeOneTable(target, "FuzzTarget");
  const std::vector<std::string> before = Dump(target);
  TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, static_cast<int32_t>(size));
  stream.SetPosition(0);
  const bool loaded = Try([&] { target.LoadDatabaseFromStream(stream); });
  VLR_FUZZ_CHECK(target.GetConnected());
  const std::vector<std::string> after = Dump(target);
  if (!loaded) {
    VLR_FUZZ_CHECK(after == before);
  } else {
    // The same bytes into a database that held nothing.
    TVLRDatabase reference;
    reference.SetInMemory(true);
    reference.SetDatabaseName("FuzzReference");
    reference.Open();
    stream.SetPosition(0);
    VLR_FUZZ_CHECK(Try([&] { reference.LoadDatabaseFromStream(stream); }));
    VLR_FUZZ_CHECK(Dump(reference) == after);
    reference.Close();
    reference.DeleteDatabase();
  }
  target.Close();
  target.DeleteDatabase();
}

// ---- seeds: database streams saved by an in-memory database component ------------------------

TBytes SavedDatabase(TCompressionAlgorithm compression, int32_t rows) {
  components_test::TEngineScope engine;
  TVLRDatabase database;
  database.SetInMemory(true);
  database.SetDatabaseName("Seed");
  database.Open();
  components_test::TContainerShape shape;
  shape.Compression = acaZLIB;
  shape.BLOBBlockSize = 1024;
  fuzz_support::FillContainerSeed(Local(database), shape, fuzz_support::GrowingSizes(rows), true);
  TMemoryStream stream;
  database.SaveDatabaseToStream(stream, compression, 6, 4096);
  return TBytes(stream.Memory(), stream.Memory() + stream.Size());
}

std::vector<TFuzzSeed> Seeds() {
  return {
      {"plain", SavedDatabase(caNone, 1)},
      {"zlib", SavedDatabase(caZLIB, 3)},
      {"bzip", SavedDatabase(caBZIP, 2)},
      {"ppm", SavedDatabase(caPPM, 2)},
      {"empty-table", SavedDatabase(caNone, 0)},
  };
}

}  // namespace database_load_fuzzer

VLR_FUZZ_TARGET(database_load, database_load_fuzzer::FuzzOne, database_load_fuzzer::Seeds)
