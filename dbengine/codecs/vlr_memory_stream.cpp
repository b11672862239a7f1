/*
 * Keeps a growable block of bytes behind one position, with reads that stop at the stream's end
 * and writes that extend it. Write and SetSize both resize through ChangeSize, which applies the
 * size rule, clears newly exposed bytes and pulls the position back after a shrink. Write must
 * resize before it copies, because the block may move. Seek stores whatever position results, so
 * Read and Write do the range checks themselves.
 */
#include "dbengine/codecs/vlr_memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/codecs/vlr_stream_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"

namespace vlr {

TVLRMemoryStream::TVLRMemoryStream(void* buffer, int32_t buffer_size) {
  if (buffer == nullptr) return;
  FBuffer = static_cast<uint8_t*>(buffer);
  FBufferSize = buffer_size < 0 ? ContainerMemory().GetMemoryBufferSize(buffer) : buffer_size;
  FStreamSize = FBufferSize;
}

TVLRMemoryStream::~TVLRMemoryStream() { FreeBuffer(); }

void TVLRMemoryStream::FreeBuffer() { FreeContainerBlock(FBuffer); }

int32_t TVLRMemoryStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || FPosition < 0 || FPosition >= FStreamSize) return 0;
  const int64_t n = std::min<int64_t>(count, FStreamSize - FPosition);
  std::memcpy(buffer, FBuffer + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

int32_t TVLRMemoryStream::Write(const void* buffer, int32_t count) {
  // The last test keeps FPosition + count from overflowing after a seek far past the end.
  if (count <= 0 || FPosition < 0 || FPosition > std::numeric_limits<int64_t>::max() - count) return 0;
  const int64_t end = FPosition + count;
  // Only the gap up to FPosition needs zeros, since the copy fills the rest. With size 10,
  // position 15 and count 5, bytes 10 to 14 are cleared and 15 to 19 copied.
  if (end > FStreamSize) ChangeSize(end, FPosition);
  std::memcpy(FBuffer + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t TVLRMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = FStreamSize + offset; break;
  }
  return FPosition;
}

void TVLRMemoryStream::SetSize(int64_t new_size) { ChangeSize(new_size, new_size); }

void TVLRMemoryStream::ChangeSize(int64_t new_size, int64_t zero_to) {
  if (new_size == FStreamSize) return;
  const int64_t old_size = FStreamSize;
  if (new_size <= 0) {
    FreeBuffer();
    FBufferSize = 0;
    FStreamSize = 0;
    FFastReallocCount = 0;
    if (!FDeltaSet) FReallocDelta = 0;
  } else if (FBuffer == nullptr) {
    const int64_t first =
        FDeltaSet ? std::max(FReallocDelta, new_size) : std::max(new_size, kFirstMemoryBuffer);
    FBuffer = static_cast<uint8_t*>(ContainerMemory().GetMem(first));
    FBufferSize = first;
    FStreamSize = new_size;
    FFastReallocCount = 0;
  } else {
    const int64_t step = FDeltaSet           ? FReallocDelta
                         : FBufferSize <= 0  ? 4
                         : FBufferSize == 4  ? 1020
                                             : GetAllocBySize(FBufferSize);
    if (new_size < FStreamSize) {
      if (FBufferSize - new_size >= step) {
        ReallocContainerBlock(FBuffer, new_size, false);
        FBufferSize = new_size;
        FFastReallocCount = 0;
      }
    } else if (new_size > FBufferSize) {
      // The widened step is stored, so with FDeltaSet one large jump also raises the step of later
      // growths.
      FReallocDelta = std::max(step, new_size - FBufferSize);
      // A 4-byte buffer asked for 10 bytes without FDeltaSet has step 1,020 and grows to (4 + 1020
      // + 3) / 4 * 4 = 1,024.
      const int64_t grown = (FBufferSize + FReallocDelta + 3) / 4 * 4;
      FReallocDelta = grown - FBufferSize;
      ReallocContainerBlock(FBuffer, grown, false);
      FBufferSize = grown;
      FFastReallocCount = 0;
    } else {
      ++FFastReallocCount;
    }
    FStreamSize = new_size;
  }
  const int64_t zero_end = std::min(zero_to, FStreamSize);
  // This also matters when no reallocation happened: a kept block may still hold old bytes from
  // before a shrink. After a shrink zero_end lies below old_size and nothing is cleared.
  if (zero_end > old_size) std::memset(FBuffer + old_size, 0, static_cast<size_t>(zero_end - old_size));
  if (FPosition > FStreamSize) FPosition = FStreamSize;
}

void TVLRMemoryStream::SetBuffer(void* a_buffer, int32_t a_buffer_size) {
  FBuffer = static_cast<uint8_t*>(a_buffer);
  FPosition = 0;
  FStreamSize = a_buffer_size;
  FBufferSize = a_buffer_size;
  FFastReallocCount = 0;
  if (!FDeltaSet) FReallocDelta = 0;
}

void TVLRMemoryStream::SetApproximateSize(int32_t new_size) {
  if (new_size > FStreamSize && new_size > FBufferSize) {
    FDeltaSet = true;
    FReallocDelta = new_size;
  }
}

}  // namespace vlr
