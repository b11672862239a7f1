// The engine's memory manager: every engine buffer comes from the one
// process-wide TVLRMemoryManager and goes back to it. Each block carries a
// header and a trailer so that a foreign pointer and an overrun behind the
// data are caught when the block is freed.
//
// Block layout (packed; the caller's pointer is at offset 9):
//   offset         size  meaning
//   0              4     data size (the caller's BufferSize), unsigned 32-bit
//   4              1     allocation method (TVLRMemAllocMethod)
//   5              4     start signature 0x7D3B7D3B
//   9              n     the caller's data
//   9 + n          4     end signature 0x7D3E7D3E
// Signatures are 32-bit words in the machine's byte order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "vlr_read_write_thread_sync.h"

namespace vlr {

inline constexpr uint32_t kMemStartSignature = 0x7D3B7D3Bu;
inline constexpr uint32_t kMemEndSignature = 0x7D3E7D3Eu;
inline constexpr int64_t kMemBlockHeaderSize = 9;
inline constexpr int64_t kMemBlockOverhead = 13;

// The allocator of a block, kept in its header.
enum TVLRMemAllocMethod : uint8_t {
  mamHeap = 0,     // the run-time heap
  mamVirtual = 1,  // whole pages of virtual memory; never chosen, but released
  mamGlobal = 2,   // the system's fixed memory (a second, separate allocator)
};

// Above this total size a global-memory block freed may be kept for the next
// large GetMem (see TVLRMemoryManager).
inline constexpr int64_t kMemLargeBlockSize = 1048576;

// The allocator for a block of total_size bytes (data + 13).
TVLRMemAllocMethod GetMemMethodBySize(int64_t total_size);

// Thread safety: any thread allocates and frees. The byte totals change by
// atomic steps (the peak follows each new total); the call counters are
// relaxed atomics (statistics only). The limit test reads the total before
// the allocation adds to it, so two threads may together pass the limit by
// one block each. The manager keeps no list of its blocks:
// destroying it leaves live blocks alone, and a block must be freed by the
// manager that made it.
//
// The allocation of a large global-memory block (total above
// kMemLargeBlockSize) that is freed is kept, the largest one only, and a
// later large GetMem that needs at least half of it takes it: reading a
// value of many MiB again and again (a content file) then reuses pages the
// process already has instead of faulting fresh ones in from the system,
// which costs more than the reading. A kept allocation has lost its start
// signature, so a second free of its block is refused (30001). The totals
// count live blocks only.
class TVLRMemoryManager {
 public:
  // max_memory_size 0: no limit on the data bytes of all live blocks.
  explicit TVLRMemoryManager(int64_t max_memory_size = 0);
  // Gives back the kept allocation.
  ~TVLRMemoryManager();
  TVLRMemoryManager(const TVLRMemoryManager&) = delete;
  TVLRMemoryManager& operator=(const TVLRMemoryManager&) = delete;

  // Uninitialized data. Raises 30286 for 0 bytes, 30004 past the limit,
  // 30015 when the allocation fails (or the size does not fit 32 bits).
  void* GetMem(int64_t buffer_size);
  // GetMem with the data zero-filled; counted in AllocMemCallCount only.
  void* AllocMem(int64_t buffer_size);
  // Moves the block to a new one of buffer_size bytes, keeping the common
  // part; with clear_tail the bytes past the old size are zeroed. Every
  // failure, the manager's own included, is raised as 30014.
  void ReallocMem(void*& buffer, int64_t buffer_size, bool clear_tail);
  void ReallocMemAndClearTail(void*& buffer, int64_t buffer_size) { ReallocMem(buffer, buffer_size, true); }
  // Frees the block and nulls the pointer; null is accepted and ignored.
  // Raises 30001 (nothing freed) for a pointer that is not a block, 30137
  // after freeing a block whose end signature was overwritten.
  void FreeAndNilMem(void*& buffer);
  // 0 for null; 30005 for a pointer that is not a block.
  int64_t GetMemoryBufferSize(const void* buffer) const;
  // The free physical memory, or the limit when that is smaller.
  int64_t GetFreeMemorySize();

  template <class T>
  void FreeAndNilMem(T*& buffer) {
    void* p = buffer;
    TPointerSync<T> sync{buffer, p};
    FreeAndNilMem(p);
  }
  template <class T>
  void ReallocMem(T*& buffer, int64_t buffer_size, bool clear_tail) {
    void* p = buffer;
    TPointerSync<T> sync{buffer, p};
    ReallocMem(p, buffer_size, clear_tail);
  }

