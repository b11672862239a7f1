// The disk page manager: the page store of one database file. It creates and
// opens the file, checks and keeps its header, places every structure,
// moves whole pages and parts of pages to and from the file (enciphered with
// the database's crypto parameters unless the page is one that stays plain),
// reads and writes the free-space, catalog and stored-function headers, and
// owns the three header lock bytes through which processes sharing the file
// take turns. Everything above reaches the disk only through it.
//
// States (transitions name the functions):
//   closed --CreateAndOpenDatabase--> open (exclusive, writable)
//   closed --OpenDatabase-----------> open (modes as the file allowed);
//                                     a failed open leaves the file open
//   open   --CloseDatabase----------> closed (also from a failed open)
// IsVelmorantDatabaseFile and RemoveDatabaseFromExe use the file only
// between their own open and close, and refuse while a database is open.
//
// Lock bytes (at FOffsetToLockedBytes): 0 the free-space maps and their
// header, 1 the table catalog, 2 the stored functions. In a shared database
// each is an operating-system byte lock (always exclusive, refused to its
// own holder too), taken before the matching thread lock and released
// before it; waits retry every millisecond for the larger of the lock
// parameters' budget and kMinLockByteWaitMs, measured on the wrapping tick
// counter, and then answer False. An exclusive database takes the thread
// locks only.
//
// Thread safety: FDatabaseFileThreadSync (the file lock) serialises every
// transfer and is innermost of all the storage layer's locks: nothing else is
// taken while it is held. The free-space manager is used under lock byte 0
// and FFSMThreadSync; FTakeAheadSync (the pages taken ahead) is taken before
// them, and an atomic change's lock (FChangeSync) before all of these, so a
// call that may change the maps begins its change before FTakeAheadSync.
// Opening and closing must not race with other calls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/foundation/vlr_lock_params.h"
#include "dbengine/foundation/vlr_read_write_thread_sync.h"
#include "dbengine/storage/vlr_database_file.h"
#include "dbengine/storage/vlr_database_format.h"
#include "dbengine/storage/vlr_journal.h"
#include "dbengine/storage/vlr_page_manager.h"

namespace vlr {

class TVLRDatabaseFreeSpaceManager;

// A lock-byte wait lasts at least this long, whatever the lock parameters.
inline constexpr uint32_t kMinLockByteWaitMs = 10000;
// The smallest page an internal file can begin on: the page header and the
// 10-byte internal-file header (31 = 21 + 10); the map positions need a data
// area too.
inline constexpr uint16_t kMinPageSize = 31;
// Pages taken ahead: after this many handed out one by one, runs of as many
// as were handed out, up to the largest run. Each run is a change of the
// file of its own, with its flushes, so a change set of n pages takes about
// log2(n) of them.
inline constexpr int64_t kTakeAheadAfter = 4;
inline constexpr int64_t kMaxPagesTakenAhead = 1024;
// The most bytes DirectWritePages writes in one transfer: few transfers for
// a commit of many pages, from a buffer small enough to come from the heap
// rather than be mapped for each call.
inline constexpr int32_t kWriteRunBytes = 64 * 1024;
// The journal lock: one byte far past any data of the file (a database
// appended to a program included), below the file handles' share lock.
inline constexpr int64_t kJournalLockOffset = (int64_t{1} << 62) + 0x4A52;
// The byte a handle holds while it keeps the journal pending: this plus
// the owner number the journal names. A journal whose named owner holds no
// such byte is a dead writer's.
inline constexpr int64_t kPendingOwnerLockBase = kJournalLockOffset + 16;

class TVLRDiskPageManager : public TVLRPageManager {
 public:
  explicit TVLRDiskPageManager(const TVLRLockParams& lock_params);
  // CloseDatabase (its errors dropped); the crypto parameters are wiped.
  ~TVLRDiskPageManager() override;

  const char* ClassName() const override { return "TVLRDiskPageManager"; }

  // ---- the store's operations ----

