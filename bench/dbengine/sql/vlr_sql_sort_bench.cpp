// An ORDER BY of many rows (ten million by default) on each side, for the
// sort's memory: registered only when VLR_SQL_BENCH_SORT_ROWS is set (the
// number of rows; 0 or empty: 10,000,000), since making the two files takes
// minutes. VLR_SQL_BENCH_SORT_BOUND, when set, is the bytes of both the
// sort's memory bound and the rows a result table keeps in memory (default:
// the engine's), so that fewer rows show the same spilling. Both sides read the same table (id INTEGER, v DOUBLE) of random v
// from files of their own, SQLite with the other benchmarks' settings.
//
//   BigOrderBy   SELECT id, v FROM big ORDER BY v, read to its last row, once
//                per side: engine_s and sqlite_s the times, ratio theirs;
//                engine_peak_MB and sqlite_peak_MB the resident memory's peak
//                while each side ran (the peak is reset before each),
//                base_MB the resident memory before them, after_MB the
//                engine's after its query closed, sort_bound_MB and
//                row_bound_MB the bounds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/dbengine/sql/vlr_sql_bench_fixture.h"
#include "dbengine/foundation/vlr_engine_settings.h"

namespace vlr::bench {
namespace sql_sort_bench {

using namespace sql_bench;

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
int64_t StatusBytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stoll(line.substr(name.size() + 1)) * 1024;
  }
  return 0;
}

// Starts the peak of the resident memory afresh from the memory now.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double Seconds(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BigOrderBy(benchmark::State& state, int64_t rows) {
  TSQLBenchFolder folder;
  const std::string engine_file = folder.Path("big.vdb");
  const std::string sqlite_file = folder.Path("big.sqlite");
  const char* const create = "CREATE TABLE big (id INTEGER, v DOUBLE)";
  const char* const sql = "SELECT id, v FROM big ORDER BY v";
  sql_test::TSQLEngineScope scope;
  TEngineDatabase engine("sqlbenchsort", engine_file);
  {
    engine.Database().CreateDatabase();
    engine.Database().Open();
    engine.Execute(create);
    engine.Database().StartTransaction();
    TVLRTable big;
    big.SetDatabaseName("sqlbenchsort");
    big.SetTableName(u"big");
    big.Open();
    TField& id = big.FieldByName(u"id");
    TField& v = big.FieldByName(u"v");
    std::mt19937_64 random(7);
    for (int64_t i = 0; i < rows; ++i) {
      big.Append();
      id.SetAsInteger(static_cast<int32_t>(i));
      v.SetAsFloat(static_cast<double>(random() % 1000000007) / 7.0);
      big.Post();
    }
    big.Close();
    engine.Database().Commit();
  }
  TSQLiteDatabase sqlite(sqlite_file);
  {
    sqlite.Execute(create);
    sqlite.Execute("BEGIN");
    sqlite3_stmt* insert = sqlite.Prepare("INSERT INTO big VALUES (?1, ?2)");
    std::mt19937_64 random(7);
    for (int64_t i = 0; i < rows; ++i) {
      sqlite3_bind_int(insert, 1, static_cast<int>(i));
      sqlite3_bind_double(insert, 2, static_cast<double>(random() % 1000000007) / 7.0);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("SQLite insert failed");
      sqlite3_reset(insert);
    }
    sqlite.Execute("COMMIT");
  }
  sqlite3_stmt* select = sqlite.Prepare(sql);
  for (auto _ : state) {
    const int64_t base = StatusBytes("VmRSS");
    double engine_sum = 0, sqlite_sum = 0;
    ResetPeak();
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<TVLRQuery> query = engine.Query(sql);
    query->Open();
    const int64_t engine_rows = EngineReadToEnd(*query, engine_sum);
    query->Close();
    const double engine_s = Seconds(start);
    const int64_t engine_peak = StatusBytes("VmHWM");
    query.reset();
    const int64_t after = StatusBytes("VmRSS");
    ResetPeak();
    start = std::chrono::steady_clock::now();
    sqlite.Execute("BEGIN");
    const int64_t sqlite_rows = SQLiteRunToEnd(select, sqlite_sum);
    sqlite.Execute("COMMIT");
    const double sqlite_s = Seconds(start);
    const int64_t sqlite_peak = StatusBytes("VmHWM");
    if (engine_rows != rows || sqlite_rows != rows) throw std::runtime_error("the sides differ in rows");
    state.counters["engine_s"] = engine_s;
    state.counters["sqlite_s"] = sqlite_s;
    state.counters["ratio"] = engine_s / sqlite_s;
    state.counters["engine_peak_MB"] = static_cast<double>(engine_peak) / 1e6;
    state.counters["sqlite_peak_MB"] = static_cast<double>(sqlite_peak) / 1e6;
    state.counters["base_MB"] = static_cast<double>(base) / 1e6;
    state.counters["after_MB"] = static_cast<double>(after) / 1e6;
    state.counters["sort_bound_MB"] = static_cast<double>(SortMemoryBound()) / 1e6;
    state.counters["row_bound_MB"] = static_cast<double>(TemporaryRowMemoryBound()) / 1e6;
  }
}

// Registered only on request: see the file's head.
const bool kRegistered = [] {
  const char* rows_text = std::getenv("VLR_SQL_BENCH_SORT_ROWS");
  if (rows_text == nullptr) return false;
  int64_t rows = std::atoll(rows_text);
  if (rows <= 0) rows = 10000000;
  if (const char* bound = std::getenv("VLR_SQL_BENCH_SORT_BOUND"); bound != nullptr && std::atoll(bound) > 0) {
    SetSortMemoryBound(std::atoll(bound));
    SetTemporaryRowMemoryBound(std::atoll(bound));
  }
  benchmark::RegisterBenchmark("BM_BigOrderBy", BM_BigOrderBy, rows)->Iterations(1)->Unit(benchmark::kSecond);
  return true;
}();

}  // namespace sql_sort_bench
}  // namespace vlr::bench
