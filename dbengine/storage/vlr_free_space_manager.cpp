/*
 * Hands out and takes back pages of the database file, keeping the record in bit maps that are
 * pages of the same file: a PFS bit is set for a page in use, a GAM bit for an extent with pages
 * in use, an SGAM bit for a full extent. A request that changes the maps passes through
 * RunOperation, which opens an atomic change, takes the free-space lock, runs the search or
 * release and writes maps and header. The work shares FHeader and FHeld, which has room for one
 * page of each kind, so loading another page of a kind gives up the one before.
 */
#include "dbengine/storage/vlr_free_space_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_page.h"
#include "dbengine/storage/vlr_page_array.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "platform/rtl/exception.h"

namespace vlr {

namespace {

// Bits count from the lowest of each byte: bit 10 is mask 4 in byte 1.
bool GetBit(const uint8_t* data, int64_t bit) { return ((data[bit >> 3] >> (bit & 7)) & 1) != 0; }

void SetBit(uint8_t* data, int64_t bit, bool value) {
  const auto mask = static_cast<uint8_t>(1u << (bit & 7));
  if (value) {
    data[bit >> 3] |= mask;
  } else {
    data[bit >> 3] &= static_cast<uint8_t>(~mask);
  }
}

const char16_t* KindName(TVLRDatabaseFreeSpaceManager::TMapKind kind) {
  static constexpr const char16_t* kNames[] = {u"PFS", u"GAM", u"SGAM"};
  return kNames[static_cast<int>(kind)];
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

using TMapKind = TVLRDatabaseFreeSpaceManager::TMapKind;

}  // namespace

// The error numbers one operation reports. Held is indexed by TMapKind, so its order must match
// the enum's.
struct TVLRDatabaseFreeSpaceManager::TOperationCodes {
  int32_t Lock;
  int32_t Unlock;
  int32_t Held[3];  // a PFS, GAM or SGAM page still held when the operation begins
};

TVLRDatabaseFreeSpaceManager::TVLRDatabaseFreeSpaceManager(TVLRDiskPageManager& page_manager,
                                                           const TVLRLockParams& lock_params)
    : LPageManager(page_manager),
      FLockParams(lock_params),
      FPageDataSize(page_manager.PageDataSize()),
      FExtentPageCount(page_manager.DBHeader().ExtentPageCount) {
  // One PFS bit stands for a page and one GAM or SGAM bit for an extent, so FPagePerExt is the
  // span of a GAM page, not the size of an extent. With 4000 data bytes and extents of 8 pages, a
  // PFS page covers 32000 pages and a GAM page 256000.
  FPagePerPFSPage = FPageDataSize * 8;
  FPagePerExt = int64_t{FPagePerPFSPage} * FExtentPageCount;
}

TVLRDatabaseFreeSpaceManager::~TVLRDatabaseFreeSpaceManager() {
  // An exception that left a destructor would end the process.
  try {
    ReleaseMapPages();
  } catch (const std::exception&) {
    // The cache keeps what it could not take back.
  }
}

void TVLRDatabaseFreeSpaceManager::SetHeader(const TVLRFSMHeader& header) {
  // Fewer pages than the first three map pages, or free counts no map can
  // have: a writable open would cut the file to that.
  if (header.TotalPageCount < 3 || header.FreePageCount < 0 || header.FreePageCount > header.TotalPageCount) {
    RaiseVLR(11291, SFreeSpaceHeaderDamaged,
             {LPageManager.GetDatabaseFileName(), header.TotalPageCount, header.FreePageCount});
  }
  // Stored only after the checks, so a damaged header leaves the previous one in force. The
  // smallest accepted count, 3 pages with none free, is that of a new database.
  FHeader = header;
}

// ---- positions -------------------------------------------------------------------

bool TVLRDatabaseFreeSpaceManager::IsMapPage(int32_t page_no) const {
  // With 32000 pages per PFS page and 256000 per GAM page, the map pages are 0, 1, 2, 32000, 64000
  // and so on, then 256000, 256001 and 256002. Callers rule out negative numbers themselves.
  const int64_t in_interval = page_no % FPagePerExt;
  return page_no % FPagePerPFSPage == 0 || in_interval == 1 || in_interval == 2;
}

void TVLRDatabaseFreeSpaceManager::GetPFSPosition(int32_t page_no, int32_t& pfs_page_no, int32_t& bit_no) const {
  // A PFS page is the first page of the range it describes and holds its own bit as bit 0: page
  // 32005 is bit 5 of page 32000.
  bit_no = page_no % FPagePerPFSPage;
  pfs_page_no = page_no - bit_no;
}

void TVLRDatabaseFreeSpaceManager::GetGAMPosition(int32_t page_no, int32_t& gam_page_no, int32_t& bit_no) const {
  // The GAM page is the second page of its interval and the SGAM page follows it, using the same
  // bit number. With extents of 8, page 256020 is 20 pages into its interval, so its bit is 2 in
  // GAM page 256001.
  const int64_t in_interval = page_no % FPagePerExt;
  gam_page_no = static_cast<int32_t>(page_no - in_interval + 1);
  bit_no = static_cast<int32_t>(in_interval / FExtentPageCount);
}

void TVLRDatabaseFreeSpaceManager::CountMaps(int32_t& pfs_count, int32_t& gam_count) const {
  // Rounded up, so a count times its span equals TotalPageCount exactly when the last map is used
  // up; AddNewPage tests for that. 32000 pages need one PFS page, 32001 need two.
  pfs_count = static_cast<int32_t>(CeilDiv(FHeader.TotalPageCount, FPagePerPFSPage));
  gam_count = static_cast<int32_t>(CeilDiv(FHeader.TotalPageCount, FPagePerExt));
}

void TVLRDatabaseFreeSpaceManager::RaiseBitNo(int32_t code, int64_t bit_no) const {
  RaiseVLR(code, SInvalidPageBitNo, {bit_no, FPageDataSize});
}

int32_t TVLRDatabaseFreeSpaceManager::CountExtentPages(const uint8_t* pfs, int32_t pfs_page_no, int64_t extent_start,
                                                       int32_t first_code, int32_t last_code) const {
  // An extent must lie in one PFS page: PageDataSize x 8 not being a
  // multiple of ExtentPageCount makes some extents span two.
  const int64_t first = extent_start - pfs_page_no;
  // With 32000 bits and extents of 7, the extent at page 31997 would end at bit 32003 and raises
  // last_code. Seen from the next PFS page, it starts at bit -3 and raises first_code.
  if (first < 0 || first >= FPagePerPFSPage) RaiseBitNo(first_code, first);
  const int64_t last = first + FExtentPageCount - 1;
  if (last >= FPagePerPFSPage) RaiseBitNo(last_code, last);
  int32_t in_use = 0;
  // Pages past the end of the file have clear bits, so they count as not in use.
  for (int64_t bit = first; bit <= last; ++bit) in_use += GetBit(pfs, bit) ? 1 : 0;
  return in_use;
}

// ---- held map pages --------------------------------------------------------------------

uint8_t* TVLRDatabaseFreeSpaceManager::LoadMapPage(int32_t page_no, TMapKind kind, bool for_update, bool is_new) {
  // Returns the data of a map page, reusing the held one when the number matches and turning a
  // read hold into an update hold on demand. A page loaded with is_new comes back with undefined
  // contents as far as the callers are concerned: each of them zeroes it before setting bits.
  THeldMap& held = FHeld[static_cast<int>(kind)];
  const auto remember = [this](const TVLRPage& page) {
    // The first image of the operation is the one a failure restores.
    auto& original = FOriginals[page.PageNo()];
    // An empty vector means no image yet in this operation, so a page released and loaded again
    // keeps its first image. The copy is made before the caller gets the pointer to write through.
    if (original.empty()) original.assign(page.PageBuffer(), page.PageBuffer() + page.PageSize());
  };
  try {
    if (held.Page != nullptr && held.Page->PageNo() == page_no && !is_new) {
      if (for_update && !held.Updated) {
        LPageManager.UpdatePage(kFreeSpaceSessionID, held.Page, dbstFreeSpaceManager, FHeader.State, false);
        held.Updated = true;
        remember(*held.Page);
      }
      return held.Page->PageData();
    }
    ReleaseMapPage(kind);
    TVLRPage* page = LPageManager.GetPage(kFreeSpaceSessionID, page_no, dbstFreeSpaceManager, FHeader.State, !is_new,
                                          for_update, false);
    if (page == nullptr) RaiseVLR(11809, SFreeSpaceGetPageFailed, {page_no, KindName(kind), u""});
    held = {page, for_update};
    // A new page has no earlier image worth restoring.
    if (for_update && !is_new) remember(*page);
    return page->PageData();
  } catch (const EVLRException& e) {
    // Already in the form callers expect; wrapping it again would nest the message.
    if (e.NativeError() == 11809) throw;
    RaiseVLR(11809, SFreeSpaceGetPageFailed, {page_no, KindName(kind), e.Message()});
  } catch (const std::exception& e) {
    RaiseVLR(11809, SFreeSpaceGetPageFailed, {page_no, KindName(kind), ExceptionMessage(e)});
  }
}

void TVLRDatabaseFreeSpaceManager::ReleaseMapPage(TMapKind kind) {
  THeldMap& held = FHeld[static_cast<int>(kind)];
  if (held.Page == nullptr) return;
  TVLRPage* page = held.Page;
  // The slot is emptied before PutPage, so if that throws, a later release does not put the same
  // page back twice.
  held = {};
  LPageManager.PutPage(page);
}

void TVLRDatabaseFreeSpaceManager::ReleaseMapPages() {
  for (TMapKind kind : {TMapKind::PFS, TMapKind::GAM, TMapKind::SGAM}) ReleaseMapPage(kind);
}

// ---- the operation frame ---------------------------------------------------------------

template <class Work>
void TVLRDatabaseFreeSpaceManager::RunOperation(const TOperationCodes& codes, Work&& work) {
  // The maps and their header change as one; the change (and its journal
  // lock) comes before lock byte 0, as every change's does.
  TVLRAtomicChange change(&LPageManager);
  // The lock is released inside this call, before Commit. If it throws, Commit is not reached.
  RunLockedOperation(codes, std::forward<Work>(work));
  change.Commit();
}

template <class Work>
void TVLRDatabaseFreeSpaceManager::RunLockedOperation(const TOperationCodes& codes, Work&& work) {
  if (!LPageManager.LockFreeSpaceManager(true)) {
    RaiseVLR(codes.Lock, SErrorLockingFreeSpaceManager, {LPageManager.GetDatabaseFileName()});
  }
  // Copied after the lock is taken, because LockFreeSpaceManager may replace FHeader with what
  // another process wrote.
  const TVLRFSMHeader before = FHeader;
  bool apply_started = false;
  try {
    for (int kind = 0; kind < 3; ++kind) {
      // A page left over from earlier would bring its own hold state into this operation, so it is
      // refused before any work.
      if (FHeld[kind].Page != nullptr) RaiseVLR(codes.Held[kind], SFreeSpacePageNotFree);
    }
    ForgetOriginals();
    work();
    ReleaseMapPages();
    ++FHeader.State;
    // Set before ApplyChanges, which may fail with some pages already written; RollBack must then
    // restore the file as well as the memory.
    apply_started = true;
    LPageManager.ApplyChanges(FHeader.State, dbstNone, 0);
    LPageManager.WriteFSMHeader(FHeader);
    ForgetOriginals();
  } catch (const std::exception&) {
    RollBack(before, apply_started);
    LPageManager.UnlockFreeSpaceManager();
    throw;
  }
  if (!LPageManager.UnlockFreeSpaceManager()) {
    RaiseVLR(codes.Unlock, SErrorUnlockingFreeSpaceManager, {LPageManager.GetDatabaseFileName()});
  }
}

void TVLRDatabaseFreeSpaceManager::ForgetOriginals() {
  // Beyond a few map pages (a large operation) the buffers go.
  constexpr size_t kKeptOriginals = 8;
  if (FOriginals.size() > kKeptOriginals) {
    FOriginals.clear();
    return;
  }
  // Clearing keeps each vector's memory for the next operation; RollBack skips the empty ones.
  for (auto& [page_no, bytes] : FOriginals) bytes.clear();
}

void TVLRDatabaseFreeSpaceManager::RollBack(const TVLRFSMHeader& header_before, bool apply_started) {
  // Every step is best effort: the first failure is the one reported.
  try {
    ReleaseMapPages();
  } catch (const std::exception&) {
  }
  try {
    LPageManager.CancelChanges();
  } catch (const std::exception&) {
  }
  if (apply_started) {
    // Some map pages or the header may have reached the file: their bytes
    // from before go back, and the cache forgets what it has of them.
    for (const auto& [page_no, bytes] : FOriginals) {
      if (bytes.empty()) continue;
      try {
        // Written from offset 0 because the image includes the page header, and without the cipher
        // because map pages are stored plain.
        LPageManager.WritePagePart(bytes.data(), page_no, 0, static_cast<int32_t>(bytes.size()), true);
      } catch (const std::exception&) {
      }
    }
    try {
      LPageManager.WriteFSMHeader(header_before);
    } catch (const std::exception&) {
    }
    try {
      LPageManager.ClearCache();
    } catch (const std::exception&) {
    }
  }
  ForgetOriginals();
  try {
    // The file is asked first, since it shows what the restore achieved. The header from before
    // serves when it cannot be read or SetHeader refuses it.
    SetHeader(LPageManager.ReadFSMHeader());
  } catch (const std::exception&) {
    FHeader = header_before;
  }
}

// ---- operations ---------------------------------------------------------------------------

void TVLRDatabaseFreeSpaceManager::CreateFreeSpaceManager() {
  // AddNewPage starts an interval with four pages at once and marks just extent 0 for them, so an
  // extent must hold at least four.
  if (FExtentPageCount < 4) RaiseVLR(50028, STooSmallExtentPageCount);
  // The three map pages of the first interval are the whole database at this point. RunOperation
  // is not used, so neither the lock nor an atomic change is taken here; CreateAndOpenDatabase has
  // the file exclusively.
  FHeader = {3, 0, 0};
  try {
    uint8_t* gam = LoadMapPage(kGAMPageNo, TMapKind::GAM, true, true);
    uint8_t* sgam = LoadMapPage(kSGAMPageNo, TMapKind::SGAM, true, true);
    uint8_t* pfs = LoadMapPage(kPFSPageNo, TMapKind::PFS, true, true);
    for (uint8_t* data : {gam, sgam, pfs}) std::memset(data, 0, static_cast<size_t>(FPageDataSize));
    for (int bit : {kPFSPageNo, kGAMPageNo, kSGAMPageNo}) SetBit(pfs, bit, true);
    // Extent 0 holds the three map pages. Its SGAM bit stays clear because at least one more page
    // fits in.
    SetBit(gam, 0, true);
    LPageManager.AdjustFileSize();
    ReleaseMapPages();
    LPageManager.ApplyChanges(FHeader.State, dbstNone, 0);
    LPageManager.WriteFSMHeader(FHeader);
  } catch (const std::exception&) {
    try {
      ReleaseMapPages();
      LPageManager.CancelChanges();
    } catch (const std::exception&) {
      // The file is deleted by the caller.
    }
    throw;
  }
  FOriginals.clear();
}

int32_t TVLRDatabaseFreeSpaceManager::GetPage() {
  int32_t page_no = kNoPage;
  RunOperation({11808, 11707, {11813, 11814, 11815}}, [&] {
    page_no = FindFreePage();
    // Checked inside the operation, so a bad number undoes the map changes too.
    if (page_no < 0 || page_no >= FHeader.TotalPageCount) RaiseVLR(10707, SInvalidPageNo, {page_no});
  });
  return page_no;
}

void TVLRDatabaseFreeSpaceManager::FreePage(int32_t page_no) {
  RunOperation({11708, 11709, {11819, 11820, 11821}}, [&] { ReleasePage(page_no); });
}

void TVLRDatabaseFreeSpaceManager::GetPages(TVLRPageArray& pages, uint32_t num_pages_to_add, bool consecutive_order) {
  if (num_pages_to_add == 0) return;
  const int32_t first_new = pages.Count();
  try {
    // One operation covers the whole request, so a failure takes back every page, and the array is
    // cut to its old length to match. In consecutive order free pages are passed over and the file
    // grows; the numbers rise but can skip map pages, as from 31999 to 32001.
    RunOperation({11839, 11840, {11836, 11837, 11838}}, [&] {
      for (uint32_t i = 0; i < num_pages_to_add; ++i) {
        pages.Append(consecutive_order ? AddNewPage() : FindFreePage());
      }
    });
  } catch (const std::exception&) {
    pages.SetSize(first_new);
    throw;
  }
}

void TVLRDatabaseFreeSpaceManager::FreePages(const TVLRPageArray& pages, uint32_t num_pages_from_end) {
  const int32_t count = pages.Count();
  if (count == 0) return;
  // Zero, or a number not below the count, means the whole array. With 10 pages and 3 asked for,
  // items 9, 8 and 7 are released in that order, and the array itself is left as it was.
  const int32_t first = num_pages_from_end == 0 || num_pages_from_end >= static_cast<uint32_t>(count)
                            ? 0
                            : count - static_cast<int32_t>(num_pages_from_end);
  RunOperation({11844, 11845, {11841, 11842, 11843}}, [&] {
    for (int32_t i = count - 1; i >= first; --i) ReleasePage(pages.GetItem(i));
  });
}

bool TVLRDatabaseFreeSpaceManager::IsPageInUse(int32_t page_no) {
  // Taken exclusively although nothing is written: loading a map page changes FHeld, which threads
  // share.
  if (!LPageManager.LockFreeSpaceManager(true)) {
    RaiseVLR(11808, SErrorLockingFreeSpaceManager, {LPageManager.GetDatabaseFileName()});
  }
  bool in_use = false;
  try {
    // Map pages and numbers outside the file give false rather than an error.
    if (page_no >= 0 && page_no < FHeader.TotalPageCount && !IsMapPage(page_no)) {
      int32_t pfs_page_no = 0;
      int32_t bit = 0;
      GetPFSPosition(page_no, pfs_page_no, bit);
      in_use = GetBit(LoadMapPage(pfs_page_no, TMapKind::PFS, false), bit);
    }
    ReleaseMapPages();
  } catch (...) {
    try {
      ReleaseMapPages();
    } catch (const std::exception&) {
    }
    LPageManager.UnlockFreeSpaceManager();
    throw;
  }
  LPageManager.UnlockFreeSpaceManager();
  return in_use;
}

// ---- the work -------------------------------------------------------------------------------

int32_t TVLRDatabaseFreeSpaceManager::FindFreePage() {
  int32_t pfs_count = 0;
  int32_t gam_count = 0;
  CountMaps(pfs_count, gam_count);
  const int32_t total = FHeader.TotalPageCount;
  // With no free page counted, the maps are not searched at all and the file grows. Otherwise the
  // first extent not marked full is used, from the lowest interval up.
  for (int32_t i = 0; FHeader.FreePageCount > 0 && i < gam_count; ++i) {
    const int64_t interval = int64_t{i} * FPagePerExt;
    const bool last_interval = i == gam_count - 1;
    const auto gam_page_no = static_cast<int32_t>(interval + 1);
    const uint8_t* sgam = LoadMapPage(gam_page_no + 1, TMapKind::SGAM, false);
    LoadMapPage(gam_page_no, TMapKind::GAM, false);
    // In the last interval the extents up to the one holding page
    // TotalPageCount count; when the file ends exactly at the interval's end
    // that one lies past the interval, and the scan stops at its last extent.
    int64_t last_extent = FPagePerPFSPage - 1;
    // With 20 pages and extents of 8, the limit is 20 / 8 = 2, the extent of pages 16 to 23.
    if (last_interval) last_extent = std::min(last_extent, (total - interval) / FExtentPageCount);
    int64_t extent = 0;
    while (extent <= last_extent && GetBit(sgam, extent)) ++extent;
    if (extent > last_extent) continue;

    const int64_t first_page = interval + extent * FExtentPageCount;
    int32_t pfs_page_no = 0;
    int32_t first_bit = 0;
    GetPFSPosition(static_cast<int32_t>(first_page), pfs_page_no, first_bit);
    const uint8_t* pfs = LoadMapPage(pfs_page_no, TMapKind::PFS, false);
    // Besides counting, this checks that the extent lies within the PFS page, which the bit reads
    // in the next loop depend on.
    const int32_t in_use = CountExtentPages(pfs, pfs_page_no, first_page, 11826, 11827);
    int64_t found = -1;
    for (int32_t k = 0; k < FExtentPageCount && found < 0; ++k) {
      if (!GetBit(pfs, first_bit + k)) found = first_page + k;
    }
    if (found < 0 || found >= total) {
      // In the last interval the extent may have just pages past the end left, so the file grows
      // instead. In an earlier interval, a not-full extent without a free page means the maps
      // disagree.
      if (last_interval) break;
      RaiseBitNo(50026, extent);
    }
    uint8_t* pfs_update = LoadMapPage(pfs_page_no, TMapKind::PFS, true);
    SetBit(pfs_update, found - pfs_page_no, true);
    // The count dates from before the new bit was set: with extents of 8, 0 means the extent gets
    // its first page and 7 means it has just become full.
    if (in_use == 0) {
      uint8_t* gam = LoadMapPage(gam_page_no, TMapKind::GAM, true);
      if (!GetBit(gam, extent)) SetBit(gam, extent, true);
    }
    if (in_use >= FExtentPageCount - 1) {
      uint8_t* sgam_update = LoadMapPage(gam_page_no + 1, TMapKind::SGAM, true);
      if (!GetBit(sgam_update, extent)) SetBit(sgam_update, extent, true);
    }
    FHeader.FreePageCount = std::max(FHeader.FreePageCount - 1, 0);
    ReleaseMapPages();
    return static_cast<int32_t>(found);
  }
  const int32_t page_no = AddNewPage();
  ReleaseMapPages();
  return page_no;
}

int32_t TVLRDatabaseFreeSpaceManager::AddNewPage() {
  // Grows the file by the page asked for plus the map pages due at that point, and returns p, p +
  // 1 or p + 3. Free pages are not looked at, and FreePageCount stays as it is because all the
  // added pages are in use.
  const int32_t p = FHeader.TotalPageCount;
  // Page numbers are signed 32-bit: a new interval takes four at once.
  if (p > std::numeric_limits<int32_t>::max() - 4) RaiseVLR(10707, SInvalidPageNo, {p});
  int32_t pfs_count = 0;
  int32_t gam_count = 0;
  CountMaps(pfs_count, gam_count);
  const int32_t data_size = FPageDataSize;
  // This test must precede the PFS one: a GAM interval is a whole number of PFS intervals, so its
  // start would match both. With 256000 pages, one GAM page is full and page 256000 starts the
  // second interval.
  if (int64_t{gam_count} * FPagePerExt == p) {
    // A GAM interval begins: its three map pages, then the page asked for.
    ReleaseMapPages();
    uint8_t* pfs = LoadMapPage(p, TMapKind::PFS, true, true);
    uint8_t* gam = LoadMapPage(p + 1, TMapKind::GAM, true, true);
    uint8_t* sgam = LoadMapPage(p + 2, TMapKind::SGAM, true, true);
    for (uint8_t* data : {pfs, gam, sgam}) std::memset(data, 0, static_cast<size_t>(data_size));
    for (int bit = 0; bit < 4; ++bit) SetBit(pfs, bit, true);
    SetBit(gam, 0, true);
    // An extent of exactly four pages is full from the start.
    if (FExtentPageCount <= 4) SetBit(sgam, 0, true);
    FHeader.TotalPageCount += 4;
    return p + 3;
  }
  int32_t gam_page_no = 0;
  int32_t extent = 0;
  GetGAMPosition(p, gam_page_no, extent);
  if (int64_t{pfs_count} * FPagePerPFSPage == p) {
    // A PFS interval begins inside a GAM interval.
    ReleaseMapPages();
    uint8_t* pfs = LoadMapPage(p, TMapKind::PFS, true, true);
    std::memset(pfs, 0, static_cast<size_t>(data_size));
    // Bit 0 is the PFS page itself, bit 1 the page returned.
    SetBit(pfs, 0, true);
    SetBit(pfs, 1, true);
    SetBit(LoadMapPage(gam_page_no, TMapKind::GAM, true), extent, true);
    FHeader.TotalPageCount += 2;
    return p + 1;
  }
  int32_t pfs_page_no = 0;
  int32_t bit = 0;
  GetPFSPosition(p, pfs_page_no, bit);
  uint8_t* pfs = LoadMapPage(pfs_page_no, TMapKind::PFS, true);
  SetBit(pfs, bit, true);
  // A number divisible by the extent size opens an extent, whose GAM bit is due now.
  if (p % FExtentPageCount == 0) SetBit(LoadMapPage(gam_page_no, TMapKind::GAM, true), extent, true);
  if (p % FExtentPageCount == FExtentPageCount - 1) {
    // Full only when no earlier page of the extent is free; otherwise that
    // page would never be found again. Pages of an extent that began in the
    // previous PFS page cannot have been freed (every release there fails).
    bool full = true;
    for (int64_t q = int64_t{p} - (FExtentPageCount - 1); q < p && full; ++q) {
      if (q >= pfs_page_no && !GetBit(pfs, q - pfs_page_no)) full = false;
    }
    if (full) SetBit(LoadMapPage(gam_page_no + 1, TMapKind::SGAM, true), extent, true);
  }
  FHeader.TotalPageCount += 1;
  return p;
}

void TVLRDatabaseFreeSpaceManager::ReleasePage(int32_t page_no) {
  const int32_t total = FHeader.TotalPageCount;
  // The map test comes before the range test, so a map page's number past the end of the file is
  // reported as a system page.
  if (page_no >= 0 && IsMapPage(page_no)) {
    RaiseVLR(11818, SSystemPageNo, {page_no, total, FPagePerExt, FPagePerPFSPage});
  }
  if (page_no < 0 || page_no >= total) RaiseVLR(11816, SPageNoOutOfRange, {page_no, total});
  int32_t pfs_page_no = 0;
  int32_t bit = 0;
  GetPFSPosition(page_no, pfs_page_no, bit);
  uint8_t* pfs = LoadMapPage(pfs_page_no, TMapKind::PFS, true);
  // Catches a page freed twice, which would otherwise raise FreePageCount twice for one page.
  if (!GetBit(pfs, bit)) RaiseVLR(11817, SPageAlreadyDeleted, {page_no});
  SetBit(pfs, bit, false);
  const bool next_free = bit + 1 < FPagePerPFSPage && !GetBit(pfs, bit + 1);
  // Counted after the bit was cleared, so with extents of 8 a result of 7 means the extent was
  // full until now and its SGAM bit must go, or FindFreePage would pass it over.
  const int32_t in_use = CountExtentPages(pfs, pfs_page_no, page_no - page_no % FExtentPageCount, 50006, 50007);
  int32_t gam_page_no = 0;
  int32_t extent = 0;
  GetGAMPosition(page_no, gam_page_no, extent);
  if (in_use == 0) SetBit(LoadMapPage(gam_page_no, TMapKind::GAM, true), extent, false);
  if (in_use == FExtentPageCount - 1) SetBit(LoadMapPage(gam_page_no + 1, TMapKind::SGAM, true), extent, false);
  ReleaseMapPages();
  // Must precede TrimFreePages, which subtracts this page again if it cuts it off.
  FHeader.FreePageCount += 1;
  if (page_no + 1 == total || next_free) TrimFreePages();
}

void TVLRDatabaseFreeSpaceManager::TrimFreePages() {
  // Walks back from the end over free pages and map pages until it meets another page in use. With
  // 32002 pages, 32001 free and 31999 in use, it passes 32001 and map page 32000 and leaves a
  // count of 32000. The first three map pages stay in any case.
  const int32_t total = FHeader.TotalPageCount;
  int32_t n = total - 1;
  int32_t passed = 0;
  while (n > kSGAMPageNo) {
    int32_t pfs_page_no = 0;
    int32_t bit = 0;
    GetPFSPosition(n, pfs_page_no, bit);
    const uint8_t* pfs = LoadMapPage(pfs_page_no, TMapKind::PFS, false);
    if (!GetBit(pfs, bit)) {
      // Map pages are dropped without being counted here, since they were not part of
      // FreePageCount.
      ++passed;
    } else if (!IsMapPage(n)) {
      break;
    }
    --n;
  }
  ReleaseMapPages();
  if (n >= total - 1) return;
  // Just the header shrinks here; the file keeps its length until AdjustFileSize runs. If the file
  // grows again, AddNewPage zeroes the dropped map pages before reusing them.
  FHeader.TotalPageCount = n + 1;
  FHeader.FreePageCount = std::max(FHeader.FreePageCount - passed, 0);
}

}  // namespace vlr
