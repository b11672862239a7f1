// Feeds arbitrary bytes to the bit map's stream reader. It may raise only
// EVLRException; a map it accepts must save back to the bytes it read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dbengine/foundation/vlr_bits_array.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "fuzz/fuzz_target.h"

namespace bits_array_fuzzer {

void FuzzOne(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage memory;
  TMemoryStream input;
  FuzzFill(input, data, size);
  vlr::TVLRBitsArray bits;
  try {
    bits.LoadFromStream(input);
  } catch (const vlr::EVLRException&) {
    return;
  }
  int32_t found = 0;
  (void)bits.Find(true, found);
  TMemoryStream saved;
  bits.SaveToStream(saved);
  VLR_FUZZ_CHECK(saved.GetSize() == input.GetPosition() &&
                 std::memcmp(saved.Memory(), data, static_cast<size_t>(saved.GetSize())) == 0);
  if (bits.Size() > 0) bits.SetSize(bits.Size() / 2 + 1);
}

std::vector<TFuzzSeed> Seeds() {
  static vlr::TMemoryManagerUsage memory;
  std::vector<TFuzzSeed> seeds;
  for (const int32_t bit_count : {0, 9, 100}) {
    vlr::TVLRBitsArray bits;
    bits.SetSize(bit_count);
    for (int32_t i = 0; i < bit_count; i += 3) bits.SetBit(i, true);
    TMemoryStream stream;
    bits.SaveToStream(stream);
    seeds.push_back({"bits-" + std::to_string(bit_count), FuzzBytes(stream)});
  }
  return seeds;
}

}  // namespace bits_array_fuzzer

VLR_FUZZ_TARGET(bits_array, bits_array_fuzzer::FuzzOne, bits_array_fuzzer::Seeds)
