/*
 * Converts between the raw bytes of a table's pages and the values the engine works with: record
 * ids, page headers, the free-slot bitmap of row pages and the item directory of pages with
 * variable-size items. Items lie back to back from the start of the data area. The directory, one
 * id and size per item in the order of the data, ends just before the item count at the area's
 * end, so an item's offset is the sum of the sizes before it. Adding an item first plans its id,
 * offset and remaining space without touching the page, then writes the entry. No state is kept
 * between calls.
 */
#include "dbengine/tables/vlr_disk_record_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

// Six bytes, little-endian: the page number at 0, the item number at 4. Reading field by field
// keeps the format independent of the struct's padding.
TVLRRecordID ReadStoredRecordID(const uint8_t* at) { return TVLRRecordID{GetLE<int32_t>(at), GetLE<uint16_t>(at + 4)}; }

void WriteStoredRecordID(uint8_t* at, const TVLRRecordID& record_id) {
  PutLE(at, record_id.PageNo);
  PutLE(at + 4, record_id.PageItemNo);
}

void StampPage(TVLRPage& page, TVLRPageType page_type, int32_t table_id, int32_t next_page_no) {
  // The header is copied, changed and set back whole, so the fields not assigned here, such as the
  // signature, go back as they were read.
  TVLRDiskPageHeader header = page.PageHeader();
  header.PageType = page_type;
  header.ObjectID = table_id;
  header.NextPageNo = next_page_no;
  page.SetPageHeader(header);
}

// An empty slot_type asks for the table's PFS page. Otherwise the slot type decides which page
// types fit: both row kinds share one, while varchar and BLOB items may be on a small or a large
// data page.
bool IsPageOfTable(const TVLRDiskPageHeader& header, int32_t table_id, std::optional<TVLRTablePageType> slot_type) {
  if (header.Signature != kPageSignature || header.ObjectID != table_id) return false;
  if (!slot_type) return header.PageType == PageTypeIDTablePFS;
  switch (*slot_type) {
    case tptRowStart:
    case tptRowContinue:
      return header.PageType == PageTypeIDTableRows;
    case tptVarchar:
    case tptBLOB:
      return header.PageType == PageTypeIDTableDataSmall || header.PageType == PageTypeIDTableDataLarge;
  }
  return false;
}

// ---- row pages ----

TVLRRowLayout ComputeRowLayout(int32_t disk_record_size, int32_t page_data_size) {
  TVLRRowLayout layout;
  layout.RecordSize = disk_record_size;
  layout.PageDataSize = page_data_size;
  if (disk_record_size <= 0 || page_data_size <= 0) {
    RaiseVLR(10522, SErrorCalculatingRecordsPerPage, {0, disk_record_size, page_data_size});
  }
  // A normal row page needs at least two records and one bitmap byte. With 4000 data bytes the
  // limit is 3999 / 2 = 1999: two records of 1999 leave two bytes for the bitmap, two of 2000
  // leave none. A large-row layout returns with its slot count and bitmap size unset.
  if (disk_record_size > (page_data_size - 1) / 2) {
    layout.LargeRows = true;
    return layout;
  }
  // Starts from the count that ignores the bitmap and steps down until both fit. With 4000 bytes
  // and records of 100, n = 40 needs 5 + 4000 bytes, so 39 is taken, using 5 + 3900.
  int32_t n = page_data_size / disk_record_size;
  auto bitmap_size = [](int32_t count) { return (count + 7) / 8; };
  while (n > 1 && bitmap_size(n) + n * disk_record_size > page_data_size) --n;
  if (n <= 1) RaiseVLR(10522, SErrorCalculatingRecordsPerPage, {n, disk_record_size, page_data_size});
  layout.RecordsPerPage = n;
  layout.BitmapSize = bitmap_size(n);
  return layout;
}

// A set bit means free, a clear bit used. Slot 10 is bit 2 of byte 1. The slot is not checked
// against the bitmap's size.
bool IsSlotFree(const uint8_t* bitmap, int32_t slot) { return (bitmap[slot / 8] >> (slot % 8) & 1) != 0; }

void SetSlotFree(uint8_t* bitmap, int32_t slot, bool free) {
  const auto bit = static_cast<uint8_t>(1u << (slot % 8));
  if (free) {
    bitmap[slot / 8] |= bit;
  } else {
    bitmap[slot / 8] &= static_cast<uint8_t>(~bit);
  }
}

