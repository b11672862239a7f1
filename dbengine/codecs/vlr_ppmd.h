// The engine's PPM compressor: PPMd variant G over one whole buffer per call,
// with a fresh model each call (its zero-filled memory may be the last
// call's, see vlr_ppmd_allocator.h).
//
// Coded stream:
//   offset 0, 4 bytes   header word, u32 little-endian:
//                       (order - 1) + (memory MB - 1) x 16 + 0x6000
//                       (0x6000 marks variant G; bits 16 to 31 are 0)
//   offset 4            range coder bytes, ending with 4 flush bytes
// There is no length field: the data ends with an escape out of the order-0
// context.
#pragma once

#include <cstdint>

#include "dbengine/codecs/vlr_compression.h"

namespace vlr {

class TVLRBlockBuffer;

// The buffer a caller gives the encoder: input + input div 20 + 50 bytes.
// Returns 0 when that size does not fit 32 bits.
int32_t PpmCompressBound(int32_t in_size);

// Encodes in_buffer with a model of `model_order` (1 to 16) and
// `model_memory_mb` (1 to 256) into out_buffer, which holds out_size bytes.
// Returns the bytes written, header included, or 0 when the model memory
// cannot be had, a parameter is out of range or the output would not fit.
int32_t PpmCompress(const uint8_t* in_buffer, int32_t in_size, uint8_t* out_buffer, int32_t out_size,
                    int32_t model_order, int32_t model_memory_mb);

// Decodes a stream made by PpmCompress into out_buffer (out_size bytes, the
// expected size). Returns the bytes decoded, or 0 when the header does not
// name variant G, the model memory cannot be had,
// the data is damaged, or it goes on past out_size bytes without ending.
int32_t PpmDecompress(const uint8_t* in_buffer, int32_t in_size, uint8_t* out_buffer, int32_t out_size);

// As PpmDecompress, into out_buffer from its start, which grows with the
// output up to max_size bytes (the expected size), so that a stored size far
// above what the data holds reserves nothing. Returns the bytes decoded, or 0.
int32_t PpmDecompressInto(const uint8_t* in_buffer, int32_t in_size, int32_t max_size, TVLRBlockBuffer& out_buffer);

}  // namespace vlr
