// A stream in a temporary file of its own, moved through a one-block cache.
//
// File layout: block k of the stream lies at k x 32,768 and holds
// min(32,768, Size - k x 32,768) bytes, its valid length; once flushed, the
// file is exactly as long as the stream. A stream created while
// EncryptionInUse is set enciphers each block as one unit of its valid
// length (Blowfish, CTS, a fresh 56-byte random key per stream that is
// never stored), so that blocks can be rewritten in any order.
//
// Cache states: empty (no block), clean (a block cached) or dirty (the
// cached block still has to be written). Read and SetSize start by making it
// clean; Write keeps the block it starts in dirty and writes every other
// block it leaves at once, so the last block touched is written at the next
// operation. Bytes added by growing are zero.
//
// The file is created exclusively, readable by the owner only, in the
// temporary folder (TempPath) and removed when the stream goes.
//
// Not thread-safe and without a lock of its own: it serves inside a
// TVLRTemporaryStream, whose lock guards it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/codecs/vlr_file_stream.h"
#include "dbengine/codecs/vlr_stream.h"

namespace vlr {

class TVLRTempFileStream : public TVLRStream {
 public:
  // With a source, its whole content becomes this stream's content and its
  // position this stream's position.
  explicit TVLRTempFileStream(TStream* source = nullptr);
  ~TVLRTempFileStream() override;

  // 0 at or past the end, and when a block cannot be loaded.
  int32_t Read(void* buffer, int32_t count) override;
  // Returns count, or 0 when a block cannot be loaded; 11698 when a block
  // cannot be written.
  int32_t Write(const void* buffer, int32_t count) override;
  // Any position is taken, also one past the end.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t new_size) override;

  bool Enciphers() const { return FEncipher; }
  const WideString& FileName() const { return FRemover.FileName; }

 private:
  // Deletes the file when the stream goes, also when its constructor fails.
  struct TFileRemover {
    WideString FileName;
    ~TFileRemover();
  };

  int32_t ValidLength(int64_t block) const;
  // Loads block into the cache (zero beyond its valid bytes); 11697 on a
  // short read.
  void LoadBlock(int64_t block);
  // Writes length bytes of data as block's unit, enciphered when the stream
  // enciphers; 11698 on a short write.
  void WriteUnit(int64_t block, const uint8_t* data, int32_t length);
  void SaveCachedBlock(int64_t block) { WriteUnit(block, FCache.data(), static_cast<int32_t>(FCachedBytes)); }
  void Flush();
  // Grows the stream to new_size, leaving every block one unit of its new
  // valid length. REQUIRES: a clean cache and new_size > FSize.
  void Grow(int64_t new_size);
  void DropCache() { FCachedBlock = -1; }
  void CopyFrom(TStream& source);

  TFileRemover FRemover;
  std::unique_ptr<TVLRFileStream> FFileStream;
  bool FEncipher = false;
  TVLRCryptoInfo FCryptoInfo;
  std::vector<uint8_t> FCache;
  std::vector<uint8_t> FTempBlock;  // enciphering only: keeps the cache plain
  int64_t FCachedBlock = -1;
  int64_t FCachedBytes = 0;  // valid bytes of the cached block
  int64_t FWriteCacheBlock = -1;
  int64_t FPosition = 0;
  int64_t FSize = 0;
};

}  // namespace vlr
