// The local cursor beside the same work on the table object directly, in
// pairs (paired_bench.h), on the fixture's content table: tblData of 10,000
// rows in an enciphered file (Rijndael-128 CBC under a password, 4096-byte
// pages), BLOBs of 1 to 8 KiB compressed with ZLIB (mode 6).
//
// FindKey: 100,000 random FindKey on "idx", each reading its row and its
// whole BLOB; the cursor's FindKey, GetRecordBuffer and BLOB stream against
// the table object's FindKey, GetRecordBuffer and InternalCreateBlobStream on
// a cursor of the same table. Target: ratio <= 1.1.
// Scan: every row read in storage order, its ID and Flags taken; the
// cursor's GetRecordBuffer against the table object's. Target: ratio <= 1.1.
//
//   ./build/release/bench/dbengine/components/dbengine_components_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "bench/dbengine/codecs/paired_bench.h"
#include "bench/dbengine/components/vlr_components_bench_fixture.h"
#include "dbengine/tables/vlr_cursor_blob_stream.h"

namespace vlr::bench {
namespace {

using namespace components_bench;

void BM_FindKey(benchmark::State& state) {
  TFixture& fixture = Fixture();
  std::mt19937 random(7);
  std::vector<int32_t> order(kLookups);
  for (int32_t& i : order) i = static_cast<int32_t>(random() % kRows);
  Bytes buffer(16 * 1024);
  int64_t bytes = 0;
  for (int32_t i : order) bytes += static_cast<int64_t>(Value(i).size());
  RunPair(
      state, bytes,
      [&] {
        TVLRLocalCursor& cursor = fixture.Side(0).Cursor();
        for (int32_t i : order) {
          fixture.SetKey(0, i);
          if (!cursor.FindKey(scEqual) || cursor.GetRecordBuffer(grmCurrent) != grrOK) throw std::runtime_error("lost");
          TVLRStream* stream = cursor.InternalCreateBlobStream(false, kVal, bomRead);
          const auto size = static_cast<int32_t>(stream->GetSize());
          stream->SetPosition(0);
          stream->ReadBuffer(buffer.data(), size);
          cursor.InternalCloseBLOB(kVal);
        }
      },
      [&] {
        TVLRLocalCursor& cursor = fixture.Side(1).Cursor();
        TVLRTableData& table = *cursor.TableData();
        for (int32_t i : order) {
          fixture.SetKey(1, i);
          if (!table.FindKey(cursor, scEqual) || table.GetRecordBuffer(cursor, grmCurrent) != grrOK) {
            throw std::runtime_error("lost");
          }
          std::unique_ptr<TVLRCursorBLOBStream> stream = table.InternalCreateBlobStream(cursor, false, kVal, bomRead);
          const auto size = static_cast<int32_t>(stream->GetSize());
          stream->SetPosition(0);
          stream->ReadBuffer(buffer.data(), size);
        }
      });
}
BENCHMARK(BM_FindKey)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Scan(benchmark::State& state) {
  TFixture& fixture = Fixture();
  char id[components_test::kIDSize + 1];
  int32_t flags = 0;
  auto scan = [&](TVLRLocalCursor& cursor, auto&& next) {
    cursor.SetIndexID(-1);
    cursor.InternalFirst();
    int32_t rows = 0;
    while (next()) {
      cursor.GetFieldData(kID, id, cursor.CurrentRecordBuffer());
      cursor.GetFieldData(kFlags, &flags, cursor.CurrentRecordBuffer());
      ++rows;
    }
    if (rows != kRows) throw std::runtime_error("rows lost");
  };
  RunPair(
      state, 0,
      [&] {
        TVLRLocalCursor& cursor = fixture.Side(0).Cursor();
        scan(cursor, [&] { return cursor.GetRecordBuffer(grmNext) == grrOK; });
      },
      [&] {
        TVLRLocalCursor& cursor = fixture.Side(1).Cursor();
        TVLRTableData& table = *cursor.TableData();
        scan(cursor, [&] { return table.GetRecordBuffer(cursor, grmNext) == grrOK; });
      });
}
BENCHMARK(BM_Scan)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vlr::bench

BENCHMARK_MAIN();
