/*
 * Implements the page object's buffer handling and the end of its life. Holders and the listed
 * flag share the word FHolds, so whichever of DropHold and DropListing brings it to zero deletes
 * the page. The buffer functions branch on FOwnBuffer: owned memory is freed or reallocated,
 * borrowed memory is only forgotten or copied.
 */
#include "dbengine/storage/vlr_page.h"

#include <cstring>

#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/storage/vlr_storage_messages.h"

namespace vlr {

namespace {

// Runs while LPageManager, the first member, is initialized, so a null manager raises before the
// later initializers dereference it.
TVLRPageManager* RequirePageManager(TVLRPageManager* page_manager) {
  if (page_manager == nullptr) RaiseVLR(11867, SNilPointerOccured);
  return page_manager;
}

}  // namespace

TVLRPage::TVLRPage(TVLRPageManager* page_manager, TVLRCache* cache)
    : LPageManager(RequirePageManager(page_manager)),
      LCache(cache),
      FPageHeaderSize(page_manager->PageHeaderSize()),
      FPageSize(page_manager->PageSize()),
      FLastAccessTime(GetTickCountMs()) {}

TVLRPage::~TVLRPage() {
  if (!FOwnBuffer) return;
  try {
    FreeAndNilPageBuffer();
  } catch (const Exception&) {
    // A damaged block cannot be given back; the page goes all the same.
  }
}

void TVLRPage::SetUseCount(int32_t value) {
  const uint32_t holds = static_cast<uint32_t>(value < 0 ? 0 : value) * kOneHold;
  uint32_t old = FHolds.load();
  // A failed exchange reloads old, so a listed flag changed meanwhile is kept. Three holds on a
  // listed page give 7.
  while (!FHolds.compare_exchange_weak(old, holds | (old & kListed))) {
  }
}

bool TVLRPage::DropHold() {
  uint32_t old = FHolds.load();
  do {
    if (old < kOneHold) return false;
  } while (!FHolds.compare_exchange_weak(old, old - kOneHold));
  // Only 2, the last hold on an unlisted page, leads to deletion; 3 becomes 1 and the page stays
  // for its list.
  if (old != kOneHold) return false;
  delete this;
  return true;
}

bool TVLRPage::DropListing() {
  // fetch_and returns the word before the change: 1 means listed without holders. With 5, two
  // holders remain and the last DropHold deletes the page.
  if (FHolds.fetch_and(~kListed) != kListed) return false;
  delete this;
  return true;
}

void TVLRPage::AllocPageBuffer() {
  FPageBuffer = static_cast<uint8_t*>(MemoryManager()->AllocMem(FPageSize));
  InitPageHeader();
}

void TVLRPage::AllocFilledPageBuffer(uint8_t fill) {
  FPageBuffer = static_cast<uint8_t*>(MemoryManager()->GetMem(FPageSize));
  std::memset(FPageBuffer, fill, static_cast<size_t>(FPageSize));
}

void TVLRPage::ClearPageBuffer() {
  if (FPageBuffer != nullptr) std::memset(FPageBuffer, 0, static_cast<size_t>(FPageSize));
}

void TVLRPage::FreeAndNilPageBuffer() {
  if (FPageBuffer == nullptr) return;
  if (!FOwnBuffer) {
    FPageBuffer = nullptr;
    return;
  }
  if (EncryptionInUse()) ClearPageBuffer();
  MemoryManager()->FreeAndNilMem(FPageBuffer);
}

void TVLRPage::EnlargePageBuffer(int32_t new_size) {
  if (FPageBuffer == nullptr) RaiseVLR(20038, SPageBufferIsNil);
  if (new_size < FPageSize) RaiseVLR(20039, SInvalidPageModification);
  if (FOwnBuffer) {
    MemoryManager()->ReallocMem(FPageBuffer, new_size, false);
    return;
  }
  auto* buffer = static_cast<uint8_t*>(MemoryManager()->AllocMem(new_size));
  // The borrowed buffer is left alone, since its owner still uses it; until a write copies the
  // page back, the two contents can differ.
  std::memcpy(buffer, FPageBuffer, static_cast<size_t>(FPageSize));
  FPageBuffer = buffer;
  FOwnBuffer = true;
}

bool TVLRPage::IsHeaderCorrupted() const {
  if (FPageBuffer == nullptr) return true;
  // FStateType starts as dbstData, so an index page must be stamped dbstIndex before this test, or
  // its first bytes are compared with the signature.
  if (StateType() == dbstIndex && !LPageManager->IsSystemPage(FPageNo)) return false;
  return std::memcmp(FPageBuffer, kPageSignature.data(), kPageSignature.size()) != 0;
}

void TVLRPage::InitPageHeader() {
  TVLRDiskPageHeader header;
  // The fresh header would overwrite Reserved, so its current value is carried over.
  header.Reserved = PageHeader().Reserved;
  SetPageHeader(header);
}

}  // namespace vlr
