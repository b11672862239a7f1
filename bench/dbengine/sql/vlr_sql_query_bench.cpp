// Read-only queries of this engine beside SQLite running the same query on
// the same rows in the same run (paired_bench.h), on the fixture of
// vlr_sql_bench_fixture.h. Every query runs once on each side before timing
// (and must give the same rows count and checksum there); every result is
// read to its last row, each column in its own type. A timed call runs its
// query for one set of random parameters, the same set on both sides; the
// SQLite side holds one read transaction per call.
//
//   PointLookup     SELECT * FROM t WHERE id = :p, 10,000 random p per call,
//                   one prepared statement rebound for each
//   IndexedRange    SELECT id, v FROM t WHERE k >= :a AND k <= :b (1% of the
//                   rows: ~1,000 of t's 100,000; /10000: ~100 of t10k's)
//   FilterScan      SELECT id FROM t WHERE g = :x (no index)
//   Join            SELECT u.id, t.v FROM u JOIN t ON t.id = u.tid
//   GroupBy         SELECT g, COUNT(*), SUM(v) FROM t GROUP BY g
//   OrderBy         SELECT id, v FROM t ORDER BY v (no index)
//   Distinct        SELECT DISTINCT g FROM t
//   CorrelatedExists SELECT id FROM u WHERE EXISTS (SELECT id FROM t WHERE
//                   t.k = u.k AND t.v > 0.5)
//   LongSelectList  SELECT id, id + 1, ..., id + 1999 FROM u WHERE id = 1:
//                   a list of 2,000 items, parsed and run anew each call
//   LongSum         SELECT id + 1 + 1 + ... (20,000 terms) FROM u WHERE
//                   id = 1, parsed and run anew each call (SQLite, whose
//                   depth limit refuses the chain, sums them as a balanced
//                   tree)
//   ChainJoin16     SELECT c0.id, c15.id, ... FROM the 16 chain tables of
//                   10 rows, written even ones first (no two neighbours in
//                   the list linked), WHERE c0.b = c1.a AND ... (10 rows);
//                   rss_MB: the resident memory after the run
// Target: ratio (engine / SQLite) <= 1 for each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/dbengine/codecs/paired_bench.h"
#include "bench/dbengine/sql/vlr_sql_bench_fixture.h"

namespace vlr::bench {
namespace {

using namespace sql_bench;

using TParamSets = std::vector<std::vector<int32_t>>;

constexpr int32_t kLookupsPerCall = 10000;

// The process's resident memory now (/proc/self/statm).
int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}
constexpr int32_t kParamSets = 16;

// One query on both sides with its parameter sets (named :a, :b, ... in
// the engine's text and ?1, ?2, ... in SQLite's, in set order).
class TPairedQuery {
 public:
  TPairedQuery(TSQLBenchSides& sides, const std::string& engine_sql, const std::string& sqlite_sql,
               TParamSets sets)
      : FSides(sides), FSets(std::move(sets)) {
    FEngineQuery = sides.Engine().Query(engine_sql);
    FEngineQuery->Prepare();
    FStatement = sides.SQLite().Prepare(sqlite_sql);
    // Run once on each side: warm, and the same work done.
    double engine_sum = 0, sqlite_sum = 0;
    const int64_t engine_rows = RunEngine(FSets.empty() ? nullptr : &FSets[0], engine_sum);
    const int64_t sqlite_rows = RunSQLite(FSets.empty() ? nullptr : &FSets[0], sqlite_sum);
    if (engine_rows != sqlite_rows || std::fabs(engine_sum - sqlite_sum) > 1e-9 * std::fabs(sqlite_sum)) {
      throw std::runtime_error("the sides differ on " + engine_sql + ": " + std::to_string(engine_rows) + " rows, " +
                               std::to_string(sqlite_rows) + " rows");
    }
  }
  ~TPairedQuery() { FEngineQuery->UnPrepare(); }

  int64_t RunEngine(const std::vector<int32_t>* set, double& checksum) {
    if (set != nullptr) {
      for (size_t i = 0; i < set->size(); ++i) FEngineQuery->Params()[static_cast<int32_t>(i)].SetAsInteger((*set)[i]);
    }
    FEngineQuery->Open();
    const int64_t rows = EngineReadToEnd(*FEngineQuery, checksum);
    FEngineQuery->Close();
    return rows;
  }
  int64_t RunSQLite(const std::vector<int32_t>* set, double& checksum) {
    if (set != nullptr) {
      for (size_t i = 0; i < set->size(); ++i) sqlite3_bind_int(FStatement, static_cast<int>(i) + 1, (*set)[i]);
    }
    return SQLiteRunToEnd(FStatement, checksum);
  }