uint16_t FirstFreeSlot(const uint8_t* bitmap, int32_t slot_count) {
  // Eight bytes at a time, then a byte at a time: a page fills its slots in
  // order, so an insert skips the page's full bytes. Bits past slot_count (a
  // new page's bitmap is all ones) are no slots.
  const int32_t bytes = (slot_count + 7) / 8;
  int32_t byte = 0;
  // The bound keeps the eight-byte read inside the bitmap. The word is just compared with zero, so
  // byte order does not matter; the byte loop then finds the exact slot.
  for (; byte + 8 <= bytes; byte += 8) {
    uint64_t word;
    std::memcpy(&word, bitmap + byte, sizeof word);
    if (word != 0) break;
  }
  for (; byte < bytes; ++byte) {
    if (bitmap[byte] == 0) continue;
    const int32_t slot = byte * 8 + std::countr_zero(static_cast<unsigned>(bitmap[byte]));
    // The lowest set bit is the first free slot, so if it lies past slot_count no real slot is
    // free. With 39 slots and a last byte of 0x80 it gives 39, hence kNoPageItem.
    return slot < slot_count ? static_cast<uint16_t>(slot) : kNoPageItem;
  }
  return kNoPageItem;
}

uint16_t FirstUsedSlot(const uint8_t* bitmap, int32_t slot_count) { return NextUsedSlot(bitmap, slot_count, -1); }

// The bound given to PriorUsedSlot is exclusive, so passing slot_count includes the last slot.
uint16_t LastUsedSlot(const uint8_t* bitmap, int32_t slot_count) {
  return PriorUsedSlot(bitmap, slot_count, slot_count);
}

uint16_t NextUsedSlot(const uint8_t* bitmap, int32_t slot_count, int32_t after) {
  // A byte at a time, as FirstFreeSlot: a walk over the rows steps here once
  // a row.
  int32_t slot = std::max(after + 1, 0);
  while (slot < slot_count) {
    const int32_t byte = slot / 8;
    // Inverting makes used slots ones, and the shift drops those before slot. For byte 0xE7 and
    // slot 1, the inverse 0x18 becomes 0x0C with two trailing zeros, giving slot 3.
    const unsigned used = static_cast<unsigned>(~bitmap[byte] & 0xFF) >> (slot % 8);
    if (used != 0) {
      slot += std::countr_zero(used);
      return slot < slot_count ? static_cast<uint16_t>(slot) : kNoPageItem;
    }
    // Goes to the start of the next byte, even when the search began in the middle of this one.
    slot = (byte + 1) * 8;
  }
  return kNoPageItem;
}

// Searches strictly below before. A value above slot_count is clamped to it, and 0 or less finds
// nothing.
uint16_t PriorUsedSlot(const uint8_t* bitmap, int32_t slot_count, int32_t before) {
  for (int32_t slot = std::min(before, slot_count) - 1; slot >= 0; --slot) {
    if (!IsSlotFree(bitmap, slot)) return static_cast<uint16_t>(slot);
  }
  return kNoPageItem;
}

// For a used slot this is its rank among the used slots, counted from 1: with 0, 2 and 5 used,
// slot 2 gives 2. NthUsedSlot counts from 0, so it returns the same slot for that rank less one.
int32_t CountUsedSlotsThrough(const uint8_t* bitmap, int32_t slot_count, int32_t slot) {
  int32_t count = 0;
  for (int32_t i = 0; i < slot_count; ++i) {
    if (IsSlotFree(bitmap, i)) continue;
    ++count;
    if (i >= slot) break;
  }
  return count;
}

// Returns kNoPageItem when k is negative or the page has k or fewer used slots.
uint16_t NthUsedSlot(const uint8_t* bitmap, int32_t slot_count, int64_t k) {
  for (int32_t slot = 0; slot < slot_count; ++slot) {
    if (IsSlotFree(bitmap, slot)) continue;
    if (k == 0) return static_cast<uint16_t>(slot);
    --k;
  }
  return kNoPageItem;
}

// ---- stored items ----

TVLRStoredItemHeader ReadStoredItemHeader(const uint8_t* at) {
  // The stored header is 20 bytes without padding: block count at 0, uncompressed size at 4,
  // stored size at 12. WriteStoredItemHeader must keep the same offsets.
  return TVLRStoredItemHeader{GetLE<int32_t>(at), GetLE<int64_t>(at + 4), GetLE<int64_t>(at + 12)};
}

