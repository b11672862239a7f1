/*
 * Gives each thread an id on its first request and keeps it thread-local; the main thread is known
 * by its Linux thread id equalling the process id.
 */
#include "threads.h"

#include <atomic>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr uint32_t kMainThreadId = 1;
std::atomic<uint32_t> g_next_id{2};

bool IsProcessMainThread() { return syscall(SYS_gettid) == getpid(); }

}  // namespace

uint32_t GetCurrentThreadId() {
  thread_local const uint32_t id = IsProcessMainThread() ? kMainThreadId : g_next_id.fetch_add(1);
  return id;
}

uint32_t MainThreadID() { return kMainThreadId; }

bool IsMainThread() { return GetCurrentThreadId() == kMainThreadId; }
