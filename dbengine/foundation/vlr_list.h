// The engine's list of untyped pointers, with its own capacity rule: every
// Add and Delete resets the capacity to the count, which grows by a doubling
// step and gives back one shrink step at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace vlr {

// The pointers are never owned.
//
// Capacity setter (v):
//   v < 0 raises 11613; v = 0 empties the list and releases storage;
//   v > Capacity: FAllocBy := min(2 * FAllocBy, FMaxAllocBy) and the
//   capacity grows by FAllocBy, to v at least; otherwise, when more than
//   FDeAllocBy slots would be idle, the capacity drops by FDeAllocBy (the
//   step before doubling) and FDeAllocBy := min(2 * FDeAllocBy, FMaxAllocBy).
//
// Not thread-safe: one owner serializes access.
class TVLRList {
 public:
  // FAllocBy := FDeAllocBy := default_alloc_by, FMaxAllocBy :=
  // maximum_alloc_by, Count 0, then Capacity := size.
  TVLRList(int32_t size, int32_t default_alloc_by, int32_t maximum_alloc_by);
  virtual ~TVLRList() = default;
  TVLRList(const TVLRList&) = delete;
  TVLRList& operator=(const TVLRList&) = delete;

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  int32_t AllocBy() const { return FAllocBy; }
  int32_t DeAllocBy() const { return FDeAllocBy; }

  // 0 empties the list; otherwise the capacity is raised to value when
  // smaller and the new slots hold null.
  virtual void SetCount(int32_t value);
  // Raises 11613 for a negative value and for one below Count (other than 0).
  virtual void SetCapacity(int32_t value);
  virtual void Clear();
  // The first index of item, or -1.
  virtual int32_t IndexOf(const void* item) const;
  // Capacity := Count + 1 first (growing a full list, maybe giving back
  // slack), then appends. Returns the new index.
  virtual int32_t Add(void* item);
  // Deletes the first occurrence, if any.
  virtual void Remove(const void* item);
  // Later items move down; Capacity := the new Count. 11612 out of range.
  virtual void Delete(int32_t index);

  // 11611 / 11610 for an index outside 0 .. Count - 1.
  void* GetItem(int32_t index) const;
  void SetItem(int32_t index, void* item);

 private:
  std::vector<void*> FItems;  // size() == FCapacity
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  int32_t FAllocBy;
  int32_t FDeAllocBy;
  int32_t FMaxAllocBy;
};

}  // namespace vlr
