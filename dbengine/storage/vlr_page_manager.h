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

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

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
  // Whether the store holds page_no as a page in use, as its free-space
  // maps say; true here: this store keeps no maps of its own.
  virtual bool IsPageInUse(int32_t page_no);
  // Makes written pages durable; nothing here.
  virtual void FlushFileBuffers();
  // InternalReadPage after 11868 (no page) and 11869 (no buffer).
  virtual void DirectReadPage(TVLRPage* page);
  // InternalWritePage after 11870 (no page) and 11871 (no buffer).
  virtual void DirectWritePage(TVLRPage* page);
  // DirectWritePage for each of pages in order, calling stored with each
  // page once its bytes are in the store; a failure ends the call with the
  // pages before the failed one stored (those of a failed transfer may be
  // partly stored, as one page may be). A store may move pages of
  // consecutive numbers in one transfer; writing, when given, is called
  // before each transfer, so a failure before its first call left the store
  // as it was.
  virtual void DirectWritePages(std::span<TVLRPage* const> pages, const std::function<void(TVLRPage*)>& stored,
                                const std::function<void()>& writing = {});
  virtual void DirectRemovePage(int32_t page_no);
  // The bytes of page_no as the store holds them (enciphered or not), and
  // such bytes written back: a commit puts back what it overwrote when one of
  // its writes fails. The answer points at a page of bytes that stay as they
  // are until the atomic change in progress ends, or else into image, read
  // now; null here: this store keeps no images.
  virtual const uint8_t* ReadStoredImage(int32_t page_no, std::vector<uint8_t>& image);
  virtual void WriteStoredImage(int32_t page_no, const uint8_t* image);

  // ---- atomic changes ----

  // Every write of the calling thread between a BeginAtomicChange that
  // answered True and its EndAtomicChange reaches the store as one change:
  // after a crash, a power loss or a failure (succeeded False) the store
  // holds everything from before it or everything after it. Changes nest:
  // the outermost one decides. False here: this store keeps nothing beyond
  // its process. REQUIRES: EndAtomicChange on the thread that began.
  virtual bool BeginAtomicChange() { return false; }
  virtual void EndAtomicChange(bool succeeded);
  // The pages a commit is about to write: those of overwritten keep their
  // bytes for the change, those of fresh (handed out to the change set, so
  // nothing reads their old bytes) need none. Nothing here.
  virtual void PrepareOverwrite(std::span<const int32_t> overwritten, std::span<const int32_t> fresh);
  // Changes the store keeps pending (see TVLRChangeSetPages) become lasting
  // before a change set that may refer to their pages is written outside
  // any change. Nothing here.
  virtual void SettlePendingChanges() {}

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

// One atomic change of a store for a scope: ended as failed unless Commit
// ended it. A store that keeps no changes, or none at all, makes it nothing.
class TVLRAtomicChange {
 public:
  explicit TVLRAtomicChange(TVLRPageManager* page_manager)
      : LPageManager(page_manager != nullptr && page_manager->BeginAtomicChange() ? page_manager : nullptr) {}
  ~TVLRAtomicChange();
  TVLRAtomicChange(const TVLRAtomicChange&) = delete;
  TVLRAtomicChange& operator=(const TVLRAtomicChange&) = delete;
  // Ends the change as whole; its failure (the store could not make the
  // change last) raises, and the store then holds what it held before.
  void Commit();
  // Ends the change as failed now, as the destructor would.
  void Fail() noexcept;
  // Whether the store keeps the change (and will put it back when it fails).
  bool Active() const { return LPageManager != nullptr; }

 private:
  TVLRPageManager* LPageManager;
};