  TVLRQuery& Engine() { return *FEngineQuery; }
  sqlite3_stmt* Statement() { return FStatement; }

  // The timed pair: each call takes the next parameter set.
  void Measure(benchmark::State& state) {
    size_t engine_call = 0, sqlite_call = 0;
    double engine_sum = 0, sqlite_sum = 0;
    TSQLiteDatabase& sqlite = FSides.SQLite();
    RunPair(
        state, 0,
        [&] {
          RunEngine(FSets.empty() ? nullptr : &FSets[engine_call++ % FSets.size()], engine_sum);
        },
        [&] {
          sqlite.Execute("BEGIN");
          RunSQLite(FSets.empty() ? nullptr : &FSets[sqlite_call++ % FSets.size()], sqlite_sum);
          sqlite.Execute("COMMIT");
        });
    benchmark::DoNotOptimize(engine_sum);
    benchmark::DoNotOptimize(sqlite_sum);
  }

 private:
  TSQLBenchSides& FSides;
  TParamSets FSets;
  std::unique_ptr<TVLRQuery> FEngineQuery;
  sqlite3_stmt* FStatement = nullptr;
};

// count sets of draw(random), drawn from a seed of their own.
template <class TDraw>
TParamSets DrawSets(uint32_t seed, int32_t count, TDraw draw) {
  std::mt19937 random(seed);
  TParamSets sets;
  for (int32_t i = 0; i < count; ++i) sets.push_back(draw(random));
  return sets;
}

void BM_PointLookup(benchmark::State& state) {
  const std::vector<TTRow>& rows = Files().Rows();
  std::mt19937 random(1);
  std::vector<int32_t> ids(kLookupsPerCall);
  for (int32_t& id : ids) id = rows[random() % rows.size()].Id;
  TSQLBenchSides sides;
  TPairedQuery pair(sides, "SELECT * FROM t WHERE id = :p", "SELECT * FROM t WHERE id = ?1", {{ids[0]}});
  TVLRQuery& engine = pair.Engine();
  sqlite3_stmt* statement = pair.Statement();
  TSQLiteDatabase& sqlite = sides.SQLite();
  double engine_sum = 0, sqlite_sum = 0;
  TParam& p = engine.Params()[0];
  RunPair(
      state, 0,
      [&] {
        for (int32_t id : ids) {
          p.SetAsInteger(id);
          engine.Open();
          if (EngineReadToEnd(engine, engine_sum) != 1) throw std::runtime_error("lost");
          engine.Close();
        }
      },
      [&] {
        sqlite.Execute("BEGIN");
        for (int32_t id : ids) {
          sqlite3_bind_int(statement, 1, id);
          if (SQLiteRunToEnd(statement, sqlite_sum) != 1) throw std::runtime_error("lost");
        }
        sqlite.Execute("COMMIT");
      });
  benchmark::DoNotOptimize(engine_sum);
  benchmark::DoNotOptimize(sqlite_sum);
}
BENCHMARK(BM_PointLookup)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_IndexedRange(benchmark::State& state) {
  // 10 rows per k value: a span of a hundredth of the values gives 1% of
  // the rows.
  const bool small = state.range(0) == kSmallTRows;
  const std::string table = small ? "t10k" : "t";
  const int32_t keys = small ? kSmallKeyValues : kKeyValues;
  TSQLBenchSides sides;
  TPairedQuery pair(sides, "SELECT id, v FROM " + table + " WHERE k >= :a AND k <= :b",
                    "SELECT id, v FROM " + table + " WHERE k >= ?1 AND k <= ?2",
                    DrawSets(2, kParamSets, [keys](std::mt19937& random) {
                      const auto a = static_cast<int32_t>(random() % static_cast<uint32_t>(keys - keys / 100));
                      return std::vector<int32_t>{a, a + keys / 100 - 1};
                    }));
  pair.Measure(state);
}
BENCHMARK(BM_IndexedRange)->Arg(kSmallTRows)->Arg(kTRows)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_FilterScan(benchmark::State& state) {
  TSQLBenchSides sides;
  TPairedQuery pair(sides, "SELECT id FROM t WHERE g = :x", "SELECT id FROM t WHERE g = ?1",
                    DrawSets(3, kParamSets, [](std::mt19937& random) {
                      return std::vector<int32_t>{static_cast<int32_t>(random() % kKeyValues)};
                    }));
  pair.Measure(state);
}
BENCHMARK(BM_FilterScan)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Join(benchmark::State& state) {
  const char* sql = "SELECT u.id, t.v FROM u JOIN t ON t.id = u.tid";
  TSQLBenchSides sides;
  TPairedQuery pair(sides, sql, sql, {});
  pair.Measure(state);
}
BENCHMARK(BM_Join)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_GroupBy(benchmark::State& state) {
  const char* sql = "SELECT g, COUNT(*), SUM(v) FROM t GROUP BY g";
  TSQLBenchSides sides;
  TPairedQuery pair(sides, sql, sql, {});
  pair.Measure(state);
}
BENCHMARK(BM_GroupBy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_OrderBy(benchmark::State& state) {
  const char* sql = "SELECT id, v FROM t ORDER BY v";
  TSQLBenchSides sides;
  TPairedQuery pair(sides, sql, sql, {});
  pair.Measure(state);
}
BENCHMARK(BM_OrderBy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Distinct(benchmark::State& state) {
  const char* sql = "SELECT DISTINCT g FROM t";
  TSQLBenchSides sides;
  TPairedQuery pair(sides, sql, sql, {});
  pair.Measure(state);
}
BENCHMARK(BM_Distinct)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CorrelatedExists(benchmark::State& state) {
  const char* sql = "SELECT id FROM u WHERE EXISTS (SELECT id FROM t WHERE t.k = u.k AND t.v > 0.5)";
  TSQLBenchSides sides;
  TPairedQuery pair(sides, sql, sql, {});
  pair.Measure(state);
}
BENCHMARK(BM_CorrelatedExists)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A statement parsed from its text and run on each side per call (SQLite's
// text may differ where its limits ask).
void MeasureNewStatement(benchmark::State& state, const std::string& sql, const std::string& sqlite_sql) {
  TSQLBenchSides sides;
  double engine_sum = 0, sqlite_sum = 0;
  RunPair(
      state, 0,
      [&] {
        std::unique_ptr<TVLRQuery> query = sides.Engine().Query(sql);
        query->Open();
        EngineReadToEnd(*query, engine_sum);
        query->Close();
      },
      [&] {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(sides.SQLite().Handle(), sqlite_sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
          throw std::runtime_error("SQLite refused the statement");
        }
        SQLiteRunToEnd(statement, sqlite_sum);
        sqlite3_finalize(statement);
      });
  benchmark::DoNotOptimize(engine_sum);
  benchmark::DoNotOptimize(sqlite_sum);
}

void BM_LongSelectList(benchmark::State& state) {
  std::string sql = "SELECT id";
  for (int32_t i = 1; i < state.range(0); ++i) sql += ", id + " + std::to_string(i);
  sql += " FROM u WHERE id = 1";
  MeasureNewStatement(state, sql, sql);
}
BENCHMARK(BM_LongSelectList)->Arg(2000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// n terms summed as a balanced tree: SQLite refuses a chain deeper than
// its expression depth limit.
std::string BalancedSum(int64_t n) {
  if (n == 1) return "1";
  return "(" + BalancedSum(n / 2) + " + " + BalancedSum(n - n / 2) + ")";
}

void BM_LongSum(benchmark::State& state) {
  std::string sql = "SELECT id";
  for (int32_t i = 1; i < state.range(0); ++i) sql += " + 1";
  MeasureNewStatement(state, sql + " FROM u WHERE id = 1",
                      "SELECT id + " + BalancedSum(state.range(0) - 1) + " FROM u WHERE id = 1");
}
BENCHMARK(BM_LongSum)->Arg(20000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The 16-table chain, its FROM list written c0, c2, ..., c14, c1, c3, ...
std::string ChainJoinQuery() {
  std::string list = "c0.id, c" + std::to_string(kChainTables - 1) + ".id, c7.b";
  std::string from;
  for (int32_t start : {0, 1}) {
    for (int32_t c = start; c < kChainTables; c += 2) from += (from.empty() ? "" : ", ") + ("c" + std::to_string(c));
  }
  std::string where;
  for (int32_t c = 0; c + 1 < kChainTables; ++c) {
    where += (where.empty() ? "" : " AND ") + ("c" + std::to_string(c) + ".b = c" + std::to_string(c + 1) + ".a");
  }
  return "SELECT " + list + " FROM " + from + " WHERE " + where;
}

void BM_ChainJoin16(benchmark::State& state) {
  const std::string sql = ChainJoinQuery();
  TSQLBenchSides sides;
  TPairedQuery pair(sides, sql, sql, {});
  pair.Measure(state);
  state.counters["rss_MB"] = static_cast<double>(ResidentBytes()) / 1e6;
}
BENCHMARK(BM_ChainJoin16)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace vlr::bench
