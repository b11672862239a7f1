// The memory page manager: pages kept in memory slots of 4096 bytes (the
// index pages of memory tables), whatever the database's page size. A page
// object of this manager points into its slot (OwnBuffer false), so a read
// costs nothing and a change is in the store at once.
//
// Numbering: the lowest free number first; slots and map grow 50 at a time;
// a freed slot keeps its bytes.
//
// Image (SaveToStream / LoadFromStream; little-endian):
//   offset  size                    field
//   0       4                       FAllocatedPageCount (slots), Int32
//   4       4                       LastAllocatedPageNo, Int32
//   8       4                       FAllocateBy, Int32
//   12      2                       PageSize, UInt16
//   14      2                       PageHeaderSize, UInt16
//   16      4                       PageCount, Int32
//   20      variable                allocation map, TVLRBitsArray stream form
//   then    FAllocatedPageCount x   the slots' bytes, slot 0 first
//           PageSize
// Short writes raise 10362 .. 10368 and short reads 10369 .. 10375 for the
// six numbers and a slot, in that order. A loaded image is checked before
// anything is allocated: its counts, its page geometry and the bytes its
// slots claim.
//
// Thread safety: one fair reader/writer lock. Allocation, freeing and
// loading take it for writing; InitPage, the copy of a write and saving for
// reading. The engine's memory manager must be held for the manager's
// lifetime.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_bits_array.h"
#include "dbengine/foundation/vlr_read_write_thread_sync.h"
#include "dbengine/storage/vlr_page_manager.h"

namespace vlr {

inline constexpr uint16_t kMemoryPageSize = 4096;

class TVLRMemoryPageManager : public TVLRPageManager {
 public:
  TVLRMemoryPageManager();
  // Close, its error dropped.
  ~TVLRMemoryPageManager() override;

  const char* ClassName() const override { return "TVLRMemoryPageManager"; }

  // Frees the cache, the slots and the map, then reports 20023 when pages
  // are still allocated. Idempotent.
  void Close();

  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // The lowest free number (20037 when the map disagrees with the count).
  int32_t DirectAddPage() override;
  // The page points at its slot.
  void InitPage(TVLRPage* page) override;
  void InternalAddPage(TVLRPage* page) override;
  void InternalRemovePage(int32_t page_no) override;
  // 10392 for a page that is not allocated; an owned buffer is freed and the
  // page points at its slot again.
  void InternalReadPage(TVLRPage* page) override;
  // 12294 without a page, 12295 for a corrupted header, 10393 for a page that
  // is not allocated; an owned buffer is copied into the slot.
  void InternalWritePage(TVLRPage* page) override;

  int32_t AllocatedPageCount();
  int32_t LastAllocatedPageNo();
  bool IsAllocated(int32_t page_no);

 private:
  // REQUIRES: FThreadSync held.
  bool Allocated(int32_t page_no) const;
  uint8_t* Slot(int32_t page_no) const { return FDataPtrs[static_cast<size_t>(page_no)]; }
  void FreeSlots(std::vector<uint8_t*>& slots);
  // Reads and checks the six numbers of an image.
  struct TImageHead;
  TImageHead LoadImageHead(TStream& stream);

  std::unique_ptr<TVLRBitsArray> FAllocatedPageMap;
  int32_t FAllocatedPageCount = 0;
  int32_t FAllocateBy = 50;
  int32_t FLastAllocatedPageNo = 0;
  std::vector<uint8_t*> FDataPtrs;
  TVLRReadWriteThreadSyncByCriticalSections FThreadSync;
  bool FClosed = false;
};

}  // namespace vlr
