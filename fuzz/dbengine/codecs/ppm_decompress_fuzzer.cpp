// Decodes arbitrary bytes with the PPM decoder into a buffer of a fixed size,
// as a reader does with a stored block whose size its header gives. The
// input is: a byte whose bit 0 picks the model of the round trip, the output
// size (u16 little-endian, 0 to 65,535), then the coded stream, which names
// its model order and memory in its own header. The buffer is exactly as
// large as the size, so a write past it is a sanitizer report. What the
// decoder gives never exceeds the size, equals what the growing decoder
// gives into a kept buffer, and comes back unchanged through the coder with one of the two
// smallest models (order 2 with 2 MB, order 3 with 3 MB, as the engine's
// modes 1 and 2).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_compression_internal.h"
#include "dbengine/codecs/vlr_ppmd.h"
#include "fuzz/fuzz_target.h"

namespace ppm_decompress_fuzzer {

constexpr size_t kHeaderSize = 3;
constexpr int32_t kModels[2][2] = {{2, 2}, {3, 3}};  // order, memory MB

void RoundTrip(const int32_t model[2], const uint8_t* plain, int32_t size) {
  std::vector<uint8_t> packed(static_cast<size_t>(vlr::PpmCompressBound(size)));
  const int32_t packed_size =
      vlr::PpmCompress(plain, size, packed.data(), static_cast<int32_t>(packed.size()), model[0], model[1]);
  VLR_FUZZ_CHECK(packed_size > 0);
  std::vector<uint8_t> again(static_cast<size_t>(size));
  VLR_FUZZ_CHECK(vlr::PpmDecompress(packed.data(), packed_size, again.data(), size) == size);
  VLR_FUZZ_CHECK(std::memcmp(again.data(), plain, static_cast<size_t>(size)) == 0);
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) return;
  const int32_t* model = kModels[data[0] & 1];
  const int32_t out_size = data[1] | data[2] << 8;
  const uint8_t* coded = data + kHeaderSize;
  const auto coded_size = static_cast<int32_t>(size - kHeaderSize);
  // A heap block of exactly out_size bytes (none for 0), so that the
  // sanitizer sees every byte past it.
  std::unique_ptr<uint8_t[]> out(out_size > 0 ? new uint8_t[static_cast<size_t>(out_size)] : nullptr);
  const int32_t decoded = vlr::PpmDecompress(coded, coded_size, out.get(), out_size);
  VLR_FUZZ_CHECK(decoded >= 0 && decoded <= out_size);

  // The growing decoder, into a buffer kept from input to input as a BLOB
  // stream keeps its block buffer (what an earlier input left in it must not
  // show).
  static vlr::TVLRBlockBuffer kept;
  const int32_t grown_size = vlr::PpmDecompressInto(coded, coded_size, out_size, kept);
  VLR_FUZZ_CHECK(grown_size == decoded);
  if (decoded == 0) return;
  VLR_FUZZ_CHECK(std::memcmp(kept.Data(), out.get(), static_cast<size_t>(decoded)) == 0);
  RoundTrip(model, out.get(), decoded);
}

// A text coded with the two smallest models and a larger one, each with its
// exact size; one with a size too small to hold it.
std::vector<TFuzzSeed> Seeds() {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "page " + std::to_string(i * 13) + " of the stored column value\n";
  struct TCase {
    const char* Name;
    int32_t Order;
    int32_t MemoryMB;
    int32_t OutSize;
  };
  const auto exact = static_cast<int32_t>(text.size());
  const TCase cases[] = {
      {"order-2", 2, 2, exact}, {"order-3", 3, 3, exact}, {"order-8", 8, 4, exact}, {"short", 2, 2, exact / 2},
  };
  std::vector<TFuzzSeed> seeds;
  for (const TCase& c : cases) {
    std::vector<uint8_t> packed(static_cast<size_t>(vlr::PpmCompressBound(exact)));
    const int32_t packed_size = vlr::PpmCompress(reinterpret_cast<const uint8_t*>(text.data()), exact, packed.data(),
                                                 static_cast<int32_t>(packed.size()), c.Order, c.MemoryMB);
    std::vector<uint8_t> input = {static_cast<uint8_t>(c.Order & 1), static_cast<uint8_t>(c.OutSize),
                                  static_cast<uint8_t>(c.OutSize >> 8)};
    input.insert(input.end(), packed.begin(), packed.begin() + packed_size);
    seeds.push_back({c.Name, std::move(input)});
  }
  return seeds;
}

}  // namespace ppm_decompress_fuzzer

VLR_FUZZ_TARGET(ppm_decompress, ppm_decompress_fuzzer::FuzzOne, ppm_decompress_fuzzer::Seeds)
