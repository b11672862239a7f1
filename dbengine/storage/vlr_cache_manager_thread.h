// The cache-manager thread: the engine's one background thread. It keeps a
// list of the process's database caches and one of its table caches, and
// trims their shared pages (TVLRCache::ClearSharedCache): it wakes every
// kCacheManagerWakeIntervalMs and trims, table caches first, when more than
// kCacheTrimIntervalMs have passed on the tick counter since its last trim.
//
// One thread per process, started by the first cache (RegisterCacheWith-
// ManagerThread); the storage layer's shut-down step stops it, wakes it and
// joins it (StopCacheManagerThread) before the caches' owners go away. A
// cache made after that starts a new one.
//
// Locks: a list lock is held for reading while the caches of that list are
// trimmed, each trim taking that cache's shared lock for writing; adding and
// removing a cache take the list lock for writing, and no cache lock is held
// then. The process-wide lock guarding the thread variable is taken alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "dbengine/foundation/vlr_read_write_thread_sync.h"

namespace vlr {

class TVLRCache;

inline constexpr uint32_t kCacheManagerWakeIntervalMs = 100;
inline constexpr uint32_t kCacheTrimIntervalMs = 10000;

class TVLRCacheManagerThread {
 public:
  // Not running until Start; the tick count now is the last trim.
  TVLRCacheManagerThread();
  // Terminates and joins a running thread.
  ~TVLRCacheManagerThread();
  TVLRCacheManagerThread(const TVLRCacheManagerThread&) = delete;
  TVLRCacheManagerThread& operator=(const TVLRCacheManagerThread&) = delete;

  // Notes the tick count as the last trim and runs the loop on a new thread.
  void Start();
  // Asks the loop to end and wakes it; AddCache and RemoveCache do nothing
  // from now on.
  void Terminate();
  // Waits for the loop's end.
  void WaitFor();
  bool Terminated() const { return FTerminated.load(); }
  bool Running() const { return FThread.joinable(); }

  // A database cache goes into the database list, any other into the table list.
  void AddCache(TVLRCache* cache, bool database_cache);
  void RemoveCache(TVLRCache* cache);

  // One pass of the loop: trims when more than kCacheTrimIntervalMs have
  // passed since the last trim; true when it did. The loop calls it; a test
  // that does not start the thread calls it instead.
  bool TrimIfDue();
  // Trims every table cache, then every database cache.
  void TrimCaches();
  uint32_t LastTrimTick() const { return FLastTrimTick.load(); }
  int64_t TrimCount() const { return FTrimCount.load(); }
  int32_t CacheCount();

 private:
  void Execute();
  static void TrimList(std::vector<TVLRCache*>& list, TVLRReadWriteThreadSync& sync);

  // Guarded by FDatabaseThreadSync / FTableThreadSync.
  std::vector<TVLRCache*> FDatabaseCacheList;
  std::vector<TVLRCache*> FTableCacheList;
  TVLRReadWriteThreadSyncByCriticalSections FDatabaseThreadSync;
  TVLRReadWriteThreadSyncByCriticalSections FTableThreadSync;

  std::atomic<bool> FTerminated{false};
  std::atomic<uint32_t> FLastTrimTick;
  std::atomic<int64_t> FTrimCount{0};
  // The loop's timed wait; Terminate ends it early.
  std::mutex FWakeLock;
  std::condition_variable FWake;
  std::thread FThread;
};

// The process's thread, or null before the first cache and after a stop.
TVLRCacheManagerThread* CacheManagerThread();
// Called by every cache as it is made: creates the thread when the process
// has none (running, unless a test turned that off) and adds the cache.
void RegisterCacheWithManagerThread(TVLRCache* cache, bool database_cache);
// Called by every cache as it goes; idempotent.
void UnregisterCacheFromManagerThread(TVLRCache* cache);
// The storage layer's shut-down step: terminates, wakes and joins the
// thread, then forgets it. Nothing when there is none.
void StopCacheManagerThread();
// For tests: with false, a thread made from now on is not started, and the
// test drives it with TrimIfDue. True by default.
void SetCacheManagerThreadAutoStart(bool value);

}  // namespace vlr
