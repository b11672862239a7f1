/*
 * Reads and writes a temporary file through a cache of one block, enciphering block by block when
 * encryption was in use at creation. FCachedBlock names the block in the cache, and
 * FWriteCacheBlock repeats that number while its bytes still wait to be written. Since loading
 * overwrites the cache, Read, SetSize and any Write that starts in another block call Flush first.
 * FSize determines the length at which a block is enciphered and deciphered, so the order in which
 * it changes relative to LoadBlock and WriteUnit matters.
 */
#include "dbengine/codecs/vlr_temp_file_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace {
constexpr int64_t kBlock = kTemporaryBlockSize;
}  // namespace

// FRemover is declared before FFileStream and is therefore destroyed after it, so the file stream
// is gone before the file is unlinked. An empty name means that no file name was obtained.
TVLRTempFileStream::TFileRemover::~TFileRemover() {
  if (!FileName.empty()) ::unlink(WideToUtf8(FileName).c_str());
}

TVLRTempFileStream::TVLRTempFileStream(TStream* source) : TVLRStream(TWithoutLock{}) {
  SetBlockSize(kTemporaryBlockSize);
  GetTemporaryFileName(FRemover.FileName);
  FFileStream = std::make_unique<TVLRFileStream>(FRemover.FileName, fmCreate);
  FCache.assign(kBlock, 0);
  FEncipher = EncryptionInUse();
  if (FEncipher) {
    FTempBlock.assign(kBlock, 0);
    FCryptoInfo.CryptoAlgorithm = craBlowfish;
    FCryptoInfo.CryptoMode = acmCTS;
    FCryptoInfo.UseInitVector = false;
    FillRandomBuffer(FCryptoInfo.KeyInfo.Key, kMaxCryptoKeySize);
    FCryptoInfo.KeyInfo.KeySize = kMaxCryptoKeySize;
  }
  // Comes last because it writes through Write, which needs the cache and, when enciphering, the
  // key and FTempBlock.
  if (source != nullptr) CopyFrom(*source);
}

// A block still waiting to be written is dropped on purpose, as the file is deleted with the
// stream.
TVLRTempFileStream::~TVLRTempFileStream() {
  if (FEncipher) {
    SecureZero(FCache.data(), FCache.size());
    SecureZero(FTempBlock.data(), FTempBlock.size());
  }
}

void TVLRTempFileStream::CopyFrom(TStream& source) {
  const int64_t position = source.GetPosition();
  const int64_t size = source.GetSize();
  source.SetPosition(0);
  // Chunks begin on block boundaries, so Write never has to load a block during the copy. A source
  // of size 0 gives an empty buffer and no pass through the loop.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(size, 0), kBlock)));
  for (int64_t done = 0; done < size;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(kBlock, size - done));
    LoadBufferFromStream(chunk.data(), n, source, 10146);
    SaveBufferToStream(chunk.data(), n, *this, 10147);
    done += n;
  }
  if (FEncipher) SecureZero(chunk.data(), chunk.size());
  source.SetPosition(position);
  FPosition = position;
}

// With FSize at 40,000, block 0 has 32,768 valid bytes, block 1 has 7,232 and block 2 has none.
int32_t TVLRTempFileStream::ValidLength(int64_t block) const {
  const int64_t start = block * kBlock;
  return start >= FSize ? 0 : static_cast<int32_t>(std::min(kBlock, FSize - start));
}

void TVLRTempFileStream::LoadBlock(int64_t block) {
  // Cleared first, so that a failed read leaves the cache empty instead of labelled with a block
  // whose bytes are partly overwritten.
  FCachedBlock = -1;
  const int32_t valid = ValidLength(block);
  if (valid > 0) {
    FFileStream->SetPosition(block * kBlock);
    const int32_t read = FFileStream->Read(FCache.data(), valid);
    if (read != valid) RaiseVLR(11697, SCannotReadFromStream, {FPosition, FSize, kTemporaryBlockSize, read});
    if (FEncipher) DecryptBuffer(FCryptoInfo, FCache.data(), valid);
  }
  // Grow relies on this zero tail when it saves the old last block at a greater length.
  std::memset(FCache.data() + valid, 0, static_cast<size_t>(kBlock - valid));
  FCachedBlock = block;
  FCachedBytes = valid;
}

void TVLRTempFileStream::WriteUnit(int64_t block, const uint8_t* data, int32_t length) {
  if (length <= 0) return;
  if (FEncipher) {
    std::memcpy(FTempBlock.data(), data, static_cast<size_t>(length));
    EncryptBuffer(FCryptoInfo, FTempBlock.data(), length);
    data = FTempBlock.data();
  }
  FFileStream->SetPosition(block * kBlock);
  const int32_t written = FFileStream->Write(data, length);
  if (written != length) RaiseVLR(11698, SCannotWriteToStream, {FPosition, FSize, kTemporaryBlockSize, written});
}