void WriteStoredItemHeader(uint8_t* at, const TVLRStoredItemHeader& header) {
  PutLE(at, header.BlockCount);
  PutLE(at + 4, header.UncompressedSize);
  PutLE(at + 12, header.StoredSize);
}

void CheckItemDirectory(int32_t page_data_size, const TVLRDataItems& items) {
  const auto count = static_cast<int32_t>(items.size());
  const int32_t directory_offset = page_data_size - kItemCountSize - kDataItemSize * count;
  const int32_t data_size = ItemOffset(items, items.size());
  // Data may end exactly where the directory begins; that is a full page, not an error.
  if (data_size > directory_offset) RaiseVLR(20281, SInvalidItemDirectory, {count, data_size});
}

namespace {

// Over the directory entries [from, to): the sum of their data sizes, how
// many have the id item_id and how many have their place as id. An entry is
// {ItemID, DataSize}, the low and high halves of a little-endian word; with
// SSE2 four entries go per step.
struct TDirectorySums {
  int32_t DataSize = 0;
  int32_t WithID = 0;
  int32_t InPlace = 0;
};

TDirectorySums SumDirectoryEntries(const uint8_t* entries, int32_t from, int32_t to, uint16_t item_id) {
  uint32_t data_size = 0;
  uint32_t with_id = 0;
  uint32_t in_place = 0;
  int32_t i = from;
#if defined(__SSE2__)
  __m128i sizes = _mm_setzero_si128();
  __m128i matches = _mm_setzero_si128();
  __m128i placed = _mm_setzero_si128();
  // Each lane holds the index of the entry loaded into it. Counting starts at from, not 0, so the
  // second half of a split directory is still compared with its real places.
  __m128i places = _mm_setr_epi32(from, from + 1, from + 2, from + 3);
  const __m128i id = _mm_set1_epi32(item_id);
  const __m128i low_half = _mm_set1_epi32(0xFFFF);
  const __m128i four = _mm_set1_epi32(4);
  for (; i + 4 <= to; i += 4) {
    // The load is unaligned because the directory's start moves with the item count.
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + kDataItemSize * i));
    const __m128i ids = _mm_and_si128(words, low_half);
    sizes = _mm_add_epi32(sizes, _mm_srli_epi32(words, 16));
    // A match is -1 in its lane.
    matches = _mm_sub_epi32(matches, _mm_cmpeq_epi32(ids, id));
    placed = _mm_sub_epi32(placed, _mm_cmpeq_epi32(ids, places));
    places = _mm_add_epi32(places, four);
  }
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sizes);
  data_size = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), matches);
  with_id = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), placed);
  in_place = lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
  // Takes the up to three entries left after the SSE2 steps, or the whole range without SSE2. Both
  // ways must give the same sums.
  for (; i < to; ++i) {
    const auto entry = GetLE<uint32_t>(entries + kDataItemSize * i);
    data_size += entry >> 16;
    with_id += (entry & 0xFFFF) == item_id ? 1 : 0;
    in_place += (entry & 0xFFFF) == static_cast<uint32_t>(i) ? 1 : 0;
  }
  return {static_cast<int32_t>(data_size), static_cast<int32_t>(with_id), static_cast<int32_t>(in_place)};
}

}  // namespace

