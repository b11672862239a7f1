// The stored forms of a disk table's rows and of its varchar and BLOB values:
// the row pages and item pages that TVLRDiskRecordManager writes and reads.
// Integers are little-endian. D is the page manager's page data size (page
// size minus the 21-byte page header); offsets below are into a page's data.
//
// Disk record (S bytes, the same for every row of a table): the NULL flags as
// in the record image, then each field at its disk offset. A varchar or BLOB
// field holds the 6-byte record id {PageNo Int32, PageItemNo UInt16} of its
// stored item; the bytes of a NULL field are zero.
//
// Row page (page type 12, ObjectID = table id).
//   Small rows (S <= (D - 1) div 2), n slots per page, B = ceil(n / 8):
//     offset      size  meaning
//     0           B     slot bitmap: bit (i mod 8) of byte (i div 8) for
//                       slot i; 1 = free, 0 = holds a row (a new page: 0xFF)
//     B + i * S   S     slot i
//   n is the largest count with B + n * S <= D; it is at least 2.
//   Large rows: one row fills ceil(S / D) pages linked by NextPageNo (-1 on
//   the last); page k holds the record's bytes from k * D on.
//
// Stored item: a 20-byte header, then the stored bytes.
//     0   4  Int32  varchar: -1; BLOB: the compressed chain's block count
//     4   8  Int64  uncompressed size (a varchar's with its terminator)
//     12  8  Int64  stored size: the bytes after the header
// Small item page (page type 10), for an item whose total (20 + stored size)
// is below D - 6 (room for it, its entry and the count on an empty page):
//     0                  the items packed in directory order
//     D - 2 - 4 * count  count entries {ItemID UInt16, DataSize UInt16}, the
//                        first lowest; DataSize counts the header
//     D - 2              count UInt16, never 0 on a page in use
//   An item's offset is the sum of the DataSize of the entries before it.
//   Free space: D - sum(DataSize) - 4 * count - 2.
// Large item (page type 11): a chain of ceil(total / D) pages linked by
// NextPageNo; the first holds the header and min(stored size, D - 20) bytes,
// each further page the next min(remaining, D) bytes from its data start.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dbengine/foundation/vlr_record_id_array.h"
#include "dbengine/storage/vlr_page.h"
#include "dbengine/tables/vlr_table_page_maps_manager.h"

namespace vlr {

// ---- record ids in stored forms ----

inline constexpr int32_t kStoredRecordIDSize = 6;
// No slot: what the slot scans answer when they find none.
inline constexpr uint16_t kNoPageItem = 0xFFFF;

TVLRRecordID ReadStoredRecordID(const uint8_t* at);
void WriteStoredRecordID(uint8_t* at, const TVLRRecordID& record_id);

// Stamps a page of the table: its type, the table as its ObjectID and
// next_page_no as its successor.
void StampPage(TVLRPage& page, TVLRPageType page_type, int32_t table_id, int32_t next_page_no);
// Whether a page's own header says it is a page of the table of the kind a
// map slot of slot_type describes: a row page (type 12) for row-start and
// continuation slots, an item page (type 10 or 11) for varchar and BLOB
// slots, or a map page (type 13) when slot_type is empty. A damaged map page
// may show any page as the table's; only the page itself can tell.
bool IsPageOfTable(const TVLRDiskPageHeader& header, int32_t table_id, std::optional<TVLRTablePageType> slot_type);

// ---- row pages ----

struct TVLRRowLayout {
  int32_t RecordSize = 0;
  int32_t PageDataSize = 0;
  bool LargeRows = false;
  int32_t RecordsPerPage = 1;  // 1 for large rows
  int32_t BitmapSize = 0;      // 0 for large rows