  int64_t MaxMemorySize() const { return FMaxMemorySize; }
  int64_t TotalMemAllocated() const { return FTotalMemAllocated.load(std::memory_order_relaxed); }
  int64_t MaxMemAllocated() const { return FMaxMemAllocated.load(std::memory_order_relaxed); }
  int64_t FreeSystemMemorySize() const { return FFreeSystemMemorySize.load(std::memory_order_relaxed); }
  int64_t AllocMemCallCount() const { return FAllocMemCallCount.load(std::memory_order_relaxed); }
  int64_t GetMemCallCount() const { return FGetMemCallCount.load(std::memory_order_relaxed); }
  int64_t FreeMemCallCount() const { return FFreeMemCallCount.load(std::memory_order_relaxed); }
  int64_t ReallocMemCallCount() const { return FReallocMemCallCount.load(std::memory_order_relaxed); }

 private:
  // Copies the untyped pointer back to the typed one, also when the call raises.
  template <class T>
  struct TPointerSync {
    T*& typed;
    void*& untyped;
    ~TPointerSync() { typed = static_cast<T*>(untyped); }
  };

  // The uncounted work of GetMem and FreeAndNilMem.
  void* DoGetMem(int64_t buffer_size);
  void DoFreeAndNilMem(void*& buffer);
  void AddToTotal(int64_t delta);
  // The kept allocation when it holds total bytes and total needs at least
  // half of it, else null.
  uint8_t* TakeKeptBlock(size_t total);
  // Keeps a large global-memory allocation being freed, or releases it (or
  // the one kept before, whichever is smaller).
  void KeepOrReleaseBlock(uint8_t* block);

  const int64_t FMaxMemorySize;
  // Changed only by AddToTotal's atomic steps.
  std::atomic<int64_t> FTotalMemAllocated{0};
  std::atomic<int64_t> FMaxMemAllocated{0};
  std::atomic<int64_t> FFreeSystemMemorySize{0};
  std::atomic<int64_t> FAllocMemCallCount{0};
  std::atomic<int64_t> FGetMemCallCount{0};
  std::atomic<int64_t> FFreeMemCallCount{0};
  std::atomic<int64_t> FReallocMemCallCount{0};
  std::mutex FKeptLock;
  uint8_t* FKeptBlock = nullptr;  // guarded by FKeptLock
  size_t FKeptCapacity = 0;       // guarded by FKeptLock
};

// The process-wide manager: created by the first AcquireMemoryManager (which
// also sets MaxMemoryPageCount from the free memory), destroyed by the last
// ReleaseMemoryManager. Every engine unit acquires once at start-up and
// releases once at shut-down; null while nobody holds it.
TVLRMemoryManager* MemoryManager();
void AcquireMemoryManager();
// A release below a count of 2 leaves the count at 0; releasing more often
// than acquiring does nothing.
void ReleaseMemoryManager();
int32_t MemoryManagerUsageCount();

// Holds the process-wide manager for one scope.
class TMemoryManagerUsage {
 public:
  TMemoryManagerUsage() { AcquireMemoryManager(); }
  ~TMemoryManagerUsage() { ReleaseMemoryManager(); }
  TMemoryManagerUsage(const TMemoryManagerUsage&) = delete;
  TMemoryManagerUsage& operator=(const TMemoryManagerUsage&) = delete;
  TVLRMemoryManager& Manager() const { return *MemoryManager(); }
};

// The growth step of a growing buffer of the given size.
int64_t GetAllocBySize(int64_t size);
// Copies count bytes correctly whatever the overlap; nothing for count <= 0.
void OverlappedMove(const void* source, void* dest, int32_t count);

// Lets the UI process pending messages from inside long engine loops: on the
// main thread, once every ProcessMessagesInterval ms it sleeps 250 ms and
// calls the message-pump hook. Does nothing while the interval is 0 (always,
// unless someone sets it). Exceptions of the pump are dropped.
void ProcessMessagesPeriodically();
int32_t ProcessMessagesInterval();
// Sets the interval and restarts the period at the current tick count.
void SetProcessMessagesInterval(int32_t interval_ms);
void SetProcessMessagesHook(std::function<void()> pump);

}  // namespace vlr
