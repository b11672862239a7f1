/*
 * Keeps numbered 4096-byte pages in heap slots, with one bit per number in FAllocatedPageMap and
 * one pointer per number in FDataPtrs. A page is added in two steps: DirectAddPage claims a number
 * under the write lock, growing map and slots when none is free, then InitPage points the page
 * object at that number's slot. A read repeats only the second step, and a write copies bytes only
 * when the page has a buffer of its own. LoadFromStream builds a complete new set aside before it
 * replaces the current one.
 */
#include "dbengine/storage/vlr_memory_page_manager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_storage_messages.h"

namespace vlr {

namespace {

// AllocMem zero-fills, so SaveToStream writes defined bytes even for slots no page has used yet.
uint8_t* NewSlot() { return static_cast<uint8_t*>(MemoryManager()->AllocMem(kMemoryPageSize)); }

}  // namespace

// The image's page size and header size are missing here: LoadImageHead accepts one value for
// each, so there is nothing to carry on.
struct TVLRMemoryPageManager::TImageHead {
  int32_t AllocatedPageCount;
  int32_t LastAllocatedPageNo;
  int32_t AllocateBy;
  int32_t PageCount;
};

TVLRMemoryPageManager::TVLRMemoryPageManager()
    : FAllocatedPageMap(std::make_unique<TVLRBitsArray>()), FThreadSync(this, "TVLRMemoryPageManager", "") {
  SetPageGeometry(kMemoryPageSize, 0);
}

// An exception leaving a destructor would end the process, so the report Close makes for
// unreleased pages stops here.
TVLRMemoryPageManager::~TVLRMemoryPageManager() {
  try {
    Close();
  } catch (const std::exception&) {
    // Pages still counted: everything is released all the same.
  }
}

void TVLRMemoryPageManager::Close() {
  if (FClosed) return;
  // Set before any work, so that the destructor does nothing more after an explicit Close that
  // raised.
  FClosed = true;
  // The cache's pages point into the slots, and cancelling its change set
  // frees numbers in the map: it goes first.
  DestroyCache();
  FreeSlots(FDataPtrs);
  // With the map at size 0, Allocated answers false for every number, so no later read or write
  // reaches a freed slot.
  FAllocatedPageMap->SetSize(0);
  FAllocatedPageCount = 0;
  // Comes last: when this raises, cache, slots and map are already released.
  if (FPageCount.load() > 0) RaiseVLR(20023, SIndexPagesNotReleased);
}

// Serves the live slots as well as the half-built or replaced ones of LoadFromStream. Under
// encryption the bytes are wiped first, since the memory goes back to be reused.
void TVLRMemoryPageManager::FreeSlots(std::vector<uint8_t*>& slots) {
  for (uint8_t*& slot : slots) {
    if (slot != nullptr && EncryptionInUse()) std::memset(slot, 0, kMemoryPageSize);
    try {
      MemoryManager()->FreeAndNilMem(slot);
    } catch (const std::exception&) {
      // A damaged block stays with the memory manager; the others still go.
    }
  }
  slots.clear();
}

bool TVLRMemoryPageManager::Allocated(int32_t page_no) const {
  // The range test must precede GetBit; with a map of 50 bits, -1 and 50 simply count as not
  // allocated.
  return page_no >= 0 && page_no < FAllocatedPageMap->Size() && FAllocatedPageMap->GetBit(page_no);
}

int32_t TVLRMemoryPageManager::AllocatedPageCount() {
  TVLRLockGuard guard(FThreadSync, false);
  return FAllocatedPageCount;
}

int32_t TVLRMemoryPageManager::LastAllocatedPageNo() {
  TVLRLockGuard guard(FThreadSync, false);
  return FLastAllocatedPageNo;
}

bool TVLRMemoryPageManager::IsAllocated(int32_t page_no) {
  // The lock is released on return, so the answer can be outdated by the time the caller uses it.
  TVLRLockGuard guard(FThreadSync, false);
  return Allocated(page_no);
}

int32_t TVLRMemoryPageManager::DirectAddPage() {
  TVLRLockGuard guard(FThreadSync, true);
  int32_t page_no = 0;
  if (!FAllocatedPageMap->Find(false, page_no)) {
    // No bit is clear, so the number after the highest one is taken. On an empty manager that is 0
    // and the map grows to 50 bits; with 0 to 49 taken it is 50 and the map grows to 100.
    page_no = FAllocatedPageCount == 0 ? 0 : FLastAllocatedPageNo + 1;
    if (page_no >= FAllocatedPageCount) {
      FAllocatedPageMap->SetSize(FAllocatedPageCount + FAllocateBy);
      FAllocatedPageCount += FAllocateBy;
    }
  }
  const int32_t page_count = FPageCount.load() + 1;
  // A number below the current page count whose bit is already set means map and count disagree;
  // the raise comes before either the bit or the count changes.
  if (page_no < page_count - 1 && FAllocatedPageMap->GetBit(page_no)) RaiseVLR(20037, SNotReleasedPageIsAllocated);
  if (static_cast<size_t>(page_no) >= FDataPtrs.size()) {
    const size_t grown = std::max(static_cast<size_t>(page_no) + 1, FDataPtrs.size() + 50);
    std::vector<uint8_t*> slots = FDataPtrs;
    // Reserving first means push_back cannot fail on growth after NewSlot has returned a block.
    // FDataPtrs is replaced only once every new slot exists.
    slots.reserve(grown);
    while (slots.size() < grown) slots.push_back(NewSlot());
    FDataPtrs = std::move(slots);
  }
  FAllocatedPageMap->SetBit(page_no, true);
  FPageCount.store(page_count);
  // A high-water mark: reusing number 3 while 49 is the highest leaves it at 49, and
  // InternalRemovePage does not lower it.
  FLastAllocatedPageNo = std::max(FLastAllocatedPageNo, page_no);
  return page_no;
}

void TVLRMemoryPageManager::InitPage(TVLRPage* page) {
  TVLRLockGuard guard(FThreadSync, false);
  const int32_t page_no = page->PageNo();
  // Only a number the manager has a slot for can have a buffer.
  if (page_no < 0 || static_cast<size_t>(page_no) >= FDataPtrs.size()) RaiseVLR(10392, SNotReleasedPageIsAllocated);
  // Must be false, or the page's destructor would free memory that belongs to the slot. A buffer
  // the page owned before is not freed here; InternalReadPage does that first.
  page->SetOwnBuffer(false);
  page->SetPageBuffer(Slot(page_no));
}

void TVLRMemoryPageManager::InternalAddPage(TVLRPage* page) {
  page->SetPageNo(DirectAddPage());
  InitPage(page);
}

void TVLRMemoryPageManager::InternalRemovePage(int32_t page_no) {
  TVLRLockGuard guard(FThreadSync, true);
  // A number freed twice is counted once.
  if (!Allocated(page_no)) return;
  // Only the bit and the count change, so the next page given this number finds the old bytes in
  // its slot.
  FAllocatedPageMap->SetBit(page_no, false);
  FPageCount.fetch_sub(1);
}

void TVLRMemoryPageManager::InternalReadPage(TVLRPage* page) {
  if (!IsAllocated(page->PageNo())) RaiseVLR(10392, SNotReleasedPageIsAllocated);
  if (page->OwnBuffer()) page->FreeAndNilPageBuffer();
  InitPage(page);
}

void TVLRMemoryPageManager::InternalWritePage(TVLRPage* page) {
  if (page == nullptr) RaiseVLR(12294, SNilPointerOccured);
  if (page->IsHeaderCorrupted()) RaiseCorruptedHeader(12295, *page);
  if (!IsAllocated(page->PageNo())) RaiseVLR(10393, SNotReleasedPageIsAllocated);
  TVLRLockGuard guard(FThreadSync, false);
  // A page gets its own buffer through EnlargePageBuffer, for example. Only the first 4096 bytes
  // are stored, so anything in an enlarged tail stays out of the slot.
  if (page->OwnBuffer()) std::memcpy(Slot(page->PageNo()), page->PageBuffer(), kMemoryPageSize);
}

void TVLRMemoryPageManager::SaveToStream(TStream& stream) {
  // Held to the end, so no page is added or freed between the counts, the map and the slots.
  TVLRLockGuard guard(FThreadSync, false);
  SaveNumberToStream<int32_t>(FAllocatedPageCount, stream, 10362);
  SaveNumberToStream<int32_t>(FLastAllocatedPageNo, stream, 10363);
  SaveNumberToStream<int32_t>(FAllocateBy, stream, 10364);
  SaveNumberToStream<uint16_t>(FPageSize, stream, 10365);
  SaveNumberToStream<uint16_t>(FPageHeaderSize, stream, 10366);
  SaveNumberToStream<int32_t>(FPageCount.load(), stream, 10367);
  FAllocatedPageMap->SaveToStream(stream);
  // Free slots are written too, so the size depends on the slot count alone: 50 slots give 204800
  // bytes after the map.
  for (int32_t i = 0; i < FAllocatedPageCount; ++i) SaveBufferToStream(Slot(i), kMemoryPageSize, stream, 10368);
}

TVLRMemoryPageManager::TImageHead TVLRMemoryPageManager::LoadImageHead(TStream& stream) {
  TImageHead head{};
  head.AllocatedPageCount = LoadNumberFromStream<int32_t>(stream, 10369);
  head.LastAllocatedPageNo = LoadNumberFromStream<int32_t>(stream, 10370);
  head.AllocateBy = LoadNumberFromStream<int32_t>(stream, 10371);
  const auto page_size = LoadNumberFromStream<uint16_t>(stream, 10372);
  const auto page_header_size = LoadNumberFromStream<uint16_t>(stream, 10373);
  head.PageCount = LoadNumberFromStream<int32_t>(stream, 10374);
  // Each number is checked before it sizes anything: a slot count beyond the
  // image's bytes, a growth step that never grows, or numbers outside the
  // slots would let a damaged image allocate or index at will.
  const auto refuse = [](int32_t code, const char* item, int64_t value) {
    RaiseVLR(code, SInvalidPageManagerImage, {item, value});
  };
  if (head.AllocatedPageCount < 0) refuse(10369, "FAllocatedPageCount", head.AllocatedPageCount);
  // The max lets an empty image pass: with 0 slots the last number must be 0, with 50 it may be 0
  // to 49.
  if (head.LastAllocatedPageNo < 0 || head.LastAllocatedPageNo > std::max(head.AllocatedPageCount - 1, 0)) {
    refuse(10370, "LastAllocatedPageNo", head.LastAllocatedPageNo);
  }
  if (head.AllocateBy < 1) refuse(10371, "FAllocateBy", head.AllocateBy);
  if (page_size != kMemoryPageSize) refuse(10372, "PageSize", page_size);
  if (page_header_size != 0) refuse(10373, "PageHeaderSize", page_header_size);
  if (head.PageCount < 0 || head.PageCount > head.AllocatedPageCount) refuse(10374, "PageCount", head.PageCount);
  return head;
}

void TVLRMemoryPageManager::LoadFromStream(TStream& stream) {
  const TImageHead head = LoadImageHead(stream);
  auto map = std::make_unique<TVLRBitsArray>();
  map->LoadFromStream(stream);
  // DirectAddPage uses a bit's position as a slot index, so the map must have exactly one bit per
  // slot.
  if (map->Size() != head.AllocatedPageCount) {
    RaiseVLR(10375, SInvalidPageManagerImage, {"allocation map size", static_cast<int64_t>(map->Size())});
  }
  // The product needs 64 bits: 600000 slots already claim 2457600000 bytes, more than an int32_t
  // holds.
  RequireStreamBytes(stream, int64_t{head.AllocatedPageCount} * kMemoryPageSize, 10375);
  std::vector<uint8_t*> slots;
  try {
    slots.reserve(static_cast<size_t>(head.AllocatedPageCount));
    for (int32_t i = 0; i < head.AllocatedPageCount; ++i) {
      slots.push_back(NewSlot());
      LoadBufferFromStream(slots.back(), kMemoryPageSize, stream, 10375);
    }
  } catch (const std::exception&) {
    FreeSlots(slots);
    throw;
  }
  // Cached pages point into the old slots.
  FCache->ClearAllSharedPages();
  // Taken only now, since everything read so far sits in locals. A failure above leaves the
  // current pages in place, and other threads wait only for the exchange.
  TVLRLockGuard guard(FThreadSync, true);
  std::swap(FDataPtrs, slots);
  // After the swap this vector holds the replaced slots.
  FreeSlots(slots);
  std::swap(FAllocatedPageMap, map);
  FAllocatedPageCount = head.AllocatedPageCount;
  FLastAllocatedPageNo = head.LastAllocatedPageNo;
  FAllocateBy = head.AllocateBy;
  FPageCount.store(head.PageCount);
}

}  // namespace vlr
