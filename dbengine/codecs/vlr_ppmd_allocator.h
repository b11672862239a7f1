// The PPM model's memory: one zero-filled heap per call, handed out in units
// of 12 bytes. Internal to the PPM coder (vlr_ppmd*.cpp).
//
// Heaps are kept between calls: the last heap given back waits, zero-filled
// again over the bytes its call touched, for the next call that asks for its
// size, which so neither maps fresh memory nor meets its pages for the first
// time. A call still starts on all-zero memory, and no byte of the data it
// coded stays behind in the waiting heap.
//
// Heap layout (byte offsets from the model area's start):
//   [0, 196608)        reserve of 16,384 units, cut into 128-unit blocks only
//                      when the contiguous area is used up
//   [196608, low)      state arrays, growing upward from the low pointer
//   [high, end)        contexts, growing downward from the high pointer
// Freed blocks go onto one of 38 free lists by size class; blocks are never
// merged. When a request cannot be met the model restarts, so every rule here
// decides where restarts fall and is part of the coded format.
//
// References are 32-bit byte offsets from Base(); 0 is null. The model area
// starts one unit into the allocation so that no block has the offset 0.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vlr {

// Frees the waiting heap (the engine's shut-down, and tests).
void ReleaseWaitingPpmHeap();

class TVLRPpmdAllocator {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr int kNumClasses = 38;
  static constexpr uint32_t kMaxUnits = 128;
  static constexpr uint32_t kReserveUnits = 16384;

  // Takes memory_mb x 1 MiB zero-filled: the waiting heap when it has that
  // size, else fresh memory (lazily zeroed, by calloc). Ok() is false when
  // the memory cannot be had.
  explicit TVLRPpmdAllocator(uint32_t memory_mb);
  // Zero-fills what the heap's users touched and leaves it waiting.
  ~TVLRPpmdAllocator();
  TVLRPpmdAllocator(const TVLRPpmdAllocator&) = delete;
  TVLRPpmdAllocator& operator=(const TVLRPpmdAllocator&) = delete;

  bool Ok() const { return FHeap != nullptr; }
  uint8_t* Base() const { return FHeap.get(); }
  uint8_t* Ptr(uint32_t ref) const { return FHeap.get() + ref; }
  uint32_t Ref(const uint8_t* p) const { return static_cast<uint32_t>(p - FHeap.get()); }

  // Empties the free lists, resets both pointers and restores the reserve.
  void Restart();

  // Each returns a reference, or 0 when the request cannot be met.
  uint32_t AllocUnits(uint32_t units);
  uint32_t AllocContext();
  // Grows a block of `units` units to units + 1, moving it when the class changes.
  uint32_t ExpandUnits(uint32_t ref, uint32_t units);
  // Shrinks a block from old_units to new_units; never fails.
  uint32_t ShrinkUnits(uint32_t ref, uint32_t old_units, uint32_t new_units);
  void FreeUnits(uint32_t ref, uint32_t units);

  // Size classes: the unit count of class i, and the class of n units (1..128).
  static uint32_t ClassUnits(int index);
  static int ClassOf(uint32_t units);

 private:
  struct TFreeDeleter {
    void operator()(uint8_t* p) const noexcept { std::free(p); }
  };

  void InsertNode(uint32_t ref, int index);
  uint32_t RemoveNode(int index);
  // Keeps the first ClassUnits(new_index) units of a block of class old_index
  // and gives the rest back to the free lists.
  void SplitBlock(uint32_t ref, int old_index, int new_index);
  uint32_t AllocUnitsRare(int index);

  // Notes how far the pointers have reached, for the zero-fill.
  void MarkTouched() {
    if (FLow > FLowMark) FLowMark = FLow;
    if (FHigh < FHighMark) FHighMark = FHigh;
  }

  std::unique_ptr<uint8_t[], TFreeDeleter> FHeap;
  size_t FHeapSize = 0;
  uint32_t FLowMark = 0;   // the highest low pointer since the heap was taken
  uint32_t FHighMark = 0;  // the lowest high pointer
  uint32_t FAreaStart = 0;  // offset of the model area (one unit in)
  uint32_t FAreaEnd = 0;    // FAreaStart + whole units of the heap
  uint32_t FLow = 0;
  uint32_t FHigh = 0;
  bool FReservePresent = false;
  uint32_t FFreeList[kNumClasses] = {};
};

}  // namespace vlr
