// Sorts and groupings of many rows (ten million by default) on each side,
// for their memory: registered only when VLR_SQL_BENCH_SORT_ROWS is set (the
// number of rows; 0 or empty: 10,000,000; a smaller number for a quick
// check), since making the two files takes minutes. VLR_SQL_BENCH_SORT_BOUND,
// when set, is the bytes of both the sort's memory bound and the rows a
// result table keeps in memory (default: the engine's), so that fewer rows
// show the same spilling. Both sides read the same table (id INTEGER,
// v DOUBLE, g INTEGER, s VARCHAR(12)) of random v, g in [0, rows / 4) and s
// of 4 to 12 random letters, from files of their own made once for all rows,
// SQLite with the other benchmarks' settings.
//
//   BigOrderBy          SELECT id, v FROM big ORDER BY v
//   BigOrderByText      SELECT id, s FROM big ORDER BY s
//   BigOrderByTwoKeys   SELECT id, g, v FROM big ORDER BY g, v
//   BigGroupBy          SELECT g, COUNT(*), SUM(v) FROM big GROUP BY g
//                       (about rows / 4 groups)
//
// After a scan of the whole table on each side, each is read to its last row
// once per side: engine_s and sqlite_s the
// times, ratio theirs; engine_peak_MB and sqlite_peak_MB the resident
// memory's peak while each side ran (the peak is reset before each), base_MB
// the resident memory before them, after_MB the engine's after its query
// closed (both with the memory the allocator kept given back),
// engine_anon_MB and sqlite_anon_MB the growth of the resident memory not
// backed by files (sampled every millisecond: the pages of the database
// files a side maps come and go with the system's needs), sort_bound_MB and
// row_bound_MB the bounds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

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

// The resident memory not backed by files (/proc/self/statm: resident less
// shared pages): what a side allocates, without the file pages it maps,
// which the system may drop at any time.
int64_t AnonymousBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0, shared = 0;
  statm >> size >> resident >> shared;
  return (resident - shared) * ::sysconf(_SC_PAGESIZE);
}

// The highest AnonymousBytes seen, sampled every millisecond while it lives.
class TAnonymousPeak {
 public:
  TAnonymousPeak() : FPeak(AnonymousBytes()), FSampler([this] {
    while (!FDone.load()) {
      FPeak.store(std::max(FPeak.load(), AnonymousBytes()));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }) {}
  ~TAnonymousPeak() { Stop(); }
  int64_t Stop() {
    FDone.store(true);
    if (FSampler.joinable()) FSampler.join();
    FPeak.store(std::max(FPeak.load(), AnonymousBytes()));
    return FPeak.load();
  }

 private:
  std::atomic<bool> FDone{false};
  std::atomic<int64_t> FPeak;
  std::thread FSampler;
};

// Starts the peak of the resident memory afresh from the memory now.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double Seconds(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr const char* kCreate = "CREATE TABLE big (id INTEGER, v DOUBLE, g INTEGER, s VARCHAR(12))";

// Row i of big, the same on both sides.
struct TBigRow {
  double V = 0;
  int32_t G = 0;
  std::string S;
};

class TBigRows {
 public:
  explicit TBigRows(int64_t rows) : FGroups(std::max<int64_t>(1, rows / 4)) {}
  const TBigRow& Next() {
    FRow.V = static_cast<double>(FRandom() % 1000000007) / 7.0;
    FRow.G = static_cast<int32_t>(FRandom() % static_cast<uint64_t>(FGroups));
    FRow.S.assign(4 + FRandom() % 9, ' ');
    for (char& c : FRow.S) c = static_cast<char>('a' + FRandom() % 26);
    return FRow;
  }

