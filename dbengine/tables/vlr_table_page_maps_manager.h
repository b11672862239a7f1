// TVLRTablePageMapsManager: which database pages a disk table owns, what
// each holds and how full it is, kept in the table's map pages so that no
// data page has to be read to find room, walk the rows or turn record
// numbers into record ids.
//
// Map page (page type 13, header ObjectID = the table id, state type
// dbstTablePFS). With D = the page data size and N = D * 8 div 18 slots
// (1811 when D is 4075), page data bytes:
//   0 .. 2N-1      one UInt16 value per slot (little-endian); 0xFFFF = the
//                  page is not the table's
//   2N ..          one 2-bit TVLRTablePageType per slot, four a byte, slot k
//                  in bits 2(k mod 4) and 2(k mod 4)+1 of byte k div 4
// Entry i of the map list covers database pages iN .. (i+1)N - 1; slot k of
// entry i describes page iN + k. A slot's value is the page's record count
// for a row-start page (1 for the first page of a large row), 0 for a
// continuation page, and the free bytes of a varchar or BLOB item page.
//
// Stored form (part of the table's most-updated data), little-endian:
//   Int32 FPageCount, Int32 FTablePFSPageCount, then per entry in list order
//   Int32 PageNo, Int32 PageRecordCount (the sum of the entry's row-start
//   values).
//
// Invariants: the map covers every page below FPageCount (FPageCount <=
// FTablePFSPageCount * N); the map pages themselves have no slots in use.
//
// The search for room keeps, per entry and page type, a slot below which no
// slot has room (see TRoomHint): adding a row costs what it changes, not a
// scan of the map. The map pages change only through this object's slot
// steps, or wholesale (a rollback, another process's commit), after which
// the table loads the map again and the hints start over.
//
// Not thread-safe: the table object's locks serialize its callers. Pages are
// reached only through the table object (IVLRDiskTable), under its current
// state, and every page got is put back before a call returns.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dbengine/foundation/vlr_record_id_array.h"
#include "dbengine/tables/vlr_disk_table_interface.h"
#include "platform/rtl/streams.h"

namespace vlr {

// Stored in the map pages' 2-bit slots: DO NOT CHANGE THESE VALUES.
enum TVLRTablePageType : uint8_t {
  tptRowStart = 0,     // rows begin here
  tptRowContinue = 1,  // a later page of a large row
  tptVarchar = 2,      // varchar items
  tptBLOB = 3,         // BLOB items
};

// A slot value: the page is not the table's; also what
// GetPageForAddingNewData reports for a new page.
inline constexpr uint16_t kPageNotInTable = 0xFFFF;

struct TVLRTablePFSPageMapItem {
  int32_t PageNo = -1;
  int32_t PageRecordCount = 0;

  friend bool operator==(const TVLRTablePFSPageMapItem&, const TVLRTablePFSPageMapItem&) = default;
};

// One entry of an item page's directory.
struct TVLRDataItem {
  uint16_t ItemID = 0;
  uint16_t DataSize = 0;  // the item's bytes, its 20-byte header included

  friend bool operator==(const TVLRDataItem&, const TVLRDataItem&) = default;
};

// The item directory of a varchar or BLOB page: the UInt16 count in the
// last two bytes of the data area, the count x 4-byte entries before them.
// A count of 0, or one whose entries do not fit the data area, raises
// error_code "Invalid item count - ItemCount = %d".
std::vector<TVLRDataItem> ReadItemDirectory(const uint8_t* page_data, int32_t page_data_size, int32_t error_code);

class TVLRTablePageMapsManager {
 public:
  // 10500 without a table object, 10501 when it has no database object,
  // 10502 without a page manager.
  TVLRTablePageMapsManager(IVLRDiskTable* table_data, int32_t random_search_retry_count);
  ~TVLRTablePageMapsManager();
  TVLRTablePageMapsManager(const TVLRTablePageMapsManager&) = delete;
  TVLRTablePageMapsManager& operator=(const TVLRTablePageMapsManager&) = delete;

  // A new page of the table, of page_type, held once for the caller; map
  // pages for the ranges up to it are made first. Its slot's value stays
  // 0xFFFF until the caller sets it. A failure leaves the map as it was.
  TVLRPage* AddPage(int32_t session_id, TVLRTablePageType page_type);
  // The page's slot leaves use (0xFFFF); a row-start page's records leave
  // its range's count. Freeing the page is the caller's.
  void RemovePage(int32_t session_id, int32_t page_no, TVLRTablePageType page_type);
  // A page of page_type with room, held: a row-start page with fewer than
  // size records, an item page with at least size free bytes.
  // page_record_count receives its slot's value, or kPageNotInTable for a
  // new page (in the change set). A page that was there already is got for
  // reading: the caller reports the bytes it changes (UpdatePageRange), so
  // that a savepoint notes only those.
  TVLRPage* GetPageForAddingNewData(int32_t session_id, TVLRTablePageType page_type, uint16_t size,
                                    uint16_t& page_record_count);

