// The fixture of the page cache's tests: a page store of twelve pages, each
// stored with its own mark at kMarkAt, read and changed through the store's
// cache by the sessions below.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_page.h"
#include "tests/dbengine/storage/page_store.h"

namespace vlr::storage_test {

inline constexpr int32_t kCacheReader = 1;
inline constexpr int32_t kWriter = 2;
inline constexpr int32_t kOther = 3;
// Where the tests put a page's mark: after the header.
inline constexpr int32_t kMarkAt = 30;

class CacheTest : public storage_test::StorageTest {
 protected:
  CacheTest() {
    for (int32_t i = 0; i < 12; ++i) SetStored(FStore.DirectAddPage(), static_cast<uint8_t>(0x40 + i));
  }

  void SetStored(int32_t page_no, uint8_t mark) {
    TVLRPage page(&FStore, nullptr);
    page.AllocPageBuffer();
    page.PageBuffer()[kMarkAt] = mark;
    FStore.Store(page_no, std::vector<uint8_t>(page.PageBuffer(), page.PageBuffer() + FStore.PageSize()));
  }
  uint8_t StoredMark(int32_t page_no) { return FStore.Stored(page_no)[kMarkAt]; }

  // Reads page_no through the cache for session kCacheReader and gives it back.
  uint8_t ReadMark(int32_t page_no, uint32_t state, TVLRDBStateType state_type = dbstData) {
    TVLRPage* page = Cache().GetPage(kCacheReader, page_no, state_type, state, true, false, false);
    const uint8_t mark = page->PageBuffer()[kMarkAt];
    Cache().PutPage(page);
    return mark;
  }
  std::vector<int32_t> Shared() { return Cache().SharedPageNumbers(); }
  std::vector<int32_t> Changed() { return Cache().ChangedPageNumbers(); }
  TVLRCache& Cache() { return FStore.Cache(); }

  TPageStore FStore;
};

}  // namespace vlr::storage_test
