// The free-space manager: which page numbers of a database file are in use,
// kept in bitmap pages inside the file, and the 12-byte free-space header.
//
// Map pages (P = PageDataSize x 8, G = P x ExtentPageCount; an extent is
// ExtentPageCount pages from a multiple of ExtentPageCount):
//   PFS page at k x P       bit b: page k x P + b is in use
//   GAM page at j x G + 1   bit e: extent e of interval j has a page in use
//   SGAM page at j x G + 2  bit e: every page of that extent is in use
// Bit b is bit b mod 8 of byte b div 8 of the page's data area (after the
// 21-byte page header). Map pages are marked in use, keep page type 1 and
// are never enciphered (state type dbstFreeSpaceManager). A new database
// holds pages 0 (PFS), 1 (GAM) and 2 (SGAM).
//
// Invariants between operations (what the tests check after every step):
//   1. A page below TotalPageCount is in use exactly when its PFS bit is set;
//      map pages are always in use; PFS bits of pages at or past
//      TotalPageCount in PFS pages below it are 0.
//   2. FreePageCount is the number of pages below TotalPageCount whose bit
//      is 0.
//   3. A GAM bit is set when its extent has a page in use below
//      TotalPageCount; an SGAM bit is set exactly when all of its extent's
//      pages are in use.
//   4. The last page below TotalPageCount is in use and not a map page, or
//      TotalPageCount is 3.
//
// Every operation runs in one frame under lock byte 0 taken exclusively:
//   1. lock (the header is read again in a shared database);
//   2. the work, through the page manager's database cache (session -3,
//      stamp State);
//   3. State + 1, the changed map pages written (ApplyChanges), then the
//      header;
//   4. on any failure: the map pages already written and the header get
//      their bytes from before the operation back, the cache's change set is
//      dropped and the header read again, so the file is as it was;
//   5. unlock.
//
// Thread safety: only under the page manager's lock byte 0 and
// FFSMThreadSync (write); between operations no map page is held.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "dbengine/foundation/vlr_lock_params.h"
#include "dbengine/storage/vlr_database_format.h"

namespace vlr {

class TVLRDiskPageManager;
class TVLRPage;
class TVLRPageArray;

// The session id of the free-space maps in the database cache.
inline constexpr int32_t kFreeSpaceSessionID = -3;

class TVLRDatabaseFreeSpaceManager {
 public:
  enum class TMapKind : uint8_t { PFS = 0, GAM = 1, SGAM = 2 };

  // ExtentPageCount and the page geometry from the page manager's header.
  TVLRDatabaseFreeSpaceManager(TVLRDiskPageManager& page_manager, const TVLRLockParams& lock_params);
  // Gives back the map pages still held.
  ~TVLRDatabaseFreeSpaceManager();
  TVLRDatabaseFreeSpaceManager(const TVLRDatabaseFreeSpaceManager&) = delete;
  TVLRDatabaseFreeSpaceManager& operator=(const TVLRDatabaseFreeSpaceManager&) = delete;

  // The first map pages and the header of a new database (no lock byte:
  // the new file is held exclusively). 50028 for ExtentPageCount below 4.
  void CreateFreeSpaceManager();
  // One page: a free one when there is one, else the file grows.
  int32_t GetPage();
  // 11818 for a map page, 11816 outside the file's pages, 11817 for a page
  // already free. A free tail leaves the file.
  void FreePage(int32_t page_no);
  // Appends num_pages_to_add page numbers to pages; with consecutive_order
  // they all extend the file, so they ascend (map pages made on the way are
  // skipped).
  void GetPages(TVLRPageArray& pages, uint32_t num_pages_to_add, bool consecutive_order);
  // Frees the last num_pages_from_end numbers of pages (0: all), the last
  // first; pages is not changed.
  void FreePages(const TVLRPageArray& pages, uint32_t num_pages_from_end);
  // Whether the maps hold page_no in use: false for a map page and for a
  // number outside the file. Reads only, under the maps' lock;
  // 11809 when the map page cannot be read.
  bool IsPageInUse(int32_t page_no);

  const TVLRFSMHeader& Header() const { return FHeader; }
  // 11291 for a header no file can have (fewer than the three map pages, a
  // free count outside 0 .. TotalPageCount).
  void SetHeader(const TVLRFSMHeader& header);
  TVLRLockParams& LockParams() { return FLockParams; }

  int32_t PagePerPFSPage() const { return FPagePerPFSPage; }
  int64_t PagePerExt() const { return FPagePerExt; }
  uint16_t ExtentPageCount() const { return FExtentPageCount; }
  // Map positions.
  bool IsMapPage(int32_t page_no) const;
  // The PFS page describing page_no and the bit there.
  void GetPFSPosition(int32_t page_no, int32_t& pfs_page_no, int32_t& bit_no) const;
  // The GAM page of page_no's interval and the extent's bit there; the SGAM
  // page is the next page.
  void GetGAMPosition(int32_t page_no, int32_t& gam_page_no, int32_t& bit_no) const;

 private:
  struct TOperationCodes;
  struct THeldMap {
    TVLRPage* Page = nullptr;
    bool Updated = false;
  };

  // The frame of an operation inside one atomic change of the store.
  template <class Work>
  void RunOperation(const TOperationCodes& codes, Work&& work);
  template <class Work>
  void RunLockedOperation(const TOperationCodes& codes, Work&& work);
  // Step 4 of the frame.
  void RollBack(const TVLRFSMHeader& header_before, bool apply_started);

  // The held page of kind is page_no, read from the file unless is_new, and
  // in the change set when for_update (a held page joins it). A page first
  // changed here keeps a copy of its bytes for RollBack. 11809 when the
  // cache cannot give it.
  uint8_t* LoadMapPage(int32_t page_no, TMapKind kind, bool for_update, bool is_new = false);
  void ReleaseMapPages();
  void ReleaseMapPage(TMapKind kind);

  int32_t FindFreePage();
  int32_t AddNewPage();
  void ReleasePage(int32_t page_no);
  void TrimFreePages();
  void CountMaps(int32_t& pfs_count, int32_t& gam_count) const;
  // Pages of the extent that begins at extent_start that are in use, counted
  // in the PFS data pfs (the PFS page at pfs_page_no); out_of_page when the
  // extent does not lie in that page.
  int32_t CountExtentPages(const uint8_t* pfs, int32_t pfs_page_no, int64_t extent_start, int32_t first_code,
                           int32_t last_code) const;
  [[noreturn]] void RaiseBitNo(int32_t code, int64_t bit_no) const;

  TVLRDiskPageManager& LPageManager;
  TVLRLockParams FLockParams;
  TVLRFSMHeader FHeader;
  THeldMap FHeld[3];
  // Bytes of the map pages changed in the running operation, as they were
  // (empty: not changed). The buffers outlive the operation, as most
  // operations change the same few map pages.
  std::map<int32_t, std::vector<uint8_t>> FOriginals;
  // Ends the operation's images.
  void ForgetOriginals();
  int64_t FPagePerExt = 0;
  int32_t FPagePerPFSPage = 0;
  int32_t FPageDataSize = 0;
  uint16_t FExtentPageCount = 0;
};

}  // namespace vlr