  // Row-start pages in page-number order; -1 when there is none. With
  // check_counts (a repair's walk), a range walked whole whose entry counts
  // rows while its map page shows no row-start page raises 20270 with that
  // map page: the rows are there, but the damaged map cannot lead to them.
  int32_t GetFirstRowBeginPageNo(int32_t session_id, bool check_counts = false);
  int32_t GetLastRowBeginPageNo(int32_t session_id, bool check_counts = false);
  int32_t GetNextRowBeginPageNo(int32_t session_id, int32_t page_no, bool check_counts = false);
  // -1 also for a page beyond the map, as the next-page walk answers.
  int32_t GetPriorRowBeginPageNo(int32_t session_id, int32_t page_no, bool check_counts = false);

  // The records on row-start pages below the record's page; -1 for a page
  // outside the map.
  int64_t GetRecNoByRecordID(int32_t session_id, const TVLRRecordID& record_id);
  // The row-start page holding the 0-based record rec_no and the record's
  // place among that page's records; PageNo -1 when there is no such record.
  TVLRRecordID GetRecordIDByRecNo(int32_t session_id, int64_t rec_no);
  int64_t GetRecordCount() const;
  // 10515 for a page beyond the map.
  void GetPageTypeAndRecordCount(int32_t session_id, int32_t page_no, TVLRTablePageType& page_type,
                                 uint16_t& page_record_count);
  // Frees every page of the table and every map page in the session's
  // change set; the map becomes empty. A page is freed only when its own
  // header says it is the table's (of its slot's kind; a map page, of the
  // table's map pages); a damaged map page leaves its range allocated.
  void Empty(int32_t session_id);

  // 11773 .. 11775 for a short read; 20270 for a map that cannot be (negative
  // counts, pages the map does not cover, a map page listed twice).
  void LoadFileFromStream(TStream& stream);
  // 11770 .. 11772 for a short write.
  void SaveFileToStream(TStream& stream) const;
  // The bytes SaveFileToStream writes, after those bytes already holds.
  void AppendFileTo(std::vector<uint8_t>& bytes) const;

  // The slot steps the record storage uses. Page numbers beyond the map:
  // 10512 (SetPageType), 10513 (SetPageValue), 10515 (GetPageValue).
  void SetPageType(int32_t session_id, int32_t page_no, TVLRTablePageType page_type);
  // Unless not_counted, the change moves the range's record count: 0xFFFF to
  // v adds v, u to 0xFFFF subtracts u, u to v adds v - u. data_change: the
  // ranges of the page itself that its writer changes next, reported with
  // the map's in one round (REQUIRES: the caller holds that page).
  void SetPageValue(int32_t session_id, int32_t page_no, bool not_counted, uint16_t value,
                    const TVLRPageRanges* data_change = nullptr);
  uint16_t GetPageValue(int32_t session_id, int32_t page_no);
  // Appends an entry for the next range; 10480 when page_no is listed.
  void AddMapPage(int32_t page_no);

  // The steps of one row operation (its room searches and slot changes) get
  // each map page once: while a scope is open the map pages got stay held
  // for reading (a step reports the bytes it changes first), and are put
  // back when the outermost scope ends (also on a failure).
  // REQUIRES: nothing but this object's steps reaches the map pages while a
  // scope is open.
  class TRowScope {
   public:
    explicit TRowScope(TVLRTablePageMapsManager& maps) : FMaps(maps) { ++FMaps.FRowScopeDepth; }
    ~TRowScope() {
      if (--FMaps.FRowScopeDepth == 0) FMaps.PutKeptMapPages(0);
    }
    TRowScope(const TRowScope&) = delete;
    TRowScope& operator=(const TRowScope&) = delete;

   private:
    TVLRTablePageMapsManager& FMaps;
  };

  uint16_t PFSItemsPerPage() const { return FPFSItemsPerPage; }
  uint16_t PageTypeOffset() const { return FPageTypeOffset; }
  int32_t RandomSearchRetryCount() const { return FRandomSearchRetryCount; }
  int32_t PageCount() const { return FPageCount; }
  int32_t TablePFSPageCount() const { return FTablePFSPageCount; }
  const std::vector<TVLRTablePFSPageMapItem>& Items() const { return FTablePFSPageMapItems; }
  // The room hints the searches and slot steps have looked at so far.
  int64_t RoomHintSteps() const { return FRoomHintSteps; }

