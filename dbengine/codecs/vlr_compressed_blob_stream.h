// The compressed BLOB stream: a random-access stream view of an
// uncompressed BLOB value stored as a chain of compressed blocks.
//
// Stored chain (from the descriptor's StartPosition, NumBlocks blocks):
//   offset            size            meaning
//   0                 20              TVLRCompressedStreamBlockHeader
//                                     (CompressedSize, UncompressedSize,
//                                     Crc32 of the plain block,
//                                     OffsetToNextHeader = 20 + CompressedSize)
//   20                CompressedSize  CompressBuffer output of the block
//   OffsetToNextHeader                the next block's header
// Every block holds BlockSize plain bytes except the last (1 to BlockSize).
// There is no chain header: the block count and block size travel in the
// descriptor. Readers follow OffsetToNextHeader. An acaNone value is its raw
// bytes from StartPosition to the end of the underlying stream.
//
// Opening reads only the headers; a block is read, decompressed and checked
// (size, CRC) when a read needs it, so a damaged block fails alone and the
// other blocks stay readable. The last block decompressed for a read is kept
// until a write, a size change or the stream's end, so reading a block in
// pieces decompresses it once; a read that takes a whole block decompresses
// it straight into the caller's buffer. Block buffers live as long as the
// stream; while EncryptionInUse is set, the bytes in them that held data are
// zero-filled when they go.
// A chain whose header sizes do not add up (a block before the last that is
// not full, a block of no bytes or more than BlockSize) opens and reads, but
// refuses appends and growth (10088) until a cut drops the damaged blocks.
// A header claiming no bytes or more than BlockSize counts as BlockSize
// bytes, so the value's size never exceeds its blocks times BlockSize, and
// a read of that block fails (10088).
//
// Not thread-safe; holds no lock. The underlying stream belongs to the
// caller, who stores its bytes and the descriptor's NumBlocks and
// UncompressedSize after a change, and who changes its bytes only through
// this stream while the stream lives (a kept block would not see it).
#pragma once

#include <cstdint>

#include "dbengine/codecs/vlr_compression.h"
#include "dbengine/codecs/vlr_compression_internal.h"
#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/foundation/vlr_compressed_stream_block_header.h"
#include "dbengine/foundation/vlr_compressed_stream_block_headers_array.h"

namespace vlr {

// The level groups of the compression modes.
enum TVLRCompressionLevel : uint8_t { aclNone = 0, aclFastest = 1, aclNormal = 2, aclMaximum = 3 };

struct TVLRCompression {
  TVLRCompressionAlgorithm CompressionAlgorithm = acaNone;
  uint8_t CompressionMode = 0;
  TVLRCompressionLevel CompressionLevel = aclNone;
};

// Block size of a new value whose descriptor gives none: 102,400 for mode 0,
// 524,288 for 1 to 3, 1,048,576 for 4 to 6, 1,572,864 for 7 to 9 (and above).
int32_t DefaultCompressedBlockSize(uint8_t compression_mode);

// Where and how a value is stored; the table code fills it from the column
// and the stored value and reads NumBlocks and UncompressedSize back.
struct TVLRBLOBDescriptor {
  int32_t BlockSize = 0;  // plain bytes per block
  int64_t NumBlocks = 0;
  int64_t UncompressedSize = 0;
  int64_t StartPosition = 0;  // in the underlying stream
  TVLRCompressionAlgorithm CompressionAlgorithm = acaNone;
  uint8_t CompressionMode = 0;
  uint8_t Reserved[2] = {};
};

class TVLRCompressedBLOBStream : public TVLRStream {
 public:
  // to_create starts an empty value; otherwise the described value is
  // opened. to_repair opens a chain whose last header is cut short without
  // its incomplete tail (and an acaNone value shorter than described, with
  // the size of the bytes stored).
  // Raises 10084 for a negative NumBlocks, a negative BlockSize, or a
  // BlockSize of 0 for an existing compressed value; 10103, 10081, 10080,
  // 10082, 10083 as the chain demands.
  TVLRCompressedBLOBStream(TStream& stream, const TVLRBLOBDescriptor& blob_descriptor, bool to_create,
                           bool to_repair);
  ~TVLRCompressedBLOBStream() override;

