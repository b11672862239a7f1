// The page caches. Every page request of the engine goes through one: it
// keeps the shared pages (clean copies every session may read) and the change
// set of the one session changing through it (the pages it made, changed or
// removed, and the numbers it allocated and freed). Nothing reaches the page
// manager's store before ApplyChanges; CancelChanges throws the change set
// away and frees the numbers it allocated.
//
// Each page manager owns a TVLRDatabaseCache; each open disk table owns a
// TVLRTableCache whose parent is its database's cache, and its pages move
// between the two when the table opens and closes (ImportPagesFromParent,
// ExportPagesToParent). Memory and temporary tables have table caches
// without a parent.
//
// State stamps: a page carries the value of its owner's change counter under
// which its content is valid. Callers pass the current value with every
// request; a shared page with another stamp is read again (a new page object
// is read and swapped in; holders of the old one keep it until they put it
// back). At a commit the caller passes the new values: pages of the change
// set and shared pages still valid take them, the others are dropped.
//
// Page lifetime: see vlr_page.h. A page taken out of a list while a thread
// holds it (a failed re-read, a commit replacing it, ClearAllSharedPages,
// CancelChanges) is freed at its last PutPage, never under its holder.
//
// Locks, in the order they are taken (never the other way round):
//   FActiveSync  change set, added and deleted numbers, FActiveSessionID
//   FSharedSync  shared pages
//   a table cache's FSharedSync before its parent's FSharedSync
//   a page's own lock (copies of its buffer) inside all of these
//   the page manager's locks innermost
// Both cache locks are the engine's fair reader/writer locks: a thread never
// asks for the write lock while it holds the read lock. Holds on shared
// pages are taken under FSharedSync (read or write), on change-set pages
// under FActiveSync, so eviction, which runs under FSharedSync (write), sees
// every holder. PutPage takes no lock unless the page was removed while held.
//
// Only one session at a time may change through one cache (11828); callers
// serialize their writers before they reach it.
//
// Savepoints (BeginSavepoint ... RollbackToSavepoint or ReleaseSavepoint)
// let the active session undo the changes of one operation and keep the
// ones before it. They nest. While one is open, every change of the change
// set is preceded by a before-image in the cache's undo log: a page number
// joining the change set (GetPage for update, UpdatePage, AddPage) notes
// that it was not in it; a page of the change set got for update, reported
// with UpdatePage or removed notes its whole bytes; a page reported with
// UpdatePageRanges notes only the bytes about to change. A whole image, or
// the note that the number was not in the change set, covers the page until
// the savepoint ends: later changes note nothing. A caller that changes a
// page it got for reading reports it with UpdatePage or UpdatePageRanges
// before the change, never after: a page of the change set got for reading
// is not noted, so bytes changed before the report would be noted as the
// before-image; and a caller that reports ranges reports every byte it
// changes. A rollback applies the images noted since its savepoint began,
// newest first, so each page ends as the oldest one saw it; it drops the
// pages that joined since and frees the numbers allocated since. A release
// leaves the images to the savepoint around it (they lie after its mark
// too), or empties the log when none is left. A page that joins the change
// set after being changed in place in the store's own buffer (a memory page
// manager's slot) cannot be put back here. ApplyChanges and CancelChanges
// end every savepoint.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "dbengine/foundation/vlr_read_write_thread_sync.h"
#include "dbengine/storage/vlr_page.h"
#include "dbengine/storage/vlr_page_array.h"

namespace vlr {

class TVLRPageManager;

// Eviction: a page nobody holds is dropped when it has been idle longer than
// this, ...
inline constexpr uint32_t kCachePageIdleLimitMs = 3600000;
// ... or whatever its age while the engine's memory manager has this many
// bytes or more allocated (20 MiB).
inline constexpr int64_t kCacheMemoryLimit = 20971520;

// The memory total eviction reads: the engine memory manager's
// TotalMemAllocated (0 while there is none). A test replaces the source;
// empty restores it.
int64_t CacheMemoryTotal();
void SetCacheMemoryTotalSource(std::function<int64_t()> source);

class TVLRCache {
 public:
  static constexpr int32_t kNoSession = -1;