  // GetTotalPageCount.
  int32_t GetPageCount() override;
  // One page from the free-space manager; 10707 for an answer outside the
  // file's pages. While pages are taken ahead, the lowest of them.
  int32_t DirectAddPage() override;
  // A buffer of the page's own with a new page's header (PageType 1); in an
  // encrypted database the buffer is first filled with one random byte.
  void InitPage(TVLRPage* page) override;
  void InternalAddPages(TVLRPageArray& pages, int32_t num_pages_to_add, bool consecutive_order) override;
  // Numbers handed out from the pages taken ahead go back among them
  // (11817 for one that is there already); the others to the free-space
  // manager.
  void InternalRemovePages(const TVLRPageArray& pages, int32_t num_pages_from_end) override;
  void InternalAddPage(TVLRPage* page) override;
  void InternalRemovePage(int32_t page_no) override;
  // Reads the page (10466 plain, 10716 enciphered) and deciphers it unless
  // IsPlainPage. The page header is not tested. Inside the calling thread's
  // TVLRReadAheadScope of this manager, the page may come from a run of
  // pages read in one transfer.
  void InternalReadPage(TVLRPage* page) override;
  // 12290 without a page, 12291 for a page whose header is corrupted; writes
  // a plain page (10469) or an enciphered copy (10715). The page's own
  // buffer stays plain.
  void InternalWritePage(TVLRPage* page) override;
  // Writes runs of pages of consecutive numbers, all plain or all
  // enciphered, in one transfer each (at most kWriteRunBytes); a failed
  // transfer fails with the code one of its pages would have failed with
  // alone (10469 plain, 10715 enciphered), and a page that fails its checks
  // (11870, 11871, 12290, 12291) does so after the pages before it are
  // written.
  void DirectWritePages(std::span<TVLRPage* const> pages, const std::function<void(TVLRPage*)>& stored,
                        const std::function<void()>& writing = {}) override;
  // The page's bytes in the file, read (10466) and written (10469) raw; inside
  // a change, the journal's read of them ahead of a commit while no write
  // touched them since (its records stay until the change ends).
  const uint8_t* ReadStoredImage(int32_t page_no, std::vector<uint8_t>& image) override;
  void WriteStoredImage(int32_t page_no, const uint8_t* image) override;
  // Up to page 5 before version 5.1, up to 6 from then on.
  bool IsSystemPage(int32_t page_no) override;
  // The free-space maps' bit of the page.
  bool IsPageInUse(int32_t page_no) override;
  // Nothing for a read-only database.
  void FlushFileBuffers() override;

  // ---- atomic changes ----

  // A change is written under the journal (vlr_journal.h): before a write
  // of the change overwrites bytes of the file, their old bytes are in the
  // journal and the journal is flushed; at the end the file is flushed and
  // the journal emptied. One change at a time, across threads (a mutex;
  // the thread that holds it nests) and processes (the journal lock, a byte
  // lock far past any data, kJournalLockOffset). Whoever takes the journal
  // lock finds no live change, so a journal that reads whole then is a dead
  // writer's and is put back first. Nothing for a closed or read-only file.
  // A change that fails puts the old bytes back and drops the pages the
  // caches hold. Errors: 20471 (the journal), 20472 (its lock).
  // Pages handed out or freed for a change set (TVLRChangeSetPages) begin
  // a change that stays pending at its end: the journal stays, the file is
  // not flushed, and the process holds its pending-owner byte. The next
  // change of the process goes on in that journal (one that fails puts back
  // only its own writes); a change of another process first flushes the
  // file and clears the journal ("adopts" it); the journal of an owner that
  // is gone is put back.
  bool BeginAtomicChange() override;
  void EndAtomicChange(bool succeeded) override;
  void PrepareOverwrite(std::span<const int32_t> overwritten, std::span<const int32_t> fresh) override;
  // Whether the calling thread is inside a change.
  bool InAtomicChange() const;
  // Outside a change, pending hand-outs of this process become lasting (a
  // change of their own): a change set about to be written may refer to
  // them.
  void SettlePendingChanges() override;
  // Puts back a change a dead writer left (for a table whose stored state
  // says its pages were being written); answers whether there was one.
  // Failures are logged.
  bool PutBackDeadWritersChange();
  // The journal's file name: the database file's name with "-journal".
  WideString JournalPath() const;

  // ---- pages taken ahead ----

