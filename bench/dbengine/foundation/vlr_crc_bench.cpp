// CRC-32 throughput on 4 KiB and 1 MiB buffers: the platform's Crc32Update
// and the foundation's CRC32 (the engine's name and block CRC) beside zlib's
// crc32 on the same buffers. Ours must not be slower than zlib's:
//
//   ./build/release/bench/dbengine/foundation/dbengine_foundation_bench
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "dbengine/foundation/vlr_crc.h"
#include "platform/rtl/crc32_table.h"

namespace {

const std::vector<uint8_t>& Buffer(size_t size) {
  static const std::vector<uint8_t> data = [] {
    std::mt19937 random(20240601);
    std::vector<uint8_t> bytes(1 << 20);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
  }();
  if (size > data.size()) throw std::invalid_argument("buffer too large");
  return data;
}

// The three agree on the answer; checked once, outside the timing.
void CheckAgreement(size_t size) {
  const std::vector<uint8_t>& data = Buffer(size);
  const auto zlib = static_cast<uint32_t>(crc32_z(0, data.data(), size));
  if (~Crc32Update(0xFFFFFFFFu, data.data(), size) != zlib ||
      ~vlr::CRC32(0xFFFFFFFFu, data.data(), static_cast<int32_t>(size)) != zlib) {
    throw std::runtime_error("CRC results differ");
  }
}

// Continues crc over the buffer, as each contender does.
template <class Crc>
void RunCrc(benchmark::State& state, Crc crc_of) {
  const auto size = static_cast<size_t>(state.range(0));
  CheckAgreement(size);
  const std::vector<uint8_t>& data = Buffer(size);
  uint32_t crc = 0;
  for (auto _ : state) {
    crc = crc_of(crc, data.data(), size);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_PlatformCrc32Update(benchmark::State& state) {
  RunCrc(state, [](uint32_t crc, const uint8_t* data, size_t size) { return Crc32Update(crc, data, size); });
}

void BM_FoundationCRC32(benchmark::State& state) {
  RunCrc(state, [](uint32_t crc, const uint8_t* data, size_t size) {
    return vlr::CRC32(crc, data, static_cast<int32_t>(size));
  });
}

void BM_ZlibCrc32(benchmark::State& state) {
  RunCrc(state, [](uint32_t crc, const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
  });
}

BENCHMARK(BM_PlatformCrc32Update)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_FoundationCRC32)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(4096)->Arg(1 << 20);

}  // namespace
