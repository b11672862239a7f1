// Changing statements of this engine beside SQLite running the same
// statement in the same run (paired_bench.h), on copies of the fixture's
// files (vlr_sql_bench_fixture.h): each timed call starts from the same
// files, which an untimed prepare step restores, flushes to the disk (so
// that a timed flush waits for the call's own writes, not for the copy's)
// and opens; each runs its statement in one transaction. This engine's
// commit flushes its journal and then the file, as every commit of it does
// so that the change survives a power loss; SQLite runs with
// synchronous=OFF and flushes nothing.
//
//   InsertSelect  INSERT INTO t2 (id, k, g, v, s) SELECT id, k, g, v, s FROM t
//                 (t2 indexed as t; a column list on both sides)
//   Update        UPDATE t SET v = v + 1 WHERE g < 5000
//   PreparedInsert/n  INSERT INTO t2 VALUES (:id, :k, :g, :v, :s), held
//                 (prepared once, untimed) and run once per row with the
//                 row's values, for t's first n rows
// Target: ratio (engine / SQLite) <= 1 for each.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/dbengine/codecs/paired_bench.h"
#include "bench/dbengine/sql/vlr_sql_bench_fixture.h"

namespace vlr::bench {
namespace {

using namespace sql_bench;

// A restored copy's bytes reach the disk before the timed call, whose
// flushes would otherwise wait for the whole copy.
void FlushFile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  const bool flushed = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!flushed) throw std::runtime_error("cannot flush " + name);
}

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
    FlushFile(FEngineFile);
    FEngine = std::make_unique<TEngineDatabase>("sqlbenchwork", FEngineFile);
    FEngine->Database().Open();
  }
  void RestoreSQLite() {
    FSQLite.reset();
    std::filesystem::copy_file(Files().PristineSQLiteFile(), FSQLiteFile,
                               std::filesystem::copy_options::overwrite_existing);
    FlushFile(FSQLiteFile);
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
  TEngineDatabase& Engine() { return *FEngine; }
  TSQLiteDatabase& SQLite() { return *FSQLite; }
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

void BM_InsertSelect(benchmark::State& state) {
  MeasureChange(state, "INSERT INTO t2 (id, k, g, v, s) SELECT id, k, g, v, s FROM t");
}
BENCHMARK(BM_InsertSelect)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_Update(benchmark::State& state) { MeasureChange(state, "UPDATE t SET v = v + 1 WHERE g < 5000"); }
BENCHMARK(BM_Update)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_PreparedInsert(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const std::vector<TTRow>& rows = Files().Rows();
  TChangeSides sides;
  std::unique_ptr<TVLRQuery> query;
  sqlite3_stmt* statement = nullptr;
  auto prepare_engine = [&] {
    query.reset();
    sides.RestoreEngine();
    query = sides.Engine().Query("INSERT INTO t2 VALUES (:id, :k, :g, :v, :s)");
    query->Prepare();
  };
  auto run_engine = [&] {
    TVLRDatabase& database = sides.Engine().Database();
    TParams& params = query->Params();
    database.StartTransaction();
    for (size_t i = 0; i < count; ++i) {
      const TTRow& row = rows[i];
      params[0].SetAsInteger(row.Id);
      params[1].SetAsInteger(row.K);
      params[2].SetAsInteger(row.G);
      params[3].SetAsFloat(row.V);
      params[4].SetAsString(Utf8ToWide(row.S));
      query->ExecSQL();
    }
    database.Commit(false);
  };
  auto prepare_sqlite = [&] {
    sides.RestoreSQLite();
    statement = sides.SQLite().Prepare("INSERT INTO t2 VALUES (?1, ?2, ?3, ?4, ?5)");
  };
  auto run_sqlite = [&] {
    sides.SQLite().Execute("BEGIN");
    for (size_t i = 0; i < count; ++i) {
      const TTRow& row = rows[i];
      sqlite3_bind_int(statement, 1, row.Id);
      sqlite3_bind_int(statement, 2, row.K);
      sqlite3_bind_int(statement, 3, row.G);
      sqlite3_bind_double(statement, 4, row.V);
      sqlite3_bind_text(statement, 5, row.S.c_str(), static_cast<int>(row.S.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error("SQLite insert into t2");
      sqlite3_reset(statement);
    }
    sides.SQLite().Execute("COMMIT");
  };
  // Once untimed on each side: the same rows stored.
  prepare_engine();
  run_engine();
  prepare_sqlite();
  run_sqlite();
  const auto engine_rows = sides.Engine().Query("SELECT COUNT(*) FROM t2");
  engine_rows->Open();
  sqlite3_stmt* sqlite_rows = sides.SQLite().Prepare("SELECT COUNT(*) FROM t2");
  sqlite3_step(sqlite_rows);
  if (engine_rows->Fields()[0]->AsInteger() != static_cast<int32_t>(count) ||
      sqlite3_column_int(sqlite_rows, 0) != static_cast<int>(count)) {
    throw std::runtime_error("the sides differ on the prepared insert");
  }
  sqlite3_reset(sqlite_rows);
  engine_rows->Close();
  RunPreparedPair(state, 0, prepare_engine, run_engine, prepare_sqlite, run_sqlite);
  query.reset();
  state.counters["rows"] = static_cast<double>(count);
}
BENCHMARK(BM_PreparedInsert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
}  // namespace vlr::bench