 private:
  int64_t FGroups;
  std::mt19937_64 FRandom{7};
  TBigRow FRow;
};

// The two files of big, made at the first use and removed at the end.
class TBigFiles {
 public:
  explicit TBigFiles(int64_t rows) : FRows(rows) {
    {
      sql_test::TSQLEngineScope scope;
      TEngineDatabase engine("sqlbenchsort", EngineFile());
      engine.Database().CreateDatabase();
      engine.Database().Open();
      engine.Execute(kCreate);
      engine.Database().StartTransaction();
      TVLRTable big;
      big.SetDatabaseName("sqlbenchsort");
      big.SetTableName(u"big");
      big.Open();
      TField& id = big.FieldByName(u"id");
      TField& v = big.FieldByName(u"v");
      TField& g = big.FieldByName(u"g");
      TField& text = big.FieldByName(u"s");
      TBigRows random(rows);
      for (int64_t i = 0; i < rows; ++i) {
        const TBigRow& row = random.Next();
        big.Append();
        id.SetAsInteger(static_cast<int32_t>(i));
        v.SetAsFloat(row.V);
        g.SetAsInteger(row.G);
        text.SetAsString(Utf8ToWide(row.S));
        big.Post();
      }
      big.Close();
      engine.Database().Commit();
    }
    TSQLiteDatabase sqlite(SQLiteFile());
    sqlite.Execute(kCreate);
    sqlite.Execute("BEGIN");
    sqlite3_stmt* insert = sqlite.Prepare("INSERT INTO big VALUES (?1, ?2, ?3, ?4)");
    TBigRows random(rows);
    for (int64_t i = 0; i < rows; ++i) {
      const TBigRow& row = random.Next();
      sqlite3_bind_int(insert, 1, static_cast<int>(i));
      sqlite3_bind_double(insert, 2, row.V);
      sqlite3_bind_int(insert, 3, row.G);
      sqlite3_bind_text(insert, 4, row.S.c_str(), static_cast<int>(row.S.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("SQLite insert failed");
      sqlite3_reset(insert);
    }
    sqlite.Execute("COMMIT");
  }
  int64_t Rows() const { return FRows; }
  std::string EngineFile() const { return FFolder.Path("big.vdb"); }
  std::string SQLiteFile() const { return FFolder.Path("big.sqlite"); }

 private:
  TSQLBenchFolder FFolder;
  int64_t FRows;
};

TBigFiles& BigFiles(int64_t rows) {
  static TBigFiles files(rows);
  return files;
}

void BM_Big(benchmark::State& state, int64_t rows, const char* sql, bool grouped) {
  const TBigFiles& files = BigFiles(rows);
  sql_test::TSQLEngineScope scope;
  TEngineDatabase engine("sqlbenchsort", files.EngineFile());
  engine.Database().Open();
  TSQLiteDatabase sqlite(files.SQLiteFile());
  sqlite3_stmt* select = sqlite.Prepare(sql);
  {
    // Every page of big read once on each side first, and a few texts
    // sorted: the pages either side caches and the text order's tables
    // are in the base, not in the query's peak.
    double sum = 0;
    for (const char* const warm : {"SELECT id, v, g, s FROM big", "SELECT s FROM big WHERE id < 100 ORDER BY s"}) {
      std::unique_ptr<TVLRQuery> query = engine.Query(warm);
      query->Open();
      EngineReadToEnd(*query, sum);
      query->Close();
      sqlite.Execute("BEGIN");
      SQLiteRunToEnd(sqlite.Prepare(warm), sum);
      sqlite.Execute("COMMIT");
    }
  }
  for (auto _ : state) {
    // Memory freed before is given back first, so the peak counts what
    // each side takes, not what the allocator kept.
    malloc_trim(0);
    const int64_t base = StatusBytes("VmRSS");
    const int64_t anonymous_base = AnonymousBytes();
    double engine_sum = 0, sqlite_sum = 0;
    ResetPeak();
    auto anonymous_peak = std::make_unique<TAnonymousPeak>();
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<TVLRQuery> query = engine.Query(sql);
    query->Open();
    const int64_t engine_rows = EngineReadToEnd(*query, engine_sum);
    query->Close();
    const double engine_s = Seconds(start);
    const int64_t engine_peak = StatusBytes("VmHWM");
    const int64_t engine_anonymous = anonymous_peak->Stop() - anonymous_base;
    query.reset();
    malloc_trim(0);
    const int64_t after = StatusBytes("VmRSS");
    ResetPeak();
    const int64_t sqlite_anonymous_base = AnonymousBytes();
    anonymous_peak = std::make_unique<TAnonymousPeak>();
    start = std::chrono::steady_clock::now();
    sqlite.Execute("BEGIN");
    const int64_t sqlite_rows = SQLiteRunToEnd(select, sqlite_sum);
    sqlite.Execute("COMMIT");
    const double sqlite_s = Seconds(start);
    const int64_t sqlite_peak = StatusBytes("VmHWM");
    const int64_t sqlite_anonymous = anonymous_peak->Stop() - sqlite_anonymous_base;
    if (engine_rows != sqlite_rows || (!grouped && engine_rows != rows)) {
      throw std::runtime_error("the sides differ in rows");
    }
    state.counters["engine_s"] = engine_s;
    state.counters["sqlite_s"] = sqlite_s;
    state.counters["ratio"] = engine_s / sqlite_s;
    state.counters["engine_peak_MB"] = static_cast<double>(engine_peak) / 1e6;
    state.counters["sqlite_peak_MB"] = static_cast<double>(sqlite_peak) / 1e6;
    state.counters["engine_anon_MB"] = static_cast<double>(engine_anonymous) / 1e6;
    state.counters["sqlite_anon_MB"] = static_cast<double>(sqlite_anonymous) / 1e6;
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
  struct TCase {
    const char* Name;
    const char* SQL;
    bool Grouped;
  };
  for (const TCase& c : {TCase{"BM_BigOrderBy", "SELECT id, v FROM big ORDER BY v", false},
                         TCase{"BM_BigOrderByText", "SELECT id, s FROM big ORDER BY s", false},
                         TCase{"BM_BigOrderByTwoKeys", "SELECT id, g, v FROM big ORDER BY g, v", false},
                         TCase{"BM_BigGroupBy", "SELECT g, COUNT(*), SUM(v) FROM big GROUP BY g", true}}) {
    benchmark::RegisterBenchmark(c.Name, BM_Big, rows, c.SQL, c.Grouped)->Iterations(1)->Unit(benchmark::kSecond);
  }
  return true;
}();

}  // namespace sql_sort_bench
}  // namespace vlr::bench
