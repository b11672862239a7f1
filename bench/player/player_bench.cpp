// The player's container routines beside the same work written out on the
// table component, in pairs (paired_bench.h), on containers made by
// make-container's library (pages enciphered under the container password,
// BLOBs compressed with ZLIB, mode 6).
//
// ExtractAll: ExtractAllFiles of a 64 MiB container (2,000 entries of
// 29 KiB, hardly compressible) into an empty folder, beside reading each
// entry with FindKey and a BLOB stream and writing the same files. Target:
// ratio <= 1.15.
// OpenDataBlob: OpenDataBlob and a full copy of the stream into memory for
// 1,000 entries of 4 KiB, beside FindKey and the BLOB read alone. Target:
// ratio <= 1.1.
//
//   ./build/release/bench/player/player_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/dbengine/codecs/paired_bench.h"
#include "dbengine/components/vlr_blob_stream.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "platform/rtl/text.h"
#include "player/vlr_db_utils.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tools/make-container/container_maker.h"

namespace vlr::bench {
namespace {

using TBytes = std::vector<uint8_t>;

// Bytes that ZLIB can hardly shrink, so that the container is as large as
// its content.
TBytes Noise(size_t size, uint32_t seed) {
  TBytes bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

void WriteBytes(const std::filesystem::path& path, const TBytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A container of count entries of size bytes each, in ten folders, opened
// read-only on "idx" under an alias of its own; its folder under /tmp goes
// with it.
class TContainer {
 public:
  TContainer(int32_t count, size_t size, WideStringView alias) {
    char folder[] = "/tmp/vlr_player_bench_XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw std::runtime_error("no folder");
    FFolder = folder;
    for (int32_t i = 0; i < count; ++i) {
      const std::string name = "part" + std::to_string(i % 10) + "/entry" + std::to_string(i) + ".bin";
      WriteBytes(FFolder / "files" / name, Noise(size, static_cast<uint32_t>(i)));
      std::string stored = name;
      stored[stored.find('/')] = '\\';
      FNames.push_back(Utf8ToWide(stored));
      FBytes += static_cast<int64_t>(size);
    }
    TContainerRequest request;
    request.Folder = Utf8ToWide((FFolder / "files").string());
    request.Container = Utf8ToWide((FFolder / "bench.qxeexe").string());
    const WideString failure = MakeContainer(request);
    if (!failure.empty()) throw std::runtime_error(WideToUtf8(failure));
    std::filesystem::remove_all(FFolder / "files");
    if (!OpenDatabaseAndTable(request.Container, FDatabase, FTable, false, true, alias)) {
      throw std::runtime_error("cannot open the container");
    }
    FTable->SetIndexName(u"idx");
  }
  ~TContainer() {
    CloseDatabaseAndTable(FDatabase, FTable);
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TContainer(const TContainer&) = delete;
  TContainer& operator=(const TContainer&) = delete;

  TVLRTable& Table() { return *FTable; }
  const std::vector<WideString>& Names() const { return FNames; }
  int64_t Bytes() const { return FBytes; }
  std::filesystem::path Target(const char* side) const { return FFolder / side; }
  double ContainerMiB() const {
    return static_cast<double>(std::filesystem::file_size(FFolder / "bench.qxeexe")) / (1 << 20);
  }

 private:
  std::filesystem::path FFolder;
  std::vector<WideString> FNames;
  int64_t FBytes = 0;
  std::unique_ptr<TVLRDatabase> FDatabase;
  std::unique_ptr<TVLRTable> FTable;
};

// The engine for the containers here: started unless another fixture of
// the program already holds it, which then outlives them.
void Engine() {
  static std::optional<components_test::TEngineScope> engine;
  if (!EngineStarted()) engine.emplace();
}

void BM_ExtractAll(benchmark::State& state) {
  Engine();
  static TContainer container(2000, 29 * 1024, u"bench_extract");
  const std::filesystem::path engine_target = container.Target("extracted");
  const std::filesystem::path reference_target = container.Target("copied");
  auto empty = [](const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  };
  TBytes buffer;
  RunPreparedPair(
      state, container.Bytes(), [&] { empty(engine_target); },
      [&] {
        if (!ExtractAllFiles(Utf8ToWide(engine_target.string()), u"", container.Table(), nullptr, false, false, u"",
                             false, false)) {
          throw std::runtime_error("extraction failed");
        }
      },
      [&] { empty(reference_target); },
      [&] {
        TVLRTable& table = container.Table();
        for (const WideString& name : container.Names()) {
          if (!table.FindKey({Variant(name)})) throw std::runtime_error("lost");
          TVLRBlobStream blob(table.FieldByName(u"Val"), bmRead);
          buffer.resize(static_cast<size_t>(blob.GetSize()));
          blob.ReadBuffer(buffer.data(), static_cast<int32_t>(buffer.size()));
          std::string path = WideToUtf8(name);
          path[path.find('\\')] = '/';
          const std::filesystem::path file = reference_target / path;
          std::filesystem::create_directories(file.parent_path());
          std::ofstream out(file, std::ios::binary | std::ios::trunc);
          out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        }
      });
  state.counters["container_MiB"] = container.ContainerMiB();
}
BENCHMARK(BM_ExtractAll)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenDataBlob(benchmark::State& state) {
  Engine();
  static TContainer container(1000, 4 * 1024, u"bench_blobs");
  TBytes copy;
  TBytes buffer;
  TStringList path_list;
  WideString last_loaded;
  RunPair(
      state, container.Bytes(),
      [&] {
        for (const WideString& name : container.Names()) {
          std::unique_ptr<TVLRBlobStream> blob = OpenDataBlob(name, container.Table(), path_list, last_loaded);
          if (!blob) throw std::runtime_error("lost");
          copy.resize(static_cast<size_t>(blob->GetSize()));
          blob->ReadBuffer(copy.data(), static_cast<int32_t>(copy.size()));
        }
      },
      [&] {
        TVLRTable& table = container.Table();
        for (const WideString& name : container.Names()) {
          if (!table.FindKey({Variant(name)})) throw std::runtime_error("lost");
          TVLRBlobStream blob(table.FieldByName(u"Val"), bmRead);
          buffer.resize(static_cast<size_t>(blob.GetSize()));
          blob.ReadBuffer(buffer.data(), static_cast<int32_t>(buffer.size()));
        }
      });
}
BENCHMARK(BM_OpenDataBlob)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vlr::bench
