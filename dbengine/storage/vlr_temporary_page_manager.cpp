/*
 * Hands out page numbers for temporary index pages and sends each read, write and removal to one
 * of two stores by comparing the number with the memory budget. AllocateNumber marks a new number
 * in the allocation map; reads and writes refuse a number whose bit is clear, and removal clears
 * it. The map and the highest number reached grow together, while a separate count follows the
 * live pages and decides whether Close may succeed. The image functions carry these three along
 * with both stores, so a loaded manager goes on numbering where the saved one stopped.
 */
#include "dbengine/storage/vlr_temporary_page_manager.h"

#include <cstring>
#include <utility>

#include "dbengine/codecs/vlr_temporary_stream.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_storage_messages.h"

namespace vlr {

// Only a negative budget asks the engine settings. A budget of 0 is kept, and then even page 0
// goes to the spill stream.
TVLRTemporaryPageManager::TVLRTemporaryPageManager(int32_t max_memory_page_count)
    : FAllocatedPageMap(std::make_unique<TVLRBitsArray>()),
      FMaxMemoryPageCount(max_memory_page_count < 0 ? ::vlr::MaxMemoryPageCount() : max_memory_page_count),
      FMemoryPageManager(std::make_unique<TVLRMemoryPageManager>()) {
  SetPageGeometry(kMemoryPageSize, 0);
}

TVLRTemporaryPageManager::~TVLRTemporaryPageManager() {
  try {
    Close();
  } catch (const std::exception&) {
    // Pages still counted: everything is released all the same.
  }
  Release();
}

void TVLRTemporaryPageManager::Close() {
  if (FClosed) return;
  // Raised before anything is released and with FClosed still false, so the caller can free the
  // pages and call Close again.
  if (FPageCount.load() > 0) RaiseVLR(20036, SIndexPagesNotReleased);
  Release();
}

void TVLRTemporaryPageManager::Release() {
  if (FClosed) return;
  FClosed = true;
  // The cache's pages point into the inner manager's slots: it goes first.
  DestroyCache();
  FAllocatedPageMap.reset();
  FTempPageFile.reset();
  try {
    FMemoryPageManager->Close();
  } catch (const std::exception&) {
    // Counted pages were reported by Close above, or are being dropped.
  }
  FMemoryPageManager.reset();
}

bool TVLRTemporaryPageManager::Allocated(int32_t page_no) const {
  // The range is tested before the bit: a negative number or one never handed out counts as not
  // allocated instead of reaching outside the map.
  return page_no >= 0 && page_no < FAllocatedPageMap->Size() && FAllocatedPageMap->GetBit(page_no);
}

TVLRTemporaryStream& TVLRTemporaryPageManager::SpillStream() {
  if (!FTempPageFile) FTempPageFile = std::make_unique<TVLRTemporaryStream>();
  return *FTempPageFile;
}

int32_t TVLRTemporaryPageManager::AllocateNumber(TVLRPage* page) {
  int32_t page_no;
  // FAllocatedPageCount is the highest number reached plus one and does not fall when pages are
  // freed. With a budget of 3 and pages 0, 1 and 2 handed out, freeing page 1 leaves it at 3, so
  // the next page gets number 3, at byte 0 of the spill stream.
  if (FAllocatedPageCount < FMaxMemoryPageCount) {
    if (page != nullptr) {
      FMemoryPageManager->InternalAddPage(page);
      page_no = page->PageNo();
    } else {
      page_no = FMemoryPageManager->DirectAddPage();
    }
    // A number the inner manager gives out again lies below the count and already has its bit in
    // the map; only a new highest number makes both grow.
    if (page_no >= FAllocatedPageCount) {
      FAllocatedPageMap->SetSize(page_no + 1);
      FAllocatedPageCount = page_no + 1;
    }
  } else {
    page_no = FAllocatedPageCount;
    FAllocatedPageMap->SetSize(FAllocatedPageCount + 1);
    ++FAllocatedPageCount;
    SpillStream();
    if (page != nullptr) {
      page->SetPageNo(page_no);
      // The spill stream has no memory a page could point into, so the page needs a buffer of its
      // own. One it already owns is kept with its content.
      if (!page->OwnBuffer() || page->PageBuffer() == nullptr) {
        page->AllocPageBuffer();
        page->SetOwnBuffer(true);
      }
    }
  }
  FAllocatedPageMap->SetBit(page_no, true);
  FPageCount.fetch_add(1);
  return page_no;
}

int32_t TVLRTemporaryPageManager::DirectAddPage() { return AllocateNumber(nullptr); }

void TVLRTemporaryPageManager::InternalAddPage(TVLRPage* page) { AllocateNumber(page); }

void TVLRTemporaryPageManager::InitPage(TVLRPage* page) {
  if (InMemory(page->PageNo())) {
    FMemoryPageManager->InitPage(page);
    return;
  }
  // Only an owned buffer is freed; a borrowed one belongs to somebody else and is merely replaced.
  if (page->OwnBuffer()) page->FreeAndNilPageBuffer();
  page->AllocPageBuffer();
  page->SetOwnBuffer(true);
}

void TVLRTemporaryPageManager::InternalRemovePage(int32_t page_no) {
  // A number freed twice is counted once.
  if (!Allocated(page_no)) return;
  FAllocatedPageMap->SetBit(page_no, false);
  FPageCount.fetch_sub(1);
  if (InMemory(page_no)) FMemoryPageManager->InternalRemovePage(page_no);
}

void TVLRTemporaryPageManager::InternalReadPage(TVLRPage* page) {
  if (!Allocated(page->PageNo())) RaiseVLR(10396, SNotReleasedPageIsAllocated);
  if (InMemory(page->PageNo())) {
    FMemoryPageManager->InternalReadPage(page);
    return;
  }
  if (!page->OwnBuffer() || page->PageBuffer() == nullptr) {
    page->AllocPageBuffer();
    page->SetOwnBuffer(true);
  }
  TVLRTemporaryStream& stream = SpillStream();
  stream.Seek(SpillOffset(page->PageNo()), TSeekOrigin::soBeginning);
  // A spilled page never written reads as zeros, as a fresh memory slot does.
  int32_t done = 0;
  // A read may return fewer bytes than asked for, so it is repeated until the page is full or the
  // stream ends. If the stream ends 1000 bytes into the page, the remaining 3096 are zeroed below.
  while (done < FPageSize) {
    const int32_t n = stream.Read(page->PageBuffer() + done, FPageSize - done);
    if (n <= 0) break;
    done += n;
  }
  std::memset(page->PageBuffer() + done, 0, static_cast<size_t>(FPageSize - done));
}

void TVLRTemporaryPageManager::InternalWritePage(TVLRPage* page) {
  if (page == nullptr) RaiseVLR(12292, SNilPointerOccured);
  if (page->IsHeaderCorrupted()) RaiseCorruptedHeader(12293, *page);
  if (!Allocated(page->PageNo())) RaiseVLR(10397, SNotReleasedPageIsAllocated);
  if (InMemory(page->PageNo())) {
    FMemoryPageManager->InternalWritePage(page);
    return;
  }
  TVLRTemporaryStream& stream = SpillStream();
  stream.Seek(SpillOffset(page->PageNo()), TSeekOrigin::soBeginning);
  SaveBufferToStream(page->PageBuffer(), FPageSize, stream, 10397);
}

void TVLRTemporaryPageManager::SaveToStream(TStream& stream) {
  FMemoryPageManager->SaveToStream(stream);
  FAllocatedPageMap->SaveToStream(stream);
  SaveNumberToStream<int32_t>(FAllocatedPageCount, stream, 11196);
  SaveNumberToStream<int32_t>(FMaxMemoryPageCount, stream, 11197);
  SaveNumberToStream<uint16_t>(FPageSize, stream, 11198);
  SaveNumberToStream<uint16_t>(FPageHeaderSize, stream, 11199);
  SaveNumberToStream<int32_t>(FPageCount.load(), stream, 11200);
  // A size of 0 tells the loader that no stream bytes follow and that no spill stream is to be
  // created.
  const int64_t spill_size = FTempPageFile ? FTempPageFile->GetSize() : 0;
  SaveNumberToStream<int64_t>(spill_size, stream, 11201);
  if (spill_size <= 0) return;
  // The block copy puts the target's position back: move past the bytes it
  // wrote, or whatever follows the image would overwrite them.
  FTempPageFile->SaveToStream(stream);
  stream.Seek(spill_size, TSeekOrigin::soCurrent);
}

// Everything is read into locals and checked first, so an image that is refused leaves this
// manager's pages and counts as they were. The stream's position has moved by then.
void TVLRTemporaryPageManager::LoadFromStream(TStream& stream) {
  auto memory_page_manager = std::make_unique<TVLRMemoryPageManager>();
  memory_page_manager->LoadFromStream(stream);
  auto map = std::make_unique<TVLRBitsArray>();
  map->LoadFromStream(stream);
  const auto allocated_page_count = LoadNumberFromStream<int32_t>(stream, 11202);
  const auto max_memory_page_count = LoadNumberFromStream<int32_t>(stream, 11203);
  const auto page_size = LoadNumberFromStream<uint16_t>(stream, 11204);
  const auto page_header_size = LoadNumberFromStream<uint16_t>(stream, 11205);
  const auto page_count = LoadNumberFromStream<int32_t>(stream, 11206);
  const auto spill_size = LoadNumberFromStream<int64_t>(stream, 11207);
  const auto refuse = [](int32_t code, const char* item, int64_t value) {
    RaiseVLR(code, SInvalidPageManagerImage, {item, value});
  };
  // AllocateNumber grows the map and the count in step, so an image in which they differ would let
  // numbers point outside the map.
  if (allocated_page_count < 0 || map->Size() != allocated_page_count) {
    refuse(11202, "FAllocatedPageCount", allocated_page_count);
  }
  if (max_memory_page_count < 0) refuse(11203, "FMaxMemoryPageCount", max_memory_page_count);
  if (page_size != kMemoryPageSize) refuse(11204, "PageSize", page_size);
  if (page_header_size != 0) refuse(11205, "PageHeaderSize", page_header_size);
  if (page_count < 0 || page_count > allocated_page_count) refuse(11206, "PageCount", page_count);
  if (spill_size < 0) refuse(11207, "spill size", spill_size);
  RequireStreamBytes(stream, spill_size, 11207);

  std::unique_ptr<TVLRTemporaryStream> spill;
  if (spill_size > 0) {
    spill = std::make_unique<TVLRTemporaryStream>();
    const int64_t position = stream.GetPosition();
    spill->LoadFromStreamWithPosition(stream, position, spill_size);
    stream.Seek(position + spill_size, TSeekOrigin::soBeginning);
  }
  // Cached pages point into the old inner manager's slots.
  FCache->ClearAllSharedPages();
  // The swaps cannot throw, so the stores and their counts change over together. The old stores
  // are freed with the locals on return.
  std::swap(FMemoryPageManager, memory_page_manager);
  std::swap(FAllocatedPageMap, map);
  std::swap(FTempPageFile, spill);
  FAllocatedPageCount = allocated_page_count;
  // The budget has to come from the image: page 5 lies at byte 8192 of the spill stream with a
  // budget of 3, but at 4096 with a budget of 4.
  FMaxMemoryPageCount = max_memory_page_count;
  FPageCount.store(page_count);
}

}  // namespace vlr
