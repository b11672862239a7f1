// A stream that holds its bytes in memory and moves them into a temporary
// file (TVLRTempFileStream) the first time it is sized above MemoryLimit.
//
//   in memory --SetSize(N > MemoryLimit)--> in a file
//
// The move happens once, in SetSize, and never goes back; shrinking keeps
// the file. Write only ever grows the memory stream, so a stream filled by
// writes alone stays in memory whatever its size (the table code that
// writes BLOB values relies on the memory stream's speed).
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/codecs/vlr_temp_file_stream.h"

namespace vlr {

inline constexpr int32_t kTemporaryMemoryLimit = 1048576;

class TVLRTemporaryStream : public TVLRStream {
 public:
  TVLRTemporaryStream();
  // A stream in memory over the bytes of block, a block of the engine's
  // memory manager that the stream now owns, at position 0: what a caller
  // has read straight into the block need not be copied by Write.
  TVLRTemporaryStream(void* block, int32_t size);
  ~TVLRTemporaryStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Sizes up to MemoryLimit stay in memory; above it the content and the
  // position move to a temporary file. A position past the new size moves
  // to it.
  void SetSize(int64_t new_size) override;

  bool InMemory() const { return FMemoryStream != nullptr; }
  TVLRMemoryStream* MemoryStream() const { return FMemoryStream.get(); }
  TVLRTempFileStream* FileStream() const { return FFileStream.get(); }
  int32_t MemoryLimit() const { return FMemoryLimit; }
  void SetMemoryLimit(int32_t value) { FMemoryLimit = value; }

 private:
  TVLRStream& Active() const;

  int32_t FMemoryLimit = kTemporaryMemoryLimit;
  // Exactly one of the two is set.
  std::unique_ptr<TVLRMemoryStream> FMemoryStream;
  std::unique_ptr<TVLRTempFileStream> FFileStream;
};

}  // namespace vlr