// An id that no entry has is not an error: Found stays false. A bad count raises the caller's
// error_code, while sizes that do not fit the page raise 20281.
TVLRItemInPage FindItemInDirectory(const uint8_t* page_data, int32_t page_data_size, uint16_t item_id,
                                   int32_t error_code) {
  const int32_t count = GetLE<uint16_t>(page_data + page_data_size - kItemCountSize);
  // A damaged count would read entries from before the data area.
  if (count == 0 || count * kDataItemSize + kItemCountSize > page_data_size) {
    RaiseVLR(error_code, SInvalidItemCount, {count});
  }
  const int32_t directory_offset = page_data_size - kItemCountSize - kDataItemSize * count;
  const uint8_t* const entries = page_data + directory_offset;
  // Every read of an item checks the whole directory, so the passes below
  // have no early exit and no branch per entry. The entries before the
  // item's place and those from it on are summed apart, which gives both the
  // whole and the item's offset in one pass.
  auto entry_at = [entries](int32_t i) { return GetLE<uint32_t>(entries + kDataItemSize * i); };
  // An id at or past the count puts every entry in the first half and leaves the second empty, so
  // the sums still cover the whole directory.
  const int32_t split = std::min<int32_t>(item_id, count);
  const TDirectorySums before = SumDirectoryEntries(entries, 0, split, item_id);
  const TDirectorySums rest = SumDirectoryEntries(entries, split, count, item_id);
  const int32_t whole_size = before.DataSize + rest.DataSize;
  if (whole_size > directory_offset) RaiseVLR(20281, SInvalidItemDirectory, {count, whole_size});
  TVLRItemInPage found;
  found.IdsInPlace = before.InPlace + rest.InPlace == count;
  found.EntriesRead = count;
  // Items added one after another have the ids 0, 1, ...: the item is then
  // the entry at its id, the first of its id when no entry before has it.
  if (item_id < count && (entry_at(item_id) & 0xFFFF) == item_id) {
    // When an earlier entry has the same id, the scan below takes that one, so the first entry of
    // an id wins on both paths. With sizes 50, 60 and 70 under ids 0, 1 and 2, item 2 is found
    // here at offset 110.
    if (before.WithID == 0) {
      found.Found = true;
      found.Offset = before.DataSize;
      found.DataSize = static_cast<uint16_t>(entry_at(item_id) >> 16);
    }
  }
  // Needed when ids and places differ. With ids 0, 2 and 3, item 2 is the second entry, and its
  // offset is the size of the first.
  if (!found.Found) {
    int32_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t entry = entry_at(i);
      ++found.EntriesRead;
      if ((entry & 0xFFFF) == item_id) {
        found.Found = true;
        found.Offset = offset;
        found.DataSize = static_cast<uint16_t>(entry >> 16);
        break;
      }
      offset += static_cast<int32_t>(entry >> 16);
    }
  }
  // An item shorter than its own header would make the header read run into the bytes after it.
  if (found.Found && found.DataSize < kStoredItemHeaderSize) {
    RaiseVLR(20281, SInvalidItemDirectory, {count, int32_t{found.DataSize}});
  }
  return found;
}

// Checks no sizes: the items must fit, which CheckItemDirectory tests. After the loop entry points
// at the count's place, directly behind the last entry.
void WriteItemDirectory(uint8_t* page_data, int32_t page_data_size, const TVLRDataItems& items) {
  const auto count = static_cast<int32_t>(items.size());
  uint8_t* entry = page_data + page_data_size - kItemCountSize - kDataItemSize * count;
  for (const TVLRDataItem& item : items) {
    PutLE(entry, item.ItemID);
    PutLE(entry + 2, item.DataSize);
    entry += kDataItemSize;
  }
  PutLE(entry, static_cast<uint16_t>(count));
}

// With index equal to items.size() this is the end of the data, where the next item would start.
int32_t ItemOffset(const TVLRDataItems& items, size_t index) {
  int32_t offset = 0;
  for (size_t i = 0; i < index; ++i) offset += items[i].DataSize;
  return offset;
}

// The room for a further item's own directory entry is not taken off. With 4000 bytes and items of
// 50 and 60 it gives 4000 - 110 - 8 - 2 = 3880, so a new item can have at most 3876.
int32_t ItemPageFreeSpace(int32_t page_data_size, const TVLRDataItems& items) {
  return page_data_size - ItemOffset(items, items.size()) - kDataItemSize * static_cast<int32_t>(items.size()) -
         kItemCountSize;
}

// Returns the smallest unused id. The passes repeat because a raised id may equal an entry already
// passed: ids 0, 2, 1 raise it to 2 in the first pass and to 3 in the second, and the third finds
// no clash.
uint16_t NewItemID(const TVLRDataItems& items) {
  uint16_t id = 0;
  for (bool clash = true; clash;) {
    clash = false;
    for (const TVLRDataItem& item : items) {
      if (item.ItemID == id) {
        ++id;
        clash = true;
      }
    }
  }
  return id;
}

namespace {

// The new item's offset, the directory's and the free space once it is
// there; 20281 when the items would reach into the directory.
void PlaceAfter(int32_t page_data_size, int32_t count, int32_t used, TVLRNewItemPlace& place) {
  // Item.DataSize must be set before the call. With 4000 bytes, two items using 110 and a new one
  // of 70, the data ends at 180, the directory starts at 3986 and 3806 bytes stay free.
  place.Offset = used;
  const int32_t new_count = count + 1;
  const int32_t data_size = used + place.Item.DataSize;
  const int32_t directory_offset = page_data_size - kItemCountSize - kDataItemSize * new_count;
  if (data_size > directory_offset) RaiseVLR(20281, SInvalidItemDirectory, {new_count, data_size});
  place.FreeSpace = directory_offset - data_size;
  place.DirectoryOffset = directory_offset;
}

}  // namespace

