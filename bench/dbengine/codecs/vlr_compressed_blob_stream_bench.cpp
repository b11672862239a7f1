// A 64 MiB BLOB value written and read through the compressed BLOB stream
// (ZLIB mode 6, the mode's default block of 1 MiB, over a memory stream),
// beside the plain zlib calls on the same blocks in the same run, so that
// the cost of the block chain (headers, CRC, buffer handling) shows against
// the library's own work. Reading goes through SaveToStream, as a content
// file is extracted; compare BLOBStreamRead with RawZlibUncompressBlocks
// (target: within 1.15x) and BLOBStreamWrite with RawZlibCompressBlocks.
// BLOBStreamWrite/sized:0 writes into a temporary stream as the table code
// does, whose memory stream grows by its steps (each a copy of the block);
// sized:1 into a memory stream sized ahead, which shows the chain alone.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "bench/dbengine/codecs/raw_zlib.h"
#include "dbengine/codecs/vlr_compressed_blob_stream.h"
#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/codecs/vlr_temporary_stream.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "tests/dbengine/codecs/compression_test_data.h"

namespace vlr {
namespace {

using testing::TBytes;

constexpr size_t kValueSize = 64u << 20;
constexpr size_t kBlock = 1048576;  // the default block of mode 6
constexpr uint8_t kMode = 6;

TMemoryManagerUsage& Memory() {
  static TMemoryManagerUsage usage;
  return usage;
}

const TBytes& Value() {
  static const TBytes value = testing::MakeText(kValueSize, 2026);
  return value;
}

TVLRBLOBDescriptor NewDescriptor() {
  TVLRBLOBDescriptor d;
  d.CompressionAlgorithm = acaZLIB;
  d.CompressionMode = kMode;
  return d;
}

// Writes the value in 1 MiB pieces, as the table code hands it over.
TVLRBLOBDescriptor WriteValue(TStream& stored) {
  TVLRCompressedBLOBStream blob(stored, NewDescriptor(), true, false);
  const TBytes& value = Value();
  for (size_t at = 0; at < value.size(); at += kBlock) {
    blob.Write(value.data() + at, static_cast<int32_t>(kBlock));
  }
  return blob.BLOBDescriptor();
}

// Takes what is written and keeps nothing but the count.
class TSink : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    benchmark::DoNotOptimize(buffer);
    FSize += count;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    return origin == TSeekOrigin::soEnd ? FSize + offset : origin == TSeekOrigin::soCurrent ? FSize + offset : offset;
  }
  int64_t Written() const { return FSize; }

 private:
  int64_t FSize = 0;
};

// Every block's compressed bytes, from a stored chain.
std::vector<TBytes> CompressedBlocks(TVLRMemoryStream& stored, const TVLRBLOBDescriptor& d) {
  TVLRCompressedBLOBStream blob(stored, d, false, false);
  std::vector<TBytes> blocks;
  const auto* base = static_cast<const uint8_t*>(stored.Buffer());
  for (int64_t i = 0; i < blob.Headers().ItemCount(); ++i) {
    const uint8_t* data = base + blob.Headers().Positions(i) + kCompressedStreamBlockHeaderSize;
    blocks.emplace_back(data, data + blob.Headers().Items(i).CompressedSize);
  }
  return blocks;
}

void BM_BLOBStreamWrite(benchmark::State& state) {
  Memory();
  size_t stored_size = 0;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      TVLRTemporaryStream stored;
      WriteValue(stored);
      stored_size = static_cast<size_t>(stored.GetSize());
    } else {
      TVLRMemoryStream stored;
      stored.SetApproximateSize(static_cast<int32_t>(kValueSize / 2));
      WriteValue(stored);
      stored_size = static_cast<size_t>(stored.GetSize());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kValueSize));
  state.counters["ratio"] = static_cast<double>(stored_size) / static_cast<double>(kValueSize);
}

void BM_RawZlibCompressBlocks(benchmark::State& state) {
  const TBytes& value = Value();
  TBytes out(compressBound(kBlock));
  for (auto _ : state) {
    for (size_t at = 0; at < value.size(); at += kBlock) {
      if (!bench::RawDeflate(kMode, value.data() + at, kBlock, out)) state.SkipWithError("deflate");
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kValueSize));
}

void BM_BLOBStreamRead(benchmark::State& state) {
  Memory();
  TVLRMemoryStream stored;
  const TVLRBLOBDescriptor d = WriteValue(stored);
  {  // The answer, checked once outside the timing.
    TVLRCompressedBLOBStream blob(stored, d, false, false);
    TBytes back(kValueSize);
    if (blob.Read(back.data(), static_cast<int32_t>(kValueSize)) != static_cast<int32_t>(kValueSize) ||
        back != Value())
      throw std::runtime_error("BLOB stream round trip failed");
  }
  for (auto _ : state) {
    TVLRCompressedBLOBStream blob(stored, d, false, false);
    TSink sink;
    blob.SaveToStream(sink);
    if (sink.Written() != static_cast<int64_t>(kValueSize)) state.SkipWithError("short copy");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kValueSize));
}

void BM_RawZlibUncompressBlocks(benchmark::State& state) {
  Memory();
  TVLRMemoryStream stored;
  const std::vector<TBytes> blocks = CompressedBlocks(stored, WriteValue(stored));
  TBytes out(kBlock);
  for (auto _ : state) {
    for (const TBytes& block : blocks) {
      if (!bench::RawInflate(block, out)) state.SkipWithError("inflate");
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kValueSize));
}

BENCHMARK(BM_BLOBStreamWrite)->ArgName("sized")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawZlibCompressBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BLOBStreamRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawZlibUncompressBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vlr
