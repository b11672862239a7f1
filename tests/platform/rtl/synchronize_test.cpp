/*
 * Checks that Synchronize runs a call on the main thread and returns to its caller only when the
 * call has ended. A worker therefore waits inside Synchronize until the main thread serves it, so
 * the worker tests keep calling CheckSynchronize until their workers are done.
 */
#include "platform/rtl/synchronize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/rtl/exception.h"
#include "platform/rtl/threads.h"
#include "tests/platform/rtl/main_thread_pump.h"

namespace {

using rtl_test::OnWorkerWhilePumping;

TEST(Synchronize, ACallFromAWorkerRunsOnTheMainThread) {
  ASSERT_TRUE(IsMainThread());
  uint32_t ran_on = 0;
  uint32_t worker_id = 0;
  OnWorkerWhilePumping([&] {
    worker_id = GetCurrentThreadId();
    Synchronize([&] { ran_on = GetCurrentThreadId(); });
  });
  EXPECT_EQ(ran_on, MainThreadID());
  EXPECT_NE(worker_id, MainThreadID());
}

TEST(Synchronize, ACallOnTheMainThreadRunsAtOnce) {
  bool ran = false;
  Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(CheckSynchronize());  // nothing was queued
}

TEST(Synchronize, AnExceptionIsRaisedAgainInTheCallingThread) {
  WideString message;
  OnWorkerWhilePumping([&] {
    // The exception has to be caught inside the worker's body, since one that leaves a thread
    // function ends the process.
    try {
      Synchronize([] { throw EReadError(u"stream read error"); });
    } catch (const EReadError& e) {
      message = e.Message();
    }
  });
  EXPECT_EQ(message, u"stream read error");
}

TEST(Synchronize, CallsOfManyWorkersAllRunOnTheMainThread) {
  constexpr int kWorkers = 8, kCalls = 50;
  int total = 0;  // touched on the main thread only
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) Synchronize([&] { ++total; });
      // Raised by the workers themselves, hence atomic. A worker gets here after its last call has
      // run, so the pump may stop once all have counted.
      ++finished;
    });
  }
  while (finished < kWorkers) CheckSynchronize(10);
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(total, kWorkers * kCalls);
}

}  // namespace
