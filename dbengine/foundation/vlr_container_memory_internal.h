// Memory-manager blocks of the foundation's containers. While EncryptionInUse
// is set, a block is zero-filled before it goes back to the manager, also the
// old block of a resize, so that names and data of an encrypted database do
// not linger in freed memory.
#pragma once

#include <cstdint>

#include "vlr_memory_manager.h"

namespace vlr {

// The process-wide manager. REQUIRES: the engine holds it (AcquireMemoryManager).
TVLRMemoryManager& ContainerMemory();

void FreeContainerBlock(void*& block);
// Moves the block (null: none yet) to one of new_size bytes keeping the
// common part; with clear_tail the bytes past the old size are zero.
void ReallocContainerBlock(void*& block, int64_t new_size, bool clear_tail);

template <class T>
void FreeContainerBlock(T*& block) {
  void* p = block;
  FreeContainerBlock(p);
  block = static_cast<T*>(p);
}

template <class T>
void ReallocContainerBlock(T*& block, int64_t new_size, bool clear_tail) {
  void* p = block;
  ReallocContainerBlock(p, new_size, clear_tail);
  block = static_cast<T*>(p);
}

}  // namespace vlr
