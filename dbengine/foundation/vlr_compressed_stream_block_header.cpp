#include "vlr_compressed_stream_block_header.h"

namespace vlr {

namespace {

template <class T>
void PutLE(uint8_t* at, T value) {
  const auto bits = static_cast<uint64_t>(value);
  for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

template <class T>
T GetLE(const uint8_t* at) {
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits |= uint64_t{at[i]} << (8 * i);
  return static_cast<T>(bits);
}

}  // namespace

void WriteCompressedStreamBlockHeader(const TVLRCompressedStreamBlockHeader& header,
                                      std::span<uint8_t, kCompressedStreamBlockHeaderSize> out) {
  PutLE(out.data() + 0, header.CompressedSize);
  PutLE(out.data() + 4, header.UncompressedSize);
  PutLE(out.data() + 8, header.Crc32);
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
