// The temporary page manager (the index pages of temporary tables): the
// first FMaxMemoryPageCount page numbers live in an inner memory page
// manager; once that many numbers have been handed out, every new page goes
// to the spill stream, page n at byte (n - FMaxMemoryPageCount) x 4096.
//
//   numbers 0 .. budget - 1   inner memory manager; freed numbers come back,
//                             lowest first, until the budget is reached
//   numbers budget, ...       spill stream; handed out once, never again
//
// The spill stream only grows: it lives as long as its temporary table. It
// is a TVLRTemporaryStream, which writes alone keep in memory.
//
// Image (SaveToStream / LoadFromStream; little-endian): the inner memory
// manager's image, then the allocation map (TVLRBitsArray stream form),
// FAllocatedPageCount Int32, FMaxMemoryPageCount Int32, PageSize UInt16,
// PageHeaderSize UInt16, PageCount Int32, the spill size Int64 (0 without a
// spill stream) and the spill stream's bytes. Short writes of the six numbers
// raise 11196 .. 11201, short reads 11202 .. 11207. The stream's position ends
// after the image, so that whatever follows it reads on.
//
// Thread safety: none of its own; the table cache above serializes the use of
// pages, and a temporary table belongs to one session.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/foundation/vlr_bits_array.h"
#include "dbengine/storage/vlr_memory_page_manager.h"
#include "dbengine/storage/vlr_page_manager.h"

namespace vlr {

class TVLRTemporaryStream;

class TVLRTemporaryPageManager : public TVLRPageManager {
 public:
  // The memory budget in pages: the engine's MaxMemoryPageCount (a tenth of
  // the free memory at start-up) unless given.
  explicit TVLRTemporaryPageManager(int32_t max_memory_page_count = -1);
  // Close, its error dropped; everything is released.
  ~TVLRTemporaryPageManager() override;

  const char* ClassName() const override { return "TVLRTemporaryPageManager"; }

  // Reports 20036, releasing nothing, while pages are allocated; otherwise
  // releases the cache, map, spill stream and inner manager. Idempotent once
  // it succeeded.
  void Close();

  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  int32_t DirectAddPage() override;
  void InitPage(TVLRPage* page) override;
  void InternalAddPage(TVLRPage* page) override;
  void InternalRemovePage(int32_t page_no) override;
  // 10396 for a page that is not allocated.
  void InternalReadPage(TVLRPage* page) override;
  // 12292 without a page, 12293 for a corrupted header, 10397 for a page that
  // is not allocated.
  void InternalWritePage(TVLRPage* page) override;

  int32_t MaxMemoryPageCount() const { return FMaxMemoryPageCount; }
  int32_t AllocatedPageCount() const { return FAllocatedPageCount; }
  // Null until the first page beyond the budget.
  TVLRTemporaryStream* TempPageFile() const { return FTempPageFile.get(); }
  TVLRMemoryPageManager& MemoryPageManager() const { return *FMemoryPageManager; }

 private:
  bool InMemory(int32_t page_no) const { return page_no < FMaxMemoryPageCount; }
  bool Allocated(int32_t page_no) const;
  int64_t SpillOffset(int32_t page_no) const { return int64_t{page_no - FMaxMemoryPageCount} * FPageSize; }
  // The number of a new page (the inner manager's for one below the budget).
  int32_t AllocateNumber(TVLRPage* page);
  TVLRTemporaryStream& SpillStream();
  void Release();

  std::unique_ptr<TVLRBitsArray> FAllocatedPageMap;
  int32_t FAllocatedPageCount = 0;
  std::unique_ptr<TVLRTemporaryStream> FTempPageFile;
  int32_t FMaxMemoryPageCount;
  std::unique_ptr<TVLRMemoryPageManager> FMemoryPageManager;
  bool FClosed = false;
};

}  // namespace vlr
