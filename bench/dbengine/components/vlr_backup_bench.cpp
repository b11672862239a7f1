// Backup and restore of a 64 MiB database file (ZLIB mode 6, Rijndael-128
// CBC under a password, 100 KiB blocks) beside the bare packing routines on
// the same bytes between memory streams, in pairs (paired_bench.h):
//
// Backup: TVLRDatabase::Backup into a backup file beside
// CompressAndEncryptStream of the file's bytes, already in memory, into a
// memory stream. Target: ratio <= 1.2.
// Restore: TVLRDatabase::Restore of that backup over the database file
// beside DecryptAndDecompressStream of its data section, in memory, into a
// memory stream. Target: ratio <= 1.2.
// FinalFlush: what each file side ends with and the memory sides lack: a
// file of the backup's size (/0, as Backup writes) or of the database's
// (/1, as Restore writes), written untimed, made durable (fsync) and
// renamed over its target, timed alone, so that the ratios can be read
// with and without it.
//
//   ./build/release/bench/dbengine/components/dbengine_components_bench --benchmark_filter='Backup|Restore|FinalFlush'
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/dbengine/codecs/paired_bench.h"
#include "bench/dbengine/components/vlr_components_bench_fixture.h"
#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/codecs/vlr_packing.h"
#include "dbengine/components/vlr_database.h"

namespace vlr::bench {
namespace backup_bench {

using components_bench::Bytes;

inline constexpr int64_t kDatabaseBytes = int64_t{64} << 20;
inline constexpr int32_t kBlockSize = 102400;

// 8 KiB rows, half runs of one byte and half noise, so that ZLIB has work
// and something to gain.
Bytes RowValue(int32_t i) {
  Bytes value(8192);
  uint32_t x = static_cast<uint32_t>(i) * 2654435761u + 7;
  for (size_t b = 0; b < value.size(); ++b) {
    x = x * 1103515245u + 12345u;
    value[b] = (b / 32) % 2 == 0 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>(i + b / 64);
  }
  return value;
}

Bytes ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A plain database file of at least 64 MiB (its BLOBs stored as they are)
// and a closed database component on it, with the backup settings; the
// engine comes with the components' fixture.
class TBackupFixture {
 public:
  TBackupFixture() {
    components_bench::Fixture();
    components_test::TContainerShape shape;
    shape.Compression = acaNone;
    components_test::CreateContainerFile(FPath, nullptr, shape);
    {
      auto writer = components_test::NewFileSession(FPath);
      writer->SetConnected(true);
      components_test::TTableCursor data(*writer, components_test::kDataTable);
      for (int32_t i = 0; DatabaseSize() < kDatabaseBytes && i < 20000; i += 128) {
        writer->StartTransaction();
        for (int32_t row = i; row < i + 128; ++row) {
          if (data.InsertContent("row" + std::to_string(row), RowValue(row)) != 0) {
            throw std::runtime_error("insert refused");
          }
        }
        writer->Commit(true);
      }
    }
    if (DatabaseSize() < kDatabaseBytes) throw std::runtime_error("the database stays below 64 MiB");
    FDatabase.SetDatabaseName("bench_backup");
    FDatabase.SetDatabaseFileName(FPath);
    TVLRBackupParamsEditor& params = FDatabase.BackupParams();
    params.SetCompressionAlgorithm(caZLIB);
    params.SetCompressionMode(6);
    params.SetBlockSize(kBlockSize);
    params.CryptoParams().SetCryptoAlgorithm(craRijndael_128);
    params.CryptoParams().SetCryptoMode(acmCBC);
    params.CryptoParams().SetPassword("bench backup password");
    params.CryptoParams().GetCryptoParams(FCryptoInfo);
  }

  int64_t DatabaseSize() const {
    std::error_code ignored;
    return static_cast<int64_t>(std::filesystem::file_size(WideToUtf8(FPath), ignored));
  }
  TVLRDatabase& Database() { return FDatabase; }
  const TVLRCryptoInfo& CryptoInfo() const { return FCryptoInfo; }
  std::string DatabasePath() const { return WideToUtf8(FPath); }
  std::string BackupPath() const { return WideToUtf8(FBackupPath); }
  const WideString& WideBackupPath() const { return FBackupPath; }
  std::string ScratchPath(const char* name) const { return WideToUtf8(FFolder.WidePath(name)); }

