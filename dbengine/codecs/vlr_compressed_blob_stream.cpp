/*
 * Presents a BLOB inside a larger stream as a plain stream of its own, stored either raw or as a
 * chain of separately compressed blocks, each behind a header. The constructor walks the headers
 * once and keeps them with their positions; reads and writes then find blocks by dividing the
 * position by the block size. That needs each block but the last to be exactly full, which is
 * checked before an append. One decompressed block is kept between reads. Compressed data can be
 * appended, cut or grown with zeros, but not overwritten in the middle.
 */
#include "dbengine/codecs/vlr_compressed_blob_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/codecs/vlr_stream_internal.h"
#include "dbengine/codecs/vlr_stream_messages.h"
#include "dbengine/codecs/vlr_temporary_stream.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "platform/rtl/crc32_table.h"

namespace vlr {

namespace {
constexpr int32_t kStreamBlockHeaderSize = kCompressedStreamBlockHeaderSize;
}  // namespace

// Larger modes get larger blocks: mode 5, for example, gives 1048576 bytes. The constructor uses
// this only when a new compressed BLOB comes with a block size of 0.
int32_t DefaultCompressedBlockSize(uint8_t compression_mode) {
  if (compression_mode == 0) return 102400;
  if (compression_mode <= 3) return 524288;
  if (compression_mode <= 6) return 1048576;
  return 1572864;
}

TVLRCompressedBLOBStream::TVLRCompressedBLOBStream(TStream& stream, const TVLRBLOBDescriptor& blob_descriptor,
                                                   bool to_create, bool to_repair)
    : FRepair(to_repair),
      FStartPosition(blob_descriptor.StartPosition),
      FCompressionMode(blob_descriptor.CompressionMode),
      FCompressionAlgorithm(blob_descriptor.CompressionAlgorithm),
      FCompressedStream(stream),
      FBLOBDescriptor(blob_descriptor) {
  const TVLRBLOBDescriptor& d = blob_descriptor;
  // A count or size no value can have would make the block arithmetic divide
  // by zero or walk a chain that is not there.
  const bool raw = d.CompressionAlgorithm == acaNone;
  // A new BLOB skips the count and size checks, because its stored counts are replaced by zero and
  // a block size of 0 asks for the default. A raw BLOB may have a block size of 0 even when
  // opened, since it is not divided into blocks.
  const bool invalid = d.StartPosition < 0 || d.BlockSize < 0 ||
                       (!to_create && (raw ? d.UncompressedSize < 0 : d.NumBlocks < 0 || d.BlockSize == 0));
  if (invalid) {
    RaiseVLR(10084, SInvalidBLOBDescriptor, {d.BlockSize, d.NumBlocks, d.UncompressedSize, d.StartPosition});
  }
  // ReadHeaders walks on from the current position and refuses to start anywhere but
  // FStartPosition, so the stream is placed first.
  SetStreamPosition(FCompressedStream, FStartPosition, 10103);
  if (raw) {
    SetBlockSize(d.BlockSize);
    OpenRaw(to_create);
    return;
  }
  if (to_create) {
    if (FBLOBDescriptor.BlockSize == 0) FBLOBDescriptor.BlockSize = DefaultCompressedBlockSize(FCompressionMode);
    // With no blocks the walk in ReadHeaders ends at once, so creating and opening share the code
    // below.
    FBLOBDescriptor.NumBlocks = 0;
  }
  SetBlockSize(FBLOBDescriptor.BlockSize);
  ReadHeaders();
  FPosition = 0;
  UpdateSizes();
}

TVLRCompressedBLOBStream::~TVLRCompressedBLOBStream() = default;

// A raw BLOB has no headers, so its size comes from the descriptor and is checked against the
// stream. With 1000 bytes in the stream, a start of 200 and a claimed size of 900, repair lowers
// the size to 800, while a normal open raises 10081.
void TVLRCompressedBLOBStream::OpenRaw(bool to_create) {
  FUncompressedSize = to_create ? 0 : FBLOBDescriptor.UncompressedSize;
  const int64_t size = FCompressedStream.GetSize();
  if (!to_create && size - FStartPosition < FUncompressedSize) {
    if (!FRepair) RaiseVLR(10081, SStreamSizeTooSmall, {size, FStartPosition + FUncompressedSize});
    // Repair keeps the bytes that are there: a size past them would put the
    // next append that far out.
    FUncompressedSize = std::max<int64_t>(size - FStartPosition, 0);
  }
  UpdateSizes();
}

// Collects the headers and their positions without reading any block data, and adds up the
// uncompressed size. If the stream ends before a header, repair keeps the blocks found so far and
// lowers NumBlocks to match; a bad offset raises an error even in repair.
void TVLRCompressedBLOBStream::ReadHeaders() {
  FUncompressedSize = 0;
  const int64_t start = FCompressedStream.GetPosition();
  if (start != FStartPosition) {
    RaiseVLR(10080, SCannotSetStreamPosition, {FStartPosition, start, FCompressedStream.GetSize()});
  }
  FHeaders.SetSize(0);
  const int64_t size = FCompressedStream.GetSize();
  for (int64_t i = 0; i < FBLOBDescriptor.NumBlocks; ++i) {
    const int64_t position = FCompressedStream.GetPosition();
    if (size - position < kStreamBlockHeaderSize) {
      if (FRepair) {
        FBLOBDescriptor.NumBlocks = i;
        break;
      }
      RaiseVLR(10082, SStreamSizeTooSmall, {size, position + kStreamBlockHeaderSize});
    }
    uint8_t raw[kStreamBlockHeaderSize];
    LoadBufferFromStream(raw, kStreamBlockHeaderSize, FCompressedStream, 10082);
    const TVLRCompressedStreamBlockHeader header = ReadCompressedStreamBlockHeader(raw);
    // Each header must lead forward past itself, so the walk ends.
    const int64_t offset = header.OffsetToNextHeader;
    // The upper limit is tested by subtraction, since position + offset itself could overflow.
    if (offset < kStreamBlockHeaderSize || offset > std::numeric_limits<int64_t>::max() - position) {
      // This sum is only for the message and may overflow, so it is made in unsigned arithmetic,
      // where wrapping is defined.
      const auto requested = static_cast<int64_t>(static_cast<uint64_t>(position) + static_cast<uint64_t>(offset));
      RaiseVLR(10083, SCannotSetStreamPosition, {requested, position + kStreamBlockHeaderSize, size});
    }
    // A header whose size no block can have still opens, counted as a full
    // block: the value never claims more than its blocks hold (a reader
    // sizes its buffer by it), and that block fails when it is read
    // (LoadBlock, 10088). FDamagedBlock stops appends.
    const int32_t claimed = header.UncompressedSize;
    // With a block size of 1000, headers claiming 1000, -5 and 300 bytes count as 1000 + 1000 +
    // 300 = 2300.
    FUncompressedSize += claimed > 0 && claimed <= FBLOBDescriptor.BlockSize ? claimed : FBLOBDescriptor.BlockSize;
    FHeaders.AppendItem(header, position);
    SetStreamPosition(FCompressedStream, position + offset, 10083);
  }
  FDamagedBlock = FirstDamagedBlock();
}

// Returns the index of the first block that breaks the layout Read relies on, or -1 if none does.
// Each block before the last must hold exactly the block size, and the last between 1 and the
// block size. With a block size of 1000, sizes of 1000, 700 and 1000 give index 1.
int64_t TVLRCompressedBLOBStream::FirstDamagedBlock() const {
  const int64_t count = FHeaders.ItemCount();
  for (int64_t i = 0; i < count; ++i) {
    const int32_t size = FHeaders.Items(i).UncompressedSize;
    if (i + 1 < count ? size != FBLOBDescriptor.BlockSize : size <= 0 || size > FBLOBDescriptor.BlockSize) return i;
  }
  return -1;
}

void TVLRCompressedBLOBStream::CheckChainWhole() const {
  if (FDamagedBlock < 0) return;
  const int64_t last = FHeaders.ItemCount() - 1;
  const int32_t claimed = FHeaders.Items(FDamagedBlock).UncompressedSize;
  // The expected size reported is a full block, except when the last block claims zero or less;
  // then it is 1, the least a block may hold.
  const int32_t expected = FDamagedBlock < last || claimed > FBLOBDescriptor.BlockSize ? FBLOBDescriptor.BlockSize : 1;
  RaiseVLR(10088, SDecompressSizeMismatch, {expected, claimed});
}

// Returns a pointer straight into the buffer when the underlying stream lives in memory, looking
// inside a temporary stream if need be, and null otherwise. It does not check position, so the
// caller must have compared the range with the stream size. The pointer must not be kept across a
// change of the stream.
const uint8_t* TVLRCompressedBLOBStream::BytesInMemory(int64_t position) const {
  TStream* stream = &FCompressedStream;
  if (const auto* temporary = dynamic_cast<const TVLRTemporaryStream*>(stream)) stream = temporary->MemoryStream();
  const auto* memory = dynamic_cast<const TVLRMemoryStream*>(stream);
  if (memory == nullptr || memory->Buffer() == nullptr) return nullptr;
  return static_cast<const uint8_t*>(memory->Buffer()) + position;
}

// Brings one block's plain bytes into the given buffer and returns their count, after checking
// both size and CRC against the header. Callers first make sure that block is in range and that
// its claimed size is between 1 and the block size.
int32_t TVLRCompressedBLOBStream::Decompress(int64_t block, TVLRBlockBuffer& plain) {
  const TVLRCompressedStreamBlockHeader& header = FHeaders.Items(block);
  const int64_t data_position = FHeaders.Positions(block) + kStreamBlockHeaderSize;
  const int64_t size = FCompressedStream.GetSize();
  const int32_t compressed_size = header.CompressedSize;
  // Checked before any memory is reserved, so a damaged size cannot ask for more than the stream
  // holds. With a stream of 500 bytes, data at 450 and a claimed 100, the error reports 50
  // available.
  if (compressed_size <= 0 || compressed_size > size - data_position) {
    const int64_t available = std::clamp<int64_t>(size - data_position, 0, std::max(compressed_size, 0));
    RaiseVLR(10086, SCannotReadFromStream, {data_position, size, compressed_size, available});
  }
  SetStreamPosition(FCompressedStream, data_position, 10086);
  const uint8_t* compressed = BytesInMemory(data_position);
  if (compressed != nullptr) {
    // The bytes are used where they lie, so the position is moved past them by hand, to where the
    // read in the other branch would leave it.
    SetStreamPosition(FCompressedStream, data_position + compressed_size, 10086);
  } else {
    if (!FCompressed.Reserve(static_cast<size_t>(compressed_size), 0)) {
      RaiseVLR(10086, SCannotReadFromStream, {data_position, size, compressed_size, 0});
    }
    FCompressed.MarkUsed(static_cast<size_t>(compressed_size));
    LoadBufferFromStream(FCompressed.Data(), compressed_size, FCompressedStream, 10086);
    compressed = FCompressed.Data();
  }
  int32_t plain_size = 0;
  if (!DecompressInto(FCompressionAlgorithm, compressed, compressed_size, header.UncompressedSize, plain,
                      plain_size)) {
    RaiseVLR(10087, SDecompressBufferFailed, {FCompressionAlgorithm, compressed_size, header.UncompressedSize});
  }
  if (plain_size != header.UncompressedSize) {
    RaiseVLR(10088, SDecompressSizeMismatch, {plain_size, header.UncompressedSize});
  }
  // The CRC covers the plain bytes, so it also catches damage that the decompressor accepted.
  const uint32_t crc = Crc32Update(0, plain.Data(), static_cast<size_t>(plain_size));
  if (crc != header.Crc32) RaiseVLR(10089, SDecompressCrcMismatch, {crc, header.Crc32});
  return plain_size;
}

// Returns a view of the block in the kept buffer, decompressing it only if it is not the one
// already there. The view points into FKept, so it must not be used after the next load or
// DropKeptBlock.
TVLRCompressedBLOBStream::TBlockView TVLRCompressedBLOBStream::LoadBlock(int64_t block) {
  if (block < 0 || block >= FHeaders.ItemCount()) RaiseVLR(10090, SCannotReadReadSize, {0});
  if (block == FKeptBlock) return {FKept.Data(), FKeptSize};
  const TVLRCompressedStreamBlockHeader& header = FHeaders.Items(block);
  // No block holds more than the block size or nothing; the buffer grows
  // with the output, so this also bounds what a damaged header costs.
  if (header.UncompressedSize <= 0 || header.UncompressedSize > FBLOBDescriptor.BlockSize) {
    RaiseVLR(10088, SDecompressSizeMismatch, {FBLOBDescriptor.BlockSize, header.UncompressedSize});
  }
  DropKeptBlock();
  FKeptSize = Decompress(block, FKept);
  // Set only once Decompress has returned, so a block that failed its checks is not taken for a
  // kept one.
  FKeptBlock = block;
  return {FKept.Data(), FKeptSize};
}

// Returns the block's size if it can be decompressed straight into a buffer with room for limit
// bytes. Zero sends the caller to LoadBlock, which raises the error if the index or the size is
// bad.
int32_t TVLRCompressedBLOBStream::WholeBlockSize(int64_t block, int64_t limit) const {
  if (block < 0 || block >= FHeaders.ItemCount()) return 0;
  const int32_t size = FHeaders.Items(block).UncompressedSize;
  return size > 0 && size <= FBLOBDescriptor.BlockSize && size <= limit ? size : 0;
}

// Skips the kept buffer and the copy out of it. Call it only after WholeBlockSize gave a nonzero
// size for the block, as that proves out has the room.
void TVLRCompressedBLOBStream::LoadBlockInto(int64_t block, uint8_t* out) {
  TVLRBlockBuffer plain(out, static_cast<size_t>(FHeaders.Items(block).UncompressedSize));
  Decompress(block, plain);
}

// Fills in the whole header and returns the compressed bytes, without touching the stream or the
// header list. Cut depends on this: it compresses before it truncates anything.
TVLRHeapBuffer TVLRCompressedBLOBStream::CompressBlock(const uint8_t* data, int32_t length,
                                                       TVLRCompressedStreamBlockHeader& header) const {
  header.UncompressedSize = length;
  header.Crc32 = Crc32Update(0, data, static_cast<size_t>(length));
  TVLRHeapBuffer compressed;
  int32_t compressed_size = 0;
  if (!CompressBuffer(FCompressionAlgorithm, FCompressionMode, data, length, compressed, compressed_size)) {
    RaiseVLR(10085, SCompressBufferFailed, {FCompressionAlgorithm, FCompressionMode, length, compressed_size});
  }
  header.CompressedSize = compressed_size;
  // The offset counts from the start of this header, so the next one follows directly behind the
  // data.
  header.OffsetToNextHeader = static_cast<int64_t>(compressed_size) + kStreamBlockHeaderSize;
  return compressed;
}

// Writes the header and data at position and then records them, replacing the entry if the block
// exists and adding one if it does not. Write replaces only the last block, so a changed
// compressed size cannot run over a block behind it.
void TVLRCompressedBLOBStream::StoreBlock(int64_t block, int64_t position, const uint8_t* data, int32_t length) {
  TVLRCompressedStreamBlockHeader header;
  const TVLRHeapBuffer compressed = CompressBlock(data, length, header);
  SetStreamPosition(FCompressedStream, position, 10099);
  uint8_t raw[kStreamBlockHeaderSize];
  WriteCompressedStreamBlockHeader(header, raw);
  SaveBufferToStream(raw, kStreamBlockHeaderSize, FCompressedStream, 10100);
  SaveBufferToStream(compressed.get(), header.CompressedSize, FCompressedStream, 10101);
  if (block < FHeaders.ItemCount()) {
    FHeaders.Items(block) = header;
    FHeaders.Positions(block) = position;
  } else {
    FHeaders.AppendItem(header, position);
  }
  FBLOBDescriptor.NumBlocks = FHeaders.ItemCount();
}

// An append starts here: at the BLOB's start when there are no blocks, otherwise behind the last
// one. A last header at 5000 with an offset of 1200 gives 6200.
int64_t TVLRCompressedBLOBStream::NextHeaderPosition() const {
  const int64_t count = FHeaders.ItemCount();
  if (count == 0) return FStartPosition;
  return FHeaders.Positions(count - 1) + FHeaders.Items(count - 1).OffsetToNextHeader;
}

void TVLRCompressedBLOBStream::UpdateSizes() { FBLOBDescriptor.UncompressedSize = FUncompressedSize; }

// For compressed data this is the position in the underlying stream just past the last block. An
// empty chain gives 0, not the start position as NextHeaderPosition does.
int64_t TVLRCompressedBLOBStream::ChainEnd() const {
  if (FCompressionAlgorithm == acaNone) return CompressedSize();
  const int64_t blocks = std::min<int64_t>(FBLOBDescriptor.NumBlocks, FHeaders.ItemCount());
  if (blocks <= 0) return 0;
  return FHeaders.Positions(blocks - 1) + FHeaders.Items(blocks - 1).OffsetToNextHeader;
}

// The share saved, in percent: 1000 bytes stored in 250 give 75. Block headers are not counted,
// and data that grew under compression gives a negative rate.
double TVLRCompressedBLOBStream::CompressionRate() const {
  if (FCompressionAlgorithm == acaNone || FUncompressedSize <= 0) return 0;
  int64_t compressed = 0;
  for (int64_t i = 0; i < FHeaders.ItemCount(); ++i) compressed += FHeaders.Items(i).CompressedSize;
  return (1 - static_cast<double>(compressed) / static_cast<double>(FUncompressedSize)) * 100;
}

// Copies up to count bytes from the current position and returns how many it delivered; at or past
// the end that is 0. With a block size of 1000, a BLOB of 2500 and a position of 900, reading 1200
// bytes takes 100 from block 0 through the kept buffer, all of block 1 straight into the caller's
// memory, and 100 from block 2 through the kept buffer.
int32_t TVLRCompressedBLOBStream::Read(void* buffer, int32_t count) {
  if (FCompressionAlgorithm == acaNone) {
    const int32_t read = FCompressedStream.Read(buffer, count);
    FPosition = FCompressedStream.GetPosition() - FStartPosition;
    return read;
  }
  if (count <= 0 || FPosition < 0 || FPosition >= FUncompressedSize) return 0;
  const int64_t block_size = FBLOBDescriptor.BlockSize;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (FPosition < FUncompressedSize && done < count) {
    // The block follows from the position, also after a block that held
    // fewer bytes than the block size.
    const int64_t block = FPosition / block_size;
    const int64_t offset = FPosition % block_size;
    const int64_t wanted = std::min(count - done, FUncompressedSize - FPosition);
    // The direct way is taken only from the start of a block that is not already kept and that
    // fits the request in full.
    int64_t n = offset == 0 && block != FKeptBlock ? WholeBlockSize(block, wanted) : 0;
    if (n > 0) {
      LoadBlockInto(block, out + done);
    } else {
      const TBlockView kept = LoadBlock(block);
      n = std::min({block_size - offset, wanted, static_cast<int64_t>(kept.Size) - offset});
      // A block holding fewer bytes than its place in the chain implies can leave nothing at this
      // offset. Raising here also keeps the loop from running on without progress.
      if (n <= 0) RaiseVLR(10090, SCannotReadReadSize, {n});
      std::memcpy(out + done, kept.Data + offset, static_cast<size_t>(n));
    }
    FPosition += n;
    done += n;
  }
  return static_cast<int32_t>(done);
}

// Compressed data only grows at its end: a write that starts before the end stores nothing and
// returns 0, and one that starts past it first fills the gap with zeros. With a block size of 1000
// and 2300 bytes stored, writing 900 completes the last block with 700 and puts 200 in a new one.
int32_t TVLRCompressedBLOBStream::Write(const void* buffer, int32_t count) {
  if (FCompressionAlgorithm == acaNone) {
    const int32_t written = FCompressedStream.Write(buffer, count);
    FUncompressedSize = FCompressedStream.GetSize() - FStartPosition;
    FPosition = FCompressedStream.GetPosition() - FStartPosition;
    UpdateSizes();
    return written;
  }
  if (count <= 0 || FPosition < FUncompressedSize) return 0;
  DropKeptBlock();
  // Appending to a chain whose sizes do not add up would store blocks where
  // no read finds them.
  CheckChainWhole();
  if (FPosition > FUncompressedSize) {
    const int64_t position = FPosition;
    // Grow calls Write again, but from the exact end, so the inner calls do not come back to this
    // branch.
    Grow(position);
    FPosition = position;
    if (FUncompressedSize != position) RaiseVLR(10092, SInvalidStreamSize, {FUncompressedSize, position});
  }
  const int64_t block_size = FBLOBDescriptor.BlockSize;
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  const int64_t offset = FUncompressedSize % block_size;
  if (offset != 0) {
    // The partial last block takes what fits and is stored again in place.
    // It is loaded first, which proves it holds the offset bytes that the
    // stored sizes claim before a buffer of that size is taken.
    const int64_t n = std::min<int64_t>(block_size - offset, count);
    {
      const int64_t last_block = FHeaders.ItemCount() - 1;
      const TBlockView last = LoadBlock(last_block);
      TVLRStreamBlock joined(offset + n);
      std::memcpy(joined.Data(), last.Data, static_cast<size_t>(offset));
      std::memcpy(joined.Data() + offset, in, static_cast<size_t>(n));
      // The joined copy is complete, so the kept block can go; it holds the old, shorter content,
      // and last must not be used from here on.
      DropKeptBlock();
      StoreBlock(last_block, FHeaders.Positions(last_block), joined.Data(), static_cast<int32_t>(offset + n));
    }
    FUncompressedSize += n;
    FPosition += n;
    done += n;
  }
  if (done < count) {
    const int64_t next = NextHeaderPosition();
    // A damaged last header may point far past the stored bytes: appending
    // there would grow the underlying stream by that much, leaving a gap.
    if (FHeaders.ItemCount() > 0 && next > FCompressedStream.GetSize()) {
      RaiseVLR(10102, SCannotSetStreamPosition, {next, FCompressedStream.GetPosition(), FCompressedStream.GetSize()});
    }
    SetStreamPosition(FCompressedStream, next, 10102);
    while (done < count) {
      const int64_t n = std::min<int64_t>(block_size, count - done);
      // StoreBlock leaves the stream just behind the data it wrote, which is where the next header
      // belongs, so the position need not be set again.
      StoreBlock(FHeaders.ItemCount(), FCompressedStream.GetPosition(), in + done, static_cast<int32_t>(n));
      FUncompressedSize += n;
      FPosition += n;
      done += n;
    }
  }
  UpdateSizes();
  return count;
}

// For compressed data this only sets a number. A negative target becomes 0, while one past the end
// is kept: reading there gives nothing, and writing there fills the gap. A raw BLOB moves the
// underlying stream and takes over the position it really reached.
int64_t TVLRCompressedBLOBStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t position = offset;
  if (origin == TSeekOrigin::soCurrent) position = FPosition + offset;
  if (origin == TSeekOrigin::soEnd) position = FUncompressedSize + offset;
  if (FCompressionAlgorithm == acaNone) {
    FCompressedStream.SetPosition(FStartPosition + position);
    FPosition = FCompressedStream.GetPosition() - FStartPosition;
  } else {
    FPosition = std::max<int64_t>(position, 0);
  }
  return FPosition;
}

