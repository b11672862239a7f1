// The page object: one page's buffer with the bookkeeping of the page caches
// and page managers (number, buffer ownership, holders, change-set flags and
// the state stamp under which the content is valid).
//
// Lifetime of a page a cache made (TVLRCache): the page counts its holders
// (GetPage raises the count, PutPage lowers it) and whether a cache list has
// it; both live in one atomic word, so exactly one thread sees both reach
// zero, and that thread deletes the page. A cache takes a page out of its
// lists under the list's write lock; a page someone still holds then lives
// on, detached, until its last PutPage. Holds are only ever added under the
// lock of the list that has the page, so a page without holders that its
// list's write-lock holder sees cannot gain one behind its back.
//
// Scratch pages (no cache) are owned by whoever made them.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>

#include "dbengine/storage/vlr_database_format.h"

namespace vlr {

class TVLRCache;
class TVLRPageManager;
class TVLRSortedPageArray;

// Which change counter stamps a page, and so what its content is.
enum TVLRDBStateType : uint8_t {
  dbstNone = 0,
  dbstAll = 1,
  dbstFreeSpaceManager = 2,
  dbstData = 3,
  dbstTableMetaData = 4,
  dbstTableMostUpdatedData = 5,
  dbstTableLockFile = 6,
  dbstRow = 7,
  dbstIndex = 8,
  dbstTablePFS = 9,
  dbstVarchar = 10,
  dbstBLOB = 11,
};

// Bytes of a page a change is about to write: the Length bytes at Offset +
// Moved, after the Moved bytes at Offset move Length bytes on (0: no move).
// A caller that changes a page in several places reports them together, so
// a savepoint notes them in one round (see TVLRCache::UpdatePageRanges).
struct TVLRPageRange {
  int32_t Offset = 0;
  int32_t Moved = 0;
  int32_t Length = 0;
};

class TVLRPage;

// One page's ranges in a change that reports several pages in one round
// (see TVLRCache::UpdatePagesRanges).
struct TVLRPageRanges {
  TVLRPage* Page = nullptr;
  TVLRDBStateType StateType = dbstNone;
  std::span<const TVLRPageRange> Ranges;
};

// Thread safety: the holder count, the Deleted flag, the cache, the state
// stamp and the access time may be read and changed by any thread; every other field is
// changed only by the cache or page manager that has the page, under its
// locks, or by the page's single owner. The page's own lock (Lock/Unlock)
// guards copies of its buffer. It is a spin lock, not a mutex: it is held
// for one page copy and nothing else, never nested, and the caches take it
// for every page a row operation changes (the mutex's unlock, an atomic
// exchange, waited there for the copy's stores to drain).
class TVLRPage {
 public:
  // No buffer yet: the page manager's InitPage gives one. 11867 without a
  // page manager.
  TVLRPage(TVLRPageManager* page_manager, TVLRCache* cache);
  // Frees an owned buffer.
  ~TVLRPage();
  TVLRPage(const TVLRPage&) = delete;
  TVLRPage& operator=(const TVLRPage&) = delete;

  int32_t PageNo() const { return FPageNo; }
  void SetPageNo(int32_t value) { FPageNo = value; }
  int32_t PageSize() const { return FPageSize; }
  uint8_t* PageBuffer() const { return FPageBuffer; }
  // The page does not free a buffer it is given; set OwnBuffer for that.
  void SetPageBuffer(uint8_t* value) { FPageBuffer = value; }
  bool OwnBuffer() const { return FOwnBuffer; }
  void SetOwnBuffer(bool value) { FOwnBuffer = value; }
  TVLRPageManager* PageManager() const { return LPageManager; }
  // Changes when a table cache's pages move to or from its parent.
  TVLRCache* Cache() const { return LCache.load(); }
  void SetCache(TVLRCache* value) { LCache.store(value); }
  TVLRSortedPageArray* Parent() const { return LParent; }
  void SetParent(TVLRSortedPageArray* value) { LParent = value; }

  int32_t UseCount() const { return static_cast<int32_t>(FHolds.load() >> 1); }
  // For scratch pages and page views; a cached page's count belongs to its
  // cache.
  void SetUseCount(int32_t value);
  // Read without the cache's locks (PutPage); set under them.
  bool Updated() const { return FUpdated.load(std::memory_order_relaxed); }
  void SetUpdated(bool value) { FUpdated.store(value, std::memory_order_relaxed); }
  bool Deleted() const { return FDeleted.load(); }
  void SetDeleted(bool value) { FDeleted.store(value); }
  int32_t SessionID() const { return FSessionID; }
  void SetSessionID(int32_t value) { FSessionID = value; }
  uint32_t State() const { return FState.load(std::memory_order_relaxed); }
  void SetState(uint32_t value) { FState.store(value, std::memory_order_relaxed); }
  TVLRDBStateType StateType() const { return FStateType.load(std::memory_order_relaxed); }
  void SetStateType(TVLRDBStateType value) { FStateType.store(value, std::memory_order_relaxed); }
  int32_t TableID() const { return FTableID; }
  void SetTableID(int32_t value) { FTableID = value; }
  uint32_t LastAccessTime() const { return FLastAccessTime.load(std::memory_order_relaxed); }
  void SetLastAccessTime(uint32_t value) { FLastAccessTime.store(value, std::memory_order_relaxed); }