void TVLRTempFileStream::Flush() {
  if (FWriteCacheBlock == -1) return;
  const int64_t block = FWriteCacheBlock;
  // The mark goes before the write, so a write that raises is not repeated by the next operation.
  FWriteCacheBlock = -1;
  SaveCachedBlock(block);
}

// A plain file is simply extended. When enciphering, new blocks must be written as enciphered
// zeros: from 40,000 to 100,000 bytes, block 1 is rewritten with 32,768 bytes instead of 7,232,
// then blocks 2 and 3 are added with 32,768 and 1,696.
void TVLRTempFileStream::Grow(int64_t new_size) {
  if (!FEncipher) {
    FFileStream->SetSize(new_size);
    FSize = FFileStream->GetSize();
    DropCache();
    return;
  }
  const int64_t old_size = FSize;
  if (old_size % kBlock != 0) {
    // The old last block becomes longer: one unit of its new length.
    const int64_t last = old_size / kBlock;
    // Must run before FSize changes, because LoadBlock deciphers at the length ValidLength derives
    // from FSize, and the unit in the file still has the old one.
    if (FCachedBlock != last) LoadBlock(last);
    FSize = new_size;
    FCachedBytes = ValidLength(last);
    SaveCachedBlock(last);
  }
  FSize = new_size;
  std::fill(FCache.begin(), FCache.end(), 0);
  DropCache();
  for (int64_t block = (old_size + kBlock - 1) / kBlock; block * kBlock < new_size; ++block) {
    WriteUnit(block, FCache.data(), ValidLength(block));
  }
}

int32_t TVLRTempFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  Flush();
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t position = FPosition;
  int64_t done = 0;
  while (done < count && position < FSize) {
    const int64_t block = position / kBlock;
    const int64_t offset = position % kBlock;
    if (FCachedBlock != block) {
      try {
        LoadBlock(block);
      } catch (const Exception&) {
        // FPosition has not moved yet, even if earlier blocks were already copied to the buffer.
        return 0;  // the caller that needs the bytes raises its own error
      }
    }
    const int64_t n = std::min({kBlock - offset, count - done, FSize - position});
    std::memcpy(out + done, FCache.data() + offset, static_cast<size_t>(n));
    done += n;
    position += n;
  }
  FPosition = position;
  return static_cast<int32_t>(done);
}

int32_t TVLRTempFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || FPosition < 0 || FPosition > std::numeric_limits<int64_t>::max() - count) return 0;
  const int64_t first_block = FPosition / kBlock;
  if (FPosition > FSize) {
    Flush();
    Grow(FPosition);
  } else if (FWriteCacheBlock != first_block) {
    // Writes that start in the waiting block skip this, so small sequential writes gather in the
    // cache and reach the file together.
    Flush();
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t position = FPosition;
  int64_t done = 0;
  while (done < count) {
    const int64_t block = position / kBlock;
    const int64_t offset = position % kBlock;
    const int64_t n = std::min(kBlock - offset, count - done);
    if (FCachedBlock != block) {
      // A block whose valid bytes all come from this write needs no load.
      if (offset == 0 && (n == kBlock || position + n >= FSize)) {
        std::memset(FCache.data() + n, 0, static_cast<size_t>(kBlock - n));
        FCachedBlock = block;
        // The maximum taken after the copy raises this to the bytes really written; a count left
        // from the previous block would be too large.
        FCachedBytes = 0;
      } else {
        try {
          LoadBlock(block);
        } catch (const Exception&) {
          return 0;
        }
      }
    }
    std::memcpy(FCache.data() + offset, in + done, static_cast<size_t>(n));
    FCachedBytes = std::max(FCachedBytes, offset + n);
    FSize = std::max(FSize, block * kBlock + FCachedBytes);
    done += n;
    position += n;
    if (done < count) {
      FWriteCacheBlock = -1;
      SaveCachedBlock(block);
    } else {
      FWriteCacheBlock = block;
    }
  }
  FPosition = position;
  return count;
}

// The position is not checked here. A negative one makes Read and Write return 0, and one past the
// end makes Write grow the stream first.
int64_t TVLRTempFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = FSize + offset; break;
  }
  return FPosition;
}

void TVLRTempFileStream::SetSize(int64_t new_size) {
  Flush();
  new_size = std::max<int64_t>(new_size, 0);
  if (new_size == FSize) return;
  if (new_size > FSize) {
    Grow(new_size);
    return;
  }
  if (FEncipher && new_size % kBlock != 0) {
    // The new last block becomes shorter: one unit of its new length.
    const int64_t last = new_size / kBlock;
    // Loaded while FSize is still the old size, so the unit is deciphered at its old length.
    // Shrinking from 100,000 to 40,000 reads 32,768 bytes of block 1 and saves 7,232.
    if (FCachedBlock != last) LoadBlock(last);
    FCachedBytes = new_size % kBlock;
    SaveCachedBlock(last);
  }
  // The cached block may hold bytes beyond the new end, which must not reappear if the stream
  // grows again.
  DropCache();
  FFileStream->SetSize(new_size);
  FSize = FEncipher ? new_size : FFileStream->GetSize();
}

}  // namespace vlr
