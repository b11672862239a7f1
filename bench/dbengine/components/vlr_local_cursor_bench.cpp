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

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/dbengine/codecs/paired_bench.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_cursor_blob_stream.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"

namespace vlr::bench {
namespace {

using components_test::Bytes;
using components_test::kDataIndex;
using components_test::kDataTable;
using components_test::kFlags;
using components_test::kID;
using components_test::kVal;

constexpr int32_t kRows = 10000;
constexpr int32_t kLookups = 100000;
constexpr const char* kPassword = "bench password";

std::string EntryName(int32_t i) { return "content\\movie" + std::to_string(i) + ".swf"; }

// Half-compressible bytes: runs of a byte and noise.
Bytes Value(int32_t i) {
  Bytes value(1024 + static_cast<size_t>(i * 7919) % (7 * 1024 + 1));
  uint32_t x = static_cast<uint32_t>(i) * 2654435761u + 1;
  for (size_t b = 0; b < value.size(); ++b) {
    x = x * 1103515245u + 12345u;
    value[b] = (b / 16) % 2 == 0 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>(i);
  }
  return value;
}

// A folder of its own under /tmp, removed with its content.
class TBenchFolder {
 public:
  TBenchFolder() {
    char folder[] = "/tmp/vlr_components_bench_XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw std::runtime_error("no folder");
    FPath = folder;
  }
  ~TBenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  WideString WidePath(const std::string& name) const { return Utf8ToWide(FPath + "/" + name); }

 private:
  std::string FPath;
};

// The fixture: the engine, the file, a session and two cursors of tblData
// (one for the cursor side, one for the table object's side), each with its
// record and key buffers.
class TFixture {
 public:
  TFixture() {
    components_test::CreateContainerFile(FPath, kPassword);
    {
      auto writer = components_test::NewFileSession(FPath, kPassword);
      writer->SetConnected(true);
      components_test::TTableCursor data(*writer, kDataTable);
      writer->StartTransaction();
      for (int32_t i = 0; i < kRows; ++i) {
        if (data.InsertContent(EntryName(i), Value(i)) != 0) throw std::runtime_error("insert refused");
      }
      writer->Commit(true);
    }
    FSession = components_test::NewFileSession(FPath, kPassword);
    FSession->SetConnected(true);
    FCursor = std::make_unique<components_test::TTableCursor>(*FSession, kDataTable);
    FDirect = std::make_unique<components_test::TTableCursor>(*FSession, kDataTable);
    for (auto* side : {FCursor.get(), FDirect.get()}) {
      side->Cursor().SetIndexName(kDataIndex);
      FKeys.push_back(side->Cursor().AllocateKeyRecordBuffer());
    }
  }
  ~TFixture() {
    for (uint8_t*& key : FKeys) MemoryManager()->FreeAndNilMem(key);
  }

  // The key of entry i into the side's key buffer, made current.
  void SetKey(int32_t side, int32_t i) {
    TVLRLocalCursor& cursor = Side(side).Cursor();
    uint8_t* key = FKeys[static_cast<size_t>(side)];
    cursor.InternalInitKeyBuffer(key);
    TVLRVariant value;
    value.SetAsString(EntryName(i));
    cursor.SetFieldValue(value, kID, true, key);
    cursor.SetKeyBuffer(key);
    cursor.SetKeyFieldCount(1);
  }
  components_test::TTableCursor& Side(int32_t side) { return side == 0 ? *FCursor : *FDirect; }

 private:
  components_test::TEngineScope FEngine;
  TBenchFolder FFolder;
  WideString FPath = FFolder.WidePath("content.vdb");
  std::unique_ptr<TVLRLocalSession> FSession;
  std::unique_ptr<components_test::TTableCursor> FCursor;
  std::unique_ptr<components_test::TTableCursor> FDirect;
  std::vector<uint8_t*> FKeys;
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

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