  // While a change set that takes many new pages is open, DirectAddPage
  // takes them from the free-space maps in runs (one operation for up to
  // kMaxPagesTakenAhead pages, once kTakeAheadAfter pages were handed out
  // one by one) instead of one operation per page. Pages taken ahead are in
  // use in the maps, so no other process takes them; they are handed out
  // lowest first, and given back when the last change set that asked ends
  // (EndTakingAhead), when there are more of them than a run, and when the
  // database closes. A process killed meanwhile leaks them (at most one run),
  // beside the pages its open change sets took, which it leaks anyway.
  void BeginTakingAhead();
  // Gives the pages taken ahead back once no change set asks any more; a
  // failure to give them back is logged and they are given back later.
  void EndTakingAhead();
  // Numbers taken ahead and not handed out, for tests.
  std::vector<int32_t> PagesTakenAhead();

  // ---- creating, opening, closing ----

  // A new file (any file of that name is replaced) with the header, the
  // crypto header from CryptoInfo and the first free-space map pages, held
  // open exclusively and writable. 10461 while a file is open; ERangeError
  // for a page_size below kMinPageSize; 50028 for an extent_page_count
  // below 4. When anything after the file's creation fails, the file is
  // closed and deleted and the first failure passed on.
  void CreateAndOpenDatabase(const AnsiString& database_file_name, const WideString& database_file_name_unicode,
                             uint32_t max_session_count, uint16_t page_size, uint16_t extent_page_count,
                             bool unicode_names);
  // Opens and checks an existing database, in this order: 10462 while a file
  // is open; the file's open (11351 missing, 30364); the header's place
  // (11289 none, 11290 a damaged header at the file's start); 10470 the
  // signature; 10637 the version; 11290 a page geometry no file can have;
  // 10712 the key (skipped with do_not_check_password); 11291 a free-space
  // header no file can have; 12297 lock byte 0. A writable open then sets
  // the file's length to the pages the free-space header counts.
  // read_only: in, asked for; out, whether the file could only be opened
  // read-only. A failure leaves the file open: CloseDatabase (or the
  // destructor) closes it.
  void OpenDatabase(const AnsiString& database_file_name, const WideString& database_file_name_unicode, bool& read_only,
                    bool exclusive, bool do_not_check_password);
  // Drops (and logs) a change set still pending in the database cache or a
  // table cache registered with it, gives back pages still taken ahead, sets
  // the file's length (12298 when lock byte 0 cannot be had), closes the
  // file and frees the free-space manager. Writes no other page or header.
  // Nothing when no file is open.
  void CloseDatabase();

  // The offset of the database header: 0 when the file begins with a valid
  // one, else where the signature search finds one (-1: none). A file that
  // begins with the signature but whose header test fails raises 10637 when
  // only the version is wrong, else 11290: it is never searched on, so a
  // database stored inside it is never taken for its own.
  int64_t GetOffsetToDBHeader();
  // True for the file this manager has open (11296 for another name); else
  // whether the named file holds a database (False when it is missing or
  // cannot be read; 10637 and 11290 as GetOffsetToDBHeader).
  bool IsVelmorantDatabaseFile(const AnsiString& database_file_name, const WideString& database_file_name_unicode);
  // Cuts a database appended to a program off the program: the file ends
  // where the database header began. 11832 while a file is open; a missing
  // file is left alone; a file without a database is not changed; a plain
  // database file becomes empty.
  void RemoveDatabaseFromExe(const AnsiString& database_file_name, const WideString& database_file_name_unicode);

  // Under lock byte 0 taken shared: 11778 / 11779 without an open file,
  // 12299 / 12300 when the lock cannot be had.
  int32_t GetTotalPageCount();
  int32_t GetFreePageCount();

  // ---- headers ----

  // The header of a new database and its placement at offset 0.
  void InitDBHeader();
  void ReadDBHeader();  // 10459 without an open file; 10464
  // Nothing without an open file or for a database both read-only and
  // shared; 10462.
  void WriteDBHeader();
  TVLRFSMHeader ReadFSMHeader();                     // 11780
  void WriteFSMHeader(const TVLRFSMHeader& header);  // 11781
  TVLRTLHeader ReadTLHeader();                       // 11782
  void WriteTLHeader(const TVLRTLHeader& header);    // 11783
  // A file without a stored-function header (before 5.1) reads zeros and
  // writes nothing; 12173 / 12174.
  TVLRSFMHeader ReadSFMHeader();
  void WriteSFMHeader(const TVLRSFMHeader& header);

