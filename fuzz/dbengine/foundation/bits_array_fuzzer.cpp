// Feeds arbitrary bytes to the bit map's stream reader. It may raise only
// EVLRException; a map it accepts must save back to the bytes it read.
// Any crash, sanitizer report or failed check is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dbengine/foundation/vlr_bits_array.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage memory;
  TMemoryStream input;
  input.Write(data, static_cast<int32_t>(size));
  input.SetPosition(0);
  vlr::TVLRBitsArray bits;
  try {
    bits.LoadFromStream(input);
  } catch (const vlr::EVLRException&) {
    return 0;
  }
  int32_t found = 0;
  (void)bits.Find(true, found);
  TMemoryStream saved;
  bits.SaveToStream(saved);
  if (saved.GetSize() != input.GetPosition() || std::memcmp(saved.Memory(), data, static_cast<size_t>(saved.GetSize())) != 0) {
    std::abort();
  }
  if (bits.Size() > 0) bits.SetSize(bits.Size() / 2 + 1);
  return 0;
}