 private:
  // The entry of page_no, or -1 when the map does not cover it.
  int32_t EntryOf(int32_t page_no) const;
  // The last slot of entry worth examining: pages from FPageCount on were
  // never the table's. -1 when the entry lies wholly beyond them.
  int32_t LastSlot(int32_t entry) const;
  // A map page for one step: put back when the step ends unless a row scope
  // keeps it.
  class TMapPageHold {
   public:
    TMapPageHold(IVLRDiskTable& table, TVLRPage* page, bool kept) : FTable(table), FPage(page), FKept(kept) {}
    ~TMapPageHold() {
      if (!FKept && FPage != nullptr) FTable.PutPage(FPage);
    }
    TMapPageHold(const TMapPageHold&) = delete;
    TMapPageHold& operator=(const TMapPageHold&) = delete;
    TVLRPage* Page() const { return FPage; }
    TVLRPage* operator->() const { return FPage; }

   private:
    IVLRDiskTable& FTable;
    TVLRPage* FPage;
    bool FKept;
  };
  // The map page of entry, held for reading (a change reports its bytes,
  // ReportMapChange); in a row scope the one the scope keeps when it serves.
  TMapPageHold GetMapPage(int32_t session_id, int32_t entry);
  // Puts back the map pages kept for entries from first_entry on.
  void PutKeptMapPages(int32_t first_entry);
  // Reports that the length bytes at data_offset of map_page's data are
  // about to change: a savepoint notes those, not the whole map page. With
  // data_change, those ranges are reported in the same round.
  void ReportMapChange(int32_t session_id, TVLRPage& map_page, int32_t data_offset, int32_t length,
                       const TVLRPageRanges* data_change = nullptr);
  uint16_t SlotValue(const TVLRPage& map_page, int32_t slot) const;
  TVLRTablePageType SlotType(const TVLRPage& map_page, int32_t slot) const;
  // Whether page_no can be read and its header says it is the table's page
  // of page_type's kind.
  bool IsOwnPage(int32_t session_id, int32_t page_no, TVLRTablePageType page_type);
  // Map pages for the ranges up to page_no.
  void AddMapPagesUpTo(int32_t session_id, int32_t page_no);
  void PrepareMapPage(int32_t session_id, int32_t page_no);
  // The first slot of entry from from_slot on (downward when descending)
  // that is a row-start page in use; -1 when none.
  int32_t FindRowStart(int32_t session_id, int32_t entry, int32_t from_slot, bool descending);
  int32_t WalkRowStarts(int32_t session_id, int32_t entry, int32_t from_slot, bool descending, bool check_counts);
  // The first slot of entry with room for page_type and size (-1 when none),
  // scanning from the entry's hint when it holds for size.
  int32_t FindRoom(int32_t session_id, int32_t entry, TVLRTablePageType page_type, uint16_t size,
                   uint16_t& page_record_count);
  // A slot of entry is now of page_type with value: each hint of that type
  // moves down to it when it offers the room the hint says lies nowhere
  // below. A slot that gained no such room (another type's, a fuller page,
  // one out of use) leaves every hint where it is.
  void LowerRoomHint(int32_t entry, int32_t slot, TVLRTablePageType page_type, uint16_t value);

  // No slot of the entry below Slot (of the hint's page type, in use) has
  // room for a request of Size or a more demanding one: a row-start request
  // with at most Size records a page, an item request of at least Size bytes.
  struct TRoomHint {
    int32_t Slot = 0;
    uint16_t Size = 0;
  };
  // The hints of one entry and page type, one per request size met (at most
  // kRoomHintsPerType, the least useful one giving way), in size order:
  // requests of varying sizes, as a table's varchar values make, each start
  // from their own size's hint, found by halving, or a new size from the
  // furthest hint that holds for it.
  using TRoomHints = std::vector<TRoomHint>;
  static constexpr size_t kRoomHintsPerType = 32;

  IVLRDiskTable* LTableData;
  uint16_t FPFSItemsPerPage = 0;
  uint16_t FPageTypeOffset = 0;
  int32_t FRandomSearchRetryCount;
  int32_t FPageCount = 0;
  int32_t FTablePFSPageCount = 0;
  std::vector<TVLRTablePFSPageMapItem> FTablePFSPageMapItems;
  // Per entry (possibly fewer than the map's: a missing one is all zero),
  // per page type.
  std::vector<std::array<TRoomHints, 4>> FRoomHints;
  int64_t FRoomHintSteps = 0;
  // Scratch of GetPageForAddingNewData: the entries a search examined.
  std::vector<uint8_t> FExamined;
  // The map pages an open row scope keeps, at most one per entry.
  struct TKeptMapPage {
    int32_t Entry;
    TVLRPage* Page;
  };
  int32_t FRowScopeDepth = 0;
  std::vector<TKeptMapPage> FKeptMapPages;
};

}  // namespace vlr
