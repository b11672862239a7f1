#include "vlr_read_write_thread_sync.h"

#include <algorithm>
#include <thread>

#include "platform/rtl/clock.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/rtl/threads.h"
#include "vlr_engine_settings.h"
#include "vlr_exception.h"
#include "vlr_messages.h"
#include "vlr_utils.h"

namespace vlr {

namespace {

// A waiter whose tick count has not moved since its last sleep retries at
// once, but only this often: a stopped (fake) clock must not hold it forever.
constexpr int kRetriesPerTick = 8;

int32_t ActiveOf(uint64_t state) { return static_cast<int32_t>(static_cast<uint32_t>(state)); }
uint32_t ThreadOf(uint64_t state) { return static_cast<uint32_t>(state >> 32); }
uint64_t StateOf(int32_t active, uint32_t thread_id) {
  return uint64_t{thread_id} << 32 | static_cast<uint32_t>(active);
}

// The calling thread's id, kept where every hold reads it without a call
// (ids start at 1, so 0 means not asked yet).
uint32_t CurrentThreadID() {
  thread_local uint32_t id = 0;
  if (id == 0) id = GetCurrentThreadId();
  return id;
}

}  // namespace

AnsiString TVLRReadWriteThreadSync::OwnerName() const {
  if (!FNamed) return {};
  AnsiString name = FOwner ? FOwnerClassName : AnsiString("NULL Pointer");
  if (!FOwnerDesc.empty()) name += " - " + FOwnerDesc;
  name += " - " + WideToAnsi(IntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(FOwner)), 8));
  return name;
}

TVLRReadWriteThreadSyncByCriticalSections::TVLRReadWriteThreadSyncByCriticalSections(
    const void* owner, AnsiStringView owner_class_name, AnsiStringView owner_desc) {
  FOwner = owner;
  FNamed = true;
  FOwnerClassName = AnsiString(owner_class_name);
  FOwnerDesc = AnsiString(owner_desc);
}

TVLRReadWriteThreadSyncByCriticalSections::TTake TVLRReadWriteThreadSyncByCriticalSections::TryTake(bool write,
                                                                                                   uint32_t me,
                                                                                                   bool may_take) {
  uint64_t state = FState.load(std::memory_order_relaxed);
  for (;;) {
    const int32_t active = ActiveOf(state);
    uint32_t thread_id = ThreadOf(state);
    int32_t next;
    TTake take;
    // The writer's own nested holds never wait on the published levels: the
    // waiters that published them are waiting for this very thread.
    if (active < 0 && thread_id == me) {
      next = active - 1;
      take = TTake::Nested;
    } else if (may_take && (write ? active == 0 : active >= 0)) {
      next = write ? active - 1 : active + 1;
      if (thread_id == kNoThread) thread_id = me;
      take = TTake::Taken;
    } else {
      return TTake::Refused;
    }
    if (FState.compare_exchange_weak(state, StateOf(next, thread_id), std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      return take;
    }
  }
}

bool TVLRReadWriteThreadSyncByCriticalSections::TryEnter(bool write, uint8_t level) {
  const uint32_t me = CurrentThreadID();
  std::atomic<uint8_t>& max_level = write ? FMaxWaitWriteLevel : FMaxWaitReadLevel;
  // No waiter of the kind to let in first: nothing to publish either way.
  if (level == 0 && max_level.load(std::memory_order_relaxed) == 0) {
    return TryTake(write, me, true) != TTake::Refused;
  }
  std::lock_guard<std::mutex> guard(FSect);
  const TTake take = TryTake(write, me, level >= max_level.load(std::memory_order_relaxed));
  if (take == TTake::Taken) max_level.store(0, std::memory_order_relaxed);
  if (take != TTake::Refused) return true;
  max_level.store(std::max(max_level.load(std::memory_order_relaxed), level), std::memory_order_relaxed);
  return false;
}

void TVLRReadWriteThreadSyncByCriticalSections::Wait(bool write) {
  // A waiter's level stays 0 for its first milliseconds: the first try
  // needs no clock.
  if (TryEnter(write, 0)) return;
  const uint32_t start = GetTickCountMs();
  uint32_t last = start;
  int retries = 0;
  for (;;) {
    if (TryEnter(write, GetWaitLevel(start, kMaxFairLockWaitMs))) return;
    if (GetTickCountMs() == last && ++retries < kRetriesPerTick) {
      std::this_thread::yield();
      continue;
    }
    retries = 0;
    Sleep(1);
    last = GetTickCountMs();
    const uint32_t elapsed = GetTickCountDiff(last, start);
    if (elapsed > kMaxFairLockWaitMs) {
      {
        // Withdraw the level this waiter published, or the next waiter of its
        // kind would wait for a waiter that is gone.
        std::lock_guard<std::mutex> guard(FSect);
        (write ? FMaxWaitWriteLevel : FMaxWaitReadLevel).store(0, std::memory_order_relaxed);
      }
      RaiseVLR(write ? 12363 : 12362, SCriticalSectionTimeout,
               {static_cast<int64_t>(elapsed), static_cast<int64_t>(kMaxFairLockWaitMs)});
    }
  }
}

// The first try of a hold, TryEnter's case without levels, comes before the
// call to Wait: the caches take several holds per page request.
void TVLRReadWriteThreadSyncByCriticalSections::WaitAndLockForRead() {
  if (FMaxWaitReadLevel.load(std::memory_order_relaxed) == 0 &&
      TryTake(false, CurrentThreadID(), true) != TTake::Refused) {
    return;
  }
  Wait(false);
}

void TVLRReadWriteThreadSyncByCriticalSections::WaitAndLockForWrite() {
  if (FMaxWaitWriteLevel.load(std::memory_order_relaxed) == 0 &&
      TryTake(true, CurrentThreadID(), true) != TTake::Refused) {
    return;
  }
  Wait(true);
}

void TVLRReadWriteThreadSyncByCriticalSections::Unlock() {
  uint64_t state = FState.load(std::memory_order_relaxed);
  if (ActiveOf(state) < 0) {
    // A writer's hold: while it lasts no other thread writes the word (their
    // TryTake is refused before its compare-and-swap), so a store ends it,
    // and the writer does not wait for an atomic exchange to drain its
    // stores first.
    const int32_t next = ActiveOf(state) + 1;
    FState.store(StateOf(next, next == 0 ? kNoThread : ThreadOf(state)), std::memory_order_release);
    return;
  }
  for (;;) {
    const int32_t active = ActiveOf(state);
    const int32_t next = active < 0 ? active + 1 : active - 1;
    const uint32_t thread_id = next == 0 ? kNoThread : ThreadOf(state);
    if (FState.compare_exchange_weak(state, StateOf(next, thread_id), std::memory_order_release,
                                     std::memory_order_relaxed)) {
      return;
    }
  }
}

int32_t TVLRReadWriteThreadSyncByCriticalSections::Active() { return ActiveOf(FState.load()); }

uint32_t TVLRReadWriteThreadSyncByCriticalSections::ActiveThreadID() { return ThreadOf(FState.load()); }

uint8_t TVLRReadWriteThreadSyncByCriticalSections::MaxWaitReadLevel() { return FMaxWaitReadLevel.load(); }

uint8_t TVLRReadWriteThreadSyncByCriticalSections::MaxWaitWriteLevel() { return FMaxWaitWriteLevel.load(); }

}  // namespace vlr
