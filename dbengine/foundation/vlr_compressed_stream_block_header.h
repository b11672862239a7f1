// The header of one block of a compressed BLOB chain.
//
// Stored form (20 bytes, packed, little-endian):
//   offset  size  field
//   0       4     CompressedSize      signed: compressed bytes after the header
//   4       4     UncompressedSize    signed: bytes of the block decompressed
//   8       4     Crc32               unsigned: the engine's CRC-32 of those bytes
//   12      8     OffsetToNextHeader  signed: from this header's start to the
//                                     next one's (written as 20 + CompressedSize)
#pragma once

#include <cstdint>
#include <span>

namespace vlr {

inline constexpr int32_t kCompressedStreamBlockHeaderSize = 20;

struct TVLRCompressedStreamBlockHeader {
  int32_t CompressedSize = 0;
  int32_t UncompressedSize = 0;
  uint32_t Crc32 = 0;
  int64_t OffsetToNextHeader = 0;

  friend bool operator==(const TVLRCompressedStreamBlockHeader&, const TVLRCompressedStreamBlockHeader&) = default;
};

void WriteCompressedStreamBlockHeader(const TVLRCompressedStreamBlockHeader& header,
                                      std::span<uint8_t, kCompressedStreamBlockHeaderSize> out);
TVLRCompressedStreamBlockHeader ReadCompressedStreamBlockHeader(
    std::span<const uint8_t, kCompressedStreamBlockHeaderSize> in);

}  // namespace vlr