// While it lives, the pages the calling thread has a store hand out or free
// are a change set's, before its commit: nothing written yet refers to them,
// so a store may keep those changes of its maps pending (not yet lasting)
// until its next change of another kind, which makes them last with its own.
class TVLRChangeSetPages {
 public:
  TVLRChangeSetPages() { ++Depth(); }
  ~TVLRChangeSetPages() { --Depth(); }
  TVLRChangeSetPages(const TVLRChangeSetPages&) = delete;
  TVLRChangeSetPages& operator=(const TVLRChangeSetPages&) = delete;
  static bool Active() { return Depth() > 0; }

 private:
  static int& Depth() {
    thread_local int depth = 0;
    return depth;
  }
};

// Read-ahead along a chain of pages. While it lives, a read of a page of
// page_manager's store by the calling thread may fetch the pages that follow
// it in the file in the same transfer (a run), and a later read of one of
// those by the same thread takes the bytes fetched then, unless the store
// wrote anything since. For a walk along a chain whose pages the caller's
// locks keep as they are from before the scope to its end and which mostly
// follow each other: the pages of a run the walk reads are then the bytes it
// would read now, and the others are never used. A store that reads page by
// page ignores it. Scopes nest; the innermost one counts.
//
// Runs start at kReadAheadFirstPages, double while the walk reads every page
// of the last one (up to kReadAheadBytes) and start small again when it does
// not (pages the cache held, a chain that jumps), and never pass the pages
// the walk still expects.
//
// Thread safety: one thread's, on its stack.
inline constexpr int32_t kReadAheadFirstPages = 4;
inline constexpr int32_t kReadAheadBytes = 256 * 1024;

class TVLRReadAheadScope {
 public:
  // expected_pages: how many pages the walk reads from here on, at most.
  TVLRReadAheadScope(const TVLRPageManager& page_manager, int64_t expected_pages);
  ~TVLRReadAheadScope();
  TVLRReadAheadScope(const TVLRReadAheadScope&) = delete;
  TVLRReadAheadScope& operator=(const TVLRReadAheadScope&) = delete;

  // The calling thread's innermost scope when it is page_manager's; else null.
  static TVLRReadAheadScope* Of(const TVLRPageManager& page_manager);

  // For the store: copies the stored bytes of page_no (one page) into
  // buffer, from the run when it holds them and generation (the store's
  // count of writes) is the one it was fetched under. Otherwise
  // fetch(run, pages, fetched_generation) reads page_no and up to pages - 1
  // pages after it into run, sets the generation it read under and answers
  // how many pages arrived (at least 1); its errors pass through and leave
  // no run.
  template <class Fetch>
  void ReadPage(int32_t page_no, uint64_t generation, uint8_t* buffer, Fetch fetch) {
    const size_t page_size = FPageManager.PageSize();
    if (!RunHolds(page_no, generation)) {
      const int32_t pages = NextRunPages();
      if (FRun.size() < pages * page_size) FRun.resize(pages * page_size);
      FRunPages = 0;
      FRunTaken = 0;
      const int32_t arrived = fetch(FRun.data(), pages, FRunGeneration);
      FRunFirst = page_no;
      FRunPages = std::clamp(arrived, 1, pages);
    }
    std::memcpy(buffer, FRun.data() + static_cast<size_t>(page_no - FRunFirst) * page_size, page_size);
    ++FRunTaken;
    if (FExpectedPages > 0) --FExpectedPages;
  }

 private:
  bool RunHolds(int32_t page_no, uint64_t generation) const {
    return FRunPages > 0 && generation == FRunGeneration && page_no >= FRunFirst &&
           int64_t{page_no} - FRunFirst < FRunPages;
  }
  // The length of the next run, as the class comment says.
  int32_t NextRunPages();

  const TVLRPageManager& FPageManager;
  TVLRReadAheadScope* FOuter;
  int64_t FExpectedPages;
  std::vector<uint8_t> FRun;
  int32_t FRunFirst = 0;
  int32_t FRunPages = 0;  // pages of FRun that hold a run; 0: none
  int32_t FRunTaken = 0;  // reads the run served
  int32_t FLastRunPages = 0;
  uint64_t FRunGeneration = 0;
};

}  // namespace vlr