// Appends zeros through Write until new_size is reached, so they are compressed and recorded like
// other data. With a block size of 1000, growing from 2300 to 4500 writes 700, 1000 and 500 bytes.
// It leaves FPosition at the new end.
void TVLRCompressedBLOBStream::Grow(int64_t new_size) {
  CheckChainWhole();
  const int64_t extension = new_size - FUncompressedSize;
  if (extension <= 0) RaiseVLR(10098, SInvalidExtensionSize, {new_size, FUncompressedSize, extension});
  const int64_t block_size = FBLOBDescriptor.BlockSize;
  // No chunk is longer than the growth, however large the stored block size.
  const int64_t zeros_size = std::min(block_size, extension);
  TVLRStreamBlock zeros(zeros_size);
  std::memset(zeros.Data(), 0, static_cast<size_t>(zeros_size));
  FPosition = FUncompressedSize;
  // Write raises FUncompressedSize, and that is what ends the loop; the check on written stops it
  // if a call stored less than asked.
  while (FUncompressedSize < new_size) {
    // Chunks end on block boundaries, so no block is stored twice.
    const auto n = static_cast<int32_t>(
        std::min(block_size - FUncompressedSize % block_size, new_size - FUncompressedSize));
    const int64_t position = FPosition;
    const int32_t written = Write(zeros.Data(), n);
    if (written != n) RaiseVLR(10097, SCannotWriteToStream, {position, FUncompressedSize, n, written});
  }
}

