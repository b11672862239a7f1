// The engine's lock interface and its two implementations: a plain recursive
// mutex, and a fair reader/writer lock that admits waiters by the age of
// their wait and gives up after kMaxFairLockWaitMs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/rtl/types.h"

namespace vlr {

// Every hold (WaitAndLockForRead, WaitAndLockForWrite or Lock) ends with one
// Unlock by the same thread.
class TVLRReadWriteThreadSync {
 public:
  virtual ~TVLRReadWriteThreadSync() = default;
  TVLRReadWriteThreadSync(const TVLRReadWriteThreadSync&) = delete;
  TVLRReadWriteThreadSync& operator=(const TVLRReadWriteThreadSync&) = delete;

  virtual void WaitAndLockForRead() = 0;
  virtual void WaitAndLockForWrite() = 0;
  virtual void Unlock() = 0;

  void Lock(bool exclusive) {
    if (exclusive) {
      WaitAndLockForWrite();
    } else {
      WaitAndLockForRead();
    }
  }

  // The object the lock guards (not owned) and the diagnostic name, built
  // when asked: locks are made with every table and cache object.
  const void* Owner() const { return FOwner; }
  AnsiString OwnerName() const;

 protected:
  TVLRReadWriteThreadSync() = default;

  const void* FOwner = nullptr;
  bool FNamed = false;
  AnsiString FOwnerClassName;
  AnsiString FOwnerDesc;
};

// Holds a lock for one scope: write mode when exclusive, else read mode.
class TVLRLockGuard {
 public:
  TVLRLockGuard(TVLRReadWriteThreadSync& sync, bool exclusive) : FSync(sync) { FSync.Lock(exclusive); }
  ~TVLRLockGuard() { FSync.Unlock(); }
  TVLRLockGuard(const TVLRLockGuard&) = delete;
  TVLRLockGuard& operator=(const TVLRLockGuard&) = delete;

 private:
  TVLRReadWriteThreadSync& FSync;
};

// Readers and writers alike take one recursive mutex; never times out.
class TVLRReadWriteThreadSyncBySingleCriticalSection : public TVLRReadWriteThreadSync {
 public:
  TVLRReadWriteThreadSyncBySingleCriticalSection() = default;

  void WaitAndLockForRead() override { FSect.lock(); }
  void WaitAndLockForWrite() override { FSect.lock(); }
  void Unlock() override { FSect.unlock(); }
  // The lock when it is free or this thread's already; never waits.
  bool TryLock() { return FSect.try_lock(); }

 private:
  std::recursive_mutex FSect;
};

// Fair reader/writer lock. Readers share it; a writer holds it alone and may
// take it again, and take read holds inside, as often as it likes. Each
// waiter publishes a wait level (0..255, growing with its wait) and is
// admitted only when no waiter of its own kind has published a higher one,
// so the older of two readers (or of two writers) gets in first. A wait
// longer than kMaxFairLockWaitMs raises 12362 (read) or 12363 (write).
//
// A thread holding a read lock must not ask for the write lock: it waits for
// itself until the time-out.
//
// Thread safety: the holds and their first thread change together in one
// atomic word, by compare-and-swap, so that a hold and its release cost no
// mutex while no waiter of the kind has published a level; a writer, the
// only thread that changes the word while it holds the lock, gives its
// holds back by a plain store. FSect
// serializes the waiters' levels (publishing, admitting past them,
// withdrawing one) and is held only for that bookkeeping, never while the
// caller works under the lock. A thread that read a level of 0 just before
// a waiter published one may still get in first: it is admitted as if it
// had come before that waiter.
class TVLRReadWriteThreadSyncByCriticalSections : public TVLRReadWriteThreadSync {
 public:
  static constexpr uint32_t kNoThread = 0xFFFFFFFFu;

  // owner_class_name names the owner in OwnerName: "<class> - <desc> -
  // <address in hex>", "NULL Pointer" standing for the class when owner is
  // null; the description part is left out when owner_desc is empty.
  TVLRReadWriteThreadSyncByCriticalSections(const void* owner, AnsiStringView owner_class_name,
                                            AnsiStringView owner_desc);

  void WaitAndLockForRead() override;
  void WaitAndLockForWrite() override;
  void Unlock() override;

  // 0 free; n > 0 read holds; -n the writer's n holds.
  int32_t Active();
  // The thread that took the lock when it was free; kNoThread when free.
  uint32_t ActiveThreadID();
  uint8_t MaxWaitReadLevel();
  uint8_t MaxWaitWriteLevel();

 private:
  // One admission test; publishes level (under FSect) when not admitted.
  bool TryEnter(bool write, uint8_t level);
  void Wait(bool write);

  enum class TTake : uint8_t { Refused, Nested, Taken };
  // One compare-and-swap attempt loop on FState: the writer's nested hold,
  // else (when may_take) a hold the current holds leave room for.
  TTake TryTake(bool write, uint32_t me, bool may_take);

  std::mutex FSect;
  // ActiveThreadID << 32 | the 32 bits of Active.
  std::atomic<uint64_t> FState{uint64_t{kNoThread} << 32};
  std::atomic<uint8_t> FMaxWaitReadLevel{0};
  std::atomic<uint8_t> FMaxWaitWriteLevel{0};
};

}  // namespace vlr