  // Registers the cache with the process's cache-manager thread, which the
  // first cache starts.
  explicit TVLRCache(TVLRPageManager& page_manager) : TVLRCache(page_manager, nullptr, "TVLRCache", false) {}
  // Unregisters, frees the shared pages and cancels a pending change set.
  virtual ~TVLRCache();
  TVLRCache(const TVLRCache&) = delete;
  TVLRCache& operator=(const TVLRCache&) = delete;

  virtual const char* ClassName() const { return "TVLRCache"; }

  // The page, with one hold for the caller (give it back with PutPage).
  // read_page: fill a page that is not cached from the store, and read a
  // shared page again when its stamp (state, state_type) differs. update_page:
  // the caller will change the page: it joins session_id's change set.
  // make_copy (only with update_page): the shared list keeps an unchanged
  // copy. 11801 for make_copy without update_page or session -1; 11828 when
  // another session is changing through the cache. Errors of the store pass
  // through after the page objects made for the request are freed.
  TVLRPage* GetPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state, bool read_page,
                    bool update_page, bool make_copy);
  // Gives back one hold; null is ignored. A page the session removed while
  // holding it leaves the change set at its last PutPage.
  void PutPage(TVLRPage* page);
  // Turns a page got for reading into a page of session_id's change set.
  // With make_copy the shared list keeps an unchanged copy of it. Called
  // before the caller changes the page (see Savepoints above).
  // REQUIRES: the caller holds page.
  void UpdatePage(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state, bool make_copy);
  // UpdatePage without make_copy for a change of the bytes of ranges only:
  // a page already in the change set notes just those under a savepoint,
  // all in one round of FActiveSync. A range with a move (Moved > 0) notes
  // the Length bytes the moved ones come to cover and undoes the move; the
  // moved bytes are left where they landed until the next report. A range
  // outside the page notes the whole page (and the ranges after it need
  // nothing more). The ranges are noted as that many reports one after
  // another before their changes, so a range with a move overlaps no other
  // range of its report. REQUIRES: the caller holds page.
  void UpdatePageRanges(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                        std::span<const TVLRPageRange> ranges);
  // UpdatePageRanges of each page in turn, in one round of FActiveSync: a
  // change of a page and of its map costs one lock round, not two.
  // REQUIRES: the caller holds every page.
  void UpdatePagesRanges(int32_t session_id, uint32_t state, std::span<const TVLRPageRanges> pages);
  // A new page of the change set, a freed number of the change set first;
  // held once unless do_not_use.
  TVLRPage* AddPage(int32_t session_id, TVLRDBStateType state_type, uint32_t state, bool do_not_use);
  // Frees page_no in the change set (11807 when it was freed already). A page
  // the session still holds is marked Deleted and goes at its last PutPage.
  void RemovePage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state);
  // num_pages_to_add (at least 1) new pages of the change set, their numbers
  // appended to pages.
  void AddPages(TVLRPageArray& pages, uint32_t num_pages_to_add, bool consecutive_order, int32_t session_id,
                TVLRDBStateType state_type, uint32_t state, bool do_not_use);
  // Frees the last num_pages_from_end numbers of pages (0: all); 11846 when
  // one of them was freed already, before anything changes.
  void RemovePages(const TVLRPageArray& pages, int32_t session_id, TVLRDBStateType state_type, uint32_t state,
                   uint32_t num_pages_from_end);
  // Commits the change set: its pages are written in page-number order and
  // become shared with the stamp state1 (state2 for pages of state_type2),
  // freed numbers are freed in the store, and every shared page is restamped
  // or dropped. A write error stops at that page: the pages before it are
  // shared, the rest stay in the change set and the session stays active.
  // With UndoFailedWrites on, the stored bytes of every page it overwrites
  // (not those of numbers the change set allocated) are read first, and a
  // failed read or write puts them all back: then nothing is shared.
  void ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2);
  // Tells the store which pages the commit of the change set will write
  // (TVLRPageManager::PrepareOverwrite), so that a change that writes
  // something else first (a table's state) keeps their bytes in the same
  // flush of its journal. ApplyChanges does it too.
  void PrepareCommit();
  // Set by the one committer around its ApplyChanges. CommitUndone answers
  // whether the store holds none of the pages the commit begun since
  // switching it on (or since WatchCommit) wrote: none written yet, or all
  // of them put back (only with UndoFailedWrites on).
  void SetUndoFailedWrites(bool on) {
    if (on) FCommitUndone.store(true);
    FUndoFailedWrites.store(on);
  }
  // Starts the answer of CommitUndone without undoing failed writes.
  void WatchCommit() { FCommitUndone.store(true); }
  bool CommitUndone() const { return FCommitUndone.load(); }
  // Drops the change set and frees the numbers it allocated.
  void CancelChanges();
  // A new innermost savepoint of the change set (see the header comment).
  void BeginSavepoint();
  // Puts the change set back as it stood at the innermost savepoint and
  // ends it. A savepoint begun without a change set cancels the changes.
  // 11866 without a savepoint.
  void RollbackToSavepoint();
  // Ends the innermost savepoint, keeping the changes. 11866 without one.
  void ReleaseSavepoint();
  int32_t SavepointDepth() const { return FSavepointDepth.load(); }
  // Takes every shared page out of the list (held ones go at their last PutPage).
  void ClearAllSharedPages();
  // Eviction: takes out the shared pages CanBeRemoved allows.
  void ClearSharedCache();
  // Nobody holds the page, and it has been idle more than
  // kCachePageIdleLimitMs or CacheMemoryTotal is at least kCacheMemoryLimit.
  static bool CanBeRemoved(const TVLRPage& page);

  TVLRPageManager& PageManager() const { return LPageManager; }
  TVLRCache* ParentCache() const { return LParentCache; }
  // Raised whenever a request for a page number could get another page
  // object than before, or a page of the change set another content: a
  // modification begun, a page listed, moved or taken out, a commit, a
  // cancel, a savepoint rolled back. A holder that reads the same value it
  // read when it got a page (under the same state stamp and session) knows a
  // new request would hand it the very page it holds, unchanged.
  uint64_t ChangeGeneration() const { return FChangeGeneration.load(std::memory_order_acquire); }
  // Raised as ChangeGeneration is, except by a ranged report
  // (UpdatePageRanges) of a page already in the change set. A holder that
  // makes every ranged report of its page itself knows by the value it read
  // after its last change that nobody else changed, listed or put back the
  // page since.
  uint64_t ReshapeGeneration() const { return FReshapeGeneration.load(std::memory_order_acquire); }
  // How many pages the calling thread has requested (GetPage) of any cache
  // so far: tests tell by it how often a read went to a cache.
  static int64_t PageRequestsOfThread();
  // How many rounds of ranged reports (UpdatePageRanges, UpdatePagesRanges)
  // the calling thread has made of any cache so far.
  static int64_t RangedReportsOfThread();
  int32_t ActiveSessionID() const { return FActiveSessionID.load(); }
  // Snapshots, each taken under the list's lock.
  std::vector<int32_t> SharedPageNumbers();
  std::vector<int32_t> ChangedPageNumbers();
  std::vector<int32_t> AddedPageNumbers();
  std::vector<int32_t> DeletedPageNumbers();

 protected:
  // class_name names the cache's locks; a database cache goes into the
  // thread's database list, any other into its table list.
  TVLRCache(TVLRPageManager& page_manager, TVLRCache* parent_cache, const char* class_name, bool database_cache);

  // A page object of this cache for page_no with its buffer from the page
  // manager's InitPage; Updated unless parent is the shared list.
  virtual std::unique_ptr<TVLRPage> CreatePage(int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                                               TVLRSortedPageArray* parent);

  // Puts page into list under page's number (11802 / 11803 when the number
  // is there); the list then has it. REQUIRES: list's write lock.
  TVLRPage* Adopt(std::unique_ptr<TVLRPage> page, TVLRSortedPageArray& list);
  // Puts page into list, taking the list's page of that number out first.
  TVLRPage* AdoptReplacing(std::unique_ptr<TVLRPage> page, TVLRSortedPageArray& list);
  // Moves a listed page from its list into list (replacing).
  void MoveListed(TVLRPage* page, TVLRSortedPageArray& from, TVLRSortedPageArray& to);
  // Puts a page no list has (one a holder kept) into list, replacing.
  void ListUnlisted(TVLRPage* page, TVLRSortedPageArray& list);
  // Takes the page at index out of list; it is freed now or at its last PutPage.
  void Release(TVLRSortedPageArray& list, int32_t index);
  // Release of page_no, when the list has it.
  void ReleaseNumber(TVLRSortedPageArray& list, int32_t page_no);

  // Moves the shared pages of from (all, or those stamped with table_id)
  // into to. A number to has already keeps to's page when
  // keep_target_copies, else from's page replaces it.
  // REQUIRES: both caches' shared locks (write).
  static void MovePages(TVLRCache& from, TVLRCache& to, int32_t table_id, bool keep_target_copies);
  static TVLRReadWriteThreadSync& SharedSyncOf(TVLRCache& cache) { return cache.FSharedSync; }

  TVLRSortedPageArray FSharedPages{0, 10, 1000};
  TVLRReadWriteThreadSyncByCriticalSections FSharedSync;
  TVLRPageManager& LPageManager;
  // Guarded by FActiveSync (written), read without it.
  std::atomic<int32_t> FActiveSessionID{kNoSession};
  std::atomic<bool> FUndoFailedWrites{false};
  std::atomic<bool> FCommitUndone{false};
  std::atomic<uint64_t> FChangeGeneration{0};
  std::atomic<uint64_t> FReshapeGeneration{0};
  void NoteListChange() {
    FReshapeGeneration.fetch_add(1, std::memory_order_acq_rel);
    FChangeGeneration.fetch_add(1, std::memory_order_acq_rel);
  }
  // Guarded by FActiveSync.
  TVLRPageArray FAddedPages{0, 1, 100};
  // No number of FAddedPages is above it: the list only loses numbers
  // otherwise (failures, savepoint rollbacks), which leaves it a bound.
  int32_t FAddedPagesBound = kNoPage;
  TVLRPageArray FDeletedPages{0, 1, 100};
  TVLRSortedPageArray FUpdatedPages{0, 10, 1000};
  TVLRReadWriteThreadSyncByCriticalSections FActiveSync;
  uint32_t FState1 = 0;
  uint32_t FState2 = 0;
  TVLRCache* LParentCache;

 private:
  class TPageHold;
  static void DropHold(TVLRPage* page) { page->DropHold(); }

  // One before-image of the undo log: the bytes [Offset + Moved, Offset +
  // Moved + Length) of the change set's page PageNo as they were (at DataAt
  // in FUndoBytes), with its stamps, where Moved bytes at Offset were then
  // moved Length bytes on (0: none); Length kNotInChangeSet when the number
  // had no page in the change set.
  static constexpr int32_t kNotInChangeSet = -1;
  struct TUndoImage {
    int32_t PageNo = kNoPage;
    int32_t Offset = 0;
    int32_t Moved = 0;
    int32_t Length = kNotInChangeSet;
    uint32_t State = 0;
    size_t DataAt = 0;
    int32_t SessionID = kNoSession;
    TVLRDBStateType StateType = dbstNone;
  };
  // The added or deleted numbers as a savepoint saw them. While the list only
  // grows by appends its first Count items are those numbers, so a savepoint
  // costs nothing per number; a copy is taken before anything else changes
  // the list.
  struct TSavedNumbers {
    int32_t Count = 0;
    bool Copied = false;
    std::vector<int32_t> Items;  // when Copied
  };
  struct TSavepoint {
    int32_t ActiveSessionID = kNoSession;
    uint32_t State1 = 0;
    uint32_t State2 = 0;
    TSavedNumbers Added;
    TSavedNumbers Deleted;
    // Where the savepoint's images begin in the undo log.
    size_t FirstImage = 0;
    size_t FirstByte = 0;
    // Grows with every savepoint begun: a page noted at this generation or
    // a later one is covered (see TVLRPage::FNotedAt).
    uint64_t Generation = 0;
  };
  // Notes page_no's before-image unless the innermost savepoint covers it:
  // its whole bytes when listed is the change set's (undeleted) page of
  // that number, else that the number was not in the change set. No
  // savepoint: nothing. REQUIRES: FActiveSync (write).
  void NoteBeforeChange(int32_t page_no);
  void NoteBeforeChange(int32_t page_no, TVLRPage* listed);
  // UpdatePage's second half: page, which is not the change set's page of
  // its number, joins the change set (leaving a copy shared when
  // make_copy). REQUIRES: FActiveSync (write); takes FSharedSync.
  void JoinChangeSet(int32_t session_id, TVLRPage* page, bool make_copy);
  // Appends the bytes [offset + moved, offset + moved + length) of page, a
  // page of the change set, to the undo log, for a change that moves the
  // moved bytes at offset length bytes on (0: no move). REQUIRES:
  // FActiveSync (write), a savepoint, the bytes inside the page.
  void NoteImage(const TVLRPage& page, int32_t offset, int32_t moved, int32_t length);
  // A page that just joined the change set is covered by the note that its
  // number was not in it. REQUIRES: FActiveSync (write).
  void MarkJoined(TVLRPage& page) const {
    if (!FSavepoints.empty()) page.FNotedAt = FSavepoints.back().Generation;
  }
  // Applies the undo log's images since savepoint began, newest first, to
  // the change set, and cuts the log there. REQUIRES: both locks (write).
  void RestoreImages(const TSavepoint& savepoint);
  // Empties the undo log; its buffer is kept for the next savepoints unless
  // it grew large. REQUIRES: FActiveSync (write).
  void ClearUndoLog();
  // Before a change of list (the added or the deleted numbers, which
  // savepoints keep in numbers) other than appending: every savepoint that
  // still counts on it takes its copy. REQUIRES: FActiveSync (write).
  void KeepForSavepoints(TSavedNumbers TSavepoint::*numbers, const TVLRPageArray& list);
  // Puts list back as saved saw it.
  static void RestoreNumbers(TVLRPageArray& list, const TSavedNumbers& saved);
  // Drops the change set and frees the numbers it allocated.
  // REQUIRES: both locks (write).
  void CancelChangesLocked();

  // Guarded by FActiveSync; the depth is read without it.
  std::vector<TSavepoint> FSavepoints;
  std::atomic<int32_t> FSavepointDepth{0};
  uint64_t FSavepointGeneration = 0;
  // The undo log of the open savepoints, oldest image first, and the bytes
  // of its images. Both keep their capacity between savepoints: an
  // operation in a transaction notes a few images, and allocating anew for
  // each cost more than the copies. Guarded by FActiveSync.
  std::vector<TUndoImage> FUndoImages;
  std::vector<uint8_t> FUndoBytes;

  // Makes session_id the active session (11828 when another one is).
  // REQUIRES: FActiveSync (write).
  // ranged: the change is a ranged report of a page of the change set,
  // which leaves ReshapeGeneration as it is.
  void BeginModificationLocked(int32_t session_id, TVLRDBStateType state_type, uint32_t state, bool ranged = false);
  // UpdatePageRanges' work. REQUIRES: FActiveSync (write).
  void UpdatePageRangesLocked(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                              std::span<const TVLRPageRange> ranges);
  // Restamps page with the commit's states; false when its content is stale.
  bool CheckAndSetState(TVLRPage& page, uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) const;
  // Copies source's bytes, State and StateType into dest under source's lock.
  static void CopyPage(TVLRPage& source, TVLRPage& dest);
  // The caller's hold: one more holder (the access time waits for PutPage).
  static TVLRPage* Hand(TVLRPage* page);
  static bool IsStale(const TVLRPage& page, bool read_page, TVLRDBStateType state_type, uint32_t state);

  TVLRPage* GetPageForRead(int32_t page_no, TVLRDBStateType state_type, uint32_t state, bool read_page);
  TVLRPage* GetPageForUpdate(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                             bool read_page, bool make_copy);
  // A new page read from the store (when read_page); on a failed read, the
  // stale shared page of that number is taken out and the error raised.
  std::unique_ptr<TVLRPage> ReadFreshPage(int32_t page_no, TVLRDBStateType state_type, uint32_t state, bool read_page,
                                          TVLRSortedPageArray* parent);
  // A page of the change set as AddPage makes it. REQUIRES: FActiveSync (write).
  TVLRPage* AddChangedPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                           bool do_not_use);
  // The change-set page of page_no is gone or only waits for a removal the
  // session no longer holds. REQUIRES: FActiveSync (write).
  bool NumberFreeInChangeSet(int32_t page_no);
  // AddPages' two steps: up to wanted numbers of the deleted list that no
  // held page of the change set keeps (appended to reused and returned as a
  // count), then count new numbers of the store (given back to it after a
  // failure). REQUIRES: FActiveSync (write).
  int32_t ReuseDeletedNumbers(TVLRPageArray& pages, int32_t wanted, TVLRPageArray& reused, int32_t session_id,
                              TVLRDBStateType state_type, uint32_t state, bool do_not_use);
  void AddNewNumbers(TVLRPageArray& pages, int32_t count, bool consecutive_order, int32_t session_id,
                     TVLRDBStateType state_type, uint32_t state, bool do_not_use);
  // RemovePage's work on one number. REQUIRES: FActiveSync (write).
  void RemoveChangedPage(int32_t page_no);
  // Step 1 of ApplyChanges. REQUIRES: both locks (write).
  void CommitChangedPages(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2);
  // REQUIRES: FActiveSync.
  void PrepareCommitLocked();
  // A page's bytes as the store held them before a commit overwrote them.
  // Bytes points at the store's kept bytes of the page or into Read.
  struct TStoredImage {
    int32_t PageNo;
    const uint8_t* Bytes;
    std::vector<uint8_t> Read;
  };
  // The images of the batch's pages whose numbers are not in added; false
  // when the store keeps none. REQUIRES: both locks (write).
  bool KeepStoredImages(const std::vector<TVLRPage*>& batch, const std::vector<int32_t>& added,
                        std::vector<TStoredImage>& images);
  // Writes every image back; false when one of them could not be written.
  bool PutStoredImagesBack(const std::vector<TStoredImage>& images);
  // The first count pages of the change set, written, become shared (the
  // removed ones among them go). REQUIRES: both locks (write).
  void ShareCommittedPages(int32_t count);
};

