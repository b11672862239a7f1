/*
 * Lends fixed-size memory blocks and takes them back for reuse. Two parallel vectors hold the
 * state: the flag at an index tells whether the buffer at that index is lent, so both must grow
 * together.
 */
#include "dbengine/tables/vlr_record_buffer_cache.h"

#include <algorithm>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"

namespace vlr {

TVLRRecordBufferCache::~TVLRRecordBufferCache() {
  for (void*& buffer : FBuffers) {
    try {
      MemoryManager()->FreeAndNilMem(buffer);
    } catch (const EVLRException&) {
      // One buffer that cannot be freed must not keep the others.
    }
  }
}

void* TVLRRecordBufferCache::GetBuffer() {
  TVLRLockGuard guard(FSync, true);
  const auto free_buffer = std::find(FUsedBuffers.begin(), FUsedBuffers.end(), false);
  if (free_buffer != FUsedBuffers.end()) {
    *free_buffer = true;
    return FBuffers[static_cast<size_t>(free_buffer - FUsedBuffers.begin())];
  }
  // Room is made first, so storing the pointer cannot fail and lose the block just allocated.
  FBuffers.reserve(FBuffers.size() + 1);
  FBuffers.push_back(MemoryManager()->GetMem(FBufferSize));
  FUsedBuffers.push_back(true);
  return FBuffers.back();
}

// Only the flag is cleared; the next GetBuffer may lend the same block, so the caller must stop
// using it.
void TVLRRecordBufferCache::FreeBuffer(const void* buffer) {
  TVLRLockGuard guard(FSync, true);
  const auto found = std::find(FBuffers.begin(), FBuffers.end(), buffer);
  if (found != FBuffers.end()) FUsedBuffers[static_cast<size_t>(found - FBuffers.begin())] = false;
}

int32_t TVLRRecordBufferCache::BufferCount() {
  TVLRLockGuard guard(FSync, true);
  return static_cast<int32_t>(FBuffers.size());
}

}  // namespace vlr
