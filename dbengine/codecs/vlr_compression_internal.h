// Decompression into memory the caller keeps, for readers that decompress
// block after block (the compressed BLOB stream): the output goes into a
// buffer that lives across calls, or straight into the caller's own memory,
// instead of a fresh heap buffer per call. Internal to the codecs library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbengine/codecs/vlr_compression.h"

namespace vlr {

// Memory that compression output goes into: either a buffer of the C heap
// that it owns and grows as the output needs (keeping it for the next use),
// or the caller's memory of a fixed size, which it never grows or frees.
// While EncryptionInUse is set, the bytes of its own memory that held data
// are zero-filled before that memory goes (when it grows and when it is
// destroyed), each byte once. Not thread-safe.
class TVLRBlockBuffer {
 public:
  TVLRBlockBuffer() = default;
  TVLRBlockBuffer(uint8_t* data, size_t size) : FData(data), FCapacity(size), FOwned(false) {}
  ~TVLRBlockBuffer();
  TVLRBlockBuffer(const TVLRBlockBuffer&) = delete;
  TVLRBlockBuffer& operator=(const TVLRBlockBuffer&) = delete;

  uint8_t* Data() const { return FData; }
  size_t Capacity() const { return FCapacity; }
  // Room for at least size bytes, the first keep of them kept; false when
  // the memory is the caller's or cannot be had (the bytes then stay).
  bool Reserve(size_t size, size_t keep);
  // The first size bytes now hold data.
  void MarkUsed(size_t size) {
    if (size > FUsed) FUsed = size;
  }
  // Hands its own memory, cut to used bytes, to out_buffer; false (nothing
  // handed) for 0 bytes, more than out_size can hold, or the caller's memory.
  bool Deliver(size_t used, TVLRHeapBuffer& out_buffer, int32_t& out_size);

 private:
  void Release();

  uint8_t* FData = nullptr;
  size_t FCapacity = 0;
  size_t FUsed = 0;  // the most bytes that held data
  bool FOwned = true;
};

// DecompressBuffer into out, from its start: expected is the expected size
// (0: unknown, as DecompressBuffer takes it), and out never takes more. True
// exactly when out_size, the bytes decoded, ends above 0.
bool DecompressInto(TVLRCompressionAlgorithm algorithm, const void* in_buffer, int32_t in_size, int32_t expected,
                    TVLRBlockBuffer& out, int32_t& out_size);

}  // namespace vlr
