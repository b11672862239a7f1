// Buffer and stream packing: compression and encryption combined into one
// packed form. The internal files of a database are packed buffers; the
// body of a backup file is a packed stream. Algorithm, mode and block size
// are not stored in the packed forms: the caller keeps them.
//
// Packed buffer (little-endian), by compression and cipher:
//   none, none   the buffer itself
//   alg,  none   0: uncompressed size (i32); 4: compressed bytes
//   none, cipher 0: CRC (u32) of the plain data; 4: the data, enciphered
//   alg,  cipher 0: CRC (u32) of bytes 4 on, plain; 4: uncompressed size
//                (i32); 8: compressed bytes; bytes 4 on enciphered in one call
// The CRC is the engine's (start 0, no inversion).
//
// Packed stream, with block size B:
//   none, none   the source bytes
//   none, cipher blocks of B bytes (the last shorter), each enciphered alone,
//                no header
//   alg,  any    per block of up to B source bytes: compressed size (i32),
//                uncompressed size (i32), then the compressed bytes,
//                enciphered alone when a cipher is set; headers are plain;
//                no count and no end marker
#pragma once

#include <cstdint>

#include "dbengine/codecs/vlr_compression.h"
#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/codecs/vlr_stream.h"

namespace vlr {

// Packs size bytes into a new block of the engine's memory manager that the
// caller owns. With neither compression nor cipher, a size of 0 or below or
// no buffer, packed_buffer is buffer itself and packed_size size. Raises
// 12246 to 12249 for an algorithm, mode, crypto algorithm or crypto mode out
// of range and 12254 when the compression fails.
void CompressAndEncryptBuffer(const TVLRCryptoInfo& crypto_info, TVLRCompressionAlgorithm algorithm, uint8_t mode,
                              int32_t& packed_size, void*& packed_buffer, int32_t size, void* buffer);

// Replaces the packed buffer (a block of the memory manager) by the unpacked
// one (a new block); true on success. A damaged buffer (wrong CRC, data that
// does not decompress to its stored size) gives false: a cipher-only buffer
// then stays in place, as does a compressed and ciphered one of fewer than 9
// bytes; any other compressed one is freed (no buffer, size 0). A
// size of 0 or below or no buffer gives no buffer, size 0 and true; with
// neither compression nor cipher nothing changes. Raises 12250 to 12253 for
// arguments out of range.
bool DecryptAndDecompressBuffer(const TVLRCryptoInfo& crypto_info, TVLRCompressionAlgorithm algorithm, uint8_t mode,
                                int32_t& size, void*& buffer);

// Packs source from its position to its end into target at target's
// position. With neither compression nor cipher it copies the whole source
// through SaveToStream (target's position stays). The source takes
// block_size and on_progress; progress reports name the source. Raises
// 11360 to 11363 for short reads and writes, 11369 when a block does not
// compress and 11372 for a block_size of 0 or below.
void CompressAndEncryptStream(const TVLRCryptoInfo& crypto_info, TVLRCompressionAlgorithm algorithm, uint8_t mode,
                              const TVLRProgressEvent& on_progress, TStream& target, TVLRStream& source,
                              int32_t block_size);

// Unpacks source from its position to its end into target. block_size must
// be the one the stream was packed with (a block header naming more bytes is
// damage). Raises 11364 to 11368 for short reads and writes, 11370 for a block
// that does not decompress, 11371 for one that decompresses to another size
// than its header's, and 11373 for a block_size of 0 or below.
void DecryptAndDecompressStream(const TVLRCryptoInfo& crypto_info, TVLRCompressionAlgorithm algorithm, uint8_t mode,
                                const TVLRProgressEvent& on_progress, TVLRStream& target, TStream& source,
                                int32_t block_size);

}  // namespace vlr
