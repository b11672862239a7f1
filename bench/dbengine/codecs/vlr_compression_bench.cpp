// Compression on 1 MiB blocks of text (data 0) and of random bytes (data 1).
// The engine's CompressBuffer/DecompressBuffer for ZLIB and BZIP run in pairs
// (paired_bench.h) with the plain zlib and bzip2 calls on the same block, so
// that the cost of the dispatch (buffer handling, loop) shows as the ratio;
// the reference writes into a buffer made once, as the library's own fastest
// use. PPM has no reference: its rows give the time and the page faults per
// call (the model's memory).
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <stdexcept>
#include <vector>

#include "bench/dbengine/codecs/paired_bench.h"
#include "bench/dbengine/codecs/raw_zlib.h"
#include "dbengine/codecs/vlr_compression.h"
#include "tests/dbengine/codecs/compression_test_data.h"

namespace vlr {
namespace {

using codecs_testing::TBytes;

// Every size here fits the int32_t and unsigned casts that the engine, zlib and bzip2 calls need.
constexpr size_t kBlockSize = 1048576;

// Both blocks are built on first use from fixed seeds, so every row and every run sees the same
// bytes. They are static, so the references held by the timed lambdas stay valid. Any data value
// other than 0 selects the random block.
const TBytes& Block(int64_t data) {
  static const TBytes text = codecs_testing::MakeText(kBlockSize, 2024);
  static const TBytes random = codecs_testing::MakeRandom(kBlockSize, 2025);
  return data == 0 ? text : random;
}

// Copies out_size bytes out of the engine's buffer, so the result outlives it and its size() is
// the compressed length.
TBytes Packed(TVLRCompressionAlgorithm algorithm, uint8_t mode, const TBytes& in) {
  TVLRHeapBuffer out;
  int32_t out_size = 0;
  if (!CompressBuffer(algorithm, mode, in.data(), static_cast<int32_t>(in.size()), out, out_size))
    throw std::runtime_error("compression failed");
  return TBytes(out.get(), out.get() + out_size);
}

// The answer is checked once, outside the timing.
void CheckRoundTrip(TVLRCompressionAlgorithm algorithm, const TBytes& packed, const TBytes& expected) {
  TVLRHeapBuffer out;
  // Goes in as the expected length and is read back as the length produced; a result of another
  // length fails the comparison below.
  int32_t out_size = static_cast<int32_t>(expected.size());
  if (!DecompressBuffer(algorithm, packed.data(), static_cast<int32_t>(packed.size()), out, out_size) ||
      TBytes(out.get(), out.get() + out_size) != expected)
    throw std::runtime_error("round trip failed");
}

// The buffer is created and released inside the call, so its allocation counts in the engine's
// time and page faults. Failure is not reported here: BM_Compress has already run Packed on the
// same input, which throws.
void EngineCompress(TVLRCompressionAlgorithm algorithm, uint8_t mode, const TBytes& in) {
  TVLRHeapBuffer out;
  int32_t out_size = 0;
  CompressBuffer(algorithm, mode, in.data(), static_cast<int32_t>(in.size()), out, out_size);
  benchmark::DoNotOptimize(out.get());
}

void EngineDecompress(TVLRCompressionAlgorithm algorithm, const TBytes& packed, size_t size) {
  TVLRHeapBuffer out;
  // The caller must know the unpacked size; BM_Decompress passes that of the original block.
  int32_t out_size = static_cast<int32_t>(size);
  DecompressBuffer(algorithm, packed.data(), static_cast<int32_t>(packed.size()), out, out_size);
  benchmark::DoNotOptimize(out.get());
}

void RawBzipCompress(int block_size, const TBytes& in, TBytes& out) {
  // In: the capacity of out; back: the compressed length. The vector itself keeps its size, so the
  // next iteration has the full capacity again.
  auto out_size = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &out_size,
                               reinterpret_cast<char*>(const_cast<uint8_t*>(in.data())),
                               static_cast<unsigned>(in.size()), block_size, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2 compress");
  benchmark::DoNotOptimize(out.data());
}

// packed is not const because bzip2 takes its source as a plain char*. The two zeros select the
// faster, more memory-hungry algorithm and no diagnostics.
void RawBzipDecompress(TBytes& packed, TBytes& out) {
  auto out_size = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &out_size,
                                 reinterpret_cast<char*>(packed.data()), static_cast<unsigned>(packed.size()), 0,
                                 0) != BZ_OK)
    throw std::runtime_error("bzip2 decompress");
  benchmark::DoNotOptimize(out.data());
}

