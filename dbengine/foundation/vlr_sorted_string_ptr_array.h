// The ordered pointer list that definition collections and sessions keep
// their objects in. Despite its name nothing is sorted: positions are where
// the items were placed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "platform/rtl/exception.h"

namespace vlr {

// Ptr is the pointer type held: a raw pointer, which the list never owns
// (Delete, Put and Clear drop the pointer only), or std::unique_ptr<T> for an
// owner whose items go when they leave the list.
//
// Every index outside 0 .. Count() - 1 (0 .. Count() for Insert) raises
// ERangeError and changes nothing.
//
// Not thread-safe: one owner serializes access.
template <class Ptr>
class TVLRSortedStringPtrArray {
 public:
  TVLRSortedStringPtrArray() = default;
  TVLRSortedStringPtrArray(const TVLRSortedStringPtrArray&) = delete;
  TVLRSortedStringPtrArray& operator=(const TVLRSortedStringPtrArray&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  void Swap(TVLRSortedStringPtrArray& other) noexcept { FItems.swap(other.FItems); }

  // Appends; returns the new item's index.
  int32_t Add(Ptr item) {
    if (Count() == std::numeric_limits<int32_t>::max()) throw ERangeError(SRangeError);
    FItems.push_back(std::move(item));
    return Count() - 1;
  }
  // Later items move up one place; index Count() appends.
  void Insert(int32_t index, Ptr item) {
    if (index < 0 || index > Count()) throw ERangeError(SRangeError);
    if (Count() == std::numeric_limits<int32_t>::max()) throw ERangeError(SRangeError);
    FItems.insert(FItems.begin() + index, std::move(item));
  }
  // Later items move down one place.
  void Delete(int32_t index) { FItems.erase(FItems.begin() + CheckedIndex(index)); }
  // Takes the item at cur_index out and puts it back at new_index (an index
  // of the list without it); the items between shift by one.
  void Move(int32_t cur_index, int32_t new_index) {
    const auto from = FItems.begin() + CheckedIndex(cur_index);
    const auto to = FItems.begin() + CheckedIndex(new_index);
    if (from < to) {
      std::rotate(from, from + 1, to + 1);
    } else if (to < from) {
      std::rotate(to, from, from + 1);
    }
  }
  const Ptr& Get(int32_t index) const { return FItems[CheckedIndex(index)]; }
  // Replaces the item at index.
  void Put(int32_t index, Ptr item) { FItems[CheckedIndex(index)] = std::move(item); }
  void Clear() {
    FItems.clear();
    FItems.shrink_to_fit();
  }

 private:
  size_t CheckedIndex(int32_t index) const {
    if (index < 0 || index >= Count()) throw ERangeError(SRangeError);
    return static_cast<size_t>(index);
  }

  std::vector<Ptr> FItems;
};

}  // namespace vlr
