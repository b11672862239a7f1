// A bit map with a count of its set bits (the storage layer's page maps).
//
// Stored form (little-endian):
//   offset  size             field
//   0       4                BitCount (signed)
//   4       4                NonZeroBitCount (signed)
//   8       ceil(BitCount/8) the bits, only when BitCount > 0; bit n is bit
//                            n mod 8 (least significant first) of byte n div 8
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"

namespace vlr {

// Not thread-safe: the owner serializes access. The engine's memory manager
// must be held for the map's lifetime.
class TVLRBitsArray {
 public:
  TVLRBitsArray() = default;
  ~TVLRBitsArray();
  TVLRBitsArray(const TVLRBitsArray&) = delete;
  TVLRBitsArray& operator=(const TVLRBitsArray&) = delete;

  int32_t Size() const { return FBitCount; }
  // 0 releases the bits. Bits added by growing read as 0; shrinking recounts
  // NonZeroBitCount over the bits kept. ERangeError for a negative size.
  void SetSize(int32_t value);
  int32_t NonZeroBitCount() const { return FNonZeroBitCount; }

  // 10394 / 10395 for a bit outside 0 .. Size - 1.
  bool GetBit(int32_t bit_no) const;
  void SetBit(int32_t bit_no, bool value);
  // The first bit, from 0 up, equal to value.
  bool Find(bool value, int32_t& bit_no) const;

  // Stream errors: 10398, 10427, 10400 on writing the three parts; 10399 for
  // bits without a buffer.
  void SaveToStream(TStream& stream) const;
  // Stream errors 10401, 10426, 10402 on reading the three parts; a negative
  // BitCount (10401) or more bits than the stream holds (10402) are refused
  // before anything is allocated. Errors leave the map unchanged.
  // NonZeroBitCount is taken as stored.
  void LoadFromStream(TStream& stream);

 private:
  static int64_t ByteCount(int64_t bit_count) { return (bit_count + 7) / 8; }
  int32_t CountSetBits(int32_t bit_count) const;

  uint8_t* FBits = nullptr;
  int32_t FBitCount = 0;
  int32_t FNonZeroBitCount = 0;
};

}  // namespace vlr
