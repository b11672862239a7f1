// The PPM coder's carry-less range coder: 32-bit low and range, bytes leave
// from the top of low. Normalizing emits a byte while the top byte of the
// interval is settled; when it is not but the range has fallen below 2^15,
// the range is cut to end at the next 2^15 boundary so a byte can leave
// without a carry. Internal to the PPM coder.
#pragma once

#include <cstdint>

#include "dbengine/codecs/vlr_ppmd_model.h"

namespace vlr {
namespace ppmd {

inline constexpr uint32_t kRangeTop = 1u << 24;
inline constexpr uint32_t kRangeBottom = 1u << 15;

// Writes into [out, end); a byte that would pass end sets Overflowed() and is
// dropped, so the encoder never writes past its buffer.
class TVLRRangeEncoder {
 public:
  TVLRRangeEncoder(uint8_t* out, uint8_t* end) : FOut(out), FEnd(end) {}

  void Encode(uint32_t low_count, uint32_t high_count, uint32_t scale) {
    if (high_count <= low_count || high_count > scale) throw TVLRPpmdModelFault{};
    FRange /= scale;
    if (FRange == 0) throw TVLRPpmdModelFault{};
    FLow += low_count * FRange;
    FRange *= high_count - low_count;
  }
  void EncodeBin(uint32_t low_count, uint32_t high_count) {
    FRange >>= kBinTotalBits;
    FLow += low_count * FRange;
    FRange *= high_count - low_count;
  }
  void Normalize() {
    for (;;) {
      if ((FLow ^ (FLow + FRange)) >= kRangeTop) {
        if (FRange >= kRangeBottom) break;
        FRange = (0u - FLow) & (kRangeBottom - 1);
      }
      Put(static_cast<uint8_t>(FLow >> 24));
      FLow <<= 8;
      FRange <<= 8;
    }
  }
  // The four bytes of low, most significant first.
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      Put(static_cast<uint8_t>(FLow >> 24));
      FLow <<= 8;
    }
  }
  bool Overflowed() const { return FOverflowed; }
  uint8_t* Position() const { return FOut; }

 private:
  void Put(uint8_t b) {
    if (FOut == FEnd) {
      FOverflowed = true;
      return;
    }
    *FOut++ = b;
  }

  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
  uint8_t* FOut;
  uint8_t* FEnd;
  bool FOverflowed = false;
};

// Reads from [in, end); a byte past end makes the whole code register all
// ones. GetCount/GetBinCount return false for a count that no encoder can
// have produced (damaged data).
class TVLRRangeDecoder {
 public:
  TVLRRangeDecoder(const uint8_t* in, const uint8_t* end) : FIn(in), FEnd(end) {
    for (int i = 0; i < 4; ++i) ShiftIn();
  }

  bool GetCount(uint32_t scale, uint32_t& count) {
    FRange /= scale;
    if (FRange == 0) return false;
    count = (FCode - FLow) / FRange;
    return count < scale;
  }
  bool GetBinCount(uint32_t& count) {
    FRange >>= kBinTotalBits;
    count = (FCode - FLow) / FRange;
    return count < kBinScale;
  }
  void Decode(uint32_t low_count, uint32_t high_count) {
    FLow += low_count * FRange;
    FRange *= high_count - low_count;
  }
  void Normalize() {
    for (;;) {
      if ((FLow ^ (FLow + FRange)) >= kRangeTop) {
        if (FRange >= kRangeBottom) break;
        FRange = (0u - FLow) & (kRangeBottom - 1);
      }
      ShiftIn();
      FLow <<= 8;
      FRange <<= 8;
    }
  }

 private:
  void ShiftIn() { FCode = FIn < FEnd ? (FCode << 8) | *FIn++ : 0xFFFFFFFFu; }

  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
  uint32_t FCode = 0;
  const uint8_t* FIn;
  const uint8_t* FEnd;
};

}  // namespace ppmd
}  // namespace vlr
