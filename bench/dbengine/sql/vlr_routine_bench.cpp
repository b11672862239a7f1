// SELECT F(x) FROM t, F being RESULT := x * 2 + 1, beside SELECT x * 2 + 1
// FROM t over the same in-memory table of 100,000 rows, in pairs
// (paired_bench.h): the ratio is the cost of a stored function's call per
// row against the expression inline (target 3).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/dbengine/codecs/paired_bench.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace vlr::bench {
namespace {

constexpr int32_t kRows = 100000;

class TRoutineFixture {
 public:
  TRoutineFixture() : FSession(components_test::NewMemorySession()) {
    FSession->SetConnected(true);
    Run(u"CREATE TABLE t (x INTEGER)");
    TVLRTable table;
    table.SetInMemory(true);
    table.SetTableName(u"t");
    table.Open();
    for (int32_t i = 0; i < kRows; ++i) {
      table.Append();
      table.FieldByName(u"x").SetAsInteger(i);
      table.Post();
    }
    table.Close();
    Run(u"CREATE FUNCTION F(x: INTEGER): INTEGER; BEGIN RESULT := x * 2 + 1; END");
    // The query calls its function once per row, not only when a row is read.
    Run(u"CREATE FUNCTION Counted(x: INTEGER): INTEGER; BEGIN @calls := @calls + 1; RESULT := x; END;\n"
        u"@calls := 0; SELECT Counted(x) FROM t; DROP FUNCTION Counted");
    TVLRSQLParam* calls = FSession->SessionVariables()->GetParamByName(u"@calls");
    if (calls == nullptr || calls->GetAsInteger() != kRows) {
      std::fprintf(stderr, "the query did not call its function once per row\n");
      std::abort();
    }
  }
  ~TRoutineFixture() { Run(u"DROP FUNCTION F; DROP TABLE t"); }

  void Run(WideStringView script) {
    TVLRLocalSQLProcessor processor;
    FSession->SetDatabaseParams(processor.DefaultDatabaseParams());
    processor.PrepareStatement(script);
    processor.ExecuteQuery();
  }

 private:
  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSession> FSession;
};

void BM_RoutineCallPerRow(benchmark::State& state) {
  TRoutineFixture fixture;
  RunPair(
      state, 0, [&] { fixture.Run(u"SELECT F(x) FROM t"); }, [&] { fixture.Run(u"SELECT x * 2 + 1 FROM t"); });
}
BENCHMARK(BM_RoutineCallPerRow)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
}  // namespace vlr::bench
