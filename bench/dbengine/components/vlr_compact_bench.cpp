// CompactDatabase of a database file of 100,000 rows (an integer key, a
// 100-byte text, both indexed, a 1 KiB BLOB in every tenth row) beside
// SQLite's VACUUM of the same rows in a file of its own, in pairs
// (paired_bench.h). Each call starts from a fresh copy of its side's file,
// made untimed; the engine side times the whole rebuild (open, copy, flush,
// rename), the SQLite side open, VACUUM and close under SQLite's default
// durability. Target: ratio <= 2.
//
//   ./build/release/bench/dbengine/components/dbengine_components_bench --benchmark_filter=Compact
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/dbengine/codecs/paired_bench.h"
#include "bench/dbengine/components/vlr_components_bench_fixture.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_table.h"
#include "platform/db/blob_fields.h"
#include "platform/rtl/streams.h"

namespace vlr::bench {
namespace compact_bench {

// MakeEngineSource inserts whole batches of 1000, so keep this a multiple of 1000: 100,500 would
// give the engine 101,000 rows and SQLite 100,500.
inline constexpr int32_t kCompactRows = 100000;
inline constexpr size_t kTextBytes = 100;
inline constexpr size_t kBlobBytes = 1024;

// Pads the numbered prefix to exactly kTextBytes, also the declared width of the engine's Text
// field. The filler letter follows from the row and the current length: row 0 starts with the 6
// characters "row 0 ", so its first filler is 'a' + 6, a 'g'.
std::string RowText(int32_t i) {
  std::string text = "row " + std::to_string(i) + " ";
  while (text.size() < kTextBytes) text += static_cast<char>('a' + (i + text.size()) % 26);
  return text;
}

// Depends on the row number alone, so both databases store identical bytes. The unsigned
// arithmetic wraps by design, and bits 16 to 23 are taken because the low bits of such a generator
// repeat after short periods.
components_bench::Bytes RowBlob(int32_t i) {
  components_bench::Bytes bytes(kBlobBytes);
  uint32_t x = static_cast<uint32_t>(i) * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

// Call between Insert and Post, with the row's ID already set; the stream is destroyed on return,
// hence before the caller's Post.
void WriteRowBlob(TVLRTable& table, int32_t i) {
  const components_bench::Bytes bytes = RowBlob(i);
  std::unique_ptr<TStream> stream = table.CreateBlobStream(&table.FieldByName(u"Data"), bmWrite);
  stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The working copy of the previous call is still there, so without overwrite_existing the second
// copy would throw.
void CopyOver(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Both sides' source files, made once, and the working copies each call
// compacts.
class TCompactFixture {
 public:
  TCompactFixture() {
    // This static finishes construction before the compact fixture does, so it is destroyed after
    // it and the engine outlives FEngine.
    components_bench::Fixture();  // the engine
    MakeEngineSource();
    MakeSQLiteSource();
    FEngine.SetDatabaseName("bench_compact");
    FEngine.SetDatabaseFileName(FFolder.WidePath("work.vdb"));
    FEngine.SetExclusive(true);
  }

  // Needed before every CompactEngine, which would otherwise rebuild a file that is already
  // compacted.
  void PrepareEngine() { CopyOver(Path("source.vdb"), Path("work.vdb")); }
  void CompactEngine() { FEngine.CompactDatabase(); }
  void PrepareSQLite() { CopyOver(Path("source.sqlite"), Path("work.sqlite")); }
  void VacuumSQLite() {
    sqlite3* db = nullptr;
    if (sqlite3_open(Path("work.sqlite").c_str(), &db) != SQLITE_OK) throw std::runtime_error("no SQLite file");
    if (sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error("VACUUM failed");
    sqlite3_close(db);
  }
  int64_t SourceBytes() const { return static_cast<int64_t>(std::filesystem::file_size(Path("source.vdb"))); }
  int64_t SQLiteBytes() const { return static_cast<int64_t>(std::filesystem::file_size(Path("source.sqlite"))); }
  // Meaningful only after CompactEngine: right after PrepareEngine it equals SourceBytes, and
  // before the first copy file_size throws.
  int64_t CompactedBytes() const { return static_cast<int64_t>(std::filesystem::file_size(Path("work.vdb"))); }

 private:
  std::string Path(const char* name) const { return WideToUtf8(FFolder.WidePath(name)); }

  void MakeEngineSource() {
    TVLRDatabase database;
    database.SetDatabaseName("bench_compact_source");
    database.SetDatabaseFileName(FFolder.WidePath("source.vdb"));
    database.SetExclusive(true);
    database.CreateDatabase();
    database.Open();
    TVLRTable table;
    table.SetDatabaseName("bench_compact_source");
    table.SetTableName(u"tblRows");
    table.AdvFieldDefs().Add(u"ID", aftInteger, 0, true);
    table.AdvFieldDefs().Add(u"Text", aftString, static_cast<int32_t>(kTextBytes), false);
    table.AdvFieldDefs().Add(u"Data", aftBlob, 0, false);
    table.IndexDefs().Add(u"pk", u"ID", TIndexOptions{ixPrimary, ixUnique});
    table.IndexDefs().Add(u"byText", u"Text", TIndexOptions{});
    table.CreateTable();
    table.Open();
    for (int32_t start = 0; start < kCompactRows; start += 1000) {
      database.StartTransaction();
      for (int32_t i = start; i < start + 1000; ++i) {
        table.Insert();
        table.FieldByName(u"ID").SetAsInteger(i);
        table.FieldByName(u"Text").SetAsString(Utf8ToWide(RowText(i)));
        // Rows 0, 10, 20 and so on get a BLOB, 10,000 in all; MakeSQLiteSource must use the same
        // condition to hold the same rows.
        if (i % 10 == 0) WriteRowBlob(table, i);
        table.Post();
      }
      database.Commit(false);
    }
    table.Close();
    database.Close();
  }

  void MakeSQLiteSource() {
    sqlite3* db = nullptr;
    if (sqlite3_open(Path("source.sqlite").c_str(), &db) != SQLITE_OK) throw std::runtime_error("no SQLite file");
    // The trailing BEGIN puts all inserts into one transaction, ended by the COMMIT below;
    // otherwise each insert would commit by itself. The index exists before the rows, as on the
    // engine side.
    sqlite3_exec(db,
                 "CREATE TABLE tblRows (ID INTEGER PRIMARY KEY, Text TEXT, Data BLOB);"
                 "CREATE INDEX byText ON tblRows (Text);BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tblRows VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
    for (int32_t i = 0; i < kCompactRows; ++i) {
      const std::string text = RowText(i);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_text(insert, 2, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      if (i % 10 == 0) {
        const components_bench::Bytes blob = RowBlob(i);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which it must, as blob is gone before
        // sqlite3_step runs.
        sqlite3_bind_blob(insert, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
      } else {
        // sqlite3_reset keeps bindings, so without this row 1 would store row 0's BLOB again.
        sqlite3_bind_null(insert, 3);
      }
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("SQLite insert refused");
      sqlite3_reset(insert);
    }
    // Must precede sqlite3_close, which refuses with SQLITE_BUSY while a statement is open.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  // Declared before FEngine and so destroyed after it: the folder is removed only once the
  // component is gone.
  components_bench::TBenchFolder FFolder;
  TVLRDatabase FEngine;
};

TCompactFixture& CompactFixture() {
  static TCompactFixture fixture;
  return fixture;
}

void BM_CompactDatabase(benchmark::State& state) {
  TCompactFixture& fixture = CompactFixture();
  RunPreparedPair(
      state, fixture.SourceBytes(), [&] { fixture.PrepareEngine(); }, [&] { fixture.CompactEngine(); },
      [&] { fixture.PrepareSQLite(); }, [&] { fixture.VacuumSQLite(); });
  state.counters["db_MiB"] = static_cast<double>(fixture.SourceBytes()) / (1 << 20);
  // Read after the pairs, from the file the last engine call left; the other two sizes are those
  // of the untouched sources.
  state.counters["compacted_MiB"] = static_cast<double>(fixture.CompactedBytes()) / (1 << 20);
  state.counters["sqlite_MiB"] = static_cast<double>(fixture.SQLiteBytes()) / (1 << 20);
}
// Wall-clock time counts the waits for the disk, which CPU time would leave out.
BENCHMARK(BM_CompactDatabase)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace compact_bench
}  // namespace vlr::bench
