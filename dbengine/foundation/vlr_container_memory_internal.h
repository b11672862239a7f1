// Memory-manager blocks of the foundation's containers. While EncryptionInUse
// is set, a block is zero-filled before it goes back to the manager, also the
// old block of a resize, so that names and data of an encrypted database do
// not linger in freed memory.
#pragma once

#include <cstdint>
#include <utility>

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

// FreeContainerBlock for destructors: a failure (an overrun found while
// freeing) cannot be reported there; the block is released all the same.
void DropContainerBlock(void*& block) noexcept;

template <class T>
void DropContainerBlock(T*& block) noexcept {
  void* p = block;
  DropContainerBlock(p);
  block = static_cast<T*>(p);
}

template <class T>
void ReallocContainerBlock(T*& block, int64_t new_size, bool clear_tail) {
  void* p = block;
  ReallocContainerBlock(p, new_size, clear_tail);
  block = static_cast<T*>(p);
}

// Owns one block for a scope (blocks being loaded, temporary results).
class TContainerBlock {
 public:
  TContainerBlock() = default;
  TContainerBlock(void* data, int32_t size) : FData(static_cast<uint8_t*>(data)), FSize(size) {}
  ~TContainerBlock() { DropContainerBlock(FData); }
  TContainerBlock(const TContainerBlock&) = delete;
  TContainerBlock& operator=(const TContainerBlock&) = delete;

  uint8_t* Data() const { return FData; }
  int32_t Size() const { return FSize; }
  // Hands the block to the caller.
  void* Release() {
    FSize = 0;
    return std::exchange(FData, nullptr);
  }
  // Takes a block. REQUIRES: none is held.
  void Adopt(void* data, int32_t size) {
    FData = static_cast<uint8_t*>(data);
    FSize = size;
  }

 private:
  uint8_t* FData = nullptr;
  int32_t FSize = 0;
};

}  // namespace vlr
