// The abstract page store: a set of numbered pages of one size. It hands
// out and takes back page numbers, gives a page object its buffer and moves
// a page's bytes; every other layer reaches its pages through the database
// cache it owns (TVLRDatabaseCache), never through the store directly. The
// implementations are the disk page manager of a database file, the memory
// page manager (memory tables' index pages) and the temporary page manager
// (temporary tables' index pages).
//
// Thread safety: the base carries no lock; the caches above serialize the
// use of page objects, and each implementation says what it locks itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dbengine/storage/vlr_page.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRDatabaseCache;
class TVLRPageArray;

class TVLRPageManager {
 public:
  // Not exclusive, not read-only, not a disk page manager; a new database
  // cache on this manager.
  TVLRPageManager();
  virtual ~TVLRPageManager();
  TVLRPageManager(const TVLRPageManager&) = delete;
  TVLRPageManager& operator=(const TVLRPageManager&) = delete;

  // ---- the store's operations, in the order every implementation shares ----

  virtual int32_t GetPageCount();
  // Replaces / writes the whole store as an image; nothing here.
  virtual void LoadFromStream(TStream& stream);
  virtual void SaveToStream(TStream& stream);
  // Allocates one page number; no page object is involved. -1 here.
  virtual int32_t DirectAddPage();
  // Gives page the buffer of its number (own or borrowed); nothing here.
  virtual void InitPage(TVLRPage* page);
  // Allocates num_pages_to_add pages and appends their numbers to pages
  // (11812 for a number already listed). consecutive_order asks for
  // consecutive numbers where the store can give them; not used here.
  virtual void InternalAddPages(TVLRPageArray& pages, int32_t num_pages_to_add, bool consecutive_order);
  // Frees the last num_pages_from_end numbers of pages (0: all), the last
  // first; pages itself is not changed.
  virtual void InternalRemovePages(const TVLRPageArray& pages, int32_t num_pages_from_end);
  // Allocates a page, sets page's number and gives it its buffer.
  virtual void InternalAddPage(TVLRPage* page) = 0;
  virtual void InternalRemovePage(int32_t page_no) = 0;
  // Fills page with the stored bytes of its number.
  virtual void InternalReadPage(TVLRPage* page) = 0;
  // Stores the bytes of page.
  virtual void InternalWritePage(TVLRPage* page) = 0;
  // The fixed system pages keep a page header even when they hold index
  // data. None here.
  virtual bool IsSystemPage(int32_t page_no);
  // Makes written pages durable; nothing here.
  virtual void FlushFileBuffers();
  // InternalReadPage after 11868 (no page) and 11869 (no buffer).
  virtual void DirectReadPage(TVLRPage* page);
  // InternalWritePage after 11870 (no page) and 11871 (no buffer).
  virtual void DirectWritePage(TVLRPage* page);
  virtual void DirectRemovePage(int32_t page_no);

  // ---- the database cache's operations (see vlr_cache.h) ----

  TVLRPage* GetPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state, bool read_page,
                    bool update_page, bool make_copy);
  void PutPage(TVLRPage* page);
  void UpdatePage(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state, bool make_copy);
  void ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2);
  void CancelChanges();
  // Drops every shared page of the cache.
  void ClearCache();

  // The class name and address in messages of the store (12291 ...).
  virtual const char* ClassName() const { return "TVLRPageManager"; }
  TVLRDatabaseCache& Cache() const { return *FCache; }
  bool DiskPageManager() const { return FDiskPageManager; }
  uint16_t PageSize() const { return FPageSize; }
  uint16_t PageHeaderSize() const { return FPageHeaderSize; }
  uint16_t PageDataSize() const { return FPageDataSize; }
  int32_t PageCount() { return GetPageCount(); }
  bool Exclusive() const { return FExclusive; }
  bool ReadOnly() const { return FReadOnly; }

 protected:
  // PageSize, PageHeaderSize and PageDataSize (their difference).
  // REQUIRES: page_header_size <= page_size.
  void SetPageGeometry(uint16_t page_size, uint16_t page_header_size) {
    FPageSize = page_size;
    FPageHeaderSize = page_header_size;
    FPageDataSize = static_cast<uint16_t>(page_size - page_header_size);
  }
  // Frees the cache; idempotent. Every implementation calls it first in its
  // destructor (or close): cancelling the cache's change set frees numbers
  // through the implementation, and its pages may point into its storage.
  void DestroyCache();
  // 12291 / 12293 / 12295 naming this manager.
  [[noreturn]] void RaiseCorruptedHeader(int32_t code, const TVLRPage& page) const;

  std::unique_ptr<TVLRDatabaseCache> FCache;
  bool FDiskPageManager = false;
  uint16_t FPageSize = 0;
  uint16_t FPageHeaderSize = 0;
  uint16_t FPageDataSize = 0;
  // Pages allocated and not freed; changed under the implementation's lock.
  std::atomic<int32_t> FPageCount{0};
  bool FExclusive = false;
  bool FReadOnly = false;
};

}  // namespace vlr
