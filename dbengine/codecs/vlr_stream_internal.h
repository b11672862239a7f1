// Working buffers of the streams and the packing routines: blocks of the
// engine's memory manager, zero-filled before they go back while
// EncryptionInUse is set, so that plain bytes of an encrypted database do not
// linger in freed memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbengine/foundation/vlr_memory_manager.h"

namespace vlr {

// The engine's CRC-32 (reflected 0xEDB88320, no inversion) continued from
// start, as CRC32 of the foundation computes it, at the speed of zlib's
// CRC: BLOB blocks are checked at every read.
uint32_t BlockCrc32(uint32_t start, const void* data, size_t size);

// The process-wide manager. REQUIRES: the engine holds it (AcquireMemoryManager).
TVLRMemoryManager& StreamMemory();
// Frees a manager block (null is ignored), wiping it first while
// EncryptionInUse is set.
void FreeStreamMemory(void*& block);

// One manager block of a fixed size for the length of a scope.
class TVLRStreamBlock {
 public:
  explicit TVLRStreamBlock(int64_t size) : FData(static_cast<uint8_t*>(StreamMemory().GetMem(size))) {}
  ~TVLRStreamBlock() {
    void* data = FData;
    FreeStreamMemory(data);
  }
  TVLRStreamBlock(const TVLRStreamBlock&) = delete;
  TVLRStreamBlock& operator=(const TVLRStreamBlock&) = delete;

  uint8_t* Data() const { return FData; }

 private:
  uint8_t* FData;
};

}  // namespace vlr
