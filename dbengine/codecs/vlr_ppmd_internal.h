// The PPM coder's coding loops on a model the caller owns, behind
// PpmCompress and PpmDecompress (vlr_ppmd.cpp). Internal to the codecs
// library and its tests, which watch the model through them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dbengine/codecs/vlr_compression_internal.h"
#include "dbengine/codecs/vlr_ppmd_model.h"

namespace vlr {
namespace ppmd {

// Codes in_size bytes and the end of the data with a started model into
// [out, out_end): the coder bytes and the 4 flush bytes, no header. Returns
// the bytes written, or 0 when they would pass out_end.
// Throws TVLRPpmdModelFault.
int32_t EncodeSymbols(TVLRPpmdModel& model, const uint8_t* in, int32_t in_size, uint8_t* out, uint8_t* out_end);

// Where the decoder puts its bytes: the caller's buffer of a fixed size, or
// a block buffer that grows with the output (doubling) up to a limit, so
// that an expected size far above what the data holds costs nothing.
class TPpmOutput {
 public:
  TPpmOutput(uint8_t* buffer, int32_t size) : FFixed(buffer, static_cast<size_t>(size)), FOut(FFixed), FLimit(size) {
    TakeRoom();
  }
  TPpmOutput(TVLRBlockBuffer& out, int32_t limit) : FOut(out), FLimit(limit) { TakeRoom(); }
  ~TPpmOutput() { FOut.MarkUsed(static_cast<size_t>(FSize)); }
  TPpmOutput(const TPpmOutput&) = delete;
  TPpmOutput& operator=(const TPpmOutput&) = delete;

  // False when the limit is reached or the buffer cannot grow.
  bool Put(uint8_t symbol) {
    if (FSize == FRoom && !Grow()) return false;
    FData[FSize++] = symbol;
    return true;
  }
  int32_t Size() const { return FSize; }

 private:
  void TakeRoom() {
    FData = FOut.Data();
    FRoom = static_cast<int32_t>(std::min<size_t>(FOut.Capacity(), static_cast<size_t>(FLimit)));
  }
  bool Grow();

  TVLRBlockBuffer FFixed;
  TVLRBlockBuffer& FOut;
  uint8_t* FData = nullptr;
  int32_t FSize = 0;
  int32_t FRoom = 0;
  int32_t FLimit;
};

// Decodes coder bytes [in, in_end) with a started model into out. Returns
// the bytes decoded, or -1 when the data is damaged or does not end within
// the output's limit. Throws TVLRPpmdModelFault.
int32_t DecodeSymbols(TVLRPpmdModel& model, const uint8_t* in, const uint8_t* in_end, TPpmOutput& out);

}  // namespace ppmd
}  // namespace vlr