  // ---- placement and transfers ----

  bool IsFileOpened() const { return FDatabaseFile.IsOpened(); }
  // 10471 for a negative page number.
  int64_t GetPageOffset(int32_t page_no) const;
  // Both names joined, as messages show them.
  WideString GetDatabaseFileName() const;
  // A writable open file ends at FirstPage + TotalPageCount x PageSize: a
  // file whose last pages were never written grows, anything after the last
  // page is cut off.
  void AdjustFileSize();
  void LockDatabaseFile() { FDatabaseFileThreadSync.WaitAndLockForWrite(); }
  void UnlockDatabaseFile() { FDatabaseFileThreadSync.Unlock(); }
  // count bytes at offset of page page_no: 10476 / 10477 when they pass the
  // page's end. Plain without a cipher or with no_cipher (10474 / 10475);
  // otherwise the bytes are one cipher buffer of their own (10724 / 10725).
  // Parts of live structures (table states, chain headers), so reads go
  // through the file's shared view (TVLRDatabaseFile::ReadLiveBytes).
  void ReadPagePart(void* buffer, int32_t page_no, int32_t offset, int32_t count, bool no_cipher);
  void WritePagePart(const void* buffer, int32_t page_no, int32_t offset, int32_t count, bool no_cipher);
  // Plain transfers at a file position under the file lock; reads, of
  // internal files' shared data, go through the file's shared view.
  void ReadFileRange(void* buffer, int32_t error_code, int64_t pos, int64_t count);
  void WriteFileRange(const void* buffer, int32_t error_code, int64_t pos, int64_t count);
  bool IsFileRegionLocked(int64_t offset, int32_t count);
  // One byte at offset of page page_no.
  bool LockPageByte(int32_t page_no, uint16_t offset, bool exclusive);
  bool UnlockPageByte(int32_t page_no, uint16_t offset, bool exclusive);
  bool IsPageByteLocked(int32_t page_no, uint16_t offset);
  // Pages that are never enciphered: state type dbstFreeSpaceManager or
  // dbstTableLockFile, or a buffer whose page type is 6 (active sessions) or
  // 9 (table locks). Judged on the page as it is before the transfer.
  bool IsPlainPage(const TVLRPage* page) const;

  // ---- lock bytes ----

  // Lock byte 0; in a shared database the free-space header is read again
  // once it is held.
  bool LockFreeSpaceManager(bool exclusive);
  bool UnlockFreeSpaceManager();
  bool LockTableList(bool exclusive);
  bool UnlockTableList();
  // No thread lock; True at once in an exclusive database.
  bool LockStoredFunctionManager();
  bool UnlockStoredFunctionManager();

  // ---- views ----

  const TVLRDBHeader& DBHeader() const { return FDBHeader; }
  TVLRDBHeader& DBHeader() { return FDBHeader; }
  const TVLRDBLayout& Layout() const { return FLayout; }
  // The owner puts the session's key, vector and password here before
  // creating or opening; opening puts the file's algorithm and mode in.
  TVLRCryptoInfo& CryptoInfo() { return FCryptoInfo; }
  const TVLRCryptoInfo& CryptoInfo() const { return FCryptoInfo; }
  const TVLRLockParams& LockParams() const { return FLockParams; }
  void SetLockParams(const TVLRLockParams& value) { FLockParams = value; }
  TVLRDatabaseFreeSpaceManager* FreeSpaceManager() const { return FDatabaseFreeSpaceManager.get(); }
  TVLRDatabaseFile& DatabaseFile() { return FDatabaseFile; }
  bool IsEncrypted() const { return FCryptoInfo.CryptoAlgorithm != craNone; }

