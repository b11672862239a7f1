// Test helper for code that hands calls to the main thread: runs a body on
// a worker thread while the test's (main) thread runs the calls it hands
// over, and returns when the worker has ended.
#pragma once

#include <atomic>
#include <thread>

#include "platform/rtl/synchronize.h"

namespace rtl_test {

template <class F>
void OnWorkerWhilePumping(F body) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    body();
    done = true;
  });
  while (!done) CheckSynchronize(10);
  worker.join();
}

}  // namespace rtl_test
