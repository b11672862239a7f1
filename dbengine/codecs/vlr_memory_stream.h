// The engine's memory stream: a TVLRStream over one block of the engine's
// memory manager that grows by size-dependent steps and keeps its block on
// small shrinks, so that appending record by record seldom reallocates.
//
// Size rule for a new size N (SetSize, and Write past the end):
//   N == StreamSize   nothing
//   N <= 0            the block is freed (wiped first while EncryptionInUse)
//   no block yet      ReallocDelta bytes when DeltaSet (at least N), else
//                     N above 1,024, else 1,024
//   shrinking         reallocated to exactly N when BufferSize - N is at
//                     least the step, else kept
//   growing past      ReallocDelta = max(step, N - BufferSize); BufferSize
//   BufferSize        grows by it, rounded up to a multiple of 4
// The step is ReallocDelta when DeltaSet, else 4 for no buffer bytes, 1,020
// for a 4-byte buffer and GetAllocBySize(BufferSize) otherwise. A position
// past the new size moves to it. Bytes between the old and the new end,
// also those of a gap left by seeking past the end and writing, are zero.
#pragma once

#include <cstdint>

#include "dbengine/codecs/vlr_stream.h"

namespace vlr {

inline constexpr int64_t kFirstMemoryBuffer = 1024;

class TVLRMemoryStream : public TVLRStream {
 public:
  // With a buffer, the stream adopts it: it must be a block of the engine's
  // memory manager, since the stream frees it. A buffer_size below 0 asks
  // the manager for the block's size. StreamSize is the buffer size.
  explicit TVLRMemoryStream(void* buffer = nullptr, int32_t buffer_size = -1);
  ~TVLRMemoryStream() override;

  // Copies min(count, StreamSize - Position) bytes; 0 for count <= 0 or a
  // position outside the stream.
  int32_t Read(void* buffer, int32_t count) override;
  // Grows the stream when needed; 0 for count <= 0 or a negative position.
  int32_t Write(const void* buffer, int32_t count) override;
  // Never clamps: the position may lie past the end.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t new_size) override;

  // Replaces the buffer pointer without freeing the previous one (the
  // caller lent it and takes it back). Position 0, StreamSize and BufferSize
  // a_buffer_size, FastReallocCount 0, ReallocDelta 0 unless DeltaSet.
  void SetBuffer(void* a_buffer, int32_t a_buffer_size);
  // Fixes the growth step at new_size when that exceeds both StreamSize and
  // BufferSize.
  void SetApproximateSize(int32_t new_size);

  void* Buffer() const { return FBuffer; }
  int64_t BufferSize() const { return FBufferSize; }
  int64_t StreamSize() const { return FStreamSize; }
  int64_t ReallocDelta() const { return FReallocDelta; }
  int32_t FastReallocCount() const { return FFastReallocCount; }

 private:
  // The size rule; zero-fills the new bytes below zero_to.
  void ChangeSize(int64_t new_size, int64_t zero_to);
  void FreeBuffer();

  uint8_t* FBuffer = nullptr;  // a manager block, owned
  int64_t FPosition = 0;
  int64_t FStreamSize = 0;
  int64_t FBufferSize = 0;
  int32_t FFastReallocCount = 0;
  int64_t FReallocDelta = 0;
  bool FDeltaSet = false;
};

}  // namespace vlr