  // REQUIRES: a buffer of at least kPageHeaderSize bytes.
  TVLRDiskPageHeader PageHeader() const { return ReadDiskPageHeader(FPageBuffer); }
  void SetPageHeader(const TVLRDiskPageHeader& header) { WriteDiskPageHeader(FPageBuffer, header); }
  int32_t PageHeaderSize() const { return FPageHeaderSize; }
  uint8_t* PageData() const { return FPageBuffer + FPageHeaderSize; }
  int32_t PageDataSize() const { return FPageSize - FPageHeaderSize; }

  // PageSize zero-filled bytes from the engine's memory manager with a fresh
  // header (InitPageHeader). Leaves OwnBuffer alone; a previous buffer is
  // not freed.
  void AllocPageBuffer();
  // PageSize bytes of fill, header bytes included, for a caller that writes
  // the header itself; not zeroed first. Leaves OwnBuffer alone; a previous
  // buffer is not freed.
  void AllocFilledPageBuffer(uint8_t fill);
  void ClearPageBuffer();
  // Wipes the first PageSize bytes while EncryptionInUse, then frees an owned
  // buffer; a borrowed buffer (a memory page manager's slot) is only
  // forgotten.
  void FreeAndNilPageBuffer();
  // A buffer of new_size bytes beginning with the old content; PageSize stays.
  // An owned buffer is reallocated (the tail is not cleared); a borrowed one
  // is copied into a new zero-filled buffer that the page then owns. 20038
  // without a buffer, 20039 below PageSize.
  void EnlargePageBuffer(int32_t new_size);

  // REQUIRES: the caller does not hold the page's lock already.
  void Lock() {
    while (FCopyLock.exchange(true, std::memory_order_acquire)) {
      while (FCopyLock.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void Unlock() { FCopyLock.store(false, std::memory_order_release); }

  // True without a buffer; false for an index page that is not a system page
  // (index pages carry no header); otherwise true unless the buffer begins
  // with "VLSP".
  bool IsHeaderCorrupted() const;
  // "VLSP", NextPageNo and ObjectID -1, CRC32, PageType, CRCType and
  // CipherType 0; Reserved keeps its byte.
  void InitPageHeader();

 private:
  friend class TVLRCache;

  // The atomic word: holders << 1 | listed.
  static constexpr uint32_t kListed = 1;
  static constexpr uint32_t kOneHold = 2;

  // REQUIRES: the page is listed and the caller holds that list's lock.
  void AddHold() { FHolds.fetch_add(kOneHold); }
  // Drops one hold (none to drop: nothing). True when the page deleted
  // itself: the caller must not touch it again.
  bool DropHold();
  void MarkListed() { FHolds.fetch_or(kListed); }
  // REQUIRES: the page is listed and its list's write lock is held. True when
  // the page deleted itself.
  bool DropListing();

  TVLRPageManager* LPageManager;
  std::atomic<TVLRCache*> LCache;
  TVLRSortedPageArray* LParent = nullptr;
  int32_t FPageNo = kNoPage;
  uint8_t* FPageBuffer = nullptr;
  bool FOwnBuffer = true;
  std::atomic<bool> FUpdated{false};
  std::atomic<bool> FDeleted{false};
  std::atomic<uint32_t> FHolds{0};
  int32_t FSessionID = -1;
  std::atomic<uint32_t> FState{0};
  int32_t FPageHeaderSize;
  int32_t FPageSize;
  std::atomic<TVLRDBStateType> FStateType{dbstData};
  std::atomic<bool> FCopyLock{false};
  std::atomic<uint32_t> FLastAccessTime;
  int32_t FTableID = -1;
  // The generation of the cache's savepoint from whose mark on the undo log
  // puts this page back whole (0: none), so that no change of it needs
  // noting before that savepoint ends. Guarded by the cache's FActiveSync.
  uint64_t FNotedAt = 0;
};

// A typed view on one page (the B-tree page builds on it); the page is not
// owned.
class TVLRPageController {
 public:
  explicit TVLRPageController(TVLRPage* page) : LPage(page) {}
  virtual ~TVLRPageController() = default;

  TVLRPage* Page() const { return LPage; }
  int32_t PageNo() const { return LPage->PageNo(); }
  void SetPageNo(int32_t value) { LPage->SetPageNo(value); }
  uint8_t* PageBuffer() const { return LPage->PageBuffer(); }
  void SetPageBuffer(uint8_t* value) { LPage->SetPageBuffer(value); }
  bool OwnBuffer() const { return LPage->OwnBuffer(); }
  void SetOwnBuffer(bool value) { LPage->SetOwnBuffer(value); }
  int32_t UseCount() const { return LPage->UseCount(); }
  void SetUseCount(int32_t value) { LPage->SetUseCount(value); }
  int32_t PageSize() const { return LPage->PageSize(); }
  TVLRPageManager* PageManager() const { return LPage->PageManager(); }

 protected:
  TVLRPage* LPage;
};

}  // namespace vlr
