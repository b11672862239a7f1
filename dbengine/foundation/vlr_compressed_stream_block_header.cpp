/*
 * Converts a block header to and from its 20 stored bytes, field by field at fixed offsets, so
 * that neither struct padding nor the machine's byte order reaches the stream.
 */
#include "vlr_compressed_stream_block_header.h"

#include "vlr_little_endian_internal.h"

namespace vlr {

void WriteCompressedStreamBlockHeader(const TVLRCompressedStreamBlockHeader& header,
                                      std::span<uint8_t, kCompressedStreamBlockHeaderSize> out) {
  PutLE(out.data() + 0, header.CompressedSize);
  PutLE(out.data() + 4, header.UncompressedSize);
  PutLE(out.data() + 8, header.Crc32);
  // The member's type sets the width written: eight bytes from offset 12 end exactly at 20. The
  // reader must name the same types at the same offsets.
  PutLE(out.data() + 12, header.OffsetToNextHeader);
}

TVLRCompressedStreamBlockHeader ReadCompressedStreamBlockHeader(
    std::span<const uint8_t, kCompressedStreamBlockHeaderSize> in) {
  TVLRCompressedStreamBlockHeader header;
  header.CompressedSize = GetLE<int32_t>(in.data() + 0);
  header.UncompressedSize = GetLE<int32_t>(in.data() + 4);
  header.Crc32 = GetLE<uint32_t>(in.data() + 8);
  header.OffsetToNextHeader = GetLE<int64_t>(in.data() + 12);
  return header;
}

}  // namespace vlr
