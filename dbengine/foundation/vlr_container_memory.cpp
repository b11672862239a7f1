/*
 * Frees and resizes the containers' blocks through the process-wide memory manager; while
 * encryption is in use, old bytes are wiped first, and a resize becomes a new block, a copy and a
 * wiping free.
 */
#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>

#include "platform/rtl/sysutils.h"
#include "vlr_container_memory_internal.h"
#include "vlr_engine_settings.h"

namespace vlr {

TVLRMemoryManager& ContainerMemory() {
  TVLRMemoryManager* manager = MemoryManager();
  assert(manager != nullptr);
  return *manager;
}

void FreeContainerBlock(void*& block) {
  if (block == nullptr) return;
  TVLRMemoryManager& manager = ContainerMemory();
  // The size comes from the manager, so callers need not know it, and the wipe has to precede the
  // free, while the block still belongs to the caller.
  if (EncryptionInUse()) SecureZero(block, static_cast<size_t>(manager.GetMemoryBufferSize(block)));
  manager.FreeAndNilMem(block);
}

void DropContainerBlock(void*& block) noexcept {
  try {
    FreeContainerBlock(block);
  } catch (const std::exception&) {
    block = nullptr;
  }
}

void ReallocContainerBlock(void*& block, int64_t new_size, bool clear_tail) {
  TVLRMemoryManager& manager = ContainerMemory();
  if (block == nullptr) {
    block = clear_tail ? manager.AllocMem(new_size) : manager.GetMem(new_size);
    return;
  }
  if (!EncryptionInUse()) {
    manager.ReallocMem(block, new_size, clear_tail);
    return;
  }
  // The manager's own resize would free the old bytes unwiped.
  const int64_t old_size = manager.GetMemoryBufferSize(block);
  void* moved = manager.GetMem(new_size);
  // Growing from 100 to 160 bytes copies 100 and, with clear_tail, zeroes the last 60; shrinking
  // to 40 copies 40 and clears nothing.
  const int64_t kept = std::min(old_size, new_size);
  std::memcpy(moved, block, static_cast<size_t>(kept));
  if (clear_tail && new_size > kept) {
    std::memset(static_cast<uint8_t*>(moved) + kept, 0, static_cast<size_t>(new_size - kept));
  }
  FreeContainerBlock(block);
  block = moved;
}

}  // namespace vlr
