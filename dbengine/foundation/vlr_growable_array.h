// The growth rule the engine's arrays share, and the array template over it.
//
// SetSize(n):
//   1. n = 0: no items, storage released.
//   2. n > AllocItemCount: AllocBy := min(2 * AllocBy, MaxAllocBy); storage
//      grows to AllocItemCount + AllocBy items, or to n when that is more.
//   3. n < ItemCount and more than deAllocBy items would lie idle:
//      deAllocBy := min(2 * deAllocBy, MaxAllocBy); storage cut to exactly n.
//      With less slack nothing is given back.
//   4. ItemCount := n.
// So appending n items costs O(log n) reallocations until the step reaches
// its cap, and one per cap items after it.
//
// A growth that fails for want of memory leaves the array as it was: the
// storage is sized first, for the counters the rule gives (Resized), and
// the counters change only once it holds them. A count above the storage
// would have every reader of the items, the cache trim among them, read
// past its end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "platform/rtl/exception.h"

namespace vlr {

// The counters of the growth rule, in items. Int is int32_t for most arrays
// and int64_t for the block index of compressed streams.
template <class Int>
struct TVLRGrowth {
  Int ItemCount = 0;
  Int AllocItemCount = 0;
  Int AllocBy = 0;
  Int deAllocBy = 0;
  Int MaxAllocBy = 0;

  TVLRGrowth(Int default_alloc_by, Int maximum_alloc_by)
      : AllocBy(default_alloc_by), deAllocBy(default_alloc_by), MaxAllocBy(maximum_alloc_by) {}

  // Applies the rule; the owner then sizes its storage to AllocItemCount.
  // Raises ERangeError for a negative size.
  void SetSize(Int new_size) {
    if (new_size < 0) throw ERangeError(SRangeError);
    if (new_size == 0) {
      AllocItemCount = 0;
    } else if (new_size > AllocItemCount) {
      AllocBy = Doubled(AllocBy);
      const Int grown = Sum(AllocItemCount, AllocBy);
      AllocItemCount = grown > new_size ? grown : new_size;
    } else if (new_size < ItemCount && AllocItemCount - new_size > deAllocBy) {
      deAllocBy = Doubled(deAllocBy);
      AllocItemCount = new_size;
    }
    ItemCount = new_size;
  }

  // The counters SetSize(new_size) gives, these unchanged.
  TVLRGrowth Resized(Int new_size) const {
    TVLRGrowth next = *this;
    next.SetSize(new_size);
    return next;
  }

 private:
  Int Doubled(Int step) const {
    const Int twice = step > std::numeric_limits<Int>::max() / 2 ? std::numeric_limits<Int>::max() : Int(2 * step);
    return std::min(twice, MaxAllocBy);
  }
  static Int Sum(Int a, Int b) {
    if (b > 0 && a > std::numeric_limits<Int>::max() - b) return std::numeric_limits<Int>::max();
    return Int(a + b);
  }
};

// Sizes a vector used as storage to the rule's AllocItemCount, releasing
// memory when it shrinks. A growth that cannot be allocated raises
// std::bad_alloc and leaves the vector as it was (resize gives that for
// items whose moves cannot throw; shrink_to_fit never raises).
template <class T, class Int>
void FitStorage(std::vector<T>& storage, const TVLRGrowth<Int>& growth) {
  const auto wanted = static_cast<size_t>(growth.AllocItemCount);
  if (storage.size() == wanted) return;
  storage.resize(wanted);
  if (storage.capacity() > wanted) storage.shrink_to_fit();
}

// FitStorage for two parallel vectors, both or neither: when the second
// cannot grow, the first goes back to its old size.
template <class A, class B, class Int>
void FitStorages(std::vector<A>& first, std::vector<B>& second, const TVLRGrowth<Int>& growth) {
  const size_t first_size = first.size();
  FitStorage(first, growth);
  try {
    FitStorage(second, growth);
  } catch (...) {
    first.resize(first_size);
    first.shrink_to_fit();
    throw;
  }
}

// An array of plain items under the growth rule. Items are addressed in
// 0 .. ItemCount() - 1; any other index raises ERangeError.
//
// Not thread-safe: one owner serializes access.
template <class T>
class TVLRGrowableArray {
 public:
  // AllocBy := deAllocBy := default_alloc_by, MaxAllocBy := maximum_alloc_by,
  // then SetSize(size).
  TVLRGrowableArray(int32_t size, int32_t default_alloc_by, int32_t maximum_alloc_by)
      : FGrowth(default_alloc_by, maximum_alloc_by) {
    SetSize(size);
  }

  int32_t ItemCount() const { return FGrowth.ItemCount; }
  int32_t AllocItemCount() const { return FGrowth.AllocItemCount; }
  int32_t AllocBy() const { return FGrowth.AllocBy; }
  int32_t deAllocBy() const { return FGrowth.deAllocBy; }
  int32_t MaxAllocBy() const { return FGrowth.MaxAllocBy; }

  const T& Items(int32_t index) const { return FItems[CheckedIndex(index)]; }
  T& Items(int32_t index) { return FItems[CheckedIndex(index)]; }

  // The growth steps from now on (AllocBy, MaxAllocBy); the items stay.
  void SetGrowthSteps(int32_t alloc_by, int32_t max_alloc_by) {
    FGrowth.AllocBy = alloc_by;
    FGrowth.MaxAllocBy = max_alloc_by;
  }

  void SetSize(int32_t new_size) {
    const TVLRGrowth<int32_t> next = FGrowth.Resized(new_size);
    FitStorage(FItems, next);
    FGrowth = next;
  }

  // No items. Storage of at most keep_items items stays for the next ones,
  // so an array emptied and filled with a few again takes no new block;
  // more goes as SetSize(0) lets it go.
  void ClearKeeping(int32_t keep_items) {
    if (FGrowth.AllocItemCount > keep_items) {
      SetSize(0);
      return;
    }
    FGrowth.ItemCount = 0;
  }

  // Same size and items as source.
  void Assign(const TVLRGrowableArray& source) {
    if (&source == this) return;
    SetSize(source.ItemCount());
    std::copy_n(source.FItems.begin(), source.ItemCount(), FItems.begin());
  }

  void Append(const T& value) {
    // The copy is made before the array grows: a copy that cannot be made
    // leaves no slot behind.
    T item(value);
    SetSize(ItemCount() + 1);
    FItems[static_cast<size_t>(ItemCount() - 1)] = std::move(item);
  }

  // Later items move down one place.
  void Delete(int32_t item_no) {
    const size_t at = CheckedIndex(item_no);
    std::move(FItems.begin() + at + 1, FItems.begin() + ItemCount(), FItems.begin() + at);
    SetSize(ItemCount() - 1);
  }

 protected:
  size_t CheckedIndex(int32_t index) const {
    if (index < 0 || index >= ItemCount()) throw ERangeError(SRangeError);
    return static_cast<size_t>(index);
  }

  TVLRGrowth<int32_t> FGrowth;
  std::vector<T> FItems;  // size() == AllocItemCount
};

}  // namespace vlr
