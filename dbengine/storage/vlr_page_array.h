// The page lists: TVLRPageArray, page numbers in the order they were added
// (chains of internal files, pages added or freed in one go, a change set's
// added and deleted numbers), and TVLRSortedPageArray, pages by number (the
// caches' shared pages and change sets). Both grow and shrink by the
// engine's array rule (dbengine/foundation/vlr_growable_array.h).
//
// Neither carries a lock: the cache or page manager that owns one serializes
// access to it. A failed operation leaves the array as it was.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "dbengine/foundation/vlr_growable_array.h"

namespace vlr {

class TVLRPage;

class TVLRPageArray : public TVLRGrowableArray<int32_t> {
 public:
  TVLRPageArray(int32_t size, int32_t default_alloc_by, int32_t maximum_alloc_by)
      : TVLRGrowableArray(size, default_alloc_by, maximum_alloc_by) {}

  int32_t Count() const { return ItemCount(); }
  // -1 outside 0 .. Count - 1.
  int32_t GetItem(int32_t item_index) const;
  // Ignored outside 0 .. Count - 1.
  void SetItem(int32_t item_index, int32_t page_no);
  // The index of the first item equal to value, or -1.
  int32_t Find(int32_t value) const;
  // Appends an absent value and returns its index. A present value gives -1
  // with insert_if_not_exist, else 11812.
  int32_t Insert(int32_t value, bool insert_if_not_exist);
  // Removes the first item equal to value, when there is one.
  void Delete(int32_t value);
  // Removes the item at a valid index; nothing otherwise.
  void DeleteByPosition(int32_t pos);
  // Appends the last num_pages_to_add items of v in their order, or all of v
  // when num_pages_to_add is 0 or at least v's count; returns how many.
  int32_t AppendFrom(const TVLRPageArray& v, int32_t num_pages_to_add);
  // AppendFrom, then the appended items leave the end of v.
  int32_t MoveFrom(TVLRPageArray& v, int32_t num_pages_to_add);

 private:
  int32_t TakenCount(const TVLRPageArray& v, int32_t num_pages_to_add) const;
};

// Keys are unique and strictly increasing (signed); the pages are not owned.
//
// Lookups by key (Find, IndexOf) first try a small table of hints, the index
// where each recent key was found: a row operation asks the caches for the
// same few pages (an index's root and path, the data and map pages) several
// times, and a change set of thousands of pages made each of those a binary
// search. Each place of the table holds two hints, the newer first: two hot
// pages whose numbers share a place would otherwise push each other out at
// every row. A hint is only believed when the key is still at its index, so
// no change of the array has to maintain the hints.
//
// Thread safety: as the items, under the owner's lock; the hints may also be
// written by concurrent readers holding that lock shared (they are atomic,
// relaxed: each one is checked against the items before use).
class TVLRSortedPageArray {
 public:
  TVLRSortedPageArray(int32_t size, int32_t default_alloc_by, int32_t maximum_alloc_by);

  TVLRSortedPageArray(const TVLRSortedPageArray&) = delete;
  TVLRSortedPageArray& operator=(const TVLRSortedPageArray&) = delete;

  int32_t Count() const { return FGrowth.ItemCount; }
  int32_t AllocItemCount() const { return FGrowth.AllocItemCount; }
  int32_t AllocBy() const { return FGrowth.AllocBy; }
  int32_t deAllocBy() const { return FGrowth.deAllocBy; }
  int32_t MaxAllocBy() const { return FGrowth.MaxAllocBy; }

  // -1 / null outside 0 .. Count - 1.
  int32_t GetKey(int32_t item_index) const;
  TVLRPage* GetValue(int32_t item_index) const;
  // Ignored outside 0 .. Count - 1. SetKey can break the order: callers keep it.
  void SetKey(int32_t item_index, int32_t key);
  void SetValue(int32_t item_index, TVLRPage* value);

  // The index of key and its page, or -1 and null.
  int32_t Find(int32_t key, TVLRPage*& value) const;
  TVLRPage* Find(int32_t key) const;
  // Inserts at key's place; a present key is 11802 when the array holds one
  // item, 11803 otherwise.
  void Insert(int32_t key, TVLRPage* value);
  // Removes key and its page reference. Without ignore_errors an empty array
  // is 11799 and a missing key 11800.
  void Delete(int32_t key, bool ignore_errors);
  void SetSize(int32_t new_size);

  // The lower bound: the index of the first key not below key (Count when
  // every key is smaller).
  int32_t FindPosition(int32_t key) const;
  // The index of key, or -1.
  int32_t IndexOf(int32_t key) const;
  // How many lookups by key the calling thread has made that no hint
  // answered (binary searches), in any array: tests tell the hints' misses by it.
  static int64_t SearchesOfThread();
  // REQUIRES: 0 <= index <= Count for InsertAt, < Count for DeleteAt.
  void InsertAt(int32_t index, int32_t key, TVLRPage* value);
  // Inserts pages under their numbers in one pass.
  // REQUIRES: pages in ascending number order, none of them held here.
  void MergeSorted(const std::vector<TVLRPage*>& pages);
  void DeleteAt(int32_t index);
  // Removes the first count items in one move of the rest.
  // REQUIRES: 0 <= count <= Count.
  void DeleteFirst(int32_t count);

 private:
  bool Valid(int32_t index) const { return index >= 0 && index < Count(); }

  // A power of two; a few times the pages one row operation touches. Each
  // set holds two slots, the newer hint first.
  static constexpr size_t kHintSets = 64;
  static constexpr size_t kHintSlots = 2 * kHintSets;
  // A slot: key << 32 | index (an index of 0xFFFFFFFF never matches).
  static constexpr uint64_t kNoHint = 0xFFFFFFFFu;
  static size_t HintSet(int32_t key) { return 2 * (static_cast<uint32_t>(key) & (kHintSets - 1)); }
  // The hint's index when it still holds key there, else -1.
  int32_t HintedIndex(uint64_t hinted, int32_t key) const;

  TVLRGrowth<int32_t> FGrowth;
  // Both sized to AllocItemCount.
  std::vector<int32_t> KeyItems;
  std::vector<TVLRPage*> ValueItems;
  mutable std::array<std::atomic<uint64_t>, kHintSlots> FHints;
};

}  // namespace vlr
