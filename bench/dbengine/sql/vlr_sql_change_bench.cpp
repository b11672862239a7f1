// Changing statements of this engine beside SQLite running the same
// statement in the same run (paired_bench.h), on copies of the fixture's
// files (vlr_sql_bench_fixture.h): each timed call starts from the same
// files, which an untimed prepare step restores and opens; each runs its
// statement in one transaction (committed without flushing to the disk on
// either side: SQLite runs with synchronous=OFF).
//
//   InsertSelect  INSERT INTO t2 SELECT * FROM t (t2 indexed as t)
//   Update        UPDATE t SET v = v + 1 WHERE g < 5000
// Target: ratio (engine / SQLite) <= 1 for each.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/dbengine/codecs/paired_bench.h"
#include "bench/dbengine/sql/vlr_sql_bench_fixture.h"

namespace vlr::bench {
namespace {

using namespace sql_bench;

// The working copies of both files, restored before every call.
class TChangeSides {
 public:
  TChangeSides() : FEngineFile(Files().Path("work.vdb")), FSQLiteFile(Files().Path("work.sqlite")) {}
  ~TChangeSides() {
    FEngine.reset();
    FSQLite.reset();
    std::filesystem::remove(FEngineFile);
    std::filesystem::remove(FSQLiteFile);
  }

  void RestoreEngine() {
    FEngine.reset();
    std::filesystem::copy_file(Files().PristineEngineFile(), FEngineFile,
                               std::filesystem::copy_options::overwrite_existing);
    FEngine = std::make_unique<TEngineDatabase>("sqlbenchwork", FEngineFile);
    FEngine->Database().Open();
  }
  void RestoreSQLite() {
    FSQLite.reset();
    std::filesystem::copy_file(Files().PristineSQLiteFile(), FSQLiteFile,
                               std::filesystem::copy_options::overwrite_existing);
    FSQLite = std::make_unique<TSQLiteDatabase>(FSQLiteFile);
  }
  // The statement in one transaction; the rows it changed.
  int32_t RunEngine(const std::string& sql) {
    TVLRDatabase& database = FEngine->Database();
    database.StartTransaction();
    std::unique_ptr<TVLRQuery> query = FEngine->Query(sql);
    query->ExecSQL();
    database.Commit(false);
    return query->RowsAffected();
  }
  int32_t RunSQLite(const std::string& sql) {
    FSQLite->Execute("BEGIN");
    FSQLite->Execute(sql);
    FSQLite->Execute("COMMIT");
    return sqlite3_changes(FSQLite->Handle());
  }

 private:
  sql_test::TSQLEngineScope FScope;
  std::string FEngineFile;
  std::string FSQLiteFile;
  std::unique_ptr<TEngineDatabase> FEngine;
  std::unique_ptr<TSQLiteDatabase> FSQLite;
};

void MeasureChange(benchmark::State& state, const std::string& sql) {
  TChangeSides sides;
  // Once untimed on each side: the same rows changed.
  sides.RestoreEngine();
  sides.RestoreSQLite();
  const int32_t engine_rows = sides.RunEngine(sql);
  const int32_t sqlite_rows = sides.RunSQLite(sql);
  if (engine_rows != sqlite_rows) {
    throw std::runtime_error("the sides differ on " + sql + ": " + std::to_string(engine_rows) + " rows, " +
                             std::to_string(sqlite_rows) + " rows");
  }
  RunPreparedPair(
      state, 0, [&] { sides.RestoreEngine(); }, [&] { sides.RunEngine(sql); }, [&] { sides.RestoreSQLite(); },
      [&] { sides.RunSQLite(sql); });
  state.counters["rows"] = engine_rows;
}

void BM_InsertSelect(benchmark::State& state) { MeasureChange(state, "INSERT INTO t2 SELECT * FROM t"); }
BENCHMARK(BM_InsertSelect)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_Update(benchmark::State& state) { MeasureChange(state, "UPDATE t SET v = v + 1 WHERE g < 5000"); }
BENCHMARK(BM_Update)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
}  // namespace vlr::bench
