// The PPM coder's coding loops on a model the caller owns, behind
// PpmCompress and PpmDecompress (vlr_ppmd.cpp). Internal to the codecs
// library and its tests, which watch the model through them.
#pragma once

#include <cstdint>

#include "dbengine/codecs/vlr_ppmd_model.h"

namespace vlr {
namespace ppmd {

// Codes in_size bytes and the end of the data with a started model into
// [out, out_end): the coder bytes and the 4 flush bytes, no header. Returns
// the bytes written, or 0 when they would pass out_end.
// Throws TVLRPpmdModelFault.
int32_t EncodeSymbols(TVLRPpmdModel& model, const uint8_t* in, int32_t in_size, uint8_t* out, uint8_t* out_end);

// Decodes coder bytes [in, in_end) with a started model into out (out_size
// bytes). Returns the bytes decoded, or -1 when the data is damaged or does
// not end within out_size bytes. Throws TVLRPpmdModelFault.
int32_t DecodeSymbols(TVLRPpmdModel& model, const uint8_t* in, const uint8_t* in_end, uint8_t* out,
                      int32_t out_size);

}  // namespace ppmd
}  // namespace vlr
