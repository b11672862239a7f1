// The table component beside the local cursor it stands on, in pairs
// (paired_bench.h), on the components' fixture (vlr_components_bench_fixture.h)
// opened through a database component, no data links (a window of 1).
//
// TableFindKey: 100,000 FindKey of random entry names through TVLRTable,
// each reading its whole BLOB through a TVLRBlobStream, against the same
// through the local cursor (key buffer, FindKey, current row, BLOB stream).
// Target: ratio <= 1.2. SQLiteFindKey records the same look-ups in SQLite
// (the name indexed without case, the value a BLOB column, one read
// transaction) beside them, without a target.
// TableScan: First / Next / Eof reading ID as text and Flags as an integer
// (the fields looked up once), against the cursor's next-record loop
// reading the same fields into the same types. Target: ratio <= 1.3.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/dbengine/codecs/paired_bench.h"
#include "bench/dbengine/components/vlr_components_bench_fixture.h"
#include "dbengine/components/vlr_blob_stream.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_table.h"

namespace vlr::bench {
namespace {

using namespace components_bench;

// The fixture's file opened through a database component, with a table
// component on tblData and its index "idx".
class TTableSide {
 public:
  explicit TTableSide(TFixture& fixture) {
    FDatabase.SetDatabaseFileName(fixture.Path());
    FDatabase.SetDatabaseName("bench");
    FDatabase.CryptoParams().SetPassword(kPassword);
    FDatabase.CryptoParams().SetCryptoAlgorithm(craRijndael_128);
    FDatabase.CryptoParams().SetCryptoMode(acmCBC);
    FDatabase.Open();
    FTable.SetDatabaseName("bench");
    FTable.SetTableName(kDataTable);
    FTable.SetIndexName(kDataIndex);
    FTable.Open();
  }
  ~TTableSide() { FTable.Close(); }
  TVLRTable& Table() { return FTable; }

