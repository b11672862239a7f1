// Compression throughput on 1 MiB blocks of text and of random bytes: the
// engine's CompressBuffer/DecompressBuffer for every algorithm and mode, and
// the plain zlib and bzip2 calls on the same blocks, so that the cost of the
// dispatch (buffer handling, loop) shows against the library's own work.
// Throughput is uncompressed bytes per second in both directions. Compare
// e.g. CompressBuffer/alg:1/mode:6/data:0 with RawZlibCompress/mode:6/data:0.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <stdexcept>
#include <vector>

#include "bench/dbengine/codecs/raw_zlib.h"
#include "dbengine/codecs/vlr_compression.h"
#include "tests/dbengine/codecs/compression_test_data.h"

namespace vlr {
namespace {

using testing::TBytes;

constexpr size_t kBlockSize = 1048576;

// data 0: text, 1: random bytes.
const TBytes& Block(int64_t data) {
  static const TBytes text = testing::MakeText(kBlockSize, 2024);
  static const TBytes random = testing::MakeRandom(kBlockSize, 2025);
  return data == 0 ? text : random;
}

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
  int32_t out_size = static_cast<int32_t>(expected.size());
  if (!DecompressBuffer(algorithm, packed.data(), static_cast<int32_t>(packed.size()), out, out_size) ||
      TBytes(out.get(), out.get() + out_size) != expected)
    throw std::runtime_error("round trip failed");
}

void BM_CompressBuffer(benchmark::State& state) {
  const auto algorithm = static_cast<TVLRCompressionAlgorithm>(state.range(0));
  const auto mode = static_cast<uint8_t>(state.range(1));
  const TBytes& in = Block(state.range(2));
  size_t packed_size = 0;
  for (auto _ : state) {
    TVLRHeapBuffer out;
    int32_t out_size = 0;
    CompressBuffer(algorithm, mode, in.data(), static_cast<int32_t>(in.size()), out, out_size);
    benchmark::DoNotOptimize(out.get());
    packed_size = static_cast<size_t>(out_size);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(packed_size) / static_cast<double>(in.size());
}

void BM_DecompressBuffer(benchmark::State& state) {
  const auto algorithm = static_cast<TVLRCompressionAlgorithm>(state.range(0));
  const TBytes& in = Block(state.range(2));
  const TBytes packed = Packed(algorithm, static_cast<uint8_t>(state.range(1)), in);
  CheckRoundTrip(algorithm, packed, in);
  for (auto _ : state) {
    TVLRHeapBuffer out;
    int32_t out_size = static_cast<int32_t>(in.size());
    DecompressBuffer(algorithm, packed.data(), static_cast<int32_t>(packed.size()), out, out_size);
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// The plain library calls, into an output buffer made once.
void BM_RawZlibCompress(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const TBytes& in = Block(state.range(1));
  TBytes out(compressBound(in.size()));
  for (auto _ : state) {
    if (!bench::RawDeflate(level, in.data(), in.size(), out)) state.SkipWithError("deflate");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_RawZlibDecompress(benchmark::State& state) {
  const TBytes& in = Block(state.range(1));
  const TBytes packed = Packed(acaZLIB, static_cast<uint8_t>(state.range(0)), in);
  TBytes out(in.size());
  for (auto _ : state) {
    if (!bench::RawInflate(packed, out)) state.SkipWithError("inflate");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != in) state.SkipWithError("inflate result");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_RawBzipCompress(benchmark::State& state) {
  const int block_size = static_cast<int>(state.range(0));
  const TBytes& in = Block(state.range(1));
  TBytes out(in.size() + in.size() / 100 + 600);
  for (auto _ : state) {
    auto out_size = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &out_size,
                                 reinterpret_cast<char*>(const_cast<uint8_t*>(in.data())),
                                 static_cast<unsigned>(in.size()), block_size, 0, 0) != BZ_OK)
      state.SkipWithError("bzip2 compress");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_RawBzipDecompress(benchmark::State& state) {
  const TBytes& in = Block(state.range(1));
  TBytes packed = Packed(acaBZIP, static_cast<uint8_t>(state.range(0)), in);
  TBytes out(in.size());
  for (auto _ : state) {
    auto out_size = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &out_size,
                                   reinterpret_cast<char*>(packed.data()), static_cast<unsigned>(packed.size()),
                                   0, 0) != BZ_OK)
      state.SkipWithError("bzip2 decompress");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != in) state.SkipWithError("bzip2 result");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void DispatchArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"alg", "mode", "data"});
  for (int64_t data : {0, 1}) {
    for (int64_t mode = 0; mode <= 9; ++mode) b->Args({acaZLIB, mode, data});
    for (int64_t mode = 1; mode <= 9; ++mode) b->Args({acaBZIP, mode, data});
    for (int64_t mode = 1; mode <= 9; ++mode) b->Args({acaPPM, mode, data});
  }
  b->Unit(benchmark::kMillisecond);
}

void RawArgs(benchmark::internal::Benchmark* b, int64_t first_mode) {
  b->ArgNames({"mode", "data"});
  for (int64_t data : {0, 1})
    for (int64_t mode = first_mode; mode <= 9; ++mode) b->Args({mode, data});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_CompressBuffer)->Apply(DispatchArgs);
BENCHMARK(BM_DecompressBuffer)->Apply(DispatchArgs);
BENCHMARK(BM_RawZlibCompress)->Apply([](auto* b) { RawArgs(b, 0); });
BENCHMARK(BM_RawZlibDecompress)->Apply([](auto* b) { RawArgs(b, 0); });
BENCHMARK(BM_RawBzipCompress)->Apply([](auto* b) { RawArgs(b, 1); });
BENCHMARK(BM_RawBzipDecompress)->Apply([](auto* b) { RawArgs(b, 1); });

}  // namespace
}  // namespace vlr