  // 0 for count <= 0 or a position outside the value.
  int32_t Read(void* buffer, int32_t count) override;
  // Appends at or past the end (a gap is filled with zero bytes); a write
  // inside the value changes nothing and returns 0. Raises 10102 when the
  // last block's header leads past the end of the underlying stream, 10088
  // over a damaged chain.
  int32_t Write(const void* buffer, int32_t count) override;
  // Any position from 0 is taken; a negative one becomes 0 (acaNone: the
  // underlying stream decides).
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Grows with zero bytes (the position ends at the new end) or cuts.
  // Cutting to a multiple of BlockSize only drops blocks and leaves the
  // underlying stream's length; a partial last block is written again and
  // the underlying stream ends right after it.
  void SetSize(int64_t new_size) override;

  TStream& CompressedStream() const { return FCompressedStream; }
  // The size of the whole underlying stream, headers included.
  int64_t CompressedSize() const { return FCompressedStream.GetSize(); }
  // Where the value's stored bytes end in the underlying stream: after its
  // last block's chain (an acaNone value: the stream's end). A value cut to
  // whole blocks keeps the underlying stream's length, and the blocks past
  // its chain are no longer part of it, so a copy of the value stops here.
  int64_t ChainEnd() const;
  // Percent saved: (1 - compressed / uncompressed) x 100; 0 for acaNone or
  // an empty value.
  double CompressionRate() const;
  TVLRCompressionAlgorithm CompressionAlgorithm() const { return FCompressionAlgorithm; }
  uint8_t CompressionMode() const { return FCompressionMode; }
  const TVLRBLOBDescriptor& BLOBDescriptor() const { return FBLOBDescriptor; }
  const TVLRCompressedStreamBlockHeadersArray& Headers() const { return FHeaders; }

 private:
  // Plain bytes of a block, in memory the stream or the caller owns.
  struct TBlockView {
    const uint8_t* Data;
    int32_t Size;
  };

  void OpenRaw(bool to_create);
  void ReadHeaders();
  // The plain bytes of block k, checked against its header (10086 to
  // 10089); a header claiming no bytes or more than BlockSize gives 10088.
  // The block is kept until DropKeptBlock.
  TBlockView LoadBlock(int64_t block);
  // The size of block k when its header's size is one a block can have and
  // at most limit, else 0.
  int32_t WholeBlockSize(int64_t block, int64_t limit) const;
  // Block k decompressed and checked straight into out, which takes its
  // header's UncompressedSize bytes. REQUIRES: WholeBlockSize(k, ...) > 0.
  void LoadBlockInto(int64_t block, uint8_t* out);
  // Decompresses block k's compressed bytes (10086 when the stream lacks
  // them) into plain, checking size and CRC (10087 to 10089). They are read
  // into FCompressed unless the stream keeps them in memory.
  int32_t Decompress(int64_t block, TVLRBlockBuffer& plain);
  // The compressed stream's own bytes from position on when it keeps them in
  // memory (a memory stream, a temporary stream in memory); else null.
  const uint8_t* BytesInMemory(int64_t position) const;
  void DropKeptBlock() { FKeptBlock = -1; }
  // The first block whose header size breaks the chain's rule, or -1.
  int64_t FirstDamagedBlock() const;
  // Raises 10088 naming the first damaged block's claimed size.
  void CheckChainWhole() const;
  // Compresses length plain bytes into header and returns the compressed
  // bytes (10085).
  TVLRHeapBuffer CompressBlock(const uint8_t* data, int32_t length, TVLRCompressedStreamBlockHeader& header) const;
  // Stores length plain bytes as block k with its header at position
  // (10085, 10099 to 10101); the index takes the block.
  void StoreBlock(int64_t block, int64_t position, const uint8_t* data, int32_t length);
  int64_t NextHeaderPosition() const;
  void Grow(int64_t new_size);
  void Cut(int64_t new_size);
  // Copies the value's size into the descriptor.
  void UpdateSizes();

  bool FRepair;
  TVLRCompressedStreamBlockHeadersArray FHeaders;
  int64_t FUncompressedSize = 0;
  int64_t FStartPosition = 0;
  int64_t FPosition = 0;
  int64_t FDamagedBlock = -1;  // FirstDamagedBlock() as of the last open or cut
  uint8_t FCompressionMode = 0;
  TVLRCompressionAlgorithm FCompressionAlgorithm = acaNone;
  TStream& FCompressedStream;
  TVLRBLOBDescriptor FBLOBDescriptor;
  TVLRBlockBuffer FCompressed;  // the compressed bytes of the block read last from a stream not in memory
  TVLRBlockBuffer FKept;        // the plain bytes of block FKeptBlock
  int64_t FKeptBlock = -1;      // -1: none kept
  int32_t FKeptSize = 0;
};

}  // namespace vlr
