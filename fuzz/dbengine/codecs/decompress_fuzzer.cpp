// Decompresses arbitrary bytes with each algorithm, as the readers of BLOB
// blocks and packed buffers do with an expected size from a stored header.
// The input is: a byte with the algorithm (bits 0-1: none, ZLIB, BZIP, PPM)
// and a mode for the round trip (the rest, modulo 10; for PPM modulo 2), the
// expected size (i32 little-endian, taken as it stands), then the compressed
// bytes; a PPM stream names its model order and memory in its own header.
// DecompressBuffer raises nothing; its output is never empty on success and
// never larger than an expected size. What it gives must compress with the
// same algorithm and decompress back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_compression.h"
#include "fuzz/fuzz_target.h"

namespace decompress_fuzzer {

constexpr size_t kHeaderSize = 5;
// Larger outputs are only checked against the expected size: compressing
// them again would slow the run down for little gain.
constexpr int32_t kRoundTripLimit = 256 * 1024;

void RoundTrip(vlr::TVLRCompressionAlgorithm algorithm, uint8_t mode, const uint8_t* plain, int32_t size) {
  vlr::TVLRHeapBuffer packed;
  int32_t packed_size = 0;
  VLR_FUZZ_CHECK(vlr::CompressBuffer(algorithm, mode, plain, size, packed, packed_size));
  vlr::TVLRHeapBuffer again;
  int32_t again_size = size;
  VLR_FUZZ_CHECK(vlr::DecompressBuffer(algorithm, packed.get(), packed_size, again, again_size));
  VLR_FUZZ_CHECK(again_size == size && std::memcmp(again.get(), plain, static_cast<size_t>(size)) == 0);
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) return;
  const auto algorithm = static_cast<vlr::TVLRCompressionAlgorithm>(data[0] & 3);
  // The round trip tests the decoder, not the writer: the two smallest PPM
  // models (modes 1 and 2) keep a run fast, as the larger ones take up to
  // hundreds of megabytes a call.
  const auto mode = static_cast<uint8_t>(algorithm == vlr::acaPPM ? (data[0] >> 2) % 2 + 1 : (data[0] >> 2) % 10);
  int32_t expected;
  std::memcpy(&expected, data + 1, 4);
  vlr::TVLRHeapBuffer plain;
  int32_t plain_size = expected;
  const bool done = vlr::DecompressBuffer(algorithm, data + kHeaderSize, static_cast<int32_t>(size - kHeaderSize),
                                          plain, plain_size);
  if (!done) {
    VLR_FUZZ_CHECK(plain == nullptr && plain_size == 0);
    return;
  }
  VLR_FUZZ_CHECK(plain != nullptr && plain_size > 0);
  if (expected > 0) VLR_FUZZ_CHECK(plain_size <= expected);
  if (plain_size <= kRoundTripLimit) RoundTrip(algorithm, mode, plain.get(), plain_size);
}

// A text compressed by each algorithm at a low and a high mode, with its
// exact size; one ZLIB stream with an unknown size.
std::vector<TFuzzSeed> Seeds() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "row " + std::to_string(i * i) + ": the quick brown fox\n";
  struct TCase {
    const char* Name;
    vlr::TVLRCompressionAlgorithm Algorithm;
    uint8_t Mode;
    bool KnownSize;
  };
  static constexpr TCase kCases[] = {
      {"zlib-1", vlr::acaZLIB, 1, true},  {"zlib-9", vlr::acaZLIB, 9, true}, {"zlib-0-unknown", vlr::acaZLIB, 0, false},
      {"bzip-1", vlr::acaBZIP, 1, true},  {"bzip-9", vlr::acaBZIP, 9, true}, {"ppm-1", vlr::acaPPM, 1, true},
      {"ppm-2", vlr::acaPPM, 2, true},
  };
  std::vector<TFuzzSeed> seeds;
  for (const TCase& c : kCases) {
    vlr::TVLRHeapBuffer packed;
    int32_t packed_size = 0;
    vlr::CompressBuffer(c.Algorithm, c.Mode, text.data(), static_cast<int32_t>(text.size()), packed, packed_size);
    const uint8_t mode_bits = c.Algorithm == vlr::acaPPM ? c.Mode - 1 : c.Mode;
    std::vector<uint8_t> input = {static_cast<uint8_t>(c.Algorithm | mode_bits << 2)};
    const int32_t expected = c.KnownSize ? static_cast<int32_t>(text.size()) : 0;
    input.insert(input.end(), reinterpret_cast<const uint8_t*>(&expected),
                 reinterpret_cast<const uint8_t*>(&expected) + 4);
    input.insert(input.end(), packed.get(), packed.get() + packed_size);
    seeds.push_back({c.Name, std::move(input)});
  }
  return seeds;
}

}  // namespace decompress_fuzzer

VLR_FUZZ_TARGET(decompress, decompress_fuzzer::FuzzOne, decompress_fuzzer::Seeds)
