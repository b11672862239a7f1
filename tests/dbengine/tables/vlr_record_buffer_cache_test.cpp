/*
 * Tests a pool of equally sized record buffers that scans borrow and give back. A buffer on loan
 * is not handed out again until it is freed, and a new one is made only when none is free. The
 * pool is shared between threads, so lending and returning have to work at the same time.
 */
#include "dbengine/tables/vlr_record_buffer_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "dbengine/foundation/vlr_memory_manager.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr::tables_test {
namespace {

class RecordBufferCacheTest : public TablesTest {};

TEST_F(RecordBufferCacheTest, ScansAtOnceGetTheirOwnBuffersAndTheFirstComesBack) {
  TVLRRecordBufferCache cache(64);
  void* first = cache.GetBuffer();
  void* second = cache.GetBuffer();
  EXPECT_NE(first, second);
  EXPECT_GE(MemoryManager()->GetMemoryBufferSize(first), 64);
  cache.FreeBuffer(second);
  cache.FreeBuffer(first);
  // The buffer made first comes back first, although it was freed last.
  EXPECT_EQ(cache.GetBuffer(), first);
  EXPECT_EQ(cache.GetBuffer(), second);
  // An address the pool never lent changes nothing.
  int other = 0;
  cache.FreeBuffer(&other);
  // Both buffers are on loan again, so a third has to be made.
  EXPECT_NE(cache.GetBuffer(), first);
  EXPECT_EQ(cache.BufferCount(), 3);
}

TEST_F(RecordBufferCacheTest, ThreadsNeverShareABuffer) {
  TVLRRecordBufferCache cache(16);
  std::atomic<bool> shared{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        auto* buffer = static_cast<uint8_t*>(cache.GetBuffer());
        // Each thread fills its buffer with its own number; a different byte on reading back would
        // mean two threads held it at once.
        std::memset(buffer, t, 16);
        for (int k = 0; k < 16; ++k) {
          if (buffer[k] != t) shared = true;
        }
        cache.FreeBuffer(buffer);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(shared);
  // Four threads hold one buffer each at a time, so 2000 loans need no more than four.
  EXPECT_LE(cache.BufferCount(), 4);
}

}  // namespace
}  // namespace vlr::tables_test
