/*
 * Implements the pointer list over a vector whose size is kept equal to the list's capacity, with
 * the count tracked apart from it. Adding, deleting, clearing and raising the count all change
 * storage through SetCapacity, which also adapts the two step sizes. Slots at or past the count
 * may hold stale pointers, so lookups stop at the count.
 */
#include "vlr_list.h"

#include <algorithm>
#include <limits>

#include "vlr_container_messages.h"
#include "vlr_exception.h"

namespace vlr {

namespace {

// Doubles in 64 bits, so a large step cannot overflow before the cap is applied. A step of 0 stays
// 0.
int32_t Doubled(int32_t step, int32_t cap) {
  const int64_t twice = int64_t{step} * 2;
  return static_cast<int32_t>(std::min<int64_t>(twice, cap));
}

}  // namespace

TVLRList::TVLRList(int32_t size, int32_t default_alloc_by, int32_t maximum_alloc_by)
    : FAllocBy(default_alloc_by), FDeAllocBy(default_alloc_by), FMaxAllocBy(maximum_alloc_by) {
  SetCapacity(size);
}

void TVLRList::SetCount(int32_t value) {
  if (value == 0) {
    SetCapacity(0);
    return;
  }
  if (value < 0) RaiseVLR(11613, SInvalidListCapacity, {value});
  if (FCapacity < value) SetCapacity(value);
  // Slots past the count can still hold pointers left behind by Delete, so they are nulled before
  // the count covers them.
  if (value > FCount) std::fill(FItems.begin() + FCount, FItems.begin() + value, nullptr);
  FCount = value;
}

void TVLRList::SetCapacity(int32_t value) {
  // Below the count the storage would lose items the count still claims.
  if (value < 0 || (value > 0 && value < FCount)) RaiseVLR(11613, SInvalidListCapacity, {value});
  // The new counters take effect once the storage holds them: a growth that
  // cannot be allocated leaves the list as it was.
  int32_t count = FCount;
  int32_t capacity = FCapacity;
  int32_t alloc_by = FAllocBy;
  int32_t de_alloc_by = FDeAllocBy;
  if (value == 0) {
    count = 0;
    capacity = 0;
  } else if (value > capacity) {
    // With both steps 4, a maximum of 16 and capacity 0, asking for 1 makes the step 8 and the
    // capacity 8; asking for 9 then makes them 16 and 24.
    alloc_by = Doubled(alloc_by, FMaxAllocBy);
    const int64_t grown = int64_t{capacity} + std::max(alloc_by, 0);
    capacity = static_cast<int32_t>(std::clamp<int64_t>(grown, value, std::numeric_limits<int32_t>::max()));
  } else if (capacity - value > de_alloc_by) {
    // From capacity 24 with a step of 4, asking for 10 gives capacity 20 and a step of 8. The
    // slack exceeds the step, so the result stays above value.
    capacity -= de_alloc_by;
    de_alloc_by = Doubled(de_alloc_by, FMaxAllocBy);
  }
  // The vector may throw here, which is why the fields are assigned only afterwards.
  FItems.resize(static_cast<size_t>(capacity));
  if (FItems.capacity() > FItems.size()) FItems.shrink_to_fit();
  FCount = count;
  FCapacity = capacity;
  FAllocBy = alloc_by;
  FDeAllocBy = de_alloc_by;
}

void TVLRList::Clear() { SetCapacity(0); }

int32_t TVLRList::IndexOf(const void* item) const {
  const auto end = FItems.begin() + FCount;
  const auto it = std::find(FItems.begin(), end, item);
  return it == end ? -1 : static_cast<int32_t>(it - FItems.begin());
}

int32_t TVLRList::Add(void* item) {
  // Guarantees a slot at index FCount, even when this call shrinks the storage.
  SetCapacity(FCount + 1);
  FItems[static_cast<size_t>(FCount)] = item;
  return FCount++;
}

void TVLRList::Remove(const void* item) {
  const int32_t index = IndexOf(item);
  if (index >= 0) Delete(index);
}

void TVLRList::Delete(int32_t index) {
  if (index < 0 || index >= FCount) RaiseVLR(11612, SInvalidListIndex, {index, FCount});
  if (FCount == 1) {
    SetCapacity(0);
    return;
  }
  std::move(FItems.begin() + index + 1, FItems.begin() + FCount, FItems.begin() + index);
  --FCount;
  SetCapacity(FCount);
}

void* TVLRList::GetItem(int32_t index) const {
  if (index < 0 || index >= FCount) RaiseVLR(11611, SInvalidListIndex, {index, FCount});
  return FItems[static_cast<size_t>(index)];
}

void TVLRList::SetItem(int32_t index, void* item) {
  if (index < 0 || index >= FCount) RaiseVLR(11610, SInvalidListIndex, {index, FCount});
  FItems[static_cast<size_t>(index)] = item;
}

}  // namespace vlr
