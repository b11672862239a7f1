/*
 * Holds a bit map as a byte block from the container memory, with a running count of the set bits
 * beside it. SetSize resizes the block, and the bits in its last byte beyond Size mean nothing:
 * growing clears them, Find stops before them and CountSetBits masks them off. SetBit adjusts the
 * count by one for each real change, so NonZeroBitCount costs no scan. Saving writes size, count
 * and bits in that order, and loading reads them back in the same order.
 */
#include "vlr_bits_array.h"

#include <algorithm>
#include <bit>

#include "platform/rtl/exception.h"
#include "vlr_container_memory_internal.h"
#include "vlr_container_messages.h"
#include "vlr_exception.h"
#include "vlr_little_endian_internal.h"
#include "vlr_messages.h"
#include "vlr_stream_routines.h"

namespace vlr {

TVLRBitsArray::~TVLRBitsArray() { DropContainerBlock(FBits); }

// Counts whole bytes first, then the low bits of one more byte. For 11 bits, whole is 1 and the
// mask is (1 << 3) - 1 = 7, so three bits of byte 1 count. With no remainder, byte whole is not
// read, as it may lie past the block.
int32_t TVLRBitsArray::CountSetBits(int32_t bit_count) const {
  int32_t count = 0;
  const int32_t whole = bit_count / 8;
  for (int32_t i = 0; i < whole; ++i) count += std::popcount(FBits[i]);
  if (bit_count % 8 != 0) {
    count += std::popcount(static_cast<uint8_t>(FBits[whole] & ((1u << (bit_count % 8)) - 1)));
  }
  return count;
}

void TVLRBitsArray::SetSize(int32_t value) {
  if (value < 0) throw ERangeError(SRangeError);
  if (value == 0) {
    FreeContainerBlock(FBits);
    FBitCount = 0;
    FNonZeroBitCount = 0;
    return;
  }
  const int64_t old_bytes = FBits == nullptr ? 0 : ByteCount(FBitCount);
  const int64_t new_bytes = ByteCount(value);
  if (new_bytes != old_bytes) ReallocContainerBlock(FBits, new_bytes, true);
  if (value > FBitCount) {
    // The old last byte may hold stale bits above the old size.
    const int32_t stale_end = static_cast<int32_t>(std::min<int64_t>(old_bytes * 8, value));
    // Shrinking leaves old bits behind in the last byte. Going from 10 bits to 5 and then to 12
    // keeps one old byte, so bits 5 to 7 are cleared here; the bytes beyond it are the
    // reallocation's to clear.
    for (int32_t bit = FBitCount; bit < stale_end; ++bit) FBits[bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
  } else {
    FNonZeroBitCount = CountSetBits(value);
  }
  FBitCount = value;
}

bool TVLRBitsArray::GetBit(int32_t bit_no) const {
  if (bit_no < 0 || bit_no >= FBitCount) RaiseVLR(10394, SInvalidBitNo, {bit_no, FBitCount});
  return (FBits[bit_no / 8] >> (bit_no % 8) & 1) != 0;
}

void TVLRBitsArray::SetBit(int32_t bit_no, bool value) {
  if (bit_no < 0 || bit_no >= FBitCount) RaiseVLR(10395, SInvalidBitNo, {bit_no, FBitCount});
  const auto mask = static_cast<uint8_t>(1u << (bit_no % 8));
  uint8_t& byte = FBits[bit_no / 8];
  // A bit that already has the value must leave the count alone, or setting it twice would count
  // it twice.
  if (((byte & mask) != 0) == value) return;
  if (value) {
    byte |= mask;
    ++FNonZeroBitCount;
  } else {
    byte &= static_cast<uint8_t>(~mask);
    --FNonZeroBitCount;
  }
}

bool TVLRBitsArray::Find(bool value, int32_t& bit_no) const {
  const uint8_t skip = value ? 0x00 : 0xFF;  // a byte without the bit sought
  const int64_t bytes = ByteCount(FBitCount);
  for (int64_t i = 0; i < bytes; ++i) {
    if (FBits[i] == skip) continue;
    for (int32_t bit = 0; bit < 8; ++bit) {
      const int64_t n = i * 8 + bit;
      // The last byte may run past Size. With 10 bits, all set, a search for 0 reaches n = 10 in
      // byte 1 and fails, leaving bit_no untouched.
      if (n >= FBitCount) return false;
      if (((FBits[i] >> bit & 1) != 0) == value) {
        bit_no = static_cast<int32_t>(n);
        return true;
      }
    }
  }
  return false;
}

void TVLRBitsArray::SaveToStream(TStream& stream) const {
  uint8_t field[4];
  PutLE(field, FBitCount);
  SaveBufferToStream(field, 4, stream, 10398);
  PutLE(field, FNonZeroBitCount);
  SaveBufferToStream(field, 4, stream, 10427);
  if (FBitCount <= 0) return;
  if (FBits == nullptr) RaiseVLR(10399, SNilPointerOccured);
  SaveBufferToStream(FBits, static_cast<int32_t>(ByteCount(FBitCount)), stream, 10400);
}

void TVLRBitsArray::LoadFromStream(TStream& stream) {
  uint8_t field[4];
  LoadBufferFromStream(field, 4, stream, 10401);
  const int32_t bit_count = GetLE<int32_t>(field);
  LoadBufferFromStream(field, 4, stream, 10426);
  const int32_t non_zero_bit_count = GetLE<int32_t>(field);
  if (bit_count < 0) RaiseVLR(10401, SInvalidBitCount, {bit_count});

  // The bits are read into a local block and the members change after the last read, so a failed
  // read leaves the old map whole.
  TContainerBlock bits;
  if (bit_count > 0) {
    const auto bytes = static_cast<int32_t>(ByteCount(bit_count));
    RequireStreamBytes(stream, bytes, 10402);
    bits.Adopt(ContainerMemory().GetMem(bytes), bytes);
    LoadBufferFromStream(bits.Data(), bytes, stream, 10402);
  }
  FreeContainerBlock(FBits);
  FBits = static_cast<uint8_t*>(bits.Release());
  FBitCount = bit_count;
  FNonZeroBitCount = non_zero_bit_count;
}

}  // namespace vlr
