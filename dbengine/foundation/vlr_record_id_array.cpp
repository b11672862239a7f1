/*
 * Sorts and searches a list of record IDs under one of three orders, chosen in CompareRecordID by
 * the array's mode flags. Sort and the binary search both depend on that order, so the flags must
 * not change between them. FSorted tells FindRecordByID whether it may rely on it.
 */
#include "vlr_record_id_array.h"

#include <utility>

#include "vlr_container_messages.h"
#include "vlr_exception.h"

namespace vlr {

namespace {

template <class T>
int32_t Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The temporary tables' order: the 6 stored bytes read as one number.
uint64_t Key48(const TVLRRecordID& id) {
  return (uint64_t{id.PageItemNo} << 32) | static_cast<uint32_t>(id.PageNo);
}

}  // namespace

void TVLRRecordIDArray::Realloc(int32_t new_item_count, int32_t new_alloc_item_count) {
  if (new_item_count < 0 || new_item_count > new_alloc_item_count) throw ERangeError(SRangeError);
  TVLRGrowth<int32_t> next = FGrowth;
  next.AllocItemCount = new_alloc_item_count;
  // The later growth step follows the requested capacity, up to MaxAllocBy. The settings are
  // changed in a copy and kept only once FitStorage has succeeded.
  next.AllocBy = next.deAllocBy = std::min(next.MaxAllocBy, new_alloc_item_count);
  next.ItemCount = new_item_count;
  FitStorage(FItems, next);
  FGrowth = next;
}

void TVLRRecordIDArray::Insert(int32_t item_no, const TVLRRecordID& value) {
  if (item_no < 0) throw ERangeError(SRangeError);
  const int32_t old_count = ItemCount();
  SetSize(old_count + 1);
  if (item_no >= old_count) {
    FItems[static_cast<size_t>(old_count)] = value;
    return;
  }
  // Runs from the end down, since the ranges overlap. A position at or past the old end was
  // appended above.
  std::move_backward(FItems.begin() + item_no, FItems.begin() + old_count, FItems.begin() + old_count + 1);
  FItems[static_cast<size_t>(item_no)] = value;
}

int32_t TVLRRecordIDArray::CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) const {
  if (FInMemory) return Sign(record_id1.PageNo, record_id2.PageNo);
  // The item number is the high part here: page 5, item 1 comes before page 3, item 2, while the
  // order below puts page 3 first.
  if (FTemporary) return Sign(Key48(record_id1), Key48(record_id2));
  const int32_t by_page = Sign(record_id1.PageNo, record_id2.PageNo);
  return by_page != 0 ? by_page : Sign(record_id1.PageItemNo, record_id2.PageItemNo);
}

void TVLRRecordIDArray::QuickSort(int32_t lo, int32_t hi) {
  while (lo < hi) {
    int32_t i = lo;
    int32_t j = hi;
    // A copy, because the exchanges may move the pivot's item.
    const TVLRRecordID pivot = FItems[static_cast<size_t>((lo + hi) >> 1)];
    do {
      // The bounds only matter for an order that is not strict.
      while (i < hi && CompareRecordID(FItems[i], pivot) < 0) ++i;
      while (j > lo && CompareRecordID(FItems[j], pivot) > 0) --j;
      if (i <= j) {
        std::swap(FItems[i], FItems[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j >= hi) RaiseVLR(11329, SSortingErrorRecordIDArray, {j, i, hi, lo, ItemCount()});
    // Recursing into the smaller part keeps the depth logarithmic.
    if (j - lo < hi - i) {
      QuickSort(lo, j);
      lo = i;
    } else {
      QuickSort(i, hi);
      hi = j;
    }
  }
}

void TVLRRecordIDArray::Sort() {
  if (ItemCount() > 1) QuickSort(0, ItemCount() - 1);
  // Reached only when the sort did not raise; an empty or single-item list counts as sorted too.
  FSorted = true;
}

int32_t TVLRRecordIDArray::FindRecordByID(const TVLRRecordID& record_id) const {
  // From 11 sorted items on the search is binary. Among equal items it returns whichever it meets
  // first, the scan below the lowest position.
  if (FSorted && ItemCount() > 10) {
    int32_t lo = 0;
    int32_t hi = ItemCount() - 1;
    while (lo <= hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      const int32_t c = CompareRecordID(FItems[mid], record_id);
      if (c == 0) return mid;
      if (c < 0) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return -1;
  }
  for (int32_t i = 0; i < ItemCount(); ++i) {
    if (FItems[i] == record_id) return i;
  }
  return -1;
}

}  // namespace vlr
