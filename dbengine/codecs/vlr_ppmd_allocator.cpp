#include "dbengine/codecs/vlr_ppmd_allocator.h"

#include <array>
#include <mutex>
#include <utility>

namespace vlr {
namespace {

constexpr uint32_t kMiB = 1048576;

// Unit counts of the 38 size classes: 1-4, then 6-12 by 2, 15-24 by 3 and
// 28-128 by 4.
constexpr std::array<uint8_t, TVLRPpmdAllocator::kNumClasses> kClassUnits = [] {
  std::array<uint8_t, TVLRPpmdAllocator::kNumClasses> units{};
  int i = 0;
  uint32_t n = 1;
  for (; i < 4; ++i, n += 1) units[i] = static_cast<uint8_t>(n);
  for (n = 6; i < 8; ++i, n += 2) units[i] = static_cast<uint8_t>(n);
  for (n = 15; i < 12; ++i, n += 3) units[i] = static_cast<uint8_t>(n);
  for (n = 28; i < TVLRPpmdAllocator::kNumClasses; ++i, n += 4) units[i] = static_cast<uint8_t>(n);
  return units;
}();
static_assert(kClassUnits[TVLRPpmdAllocator::kNumClasses - 1] == TVLRPpmdAllocator::kMaxUnits);

// The smallest class holding n units, for n = 1..128 (index n - 1).
constexpr std::array<uint8_t, TVLRPpmdAllocator::kMaxUnits> kClassOfUnits = [] {
  std::array<uint8_t, TVLRPpmdAllocator::kMaxUnits> classes{};
  int index = 0;
  for (uint32_t n = 1; n <= TVLRPpmdAllocator::kMaxUnits; ++n) {
    if (kClassUnits[index] < n) ++index;
    classes[n - 1] = static_cast<uint8_t>(index);
  }
  return classes;
}();

uint32_t LoadRef(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void StoreRef(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// The one heap waiting for the next call, all zero. Guarded by the mutex.
struct TWaitingHeap {
  std::mutex Lock;
  uint8_t* Heap = nullptr;
  size_t Size = 0;
};

TWaitingHeap& Waiting() {
  static TWaitingHeap waiting;
  return waiting;
}

// The waiting heap when it has this size, else null.
uint8_t* TakeWaitingHeap(size_t size) {
  TWaitingHeap& waiting = Waiting();
  std::lock_guard<std::mutex> guard(waiting.Lock);
  if (waiting.Heap == nullptr || waiting.Size != size) return nullptr;
  waiting.Size = 0;
  return std::exchange(waiting.Heap, nullptr);
}

// Leaves an all-zero heap waiting, in place of the one waiting before.
void LeaveHeapWaiting(uint8_t* heap, size_t size) {
  uint8_t* dropped = nullptr;
  {
    TWaitingHeap& waiting = Waiting();
    std::lock_guard<std::mutex> guard(waiting.Lock);
    dropped = std::exchange(waiting.Heap, heap);
    waiting.Size = size;
  }
  std::free(dropped);
}

}  // namespace

void ReleaseWaitingPpmHeap() {
  TWaitingHeap& waiting = Waiting();
  std::lock_guard<std::mutex> guard(waiting.Lock);
  std::free(std::exchange(waiting.Heap, nullptr));
  waiting.Size = 0;
}

TVLRPpmdAllocator::TVLRPpmdAllocator(uint32_t memory_mb) {
  const uint64_t size = uint64_t{memory_mb} * kMiB;
  FHeapSize = static_cast<size_t>(size + kUnitSize);
  FHeap.reset(TakeWaitingHeap(FHeapSize));
  // calloc hands out lazily zeroed pages: a large model costs only what it touches.
  if (FHeap == nullptr) FHeap.reset(static_cast<uint8_t*>(std::calloc(FHeapSize, 1)));
  if (FHeap == nullptr) return;
  FAreaStart = kUnitSize;
  FAreaEnd = FAreaStart + static_cast<uint32_t>(size / kUnitSize) * kUnitSize;
  FLowMark = FAreaStart;
  FHighMark = FAreaEnd;
  Restart();
}

TVLRPpmdAllocator::~TVLRPpmdAllocator() {
  if (FHeap == nullptr) return;
  MarkTouched();
  // Everything the model wrote lies in the reserve, below the low pointer's
  // highest point or above the high pointer's lowest.
  std::memset(FHeap.get(), 0, FLowMark);
  std::memset(FHeap.get() + FHighMark, 0, FHeapSize - FHighMark);
  LeaveHeapWaiting(FHeap.release(), FHeapSize);
}

uint32_t TVLRPpmdAllocator::ClassUnits(int index) { return kClassUnits[index]; }

int TVLRPpmdAllocator::ClassOf(uint32_t units) { return kClassOfUnits[units - 1]; }

void TVLRPpmdAllocator::Restart() {
  MarkTouched();
  std::memset(FFreeList, 0, sizeof FFreeList);
  FLow = FAreaStart + kReserveUnits * kUnitSize;
  FHigh = FAreaEnd;
  FReservePresent = true;
}

void TVLRPpmdAllocator::InsertNode(uint32_t ref, int index) {
  StoreRef(Ptr(ref), FFreeList[index]);
  FFreeList[index] = ref;
}

uint32_t TVLRPpmdAllocator::RemoveNode(int index) {
  const uint32_t ref = FFreeList[index];
  FFreeList[index] = LoadRef(Ptr(ref));
  return ref;
}

void TVLRPpmdAllocator::SplitBlock(uint32_t ref, int old_index, int new_index) {
  uint32_t rest = kClassUnits[old_index] - kClassUnits[new_index];
  uint32_t at = ref + kClassUnits[new_index] * kUnitSize;
  int index = ClassOf(rest);
  if (kClassUnits[index] != rest) {
    // Between two classes: the lower class's block first, then the 1 to 3
    // units left, which always form a class of their own.
    --index;
    InsertNode(at, index);
    at += kClassUnits[index] * kUnitSize;
    rest -= kClassUnits[index];
    index = ClassOf(rest);
  }
  InsertNode(at, index);
}

uint32_t TVLRPpmdAllocator::AllocUnitsRare(int index) {
  if (FReservePresent) {
    FReservePresent = false;
    const int top = kNumClasses - 1;
    for (uint32_t i = 0; i < kReserveUnits / kMaxUnits; ++i)
      InsertNode(FAreaStart + i * kMaxUnits * kUnitSize, top);
  }
  // Only larger classes are searched, even right after the reserve was cut.
  for (int i = index + 1; i < kNumClasses; ++i) {
    if (FFreeList[i] == 0) continue;
    const uint32_t ref = RemoveNode(i);
    SplitBlock(ref, i, index);
    return ref;
  }
  return 0;
}

uint32_t TVLRPpmdAllocator::AllocUnits(uint32_t units) {
  const int index = ClassOf(units);
  if (FFreeList[index] != 0) return RemoveNode(index);
  const uint32_t bytes = kClassUnits[index] * kUnitSize;
  if (FHigh - FLow >= bytes) {
    const uint32_t ref = FLow;
    FLow += bytes;
    return ref;
  }
  return AllocUnitsRare(index);
}

uint32_t TVLRPpmdAllocator::AllocContext() {
  if (FHigh != FLow) return FHigh -= kUnitSize;
  return AllocUnits(1);
}

uint32_t TVLRPpmdAllocator::ExpandUnits(uint32_t ref, uint32_t units) {
  const int old_index = ClassOf(units);
  if (old_index == ClassOf(units + 1)) return ref;
  const uint32_t moved = AllocUnits(units + 1);
  if (moved == 0) return 0;
  std::memcpy(Ptr(moved), Ptr(ref), kClassUnits[old_index] * kUnitSize);
  InsertNode(ref, old_index);
  return moved;
}

uint32_t TVLRPpmdAllocator::ShrinkUnits(uint32_t ref, uint32_t old_units, uint32_t new_units) {
  const int old_index = ClassOf(old_units);
  const int new_index = ClassOf(new_units);
  if (old_index == new_index) return ref;
  if (FFreeList[new_index] != 0) {
    const uint32_t moved = RemoveNode(new_index);
    std::memcpy(Ptr(moved), Ptr(ref), new_units * kUnitSize);
    InsertNode(ref, old_index);
    return moved;
  }
  SplitBlock(ref, old_index, new_index);
  return ref;
}

void TVLRPpmdAllocator::FreeUnits(uint32_t ref, uint32_t units) { InsertNode(ref, ClassOf(units)); }

}  // namespace vlr