 private:
  TVLRDatabase FDatabase;
  TVLRTable FTable;
};

TTableSide& TableSide() {
  static TTableSide side(Fixture());
  return side;
}

// The same rows in SQLite, in a file of its own.
class TSQLiteSide {
 public:
  TSQLiteSide() {
    const std::string path = WideToUtf8(FFolder.WidePath("content.sqlite"));
    if (sqlite3_open(path.c_str(), &FDatabase) != SQLITE_OK) throw std::runtime_error("no SQLite file");
    Execute(
        "CREATE TABLE tblData (ID TEXT, Val BLOB, Flags INTEGER DEFAULT 0);"
        "CREATE UNIQUE INDEX idx ON tblData (ID COLLATE NOCASE);");
    Execute("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(FDatabase, "INSERT INTO tblData (ID, Val) VALUES (?1, ?2)", -1, &insert, nullptr);
    for (int32_t i = 0; i < kRows; ++i) {
      const std::string name = EntryName(i);
      const Bytes value = Value(i);
      sqlite3_bind_text(insert, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("SQLite insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Execute("COMMIT");
    sqlite3_prepare_v2(FDatabase, "SELECT Val FROM tblData WHERE ID = ?1 COLLATE NOCASE", -1, &FSelect, nullptr);
  }
  ~TSQLiteSide() {
    sqlite3_finalize(FSelect);
    sqlite3_close(FDatabase);
  }
  void Execute(const char* sql) {
    if (sqlite3_exec(FDatabase, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
  }
  sqlite3_stmt* Select() { return FSelect; }

 private:
  TBenchFolder FFolder;
  sqlite3* FDatabase = nullptr;
  sqlite3_stmt* FSelect = nullptr;
};

std::vector<int32_t> RandomEntries() {
  std::mt19937 random(11);
  std::vector<int32_t> order(kLookups);
  for (int32_t& i : order) i = static_cast<int32_t>(random() % kRows);
  return order;
}

int64_t BytesOf(const std::vector<int32_t>& order) {
  int64_t bytes = 0;
  for (int32_t i : order) bytes += static_cast<int64_t>(Value(i).size());
  return bytes;
}

void BM_TableFindKey(benchmark::State& state) {
  TFixture& fixture = Fixture();
  TVLRTable& table = TableSide().Table();
  const std::vector<int32_t> order = RandomEntries();
  std::vector<Variant> names;
  for (int32_t i : order) names.emplace_back(Utf8ToWide(EntryName(i)));
  Bytes buffer(16 * 1024);
  RunPair(
      state, BytesOf(order),
      [&] {
        TField& val = table.FieldByName(u"Val");
        for (const Variant& name : names) {
          if (!table.FindKey({name})) throw std::runtime_error("lost");
          TVLRBlobStream stream(val, bmRead);
          const auto size = static_cast<int32_t>(stream.GetSize());
          stream.SetPosition(0);
          stream.ReadBuffer(buffer.data(), size);
        }
      },
      [&] {
        TVLRLocalCursor& cursor = fixture.Side(0).Cursor();
        cursor.SetIndexName(kDataIndex);
        for (int32_t i : order) {
          fixture.SetKey(0, i);
          if (!cursor.FindKey(scEqual) || cursor.GetRecordBuffer(grmCurrent) != grrOK) throw std::runtime_error("lost");
          TVLRStream* stream = cursor.InternalCreateBlobStream(false, kVal, bomRead);
          const auto size = static_cast<int32_t>(stream->GetSize());
          stream->SetPosition(0);
          stream->ReadBuffer(buffer.data(), size);
          cursor.InternalCloseBLOB(kVal);
        }
      });
}
BENCHMARK(BM_TableFindKey)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SQLiteFindKey(benchmark::State& state) {
  static TSQLiteSide sqlite;
  const std::vector<int32_t> order = RandomEntries();
  std::vector<std::string> names;
  for (int32_t i : order) names.push_back(EntryName(i));
  Bytes buffer(16 * 1024);
  RunAlone(state, BytesOf(order), [&] {
    sqlite.Execute("BEGIN");
    sqlite3_stmt* select = sqlite.Select();
    for (const std::string& name : names) {
      sqlite3_bind_text(select, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
      if (sqlite3_step(select) != SQLITE_ROW) throw std::runtime_error("lost");
      const int size = sqlite3_column_bytes(select, 0);
      std::memcpy(buffer.data(), sqlite3_column_blob(select, 0), static_cast<size_t>(size));
      sqlite3_reset(select);
    }
    sqlite.Execute("COMMIT");
  });
}
BENCHMARK(BM_SQLiteFindKey)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TableScan(benchmark::State& state) {
  TFixture& fixture = Fixture();
  TVLRTable& table = TableSide().Table();
  WideString id;
  int32_t flags = 0;
  RunPair(
      state, 0,
      [&] {
        TField& id_field = table.FieldByName(u"ID");
        TField& flags_field = table.FieldByName(u"Flags");
        int32_t rows = 0;
        for (table.First(); !table.Eof(); table.Next()) {
          id = id_field.AsString();
          flags = flags_field.AsInteger();
          ++rows;
        }
        if (rows != kRows) throw std::runtime_error("rows lost");
      },
      [&] {
        TVLRLocalCursor& cursor = fixture.Side(0).Cursor();
        cursor.SetIndexName(kDataIndex);
        char text[components_test::kIDSize + 1];
        cursor.InternalFirst();
        int32_t rows = 0;
        while (cursor.GetRecordBuffer(grmNext) == grrOK) {
          if (cursor.GetFieldData(kID, text, cursor.CurrentRecordBuffer())) id = AnsiToWide(text);
          cursor.GetFieldData(kFlags, &flags, cursor.CurrentRecordBuffer());
          ++rows;
        }
        if (rows != kRows) throw std::runtime_error("rows lost");
      });
  benchmark::DoNotOptimize(id);
  benchmark::DoNotOptimize(flags);
}
BENCHMARK(BM_TableScan)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vlr::bench
