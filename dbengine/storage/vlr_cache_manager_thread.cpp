/*
 * Runs the background loop that evicts idle shared pages from registered caches, and keeps the one
 * loop object the process shares. Caches come in through RegisterCacheWithManagerThread, which
 * creates the object on demand, and sit in one of two lists, each under its own reader-writer
 * lock. Execute alternates a timed wait with TrimIfDue, which walks both lists once the interval
 * has passed. Stopping needs Terminate before WaitFor, since the loop ends only on the flag
 * Terminate sets.
 */
#include "dbengine/storage/vlr_cache_manager_thread.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_cache.h"
#include "platform/rtl/exception.h"

namespace vlr {

TVLRCacheManagerThread::TVLRCacheManagerThread()
    : FDatabaseThreadSync(this, "TVLRCacheManagerThread", "DatabaseSync"),
      FTableThreadSync(this, "TVLRCacheManagerThread", "TableSync"),
      FLastTrimTick(GetTickCountMs()) {}

TVLRCacheManagerThread::~TVLRCacheManagerThread() {
  Terminate();
  WaitFor();
}

void TVLRCacheManagerThread::Start() {
  // FTerminated is never cleared, so a terminated object cannot run again. The joinable test
  // matters because assigning over a joinable std::thread ends the process.
  if (FThread.joinable() || Terminated()) return;
  FLastTrimTick.store(GetTickCountMs());
  FThread = std::thread([this] { Execute(); });
}

void TVLRCacheManagerThread::Terminate() {
  {
    // Setting the flag under the loop's mutex keeps it from falling between the loop's test and
    // its sleep, where the notify would be lost and the stop would wait out the interval.
    std::lock_guard<std::mutex> guard(FWakeLock);
    FTerminated.store(true);
  }
  FWake.notify_all();
}

void TVLRCacheManagerThread::WaitFor() {
  // A thread cannot join itself, so a call from the loop's own thread returns at once.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TVLRCacheManagerThread::AddCache(TVLRCache* cache, bool database_cache) {
  if (Terminated()) return;
  TVLRReadWriteThreadSync& sync = database_cache ? FDatabaseThreadSync : FTableThreadSync;
  TVLRLockGuard guard(sync, true);
  (database_cache ? FDatabaseCacheList : FTableCacheList).push_back(cache);
}

void TVLRCacheManagerThread::RemoveCache(TVLRCache* cache) {
  // Also after Terminate: a loop still finishing its last trim must not
  // reach a cache that is gone.
  for (auto [list, sync] :
       {std::pair{&FDatabaseCacheList, &FDatabaseThreadSync}, std::pair{&FTableCacheList, &FTableThreadSync}}) {
    // The write lock waits out a trim that is walking this list, so afterwards the caller may
    // destroy the cache.
    TVLRLockGuard guard(*sync, true);
    std::erase(*list, cache);
  }
}

int32_t TVLRCacheManagerThread::CacheCount() {
  TVLRLockGuard database(FDatabaseThreadSync, false);
  TVLRLockGuard table(FTableThreadSync, false);
  return static_cast<int32_t>(FDatabaseCacheList.size() + FTableCacheList.size());
}

void TVLRCacheManagerThread::TrimList(std::vector<TVLRCache*>& list, TVLRReadWriteThreadSync& sync) {
  TVLRLockGuard guard(sync, false);
  for (TVLRCache* cache : list) cache->ClearSharedCache();
}

void TVLRCacheManagerThread::TrimCaches() {
  TrimList(FTableCacheList, FTableThreadSync);
  TrimList(FDatabaseCacheList, FDatabaseThreadSync);
}

bool TVLRCacheManagerThread::TrimIfDue() {
  if (GetTickCountDiff(GetTickCountMs(), FLastTrimTick.load()) <= kCacheTrimIntervalMs) return false;
  // If a trim throws, the tick below stays old, so the next wake retries instead of waiting
  // another full interval.
  TrimCaches();
  FLastTrimTick.store(GetTickCountMs());
  FTrimCount.fetch_add(1);
  return true;
}

void TVLRCacheManagerThread::Execute() {
  std::unique_lock<std::mutex> wake(FWakeLock);
  while (!Terminated()) {
    // The mutex is released while trimming, so Terminate need not wait for a long trim to set its
    // flag.
    wake.unlock();
    try {
      TrimIfDue();
    } catch (const std::exception&) {
      // A cache lock that timed out: the next trim tries again.
    }
    wake.lock();
    FWake.wait_for(wake, std::chrono::milliseconds(kCacheManagerWakeIntervalMs), [this] { return Terminated(); });
  }
}

// ---- the process's thread -----------------------------------------------------------

namespace {

struct TProcessThread {
  std::mutex Lock;
  std::unique_ptr<TVLRCacheManagerThread> Thread;
  bool AutoStart = true;

  // The thread is stopped before the process's statics go.
  ~TProcessThread() { Thread.reset(); }
};

TProcessThread& ProcessThread() {
  static TProcessThread process_thread;
  return process_thread;
}

}  // namespace

TVLRCacheManagerThread* CacheManagerThread() {
  TProcessThread& process = ProcessThread();
  std::lock_guard<std::mutex> guard(process.Lock);
  return process.Thread.get();
}

void RegisterCacheWithManagerThread(TVLRCache* cache, bool database_cache) {
  TProcessThread& process = ProcessThread();
  std::lock_guard<std::mutex> guard(process.Lock);
  if (!process.Thread) {
    process.Thread = std::make_unique<TVLRCacheManagerThread>();
    if (process.AutoStart) process.Thread->Start();
  }
  process.Thread->AddCache(cache, database_cache);
}

void UnregisterCacheFromManagerThread(TVLRCache* cache) {
  TProcessThread& process = ProcessThread();
  std::lock_guard<std::mutex> guard(process.Lock);
  if (process.Thread) process.Thread->RemoveCache(cache);
}

void StopCacheManagerThread() {
  TProcessThread& process = ProcessThread();
  std::lock_guard<std::mutex> guard(process.Lock);
  if (!process.Thread) return;
  process.Thread->Terminate();
  process.Thread->WaitFor();
  // Dropping the object lets a later registration build a fresh one, as a terminated one refuses
  // both Start and AddCache.
  process.Thread.reset();
}

void SetCacheManagerThreadAutoStart(bool value) {
  TProcessThread& process = ProcessThread();
  std::lock_guard<std::mutex> guard(process.Lock);
  process.AutoStart = value;
}

}  // namespace vlr