// Shortens the chain to new_size bytes. With a block size of 1000, cutting to 2300 keeps 3 blocks,
// the last compressed again from its first 300 bytes.
void TVLRCompressedBLOBStream::Cut(int64_t new_size) {
  const int64_t block_size = FBLOBDescriptor.BlockSize;
  const int64_t rest = new_size % block_size;
  const int64_t count = new_size / block_size + (rest != 0 ? 1 : 0);
  // Cutting never adds blocks: blocks that claim more than BlockSize bytes
  // give a size that the stored blocks do not reach, as a partial last block
  // outside the chain does in LoadBlock.
  if (count > FHeaders.ItemCount()) RaiseVLR(10090, SCannotReadReadSize, {count});
  if (rest == 0) {
    // A cut on a block boundary shortens only the header list. The underlying stream keeps its
    // length, and the next append starts behind the last remaining block.
    FHeaders.SetSize(count);
  } else {
    const int64_t last = new_size / block_size;
    TVLRCompressedStreamBlockHeader header;
    TVLRHeapBuffer compressed;
    {
      const TBlockView block = LoadBlock(last);
      // A damaged block may hold fewer bytes than the cut keeps of it.
      if (block.Size < rest) RaiseVLR(10088, SDecompressSizeMismatch, {rest, block.Size});
      // The block is loaded, checked and compressed before the stream is touched, so a damaged
      // block raises its error while the stored data is still whole.
      compressed = CompressBlock(block.Data, static_cast<int32_t>(rest), header);
      DropKeptBlock();
    }
    FHeaders.SetSize(count);
    const int64_t position = FHeaders.Positions(last);
    // Truncating at the old header drops that block and all behind it; the shorter version is then
    // written at the same position, so the entry in Positions stays right.
    FCompressedStream.SetSize(position);
    const int64_t cut_size = FCompressedStream.GetSize();
    if (cut_size != position) RaiseVLR(10093, SInvalidStreamSize, {cut_size, position});
    SetStreamPosition(FCompressedStream, cut_size, 10094);
    uint8_t raw[kStreamBlockHeaderSize];
    WriteCompressedStreamBlockHeader(header, raw);
    if (FCompressedStream.Write(raw, kStreamBlockHeaderSize) != kStreamBlockHeaderSize) {
      RaiseVLR(10095, SErrorWritingToStream);
    }
    if (FCompressedStream.Write(compressed.get(), header.CompressedSize) != header.CompressedSize) {
      RaiseVLR(10096, SErrorWritingToStream);
    }
    FHeaders.Items(last) = header;
  }
  FBLOBDescriptor.NumBlocks = FHeaders.ItemCount();
  FDamagedBlock = FirstDamagedBlock();  // a cut may drop the damaged blocks
}

// A negative size counts as 0. Growing appends zeros, cutting may compress the last block again,
// and an equal size leaves the chain alone.
void TVLRCompressedBLOBStream::SetSize(int64_t new_size) {
  new_size = std::max<int64_t>(new_size, 0);
  DropKeptBlock();
  if (FCompressionAlgorithm == acaNone) {
    FCompressedStream.SetSize(FStartPosition + new_size);
  } else if (new_size > FUncompressedSize) {
    Grow(new_size);
  } else if (new_size < FUncompressedSize) {
    Cut(new_size);
  }
  FUncompressedSize = new_size;
  UpdateSizes();
  // After a cut the position may lie past the end, where the next Write would fill the gap with
  // zeros, so it is pulled back.
  if (FPosition > new_size) FPosition = new_size;
}

}  // namespace vlr