// The cache a page manager owns: free-space pages, internal files and the
// pages of tables that are not open. Table caches that imported pages from
// it register as its children (a registry nothing walks).
class TVLRDatabaseCache : public TVLRCache {
 public:
  explicit TVLRDatabaseCache(TVLRPageManager& page_manager);
  ~TVLRDatabaseCache() override;

  const char* ClassName() const override { return "TVLRDatabaseCache"; }
  void AddChildren(TVLRCache* cache);
  void DeleteChildren(TVLRCache* cache);
  int32_t ChildCount();
  // The registered table caches. REQUIRES: none of them is destroyed while
  // the caller uses the list.
  std::vector<TVLRCache*> Children();

 private:
  std::vector<TVLRCache*> FChildren;
  TVLRReadWriteThreadSyncBySingleCriticalSection FChildrenSync;
};

// The cache of one table. Its pages are stamped with the table's id, by
// which they move to and from the parent database cache.
class TVLRTableCache : public TVLRCache {
 public:
  TVLRTableCache(TVLRPageManager& page_manager, TVLRCache* parent_cache);
  // Cancels a pending change set and gives the shared pages to the parent
  // (errors of both ignored) before the base frees the rest.
  ~TVLRTableCache() override;

  const char* ClassName() const override { return "TVLRTableCache"; }
  int32_t TableID() const { return FTableID.load(); }
  void SetTableID(int32_t value) { FTableID.store(value); }
  bool AddedToParentCache() const { return FAddedToParentCache; }

  // Moves the parent's shared pages of this table into this cache (the
  // table's own copy of a number is kept). Nothing without a parent; 11865
  // without a table id.
  void ImportPagesFromParent();
  // Moves every shared page into the parent, replacing the parent's copies.
  // Nothing without a parent or a table id; the change set stays here.
  void ExportPagesToParent();

 protected:
  std::unique_ptr<TVLRPage> CreatePage(int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                                       TVLRSortedPageArray* parent) override;

 private:
  // Read by every thread that makes a page here.
  std::atomic<int32_t> FTableID{-1};
  bool FAddedToParentCache = false;
};

}  // namespace vlr
