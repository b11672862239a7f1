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

}  // namespace

TVLRReadWriteThreadSyncByCriticalSections::TVLRReadWriteThreadSyncByCriticalSections(
    const void* owner, AnsiStringView owner_class_name, AnsiStringView owner_desc) {
  FOwner = owner;
  FOwnerName = owner ? AnsiString(owner_class_name) : AnsiString("NULL Pointer");
  if (!owner_desc.empty()) FOwnerName += " - " + AnsiString(owner_desc);
  FOwnerName += " - " + WideToAnsi(IntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(owner)), 8));
}

bool TVLRReadWriteThreadSyncByCriticalSections::TryEnter(bool write, uint8_t level) {
  const uint32_t me = GetCurrentThreadId();
  std::lock_guard<std::mutex> guard(FSect);
  // The writer's own nested holds never wait on the published levels: the
  // waiters that published them are waiting for this very thread.
  if (FActive < 0 && FActiveThreadID == me) {
    --FActive;
    return true;
  }
  uint8_t& max_level = write ? FMaxWaitWriteLevel : FMaxWaitReadLevel;
  const bool free_for_me = write ? FActive == 0 : FActive >= 0;
  if (level >= max_level && free_for_me) {
    if (write) {
      --FActive;
    } else {
      ++FActive;
    }
    if (FActiveThreadID == kNoThread) FActiveThreadID = me;
    max_level = 0;
    return true;
  }
  max_level = std::max(max_level, level);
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
        (write ? FMaxWaitWriteLevel : FMaxWaitReadLevel) = 0;
      }
      RaiseVLR(write ? 12363 : 12362, SCriticalSectionTimeout,
               {static_cast<int64_t>(elapsed), static_cast<int64_t>(kMaxFairLockWaitMs)});
    }
  }
}

void TVLRReadWriteThreadSyncByCriticalSections::WaitAndLockForRead() { Wait(false); }

void TVLRReadWriteThreadSyncByCriticalSections::WaitAndLockForWrite() { Wait(true); }

void TVLRReadWriteThreadSyncByCriticalSections::Unlock() {
  std::lock_guard<std::mutex> guard(FSect);
  if (FActive < 0) {
    ++FActive;
  } else {
    --FActive;
  }
  if (FActive == 0) FActiveThreadID = kNoThread;
}

int32_t TVLRReadWriteThreadSyncByCriticalSections::Active() {
  std::lock_guard<std::mutex> guard(FSect);
  return FActive;
}

uint32_t TVLRReadWriteThreadSyncByCriticalSections::ActiveThreadID() {
  std::lock_guard<std::mutex> guard(FSect);
  return FActiveThreadID;
}

uint8_t TVLRReadWriteThreadSyncByCriticalSections::MaxWaitReadLevel() {
  std::lock_guard<std::mutex> guard(FSect);
  return FMaxWaitReadLevel;
}

uint8_t TVLRReadWriteThreadSyncByCriticalSections::MaxWaitWriteLevel() {
  std::lock_guard<std::mutex> guard(FSect);
  return FMaxWaitWriteLevel;
}

}  // namespace vlr
