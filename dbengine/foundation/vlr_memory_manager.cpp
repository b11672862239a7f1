/*
 * Allocates engine buffers framed by a header and an end signature, and checks that frame when
 * they come back. GetMem, AllocMem and ReallocMem share one allocation path, which tests the
 * limit, picks an allocator by size and adds to the totals; freeing reads the size and allocator
 * back from the header. One large freed allocation may wait under a mutex for reuse. The rest of
 * the code counts the users of the process-wide manager, picks buffer growth steps and runs a
 * periodic message pump on the main thread.
 */
#include "vlr_memory_manager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/rtl/clock.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/memory_status.h"
#include "platform/rtl/threads.h"
#include "vlr_engine_settings.h"
#include "vlr_exception.h"
#include "vlr_messages.h"
#include "vlr_utils.h"

namespace vlr {

namespace {

// 4294967282 bytes: with the 13 bytes of overhead the block total still fits in 32 bits.
constexpr int64_t kMaxBlockDataSize = std::numeric_limits<uint32_t>::max() - kMemBlockOverhead;

uint8_t* AllocateBlock(TVLRMemAllocMethod method, size_t total) {
  void* block = nullptr;
  switch (method) {
    case mamHeap:
      block = std::malloc(total);
      break;
    case mamGlobal:
      // malloc, so that the usable size of a kept allocation is known.
      block = std::malloc(total);
      break;
    case mamVirtual:
      block = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      // mmap reports failure as MAP_FAILED, not null, so it is mapped to null for the shared check
      // below.
      if (block == MAP_FAILED) block = nullptr;
      break;
  }
  if (block == nullptr) throw EOutOfMemory(SOutOfMemory);
  return static_cast<uint8_t*>(block);
}

// Must get the method and total the block was allocated with: munmap needs the length, while free
// finds it by itself.
void ReleaseBlock(TVLRMemAllocMethod method, uint8_t* block, size_t total) {
  switch (method) {
    case mamHeap:
      std::free(block);
      break;
    case mamGlobal:
      std::free(block);
      break;
    case mamVirtual:
      munmap(block, total);
      break;
  }
}

bool IsLargeGlobalBlock(TVLRMemAllocMethod method, int64_t total) {
  return method == mamGlobal && total > kMemLargeBlockSize;
}

// Goes through memcpy because the signatures sit at unaligned addresses, such as offset 5 of the
// block.
uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void WriteU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Reads the four bytes just below the pointer, so that memory must be readable even when the
// pointer turns out to be foreign.
bool HasStartSignature(const void* buffer) {
  return ReadU32(static_cast<const uint8_t*>(buffer) - 4) == kMemStartSignature;
}

uint32_t StoredDataSize(const void* buffer) {
  return ReadU32(static_cast<const uint8_t*>(buffer) - kMemBlockHeaderSize);
}

// A method byte the allocators do not know, or a page block that does not
// start on a page, means a damaged header: releasing it would hand a foreign
// address to an allocator.
bool IsKnownMethod(uint8_t method, const uint8_t* block) {
  if (method == mamHeap || method == mamGlobal) return true;
  if (method != mamVirtual) return false;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return reinterpret_cast<uintptr_t>(block) % page == 0;
}

}  // namespace

// The thresholds apply to the total with overhead: 713 data bytes make 726 and use mamHeap, 714
// make 727 and use mamGlobal.
TVLRMemAllocMethod GetMemMethodBySize(int64_t total_size) {
  if (total_size <= 726) return mamHeap;
  if (total_size <= 64500) return mamGlobal;
  if (total_size <= 1048576) return mamHeap;
  return mamGlobal;
}

TVLRMemoryManager::TVLRMemoryManager(int64_t max_memory_size) : FMaxMemorySize(max_memory_size) {}

TVLRMemoryManager::~TVLRMemoryManager() { std::free(FKeptBlock); }

uint8_t* TVLRMemoryManager::TakeKeptBlock(size_t total) {
  std::lock_guard<std::mutex> guard(FKeptLock);
  // A small request would pin a large allocation for as long as it lives.
  if (FKeptBlock == nullptr || FKeptCapacity < total || FKeptCapacity / 2 > total) return nullptr;
  // Zeroed together with the pointer, so that the next large block freed is larger than nothing
  // and gets kept.
  FKeptCapacity = 0;
  return std::exchange(FKeptBlock, nullptr);
}

void TVLRMemoryManager::KeepOrReleaseBlock(uint8_t* block) {
  // A stale pointer to the block must not pass for a live block.
  WriteU32(block + 5, 0);
  // The usable size can exceed the total once requested, and a reused allocation may have served a
  // smaller block, so the allocator is asked instead of the header.
  const size_t capacity = malloc_usable_size(block);
  uint8_t* released = block;
  {
    std::lock_guard<std::mutex> guard(FKeptLock);
    if (capacity > FKeptCapacity) {
      // The smaller allocation ends up in released: the previous one, or null when none was kept.
      // On equal sizes the incoming block is freed. The free itself runs outside the lock.
      released = std::exchange(FKeptBlock, block);
      FKeptCapacity = capacity;
    }
  }
  std::free(released);
}

void TVLRMemoryManager::AddToTotal(int64_t delta) {
  // Each total is the result of one atomic step, so the peak is the largest
  // of the totals an allocation left: the same figures a lock around both
  // gave, without a mutex round on every block.
  if (delta >= 0) {
    // fetch_add returns the value before the step, so delta is added again to get the total this
    // call produced.
    const int64_t total = FTotalMemAllocated.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t peak = FMaxMemAllocated.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once this thread stores its total or
    // another thread has stored one at least as high.
    while (total > peak && !FMaxMemAllocated.compare_exchange_weak(peak, total, std::memory_order_relaxed)) {
    }
    return;
  }
  int64_t total = FTotalMemAllocated.load(std::memory_order_relaxed);
  // The total stops at 0 instead of going negative: 30 with a delta of -50 becomes 0. A failed
  // exchange reloads total and the choice is made again.
  while (!FTotalMemAllocated.compare_exchange_weak(total, total > -delta ? total + delta : 0,
                                                   std::memory_order_relaxed)) {
  }
}

void* TVLRMemoryManager::DoGetMem(int64_t buffer_size) {
  if (buffer_size == 0) RaiseVLR(30286, SCannotAllocateZeroBytes);
  // Counts data bytes only, without the 13 bytes of overhead per block.
  if (FMaxMemorySize != 0 && TotalMemAllocated() + buffer_size > FMaxMemorySize) {
    RaiseVLR(30004, SMemoryLimitExceeded, {FMaxMemorySize});
  }
  return WrapForeignErrors(30015, SGetMemError, [&] {
    if (buffer_size < 0 || buffer_size > kMaxBlockDataSize) throw ERangeError(SRangeError);
    const int64_t total = buffer_size + kMemBlockOverhead;
    const TVLRMemAllocMethod method = GetMemMethodBySize(total);
    // Only totals above 1 MiB look at the kept allocation. A reused one still holds old data, so
    // its header and end signature are written anew like those of a fresh block.
    uint8_t* block = IsLargeGlobalBlock(method, total) ? TakeKeptBlock(static_cast<size_t>(total)) : nullptr;
    if (block == nullptr) block = AllocateBlock(method, static_cast<size_t>(total));
    WriteU32(block, static_cast<uint32_t>(buffer_size));
    block[4] = method;
    WriteU32(block + 5, kMemStartSignature);
    WriteU32(block + kMemBlockHeaderSize + buffer_size, kMemEndSignature);
    AddToTotal(buffer_size);
    return static_cast<void*>(block + kMemBlockHeaderSize);
  });
}

void* TVLRMemoryManager::GetMem(int64_t buffer_size) {
  FGetMemCallCount.fetch_add(1, std::memory_order_relaxed);
  return DoGetMem(buffer_size);
}

void* TVLRMemoryManager::AllocMem(int64_t buffer_size) {
  FAllocMemCallCount.fetch_add(1, std::memory_order_relaxed);
  void* buffer = DoGetMem(buffer_size);
  // Needed for every block, since heap memory and a reused allocation can hold earlier contents.
  std::memset(buffer, 0, static_cast<size_t>(buffer_size));
  return buffer;
}

void TVLRMemoryManager::DoFreeAndNilMem(void*& buffer) {
  if (buffer == nullptr) return;
  // The signature is tested before any other header field is believed, since the size and method
  // of a foreign pointer would be arbitrary bytes.
  if (!HasStartSignature(buffer)) RaiseVLR(30001, SInvalidMemoryPointer);
  uint8_t* data = static_cast<uint8_t*>(buffer);
  uint8_t* block = data - kMemBlockHeaderSize;
  const uint8_t method = block[4];
  if (!IsKnownMethod(method, block)) RaiseVLR(30001, SInvalidMemoryPointer);
  WrapForeignErrors(30138, SFreeAndNilMemError, [&] {
    const uint32_t size = StoredDataSize(buffer);
    // Read before the release, because the block's memory may be gone afterwards. The overrun is
    // reported only at the end, so the block is still freed and the total still corrected.
    const bool overrun = ReadU32(data + size) != kMemEndSignature;
    AddToTotal(-static_cast<int64_t>(size));
    const int64_t total = int64_t{size} + kMemBlockOverhead;
    if (IsLargeGlobalBlock(static_cast<TVLRMemAllocMethod>(method), total)) {
      KeepOrReleaseBlock(block);
    } else {
      ReleaseBlock(static_cast<TVLRMemAllocMethod>(method), block, static_cast<size_t>(total));
    }
    // Nulled before the overrun is raised, so the caller is not left holding a freed address.
    buffer = nullptr;
    if (overrun) RaiseVLR(30137, SMemoryOverrunDetected);
  });
}

void TVLRMemoryManager::FreeAndNilMem(void*& buffer) {
  if (buffer == nullptr) return;
  FFreeMemCallCount.fetch_add(1, std::memory_order_relaxed);
  DoFreeAndNilMem(buffer);
}

void TVLRMemoryManager::ReallocMem(void*& buffer, int64_t buffer_size, bool clear_tail) {
  FReallocMemCallCount.fetch_add(1, std::memory_order_relaxed);
  try {
    if (buffer == nullptr || !HasStartSignature(buffer)) RaiseVLR(30002, SInvalidMemoryPointer);
    const int64_t old_size = StoredDataSize(buffer);
    // The old block stays live until the copy is done, so both count against the limit: with a
    // limit of 100, shrinking 60 bytes to 50 fails because 110 is needed. When this call fails,
    // the old block and the caller's pointer are untouched.
    void* fresh = DoGetMem(buffer_size);
    // Copies the common part only: going from 100 to 40 bytes copies 40, from 40 to 100 also 40.
    std::memcpy(fresh, buffer, static_cast<size_t>(std::min(old_size, buffer_size)));
    if (clear_tail && old_size < buffer_size) {
      std::memset(static_cast<uint8_t*>(fresh) + old_size, 0, static_cast<size_t>(buffer_size - old_size));
    }
    try {
      DoFreeAndNilMem(buffer);
    } catch (...) {
      // Nobody would own the new block: give it back. The caller's pointer is
      // null when the old block was freed (an overrun), unchanged otherwise.
      DoFreeAndNilMem(fresh);
      throw;
    }
    buffer = fresh;
  } catch (const std::exception& e) {
    RaiseVLR(30014, SReallocMemError, {ExceptionMessage(e)});
  }
}

int64_t TVLRMemoryManager::GetMemoryBufferSize(const void* buffer) const {
  if (buffer == nullptr) return 0;
  if (!HasStartSignature(buffer)) RaiseVLR(30005, SInvalidMemoryPointer);
  return StoredDataSize(buffer);
}

int64_t TVLRMemoryManager::GetFreeMemorySize() {
  const int64_t free_memory = GetAvailablePhysicalMemory();
  // Stores the measured figure, not the limit that may be returned in its place.
  FFreeSystemMemorySize.store(free_memory, std::memory_order_relaxed);
  return FMaxMemorySize != 0 ? std::min(FMaxMemorySize, free_memory) : free_memory;
}

namespace {

// Changed only by the engine's start-up and shut-down; the lock keeps a stray
// concurrent acquire from creating two managers.
std::mutex g_manager_lock;
std::unique_ptr<TVLRMemoryManager> g_manager;
// Lets MemoryManager() read the pointer without the lock; g_manager holds the ownership.
std::atomic<TVLRMemoryManager*> g_manager_ptr{nullptr};
int32_t g_usage_count = 0;

}  // namespace

TVLRMemoryManager* MemoryManager() { return g_manager_ptr.load(std::memory_order_acquire); }

void AcquireMemoryManager() {
  std::lock_guard<std::mutex> guard(g_manager_lock);
  if (g_usage_count == 0) {
    g_manager = std::make_unique<TVLRMemoryManager>();
    // The release store pairs with the acquire load in MemoryManager(), so a thread that sees the
    // pointer sees a fully constructed manager.
    g_manager_ptr.store(g_manager.get(), std::memory_order_release);
    // A tenth of the free memory in units of 4096 bytes: 8 GiB free gives 209715. The result is
    // capped to fit the 32-bit setting.
    const int64_t pages = g_manager->GetFreeMemorySize() / 10 / 4096;
    SetMaxMemoryPageCount(static_cast<int32_t>(std::min<int64_t>(pages, std::numeric_limits<int32_t>::max())));
  }
  ++g_usage_count;
}

void ReleaseMemoryManager() {
  std::lock_guard<std::mutex> guard(g_manager_lock);
  g_usage_count = g_usage_count < 2 ? 0 : g_usage_count - 1;
  if (g_usage_count == 0 && g_manager) {
    // Cleared before the manager is destroyed, so later callers get null. A pointer fetched
    // earlier dangles after the reset, so users must hold their own acquire while they use it.
    g_manager_ptr.store(nullptr, std::memory_order_release);
    g_manager.reset();
  }
}

int32_t MemoryManagerUsageCount() {
  std::lock_guard<std::mutex> guard(g_manager_lock);
  return g_usage_count;
}

// Steps grow with the buffer to keep reallocations few: 10240 bytes grow by 1024, 10241 by 10240.
int64_t GetAllocBySize(int64_t size) {
  if (size <= 10240) return 1024;
  if (size <= 102400) return 10240;
  if (size <= 1048576) return 102400;
  if (size <= 10485760) return 1048576;
  if (size <= 104857600) return 2097152;
  if (size <= 1073741824) return 10485760;
  return 104857600;
}

void OverlappedMove(const void* source, void* dest, int32_t count) {
  if (count > 0) std::memmove(dest, source, static_cast<size_t>(count));
}

namespace {

std::atomic<int32_t> g_pump_interval{0};
std::atomic<uint32_t> g_last_pump_tick{0};
std::mutex g_pump_lock;
std::function<void()> g_pump;

}  // namespace

int32_t ProcessMessagesInterval() { return g_pump_interval.load(std::memory_order_relaxed); }

void SetProcessMessagesInterval(int32_t interval_ms) {
  g_last_pump_tick.store(GetTickCountMs(), std::memory_order_relaxed);
  g_pump_interval.store(interval_ms, std::memory_order_relaxed);
}

void SetProcessMessagesHook(std::function<void()> pump) {
  std::lock_guard<std::mutex> guard(g_pump_lock);
  g_pump = std::move(pump);
}

void ProcessMessagesPeriodically() {
  const int32_t interval = ProcessMessagesInterval();
  // The cheap tests come first, since long loops call this often. Other threads return here
  // without touching the tick.
  if (interval <= 0 || !IsMainThread()) return;
  const uint32_t last = g_last_pump_tick.load(std::memory_order_relaxed);
  if (GetTickCountDiff(GetTickCountMs(), last) < static_cast<uint32_t>(interval)) return;
  try {
    Sleep(250);
    std::function<void()> pump;
    {
      std::lock_guard<std::mutex> guard(g_pump_lock);
      // The hook is copied and then called without the lock, so a pump that sets a new hook does
      // not deadlock.
      pump = g_pump;
    }
    if (pump) pump();
  } catch (const std::exception&) {
    // A failing message handler must not break the engine loop that pumps.
  }
  // Taken after the sleep and the pump, also when the pump failed, so the next period counts from
  // the end of this one.
  g_last_pump_tick.store(GetTickCountMs(), std::memory_order_relaxed);
}

}  // namespace vlr
