// Record ids and the array of them that cursors sort and search in the row
// order of their table kind.
#pragma once

#include <cstdint>

#include "vlr_growable_array.h"

namespace vlr {

// Where a row lives: its page and its slot on the page. Stored elsewhere as
// 6 bytes (PageNo, then PageItemNo, little-endian).
struct TVLRRecordID {
  int32_t PageNo = 0;
  uint16_t PageItemNo = 0;

  friend bool operator==(const TVLRRecordID&, const TVLRRecordID&) = default;
};

// Order by table kind (CompareRecordID):
//   in memory:  PageNo (signed) only;
//   temporary:  the 6 stored bytes as one unsigned 48-bit little-endian
//               number: PageItemNo high, PageNo (unsigned) low;
//   disk:       PageNo (signed), then PageItemNo.
//
// Not thread-safe: one owner serializes access.
class TVLRRecordIDArray : public TVLRGrowableArray<TVLRRecordID> {
 public:
  // Starts sorted, of a disk table.
  TVLRRecordIDArray(int32_t size, int32_t default_alloc_by, int32_t maximum_alloc_by)
      : TVLRGrowableArray(size, default_alloc_by, maximum_alloc_by) {}

  bool Sorted() const { return FSorted; }
  void SetSorted(bool value) { FSorted = value; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool value) { FInMemory = value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool value) { FTemporary = value; }
  const TVLRRecordID& MaxRecordID() const { return FMaxRecordID; }
  void SetMaxRecordID(const TVLRRecordID& value) { FMaxRecordID = value; }

  // Storage for new_alloc_item_count items holding new_item_count;
  // AllocBy := deAllocBy := min(MaxAllocBy, new_alloc_item_count).
  // REQUIRES: 0 <= new_item_count <= new_alloc_item_count (else ERangeError).
  void Realloc(int32_t new_item_count, int32_t new_alloc_item_count);
  // Grows by one and stores value at item_no, moving later items up; an
  // item_no past the last item appends. ERangeError for a negative item_no.
  void Insert(int32_t item_no, const TVLRRecordID& value);

  // -1, 0 or 1 in this array's order.
  int32_t CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) const;
  // Quicksort by CompareRecordID; raises 11329 when a pass makes no progress.
  // Afterwards Sorted() is true.
  void Sort();
  // A binary search when sorted and more than 10 items, else a linear scan
  // for an equal id. The index or -1.
  int32_t FindRecordByID(const TVLRRecordID& record_id) const;

 private:
  void QuickSort(int32_t lo, int32_t hi);

  bool FSorted = true;
  bool FInMemory = false;
  bool FTemporary = false;
  TVLRRecordID FMaxRecordID;
};

}  // namespace vlr