void BM_Compress(benchmark::State& state) {
  const auto algorithm = static_cast<TVLRCompressionAlgorithm>(state.range(0));
  const auto mode = static_cast<uint8_t>(state.range(1));
  const TBytes& in = Block(state.range(2));
  const auto bytes = static_cast<int64_t>(in.size());
  // Compressed size over original size, so below 1 means the block shrank. It is worked out before
  // the timed loop.
  state.counters["packed"] = static_cast<double>(Packed(algorithm, mode, in).size()) / static_cast<double>(in.size());
  if (algorithm == acaZLIB) {
    TBytes out(compressBound(in.size()));
    bench::RunPair(state, bytes, [&] { EngineCompress(algorithm, mode, in); },
                   [&] {
                     if (!bench::RawDeflate(mode, in.data(), in.size(), out)) throw std::runtime_error("deflate");
                     benchmark::DoNotOptimize(out.data());
                   });
  } else if (algorithm == acaBZIP) {
    // bzip2's worst case is 1% growth plus 600 bytes: 1048576 + 10485 + 600 = 1059661 for this
    // block.
    TBytes out(in.size() + in.size() / 100 + 600);
    bench::RunPair(state, bytes, [&] { EngineCompress(algorithm, mode, in); },
                   [&] { RawBzipCompress(mode, in, out); });
  } else {
    bench::RunAlone(state, bytes, [&] { EngineCompress(algorithm, mode, in); });
  }
}

void BM_Decompress(benchmark::State& state) {
  const auto algorithm = static_cast<TVLRCompressionAlgorithm>(state.range(0));
  const auto mode = static_cast<uint8_t>(state.range(1));
  const TBytes& in = Block(state.range(2));
  TBytes packed = Packed(algorithm, mode, in);
  // Must precede the timed loop, since EngineDecompress drops the call's result.
  CheckRoundTrip(algorithm, packed, in);
  // The unpacked size, so MB/s counts plain bytes here just as in BM_Compress.
  const auto bytes = static_cast<int64_t>(in.size());
  TBytes out(in.size());
  if (algorithm == acaZLIB) {
    bench::RunPair(state, bytes, [&] { EngineDecompress(algorithm, packed, in.size()); },
                   [&] {
                     if (!bench::RawInflate(packed, out)) throw std::runtime_error("inflate");
                     benchmark::DoNotOptimize(out.data());
                   });
  } else if (algorithm == acaBZIP) {
    bench::RunPair(state, bytes, [&] { EngineDecompress(algorithm, packed, in.size()); },
                   [&] { RawBzipDecompress(packed, out); });
  } else {
    bench::RunAlone(state, bytes, [&] { EngineDecompress(algorithm, packed, in.size()); });
  }
}

// The order of the names and values must match the state.range indexes: 0 algorithm, 1 mode, 2
// data. ZLIB starts at 0, its stored level, while bzip2 rejects a block size of 0. That gives (10
// + 9 + 9) * 2 = 56 rows per benchmark.
void Args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"alg", "mode", "data"});
  for (int64_t data : {0, 1}) {
    for (int64_t mode = 0; mode <= 9; ++mode) b->Args({acaZLIB, mode, data});
    for (int64_t mode = 1; mode <= 9; ++mode) b->Args({acaBZIP, mode, data});
    for (int64_t mode = 1; mode <= 9; ++mode) b->Args({acaPPM, mode, data});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Compress)->Apply(Args);
BENCHMARK(BM_Decompress)->Apply(Args);

}  // namespace
}  // namespace vlr
