// A table's pool of record buffers (TVLRRecordBufferCache), which searches
// borrow and give back so that a search does not allocate a buffer per
// call. Buffers come from the engine's memory manager, are not zero-filled,
// and stay allocated until the pool goes: it never shrinks.
//
// Thread-safe: every session using the table shares the pool; each call
// takes the pool's mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/foundation/vlr_read_write_thread_sync.h"

namespace vlr {

// REQUIRES: the engine's memory manager is held while the pool lives.
class TVLRRecordBufferCache {
 public:
  explicit TVLRRecordBufferCache(int32_t buffer_size) : FBufferSize(buffer_size) {}
  // Frees every buffer, lent or not.
  ~TVLRRecordBufferCache();
  TVLRRecordBufferCache(const TVLRRecordBufferCache&) = delete;
  TVLRRecordBufferCache& operator=(const TVLRRecordBufferCache&) = delete;

  // The lowest-numbered free buffer, or a new one when all are lent.
  void* GetBuffer();
  // Gives a buffer back; an address the pool did not lend changes nothing.
  void FreeBuffer(const void* buffer);

  int32_t BufferSize() const { return FBufferSize; }
  int32_t BufferCount();

 private:
  TVLRReadWriteThreadSyncBySingleCriticalSection FSync;
  std::vector<void*> FBuffers;    // guarded by FSync
  std::vector<bool> FUsedBuffers;  // guarded by FSync; lent out
  int32_t FBufferSize;
};

}  // namespace vlr
