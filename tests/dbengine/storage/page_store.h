// Test support for the page, page-manager and cache tests: a page store that
// keeps every page's bytes in a map (with read and write faults on demand;
// several stores over one map stand for processes sharing a file),
// and a fixture that holds the engine's memory manager and keeps the
// cache-manager thread from trimming behind a test's back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_cache_manager_thread.h"
#include "dbengine/storage/vlr_page_manager.h"

namespace vlr::storage_test {

// The bytes of a page store: one map of page numbers to bytes, shared by
// stores that stand for several processes opening one file.
struct TPageFile {
  std::mutex Lock;
  std::map<int32_t, std::vector<uint8_t>> Pages;
  std::set<int32_t> FailingReads;
  std::set<int32_t> FailingWrites;
  std::vector<int32_t> WriteOrder;
  int32_t ReadCount = 0;
};

// A page store with own buffers (as the disk page manager has): numbers
// lowest free first, bytes copied in and out under the file's mutex. Reads
// and writes of a chosen number fail with 9001 / 9002 while asked to.
class TPageStore : public TVLRPageManager {
 public:
  explicit TPageStore(uint16_t page_size = 64, std::shared_ptr<TPageFile> file = std::make_shared<TPageFile>())
      : FFile(std::move(file)) {
    SetPageGeometry(page_size, 21);
  }
  ~TPageStore() override { DestroyCache(); }

  int32_t GetPageCount() override {
    std::lock_guard<std::mutex> guard(FFile->Lock);
    return static_cast<int32_t>(FFile->Pages.size());
  }
  int32_t DirectAddPage() override {
    std::lock_guard<std::mutex> guard(FFile->Lock);
    int32_t page_no = 0;
    while (FFile->Pages.count(page_no) > 0) ++page_no;
    FFile->Pages[page_no] = std::vector<uint8_t>(FPageSize, 0);
    return page_no;
  }
  void InitPage(TVLRPage* page) override {
    page->AllocPageBuffer();
    page->SetOwnBuffer(true);
  }
  void InternalAddPage(TVLRPage* page) override {
    page->SetPageNo(DirectAddPage());
    InitPage(page);
  }
  void InternalRemovePage(int32_t page_no) override {
    std::lock_guard<std::mutex> guard(FFile->Lock);
    FFile->Pages.erase(page_no);
  }
  void InternalReadPage(TVLRPage* page) override {
    std::lock_guard<std::mutex> guard(FFile->Lock);
    ++FFile->ReadCount;
    if (FFile->FailingReads.count(page->PageNo()) > 0) RaiseVLR(9001, u"read fault");
    const auto found = FFile->Pages.find(page->PageNo());
    if (found == FFile->Pages.end()) RaiseVLR(9003, u"page not allocated");
    std::memcpy(page->PageBuffer(), found->second.data(), FPageSize);
  }
  void InternalWritePage(TVLRPage* page) override {
    std::lock_guard<std::mutex> guard(FFile->Lock);
    if (FFile->FailingWrites.count(page->PageNo()) > 0) RaiseVLR(9002, u"write fault");
    const auto found = FFile->Pages.find(page->PageNo());
    if (found == FFile->Pages.end()) RaiseVLR(9004, u"page not allocated");
    std::memcpy(found->second.data(), page->PageBuffer(), FPageSize);
    FFile->WriteOrder.push_back(page->PageNo());
  }

  // Test side.
  const std::shared_ptr<TPageFile>& File() const { return FFile; }
  void FailReads(int32_t page_no, bool fail) { Toggle(FFile->FailingReads, page_no, fail); }
  void FailWrites(int32_t page_no, bool fail) { Toggle(FFile->FailingWrites, page_no, fail); }
  std::vector<uint8_t> Stored(int32_t page_no) {
    std::lock_guard<std::mutex> guard(FFile->Lock);
    return FFile->Pages.at(page_no);
  }
  void Store(int32_t page_no, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> guard(FFile->Lock);
    FFile->Pages.at(page_no) = bytes;
  }
  bool IsAllocated(int32_t page_no) {
    std::lock_guard<std::mutex> guard(FFile->Lock);
    return FFile->Pages.count(page_no) > 0;
  }
  int32_t ReadCount() {
    std::lock_guard<std::mutex> guard(FFile->Lock);
    return FFile->ReadCount;
  }
  std::vector<int32_t> TakeWriteOrder() {
    std::lock_guard<std::mutex> guard(FFile->Lock);
    return std::exchange(FFile->WriteOrder, {});
  }

 private:
  void Toggle(std::set<int32_t>& set, int32_t page_no, bool on) {
    std::lock_guard<std::mutex> guard(FFile->Lock);
    if (on) {
      set.insert(page_no);
    } else {
      set.erase(page_no);
    }
  }

  std::shared_ptr<TPageFile> FFile;
};

// Holds the memory manager; the process's cache-manager thread is stopped
// and a new one is not started, so trims happen only when a test asks.
class StorageTest : public ::testing::Test {
 protected:
  StorageTest() {
    StopCacheManagerThread();
    SetCacheManagerThreadAutoStart(false);
  }
  ~StorageTest() override {
    StopCacheManagerThread();
    SetCacheManagerThreadAutoStart(true);
    SetCacheMemoryTotalSource(nullptr);
  }

  TMemoryManagerUsage FMemory;
};

}  // namespace vlr::storage_test