TVLRNewItemPlace AddItemEntry(uint8_t* page_data, int32_t page_data_size, bool new_page, uint16_t item_size,
                              int32_t error_code) {
  // Planning raises its errors before anything is written, so a refused item leaves the page as it
  // was.
  const TVLRNewItemPlace place = PlanItemEntry(page_data, page_data_size, new_page, item_size, error_code);
  WriteItemEntry(page_data, page_data_size, new_page, place);
  return place;
}

TVLRNewItemPlace PlanItemEntry(const uint8_t* page_data, int32_t page_data_size, bool new_page, uint16_t item_size,
                               int32_t error_code) {
  const uint8_t* const count_at = page_data + page_data_size - kItemCountSize;
  // A new page's count bytes are not read, since they need not hold a count yet. On an existing
  // page a count of 0 is an error.
  const int32_t count = new_page ? 0 : GetLE<uint16_t>(count_at);
  // A damaged count would read entries from before the data area.
  if (!new_page && (count == 0 || count * kDataItemSize + kItemCountSize > page_data_size)) {
    RaiseVLR(error_code, SInvalidItemCount, {count});
  }
  const uint8_t* const entries = count_at - kDataItemSize * count;
  int32_t used = 0;
  // Items added one after another have the ids 0, 1, ...: the next is the
  // count, found without a second look at the entries.
  bool ids_in_order = true;
  // The loop runs to the end even after an id is out of place, because used needs every size.
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* entry = entries + kDataItemSize * i;
    ids_in_order = ids_in_order && GetLE<uint16_t>(entry) == i;
    used += GetLE<uint16_t>(entry + 2);
  }
  TVLRNewItemPlace place;
  place.Item.DataSize = item_size;
  // With gaps in the ids, the lowest free one is reused: 0 and 2 give 1. The new entry still goes
  // last, so its place and id then differ.
  place.Item.ItemID = ids_in_order ? static_cast<uint16_t>(count)
                                   : NewItemID(ReadItemDirectory(page_data, page_data_size, error_code));
  place.IdsInOrder = ids_in_order;
  PlaceAfter(page_data_size, count, used, place);
  return place;
}

// Spares the walk over the entries when the caller remembers count and used from before. Just the
// count is compared with the page, and a mismatch returns nullopt; that the ids run from 0 to
// count - 1 and that used is the sum of the sizes is the caller's promise.
std::optional<TVLRNewItemPlace> PlanItemEntryAfter(const uint8_t* page_data, int32_t page_data_size, int32_t count,
                                                   int32_t used, uint16_t item_size) {
  if (GetLE<uint16_t>(page_data + page_data_size - kItemCountSize) != count) return std::nullopt;
  TVLRNewItemPlace place;
  place.Item = {static_cast<uint16_t>(count), item_size};
  place.IdsInOrder = true;
  PlaceAfter(page_data_size, count, used, place);
  return place;
}

// The page must still be as it was when the place was planned, with the same new_page, since the
// count is read again here. The item's bytes are not written; they belong at place.Offset.
void WriteItemEntry(uint8_t* page_data, int32_t page_data_size, bool new_page, const TVLRNewItemPlace& place) {
  uint8_t* const count_at = page_data + page_data_size - kItemCountSize;
  const int32_t count = new_page ? 0 : GetLE<uint16_t>(count_at);
  uint8_t* const entries = count_at - kDataItemSize * count;
  // The old entries move down by one before the new one is written over the last one's former
  // place. With 4000 bytes and two items they go from 3990 to 3986, the new entry lands at 3994
  // and the count at 3998 becomes 3. The ranges overlap, so memcpy would not do.
  std::memmove(entries - kDataItemSize, entries, static_cast<size_t>(kDataItemSize * count));
  PutLE(count_at - kDataItemSize, place.Item.ItemID);
  PutLE(count_at - kDataItemSize + 2, place.Item.DataSize);
  PutLE(count_at, static_cast<uint16_t>(count + 1));
}

}  // namespace vlr
