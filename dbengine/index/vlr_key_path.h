// A position in a B-tree (TVLRKeyPath): the chain of entries from the root to
// a leaf entry, one item per level, item 0 the root. An item records the
// page, the entry taken in it and the page's entry count at the time.
//
// ItemNo is the level an operation works on while it climbs or descends:
// after a descent it equals Count; splits and merges step it up to the
// parent (DecLevel) and back (IncLevel).
//
// Paths to two leaf entries of one tree compare in key order (Compare). A
// path may be kept between operations (the index's key path cache); it is
// only valid while the tree is unchanged.
//
// Not thread-safe: a value owned by one operation or one cache item.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dbengine/index/vlr_btree_format.h"

namespace vlr {

enum TVLRKeyPathPosition : uint8_t { kppUnknown, kppOnKey, kppBeforeKey, kppAfterKey, kppBOF, kppEOF };

struct TVLRKeyPathItem {
  int32_t PageNo = 0;
  int32_t EntryNo = 0;
  int32_t EntryCount = 0;
};

class TVLRKeyPath {
 public:
  static constexpr int32_t kMaxItems = kBTreeMaxLevels;

  TVLRKeyPath() = default;
  // A copy takes the levels in use only (Count, or ItemNo while a change
  // climbs above them): an index copies a path at each row it keeps in
  // step, and a tree uses a few of the kMaxItems levels. Items above those
  // are never read.
  TVLRKeyPath(const TVLRKeyPath& other) { CopyFrom(other); }
  TVLRKeyPath& operator=(const TVLRKeyPath& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  // Path items the calling thread has copied so far: tests tell by it how
  // much a copy moved.
  static int64_t ItemsCopiedOfThread();

  void Clear() {
    FCount = 0;
    FItemNo = 0;
  }
  void Assign(const TVLRKeyPath& source) { *this = source; }
  bool Empty() const { return FCount == 0; }

  // Writes item ItemNo and counts it. 11660 when ItemNo is outside 0 .. 31.
  void AddItem(int32_t page_no, int32_t entry_no, int32_t entry_count);
  void DeleteLastItem() {
    --FItemNo;
    --FCount;
  }
  void IncLevel() { ++FItemNo; }
  void DecLevel() { --FItemNo; }

  int32_t Count() const { return FCount; }
  int32_t ItemNo() const { return FItemNo; }
  void SetItemNo(int32_t value) { FItemNo = value; }
  // REQUIRES: 0 <= index < kMaxItems.
  TVLRKeyPathItem& Item(int32_t index) { return FItems[static_cast<std::size_t>(index)]; }
  const TVLRKeyPathItem& Item(int32_t index) const { return FItems[static_cast<std::size_t>(index)]; }
  // The item of the leaf level. REQUIRES: not empty.
  const TVLRKeyPathItem& Leaf() const { return Item(FCount - 1); }
  TVLRKeyPathItem& Leaf() { return Item(FCount - 1); }
  // The page of item ItemNo. REQUIRES: 0 <= ItemNo < kMaxItems.
  int32_t GetCurrentPageNo() const { return Item(FItemNo).PageNo; }
  void SetCurrentPageNo(int32_t value) { Item(FItemNo).PageNo = value; }
  bool PageExists(int32_t page_no) const;

  // -1, 0 or 1 in key order. 20051 when the paths have different lengths,
  // 20052 when a level reached with equal entries above names another page.
  int32_t Compare(const TVLRKeyPath& other) const;
  // The position as a fraction of the whole tree, in [0, 1): the sum over
  // the levels j of EntryNo(j) / (EntryCount(0) x ... x EntryCount(j)).
  double GetApproxRecNoInPercents() const;

  TVLRKeyPathPosition PositionType = kppUnknown;
  int32_t IndexState = 0;

 private:
  void CopyFrom(const TVLRKeyPath& other);

  std::array<TVLRKeyPathItem, kMaxItems> FItems{};
  int32_t FCount = 0;
  int32_t FItemNo = 0;
};

}  // namespace vlr