 private:
  // The header test at offset 0 and the signature search; see
  // GetOffsetToDBHeader.
  int64_t LocateDBHeader();
  // Page geometry of the open header: 11290 for a page size below
  // kMinPageSize or empty extents.
  void ApplyPageGeometry();
  // AdjustFileSize under lock byte 0 taken exclusively (lock_code when it
  // cannot be had); check_length first refuses a file that lost pages in
  // use (CheckFileLength).
  void AdjustFileSizeUnderLock(int32_t lock_code, bool check_length);
  // One count of the free-space header, under lock byte 0 taken shared.
  int32_t ReadFSMCount(int32_t TVLRFSMHeader::*count, int32_t not_opened_code, int32_t lock_code);
  // Waits for one lock byte as the class comment says.
  bool WaitForLockByte(int32_t lock_byte);
  bool ReleaseLockByte(int32_t lock_byte);
  // The lock byte, then the thread lock, then after_lock (both given back
  // when the thread lock or after_lock fails); an exclusive database takes
  // the thread lock only.
  template <class AfterLock>
  bool LockHeaderByte(int32_t lock_byte, TVLRReadWriteThreadSyncByCriticalSections& thread_sync, bool exclusive,
                      AfterLock after_lock);
  bool UnlockHeaderByte(int32_t lock_byte, TVLRReadWriteThreadSyncByCriticalSections& thread_sync);
  // Transfers under the file lock with the file's bounds checks.
  // live: a few bytes of a structure other processes rewrite in place,
  // read through the file's shared view (ReadLiveBytes).
  void ReadAt(void* buffer, int64_t count, int64_t pos, int32_t error_code, bool live = false);
  // journal: the bytes belong to the change of the calling thread, if any
  // (not the direct-access internal files', whose bytes are live locks).
  void WriteAt(const void* buffer, int64_t count, int64_t pos, int32_t error_code, bool journal = true);
  // count bytes of source, enciphered, into dest.
  void CopyEnciphered(const void* source, uint8_t* dest, int64_t count) const;
  // One of the small headers: N bytes at offset, decoded / encoded.
  template <size_t N, class Decode>
  auto ReadRecord(int64_t offset, int32_t error_code, Decode decode, bool live = false);
  template <size_t N>
  void WriteRecord(const std::array<uint8_t, N>& bytes, int64_t offset, int32_t error_code);
  // 10476 / 10477.
  void CheckPagePart(int32_t code, int32_t offset, int32_t count) const;
  // Logs and drops pending change sets; see CloseDatabase.
  void DropPendingChanges();
  // Closes the file, ignoring a failure of the close.
  void CloseFileQuietly();
  // REQUIRES: FTakeAheadSync, a page taken ahead. Hands it out.
  int32_t HandOutPageAhead();
  // REQUIRES: FTakeAheadSync. A run of pages taken ahead (at least one).
  void TakePagesAhead();
  // REQUIRES: FTakeAheadSync. Every page taken ahead to the free-space
  // manager (on a failure they stay taken ahead).
  void GivePagesAheadBack();
  // REQUIRES: FTakeAheadSync. Frees numbers, the ones handed out from the
  // pages taken ahead among those again; free_rest frees the others.
  void ReturnNumbers(std::vector<int32_t>& numbers, const std::function<void(const std::vector<int32_t>&)>& free_rest);
  // The journal lock, waited for as a lock byte is.
  bool WaitForJournalLock();
  void ReleaseJournalLock();
  TVLRJournalIdentity JournalIdentity() const;
  // What RecoverHotJournal does with a journal whose owner is alive.
  enum class TRecovery {
    ReadOnly,  // reads the file as it is; a dead writer's is read through
    Open,      // leaves it
    Begin,     // adopts it: the file flushed, the journal cleared
  };
  // REQUIRES: the journal lock. Puts back a journal left by a dead writer
  // (ReadOnly: keeps its bytes to patch what is read, the file untouched);
  // a journal of another file is removed. Answers whether one was put back.
  bool RecoverHotJournal(TRecovery mode);
  // REQUIRES: the journal lock. Whether the process owner keeps the journal
  // with salt pending.
  bool PendingOwnerAlive(uint32_t owner, uint32_t salt);
  // REQUIRES: the change mutex and the journal lock. This process's pending
  // journal becomes lasting: the file flushed, the journal emptied.
  void AdoptOwnPending();
  // REQUIRES: the change mutex. This process keeps no journal pending.
  void EndPending() noexcept;
  // REQUIRES: the change mutex. Whether the pending journal is still this
  // process's (no change of another process adopted it).
  bool PendingJournalStill();
  // The caches' shared pages go: the file changed under them.
  void ForgetCachedPages() noexcept;
  // Where the file is shorter than its pages, 20470 when a missing page is
  // in use (a map page, or its bit set in a map page the file holds).
  void CheckFileLength(const TVLRFSMHeader& header);
  // REQUIRES: the file lock. Bytes of a put-back journal over what a
  // read-only open reads, while that journal is still there.
  void PatchFromOverlay(void* buffer, int64_t count, int64_t pos);
  // REQUIRES: the file lock. Keeps the old bytes of a write of the calling
  // thread's change and flushes the journal first.
  void JournalWrite(int64_t pos, int64_t count);
  // REQUIRES: the file lock. The whole pages the journal's records from
  // first on hold, their bytes read from the file just now, join
  // FAheadImages.
  void NoteAheadImages(size_t first);
  // REQUIRES: the file lock. Forgets the images of the pages a write of
  // [pos, pos + count) changes.
  void DropAheadImages(int64_t pos, int64_t count);
  // Counts this database among the open encrypted ones while it is open.
  void CountEncryptedUse();
  void UncountEncryptedUse();

