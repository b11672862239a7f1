// Compression dispatch: turns one buffer into another with the algorithm a
// TVLRCompressionAlgorithm names and a mode from 0 to 9. Every compressed
// byte of the engine (BLOB blocks, compressed varchar values, saved memory
// tables, packed buffers and backup blocks) passes through these routines.
//
//   algorithm   mode means                          stream
//   acaZLIB     deflate level (0 stores)             zlib (RFC 1950/1951), window 15, memory level 8
//   acaBZIP     block size in 100 KB (1 to 9)        bzip2, work factor 0
//   acaPPM      model order and memory (1 to 9)      PPMd variant G (vlr_ppmd.h)
//
// The routines never raise: a failure is a false result and the caller raises
// with its own error code. Thread safety: every call is independent.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/rtl/types.h"

namespace vlr {

// Stored in block headers, table definitions and backups: DO NOT CHANGE THESE
// VALUES.
enum TVLRCompressionAlgorithm : uint8_t {
  acaNone = 0,
  acaZLIB = 1,
  acaBZIP = 2,
  acaPPM = 3,
};

// A buffer from the C heap, owned by the caller of the compression routines.
struct TVLRHeapFree {
  void operator()(uint8_t* p) const noexcept { std::free(p); }
};
using TVLRHeapBuffer = std::unique_ptr<uint8_t[], TVLRHeapFree>;

// Compresses in_size bytes. out_size is 0 first; true exactly when it ends
// above 0, and then out_buffer holds that many bytes. False (out_buffer null)
// for acaNone, an in_size of 0 or below, a mode the algorithm refuses, or a
// library failure.
bool CompressBuffer(TVLRCompressionAlgorithm algorithm, uint8_t mode, const void* in_buffer, int32_t in_size,
                    TVLRHeapBuffer& out_buffer, int32_t& out_size);

// Decompresses in_size bytes. On entry out_size is the expected size: the
// output never grows past it, and data that would is a failure. The output
// buffer grows with the bytes decoded rather than reserving the expected
// size, which comes from stored headers that may be damaged. An expected
// size of 0 means unknown: zlib and bzip2 output then grows as needed up to
// the largest size out_size can hold, while PPM, whose decoder needs its
// size, fails. On return out_size is the real size; true exactly when it is
// above 0. On false out_buffer is null.
bool DecompressBuffer(TVLRCompressionAlgorithm algorithm, const void* in_buffer, int32_t in_size,
                      TVLRHeapBuffer& out_buffer, int32_t& out_size);

// "NONE", "ZLIB", "BZIP", "PPM" by value, compared after the locale's
// upper-casing; any other name is acaNone.
TVLRCompressionAlgorithm GetCompressionAlgorithmByName(AnsiStringView name);
// The algorithm's name; ERangeError for a value above acaPPM.
AnsiString GetCompressionAlgorithmName(TVLRCompressionAlgorithm algorithm);

}  // namespace vlr
