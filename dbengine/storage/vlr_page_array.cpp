/*
 * Maintains two kinds of page list: plain numbers in arrival order, searched from the front, and
 * page pointers kept beside their numbers in two parallel vectors sorted by number. A keyed lookup
 * in the sorted list tries two hints, then compares with the last key, and only then does a binary
 * search; an insert goes straight to the search, because it needs a position even for an absent
 * key. Loops and moves are bounded by Count(), not by the vectors' ends, which may lie further
 * out. Every growth happens before items shift up, and every shrink after items have shifted down.
 */
#include "dbengine/storage/vlr_page_array.h"

#include <algorithm>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/storage/vlr_page.h"
#include "dbengine/storage/vlr_storage_messages.h"

namespace vlr {

namespace {

// Per thread, so concurrent readers count without synchronizing. IndexOf raises it only when it
// reaches the binary search; the searches of Insert are not counted.
thread_local int64_t t_searches = 0;

}  // namespace

// ---- TVLRPageArray -------------------------------------------------------------

int32_t TVLRPageArray::GetItem(int32_t item_index) const {
  if (item_index < 0 || item_index >= Count()) return -1;
  return FItems[static_cast<size_t>(item_index)];
}

void TVLRPageArray::SetItem(int32_t item_index, int32_t page_no) {
  if (item_index < 0 || item_index >= Count()) return;
  FItems[static_cast<size_t>(item_index)] = page_no;
}

int32_t TVLRPageArray::Find(int32_t value) const {
  const auto end = FItems.begin() + Count();
  const auto at = std::find(FItems.begin(), end, value);
  return at == end ? -1 : static_cast<int32_t>(at - FItems.begin());
}

int32_t TVLRPageArray::Insert(int32_t value, bool insert_if_not_exist) {
  // A scan of the whole list for each insert, so filling a list of n numbers this way costs about
  // n * n / 2 comparisons.
  const int32_t present = Find(value);
  if (present >= 0) {
    if (insert_if_not_exist) return -1;
    RaiseVLR(11812, SPageAlreadyExists, {value, present});
  }
  Append(value);
  return Count() - 1;
}

// An absent value makes Find answer -1, which DeleteByPosition ignores, so no test is needed here.
void TVLRPageArray::Delete(int32_t value) { DeleteByPosition(Find(value)); }

void TVLRPageArray::DeleteByPosition(int32_t pos) {
  if (pos < 0 || pos >= Count()) return;
  // The qualification matters: a plain Delete(pos) would pick this class's own Delete, which takes
  // the position for a page number.
  TVLRGrowableArray::Delete(pos);
}

// Zero, negative and too large requests all mean the whole of v. With 5 items in v, requests of 0,
// -1 and 9 give 5, and a request of 2 gives 2.
int32_t TVLRPageArray::TakenCount(const TVLRPageArray& v, int32_t num_pages_to_add) const {
  if (num_pages_to_add <= 0 || num_pages_to_add >= v.Count()) return v.Count();
  return num_pages_to_add;
}

int32_t TVLRPageArray::AppendFrom(const TVLRPageArray& v, int32_t num_pages_to_add) {
  const int32_t taken = TakenCount(v, num_pages_to_add);
  if (taken == 0) return 0;
  // With 5 items in v and 2 taken, first is 3 and items 3 and 4 are copied. Both this and
  // old_count must be read before SetSize, which changes v.Count() when v is this array.
  const int32_t first = v.Count() - taken;
  const int32_t old_count = Count();
  SetSize(old_count + taken);
  // v may be this very array: its items are read by index after growing.
  for (int32_t i = 0; i < taken; ++i) {
    FItems[static_cast<size_t>(old_count + i)] = v.FItems[static_cast<size_t>(first + i)];
  }
  return taken;
}

int32_t TVLRPageArray::MoveFrom(TVLRPageArray& v, int32_t num_pages_to_add) {
  const int32_t moved = AppendFrom(v, num_pages_to_add);
  // Reached only after the append succeeded, so a failed growth takes nothing from v. When v is
  // this array the two steps cancel out: 1 2 3 with 2 moved becomes 1 2 3 2 3, then 1 2 3 again.
  v.SetSize(v.Count() - moved);
  return moved;
}

// ---- TVLRSortedPageArray ---------------------------------------------------------

namespace {

// A list emptied keeps its buffer up to this many items: a cache's change
// set empties at every commit and fills again at the next change, and
// allocating the buffer anew each time cost more than the change.
constexpr size_t kKeptEmptyStorage = 1024;

// clear() drops the items but not the capacity, which is what lets the next growth reuse the
// buffer. A buffer above the limit is left to FitStorage.
template <class T>
void FitListStorage(std::vector<T>& storage, const TVLRGrowth<int32_t>& growth) {
  if (growth.AllocItemCount == 0 && storage.capacity() <= kKeptEmptyStorage) {
    storage.clear();
    return;
  }
  FitStorage(storage, growth);
}

}  // namespace

TVLRSortedPageArray::TVLRSortedPageArray(int32_t size, int32_t default_alloc_by, int32_t maximum_alloc_by)
    : FGrowth(default_alloc_by, maximum_alloc_by) {
  // The filler's upper half reads as key 0, so a lookup of page 0 does match it there; the index
  // half, 0xFFFFFFFF, is what makes HintedIndex refuse it.
  for (std::atomic<uint64_t>& hint : FHints) hint.store(kNoHint, std::memory_order_relaxed);
  SetSize(size);
}

int32_t TVLRSortedPageArray::GetKey(int32_t item_index) const {
  return Valid(item_index) ? KeyItems[static_cast<size_t>(item_index)] : -1;
}

TVLRPage* TVLRSortedPageArray::GetValue(int32_t item_index) const {
  return Valid(item_index) ? ValueItems[static_cast<size_t>(item_index)] : nullptr;
}

void TVLRSortedPageArray::SetKey(int32_t item_index, int32_t key) {
  if (Valid(item_index)) KeyItems[static_cast<size_t>(item_index)] = key;
}

void TVLRSortedPageArray::SetValue(int32_t item_index, TVLRPage* value) {
  if (Valid(item_index)) ValueItems[static_cast<size_t>(item_index)] = value;
}

int32_t TVLRSortedPageArray::FindPosition(int32_t key) const {
  // Without branches on the keys: a change set's page numbers give the
  // processor nothing to predict, and each mispredicted step cost more than
  // the compare. The lower bound stays within [base, base + length].
  size_t length = static_cast<size_t>(Count());
  // The search below ends by reading *base, which needs at least one item.
  if (length == 0) return 0;
  const int32_t* const first = KeyItems.data();
  const int32_t* base = first;
  // Keys 10 20 30 40 50, looking for 35: half is 2 and 30 is below, so base moves to index 2 with
  // length 3; 40 is not below at the next two steps, leaving length 1. The final compare finds 30
  // below 35 and answers 2 + 1 = 3. Looking for 60 ends on 50 and answers 5, the count.
  while (length > 1) {
    const size_t half = length / 2;
    base = base[half] < key ? base + half : base;
    length -= half;
  }
  return static_cast<int32_t>(base - first) + (*base < key ? 1 : 0);
}

int32_t TVLRSortedPageArray::HintedIndex(uint64_t hinted, int32_t key) const {
  const auto hinted_index = static_cast<uint32_t>(hinted);
  // The bound must be tested before KeyItems is read, since the array may have shrunk after the
  // hint was stored. The last test catches an index that now holds another key.
  if (static_cast<int32_t>(hinted >> 32) == key && hinted_index < static_cast<uint32_t>(Count()) &&
      KeyItems[hinted_index] == key) {
    return static_cast<int32_t>(hinted_index);
  }
  return -1;
}

int32_t TVLRSortedPageArray::IndexOf(int32_t key) const {
  // Keys 64 apart share a set: 5 and 69 both start at slot 10. A hit in either slot writes
  // nothing, so the two hints swap places only through a search.
  std::atomic<uint64_t>* const set = &FHints[HintSet(key)];
  const uint64_t newer = set[0].load(std::memory_order_relaxed);
  if (const int32_t index = HintedIndex(newer, key); index >= 0) return index;
  if (const int32_t index = HintedIndex(set[1].load(std::memory_order_relaxed), key); index >= 0) return index;
  // A number just allocated lies above every listed one: asked for before
  // its page joins, it needs no search.
  if (Count() == 0 || KeyItems[static_cast<size_t>(Count() - 1)] < key) return -1;
  ++t_searches;
  const int32_t position = FindPosition(key);
  if (position >= Count() || KeyItems[static_cast<size_t>(position)] != key) return -1;
  // The older hint of the set goes; the newer one moves back unless it was
  // this key's (its index moved).
  if (static_cast<int32_t>(newer >> 32) != key) set[1].store(newer, std::memory_order_relaxed);
  // Key and index travel in one 64-bit store, so a concurrent reader never sees the key of one
  // hint with the index of another: key 5 at index 2 is 0x0000000500000002. The two slots are not
  // updated together, which is harmless because each hint is checked by itself.
  set[0].store(uint64_t{static_cast<uint32_t>(key)} << 32 | static_cast<uint32_t>(position), std::memory_order_relaxed);
  return position;
}

int64_t TVLRSortedPageArray::SearchesOfThread() { return t_searches; }

int32_t TVLRSortedPageArray::Find(int32_t key, TVLRPage*& value) const {
  const int32_t index = IndexOf(key);
  // GetValue turns the -1 of a missing key into null.
  value = GetValue(index);
  return index;
}

TVLRPage* TVLRSortedPageArray::Find(int32_t key) const { return GetValue(IndexOf(key)); }

void TVLRSortedPageArray::Insert(int32_t key, TVLRPage* value) {
  const int32_t position = FindPosition(key);
  if (position < Count() && KeyItems[static_cast<size_t>(position)] == key) {
    RaiseVLR(Count() == 1 ? 11802 : 11803, SPageAlreadyExists, {key, position});
  }
  InsertAt(position, key, value);
}

void TVLRSortedPageArray::Delete(int32_t key, bool ignore_errors) {
  if (Count() == 0) {
    if (ignore_errors) return;
    RaiseVLR(11799, SInvalidItemCount, {Count()});
  }
  const int32_t index = IndexOf(key);
  if (index < 0) {
    if (ignore_errors) return;
    RaiseVLR(11800, SPageElementNotFound, {key, Count()});
  }
  DeleteAt(index);
}

void TVLRSortedPageArray::SetSize(int32_t new_size) {
  // The count changes only once both lists hold it (see the growth rule).
  const TVLRGrowth<int32_t> next = FGrowth.Resized(new_size);
  // Emptied lists each decide about their own buffer; otherwise both vectors are fitted in one
  // call, because an index must be valid in both.
  if (next.AllocItemCount == 0) {
    FitListStorage(KeyItems, next);
    FitListStorage(ValueItems, next);
  } else {
    FitStorages(KeyItems, ValueItems, next);
  }
  FGrowth = next;
}

void TVLRSortedPageArray::InsertAt(int32_t index, int32_t key, TVLRPage* value) {
  const int32_t old_count = Count();
  SetSize(old_count + 1);
  const auto at = static_cast<size_t>(index);
  // The ranges overlap towards the end, so the copy must run backwards or it would overwrite items
  // not yet moved. Inserting 15 at index 1 of 10 20 30 moves 30, then 20, and then fills slot 1.
  // At index == old_count nothing moves.
  std::move_backward(KeyItems.begin() + index, KeyItems.begin() + old_count, KeyItems.begin() + old_count + 1);
  std::move_backward(ValueItems.begin() + index, ValueItems.begin() + old_count, ValueItems.begin() + old_count + 1);
  KeyItems[at] = key;
  ValueItems[at] = value;
}

void TVLRSortedPageArray::MergeSorted(const std::vector<TVLRPage*>& pages) {
  if (pages.empty()) return;
  // From the back: every item moves once, to its final place.
  int32_t held = Count() - 1;
  SetSize(Count() + static_cast<int32_t>(pages.size()));
  int32_t out = Count() - 1;
  for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
    const int32_t key = (*page)->PageNo();
    // The gap between out and held equals the pages still to place, so no unread item is
    // overwritten. Merging 20 40 into 10 30 puts 40 in slot 3, 30 in slot 2 and 20 in slot 1; 10
    // already stands right.
    for (; held >= 0 && KeyItems[static_cast<size_t>(held)] > key; --held, --out) {
      KeyItems[static_cast<size_t>(out)] = KeyItems[static_cast<size_t>(held)];
      ValueItems[static_cast<size_t>(out)] = ValueItems[static_cast<size_t>(held)];
    }
    KeyItems[static_cast<size_t>(out)] = key;
    ValueItems[static_cast<size_t>(out--)] = *page;
  }
}

void TVLRSortedPageArray::DeleteFirst(int32_t count) {
  // std::move requires a destination outside the source range, which a count of 0 would violate.
  if (count == 0) return;
  std::move(KeyItems.begin() + count, KeyItems.begin() + Count(), KeyItems.begin());
  std::move(ValueItems.begin() + count, ValueItems.begin() + Count(), ValueItems.begin());
  SetSize(Count() - count);
}

void TVLRSortedPageArray::DeleteAt(int32_t index) {
  // Removing the last item moves an empty range, and only the count drops.
  std::move(KeyItems.begin() + index + 1, KeyItems.begin() + Count(), KeyItems.begin() + index);
  std::move(ValueItems.begin() + index + 1, ValueItems.begin() + Count(), ValueItems.begin() + index);
  SetSize(Count() - 1);
}

}  // namespace vlr