  TVLRReadWriteThreadSyncBySingleCriticalSection FDatabaseFileThreadSync;
  // Counts the changes of the file through this object, each counted under
  // the file lock before it is made: pages read ahead under an older count
  // are not used (TVLRReadAheadScope).
  std::atomic<uint64_t> FWriteGeneration{0};
  // Under the file lock, within a change: the stored bytes of pages its
  // commit overwrites as the journal read them for it (PrepareOverwrite)
  // while the file still holds them, by page number; each points into a
  // journal record (null once a write changed the page). A commit's undo
  // images take them instead of reading the pages again.
  std::vector<std::pair<int32_t, const uint8_t*>> FAheadImages;
  TVLRReadWriteThreadSyncByCriticalSections FFSMThreadSync;
  TVLRReadWriteThreadSyncByCriticalSections FTLThreadSync;
  std::unique_ptr<TVLRDatabaseFreeSpaceManager> FDatabaseFreeSpaceManager;
  TVLRDatabaseFile FDatabaseFile;
  TVLRJournal FJournal{FDatabaseFile};
  // The change in progress: its thread and depth, under FChangeSync.
  std::mutex FChangeSync;
  std::atomic<uint32_t> FChangeOwner{0};
  int32_t FChangeDepth = 0;
  // Under FChangeSync: the journal is kept pending by this process (and
  // FPendingOwnerLocked: it holds its pending-owner byte); the change in
  // progress hands out pages for a change set.
  bool FPending = false;
  bool FPendingOwnerLocked = false;
  // The number the pending journal names as its owner.
  uint32_t FPendingOwner = 0;
  bool FHandOutChange = false;
  // FPending, read without the mutex.
  std::atomic<bool> FPendingFlag{false};
  // A read-only open's put-back journal, while that journal is still there:
  // its salt, and a handle on it to tell.
  std::vector<TVLRHotJournal::TRecord> FReadOverlay;
  uint32_t FOverlaySalt = 0;
  TFileHandle FOverlayJournal;
  TVLRDBHeader FDBHeader;
  // OffsetToDBHeader is negative while no header was found.
  TVLRDBLayout FLayout{-1, -1, -1, -1, -1, -1};
  TVLRLockParams FLockParams;
  TVLRCryptoInfo FCryptoInfo;
  bool FCountedEncrypted = false;
  // Pages taken ahead: taken before the free-space manager's locks.
  std::mutex FTakeAheadSync;
  // Change sets that asked for pages taken ahead.
  int32_t FTakeAheadUsers = 0;
  // Taken and not handed out, descending (the lowest last).
  std::vector<int32_t> FPagesAhead;
  // Handed out since no change set asked; only those may come back among
  // FPagesAhead (the others go to the free-space manager).
  std::unordered_set<int32_t> FHandedOut;
  int64_t FHandedOutCount = 0;
};

}  // namespace vlr