  int32_t SlotOffset(int32_t slot) const { return BitmapSize + slot * RecordSize; }
  // Pages of one large row.
  int32_t LargeRowPageCount() const { return (RecordSize + PageDataSize - 1) / PageDataSize; }
};

// 10522 when the sizes give small rows fewer than 2 slots a page (only a
// record or page of no bytes can).
TVLRRowLayout ComputeRowLayout(int32_t disk_record_size, int32_t page_data_size);

// The slot bitmap at the start of a small-row page's data.
bool IsSlotFree(const uint8_t* bitmap, int32_t slot);
void SetSlotFree(uint8_t* bitmap, int32_t slot, bool free);
// Slot scans over slots 0 .. slot_count - 1; kNoPageItem when none.
uint16_t FirstFreeSlot(const uint8_t* bitmap, int32_t slot_count);
uint16_t FirstUsedSlot(const uint8_t* bitmap, int32_t slot_count);
uint16_t LastUsedSlot(const uint8_t* bitmap, int32_t slot_count);
uint16_t NextUsedSlot(const uint8_t* bitmap, int32_t slot_count, int32_t after);
uint16_t PriorUsedSlot(const uint8_t* bitmap, int32_t slot_count, int32_t before);
// The used slots up to and including the first used slot at or after slot.
int32_t CountUsedSlotsThrough(const uint8_t* bitmap, int32_t slot_count, int32_t slot);
// The slot of the (k + 1)-th used slot; kNoPageItem when there are fewer.
uint16_t NthUsedSlot(const uint8_t* bitmap, int32_t slot_count, int64_t k);

// ---- stored items ----

inline constexpr int32_t kStoredItemHeaderSize = 20;
inline constexpr int32_t kVarcharItemMarker = -1;
inline constexpr int32_t kDataItemSize = 4;
inline constexpr int32_t kItemCountSize = 2;
// An item is small when its total is below D - kSmallItemReserve.
inline constexpr int32_t kSmallItemReserve = kDataItemSize + kItemCountSize;

using TVLRDataItems = std::vector<TVLRDataItem>;

struct TVLRStoredItemHeader {
  int32_t BlockCount = kVarcharItemMarker;
  int64_t UncompressedSize = 0;
  int64_t StoredSize = 0;
};

TVLRStoredItemHeader ReadStoredItemHeader(const uint8_t* at);
void WriteStoredItemHeader(uint8_t* at, const TVLRStoredItemHeader& header);

// Checks that the items of a directory (vlr_table_page_maps_manager.h reads
// it) end before it: 20281 otherwise, as they would be read from, and moved
// over, the directory.
void CheckItemDirectory(int32_t page_data_size, const TVLRDataItems& items);

// The first item of a small item page whose id is item_id, found in the
// directory in place, after the checks of ReadItemDirectory (error_code) and
// CheckItemDirectory; an item shorter than its header is 20281.
struct TVLRItemInPage {
  bool Found = false;
  int32_t Offset = 0;     // of its bytes (header first) in the page data
  uint16_t DataSize = 0;  // its header included
  bool IdsInPlace = false;  // every entry's id is its place: 0, 1, ...
  int32_t EntriesRead = 0;  // directory entries the search read
};
TVLRItemInPage FindItemInDirectory(const uint8_t* page_data, int32_t page_data_size, uint16_t item_id,
                                   int32_t error_code);
// Writes the entries before the end of the data and their count after them.
void WriteItemDirectory(uint8_t* page_data, int32_t page_data_size, const TVLRDataItems& items);
// Offset of items[index]: the DataSize of the entries before it.
int32_t ItemOffset(const TVLRDataItems& items, size_t index);
// Free bytes of a page holding items.
int32_t ItemPageFreeSpace(int32_t page_data_size, const TVLRDataItems& items);
// The smallest id from 0 up that no entry has.
uint16_t NewItemID(const TVLRDataItems& items);

// Where AddItemEntry puts a new item.
struct TVLRNewItemPlace {
  TVLRDataItem Item;            // its id (as NewItemID gives) and DataSize
  int32_t Offset = 0;           // of its bytes in the page data
  int32_t FreeSpace = 0;        // of the page once it is there
  int32_t DirectoryOffset = 0;  // of its directory (entries and count) then
  // Every entry's id was its place, so the new item's is the old count.
  bool IdsInOrder = false;
};
// Adds the directory entry of a new item of item_size bytes (its header
// included) after the items of a small item page (none when new_page): the
// entries move 4 bytes down and the new one is the last. The item's bytes
// are the caller's to write. error_code for a damaged count (as
// ReadItemDirectory), 20281 when the items would reach into the directory;
// the page is unchanged then.
TVLRNewItemPlace AddItemEntry(uint8_t* page_data, int32_t page_data_size, bool new_page, uint16_t item_size,
                              int32_t error_code);
// AddItemEntry in two steps, for a caller that reports the bytes it changes
// first: the place (with AddItemEntry's checks and errors), the page
// unchanged, then the entry of that place written on the same page.
TVLRNewItemPlace PlanItemEntry(const uint8_t* page_data, int32_t page_data_size, bool new_page, uint16_t item_size,
                               int32_t error_code);
void WriteItemEntry(uint8_t* page_data, int32_t page_data_size, bool new_page, const TVLRNewItemPlace& place);
// PlanItemEntry for a page whose count entries, ids 0 .. count - 1 in
// order, are known to take used bytes: only the page's count is read, and
// nullopt when it is not count. 20281 as PlanItemEntry.
std::optional<TVLRNewItemPlace> PlanItemEntryAfter(const uint8_t* page_data, int32_t page_data_size, int32_t count,
                                                   int32_t used, uint16_t item_size);

}  // namespace vlr
