/*
 * Hands work from other threads to the main thread through a queue of pointers and blocks each
 * caller until its work has run. Synchronize queues a call, wakes the main thread and waits;
 * CheckSynchronize takes calls in order, runs them and reports back through Done and Error, both
 * read by the caller under the queue's lock.
 */
#include "platform/rtl/synchronize.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtl/threads.h"

namespace {

// Lives on the waiting caller's stack, so the pointer in the queue is valid just until Done is
// seen.
struct TSyncCall {
  const std::function<void()>* Work = nullptr;
  std::thread::id Caller;
  std::exception_ptr Error;
  bool Done = false;
};

struct TSyncQueue {
  std::mutex Lock;
  std::condition_variable Posted;    // a call was queued
  std::condition_variable Finished;  // a call was run
  std::deque<TSyncCall*> Calls;      // guarded by Lock
};

TSyncQueue& Queue() {
  static TSyncQueue queue;
  return queue;
}

// The callers whose calls this thread is running now, innermost last: each
// waits in Synchronize until its call, on this thread's stack, returns.
thread_local std::vector<std::thread::id> t_running_callers;

struct TWakeHook {
  std::mutex Lock;
  std::shared_ptr<std::function<void()>> Wake;  // guarded by Lock
};

// Never destroyed: a thread may wake the main thread while the process ends.
TWakeHook& WakeHook() {
  static auto* hook = new TWakeHook;
  return *hook;
}

}  // namespace

void Synchronize(const std::function<void()>& work) {
  if (IsMainThread()) {
    work();
    return;
  }
  TSyncQueue& queue = Queue();
  TSyncCall call;
  call.Work = &work;
  call.Caller = std::this_thread::get_id();
  std::unique_lock lock(queue.Lock);
  queue.Calls.push_back(&call);
  queue.Posted.notify_all();
  // The wake function runs without the queue's lock. If the call finishes before the wait below
  // begins, the wait finds Done already set.
  lock.unlock();
  WakeMainThread();
  lock.lock();
  queue.Finished.wait(lock, [&] { return call.Done; });
  if (call.Error) std::rethrow_exception(call.Error);
}

bool CheckSynchronize(uint32_t timeout_ms) {
  if (!IsMainThread()) return false;
  TSyncQueue& queue = Queue();
  std::unique_lock lock(queue.Lock);
  if (queue.Calls.empty() && timeout_ms > 0) {
    queue.Posted.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !queue.Calls.empty(); });
  }
  bool ran = false;
  while (!queue.Calls.empty()) {
    TSyncCall* call = queue.Calls.front();
    queue.Calls.pop_front();
    // The call is already off the queue and the lock is free, so the work may itself call
    // CheckSynchronize, and other threads can queue meanwhile.
    lock.unlock();
    t_running_callers.push_back(call->Caller);
    try {
      (*call->Work)();
    } catch (...) {
      call->Error = std::current_exception();
    }
    t_running_callers.pop_back();
    lock.lock();
    // Last use of the call: once the lock is released, its caller may return and the object is
    // gone.
    call->Done = true;
    queue.Finished.notify_all();
    ran = true;
  }
  return ran;
}

bool WaitsForThisThread(std::thread::id thread) {
  return std::find(t_running_callers.begin(), t_running_callers.end(), thread) != t_running_callers.end();
}

void WakeMainThread() {
  std::shared_ptr<std::function<void()>> wake;
  {
    std::lock_guard guard(WakeHook().Lock);
    // The copy keeps the function alive during the call even if SetWakeMainThread replaces it, and
    // lets it run outside the lock.
    wake = WakeHook().Wake;
  }
  if (wake) (*wake)();
}

void SetWakeMainThread(std::function<void()> wake) {
  auto shared = wake ? std::make_shared<std::function<void()>>(std::move(wake)) : nullptr;
  std::lock_guard guard(WakeHook().Lock);
  WakeHook().Wake = std::move(shared);
}
