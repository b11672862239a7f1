// Test helper: a bound on how long part of a test may run, for code that
// could run on without end (a statement that reads the rows it writes,
// threads that wait for each other): when the bound passes first, the
// process ends with a failure naming the test and the part, so that the test
// fails then and there instead of holding its shard until the run's
// time-out. The watch waits on the part's end, not on a clock tick.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace rtl_test {

class TWatchdog {
 public:
  // Watches from now until the destructor; what names the part watched.
  TWatchdog(std::chrono::seconds limit, std::string what) : FWhat(std::move(what)) {
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
      FWhat = std::string(test->test_suite_name()) + "." + test->name() + ": " + FWhat;
    }
    FThread = std::thread([this, limit] { Watch(limit); });
  }
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FDone = true;
    }
    FDoneChanged.notify_one();
    FThread.join();
  }
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

 private:
  void Watch(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(FMutex);
    if (FDoneChanged.wait_for(lock, limit, [this] { return FDone; })) return;

    std::fprintf(stderr, "[  FAILED  ] %s did not end within %lld s\n", FWhat.c_str(),
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }

  std::string FWhat;
  std::mutex FMutex;
  std::condition_variable FDoneChanged;
  bool FDone = false;
  std::thread FThread;
};

}  // namespace rtl_test
