// Working buffers of the streams and the packing routines: blocks of the
// engine's memory manager taken and given back through the foundation's
// container helpers (ContainerMemory, FreeContainerBlock,
// ReallocContainerBlock), which zero-fill them before they go back while
// EncryptionInUse is set, so that plain bytes of an encrypted database do not
// linger in freed memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "dbengine/codecs/vlr_compression.h"
#include "dbengine/foundation/vlr_container_memory_internal.h"

namespace vlr {

// Frees size bytes from the compression routines, wiping them first when
// wipe is set (plain bytes whose stored form is enciphered).
void DropHeapBuffer(TVLRHeapBuffer& data, int32_t size, bool wipe);

// One manager block of a fixed size for the length of a scope, unless
// Release hands it on; none for a size of 0.
class TVLRStreamBlock {
 public:
  explicit TVLRStreamBlock(int64_t size)
      : FData(size != 0 ? static_cast<uint8_t*>(ContainerMemory().GetMem(size)) : nullptr) {}
  ~TVLRStreamBlock() { FreeContainerBlock(FData); }
  TVLRStreamBlock(const TVLRStreamBlock&) = delete;
  TVLRStreamBlock& operator=(const TVLRStreamBlock&) = delete;

  uint8_t* Data() const { return FData; }
  // The block now belongs to the caller.
  uint8_t* Release() { return std::exchange(FData, nullptr); }

 private:
  uint8_t* FData;
};

}  // namespace vlr