 private:
  components_bench::TBenchFolder FFolder;
  WideString FPath = FFolder.WidePath("backed.vdb");
  WideString FBackupPath = FFolder.WidePath("backed.vlrb");
  TVLRDatabase FDatabase;
  TVLRCryptoInfo FCryptoInfo;
};

TBackupFixture& BackupFixture() {
  static TBackupFixture fixture;
  return fixture;
}

// The bytes in an engine memory stream, at position 0.
void Load(TVLRMemoryStream& stream, const Bytes& bytes) {
  stream.SetSize(0);
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
}

void BM_Backup(benchmark::State& state) {
  TBackupFixture& fixture = BackupFixture();
  const Bytes database = ReadWhole(fixture.DatabasePath());
  TVLRMemoryStream source;
  Load(source, database);
  TVLRMemoryStream target;
  auto pack = [&] { CompressAndEncryptStream(fixture.CryptoInfo(), acaZLIB, 6, nullptr, target, source, kBlockSize); };
  // A first run sizes the target, so that the timed runs write into memory
  // already there, as the engine side writes into the file system's cache.
  pack();
  RunPreparedPair(
      state, static_cast<int64_t>(database.size()), [] {},
      [&] { fixture.Database().Backup("", fixture.WideBackupPath()); },
      [&] {
        source.SetPosition(0);
        target.SetPosition(0);
      },
      pack);
  state.counters["db_MiB"] = static_cast<double>(database.size()) / (1 << 20);
  state.counters["backup_MiB"] = static_cast<double>(target.StreamSize()) / (1 << 20);
}
BENCHMARK(BM_Backup)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Restore(benchmark::State& state) {
  TBackupFixture& fixture = BackupFixture();
  const Bytes database = ReadWhole(fixture.DatabasePath());
  TVLRMemoryStream packed;
  {
    TVLRMemoryStream source;
    Load(source, database);
    CompressAndEncryptStream(fixture.CryptoInfo(), acaZLIB, 6, nullptr, packed, source, kBlockSize);
  }
  fixture.Database().Backup("", fixture.WideBackupPath());
  TVLRMemoryStream target;
  auto unpack = [&] {
    DecryptAndDecompressStream(fixture.CryptoInfo(), acaZLIB, 6, nullptr, target, packed, kBlockSize);
  };
  packed.SetPosition(0);
  unpack();  // sizes the target, as in BM_Backup
  RunPreparedPair(
      state, static_cast<int64_t>(database.size()), [] {},
      [&] { fixture.Database().Restore("", fixture.WideBackupPath()); },
      [&] {
        packed.SetPosition(0);
        target.SetPosition(0);
      },
      unpack);
  if (target.StreamSize() != static_cast<int64_t>(database.size()) || ReadWhole(fixture.DatabasePath()) != database) {
    state.SkipWithError("the restored bytes differ");
  }
}
BENCHMARK(BM_Restore)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FinalFlush(benchmark::State& state) {
  TBackupFixture& fixture = BackupFixture();
  fixture.Database().Backup("", fixture.WideBackupPath());
  const Bytes bytes = ReadWhole(state.range(0) == 0 ? fixture.BackupPath() : fixture.DatabasePath());
  const std::string fresh = fixture.ScratchPath("flushed.part");
  const std::string target = fixture.ScratchPath("flushed.vlrb");
  for (auto _ : state) {
    state.PauseTiming();
    const int file = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool written =
        file >= 0 && ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (!written) {
      if (file >= 0) ::close(file);
      state.SkipWithError("cannot write");
      break;
    }
    state.ResumeTiming();
    ::fsync(file);
    ::close(file);
    std::rename(fresh.c_str(), target.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_FinalFlush)->Arg(0)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace backup_bench
}  // namespace vlr::bench
