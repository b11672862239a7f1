#include "platform/rtl/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/rtl/threads.h"

namespace {

TEST(ClockTest, FakeClockDrivesTickNowAndSleep) {
  TFakeClock clock(0xFFFFFFF0u, 42314.5);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  Sleep(0x20);
  EXPECT_EQ(GetTickCount(), 0x10u);  // wrapped
  EXPECT_EQ(GetCoarseTickCount(), 0x10u);
  EXPECT_DOUBLE_EQ(Now(), 42314.5 + 0x20 / 86400000.0);
  clock.SetUtcBias(-60);
  EXPECT_DOUBLE_EQ(NowUTC(), Now() - 1.0 / 24);
}

// Threads of the engine read the clock while a test's fake clock goes out of
// scope: a read never reaches a clock that has gone (AddressSanitizer and
// ThreadSanitizer see it when it does).
TEST(ClockTest, AFakeClockGoesWhileOtherThreadsReadTheClock) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&stop] {
      while (!stop.load()) {
        (void)GetTickCount();
        (void)Now();
        Sleep(0);
      }
    });
  }
  for (int round = 0; round < 20000; ++round) {
    auto clock = std::make_unique<TFakeClock>(round, 42000.0 + round);
    EXPECT_EQ(GetTickCount(), static_cast<uint32_t>(round));
  }
  stop.store(true);
  for (std::thread& reader : readers) reader.join();
}

TEST(ClockTest, RealClockMoves) {
  const uint32_t start = GetTickCount();
  Sleep(5);
  EXPECT_GE(GetTickCount() - start, 4u);
  EXPECT_GT(Now(), 40000.0);
}

TEST(ClockTest, CoarseTickIsTheTickAsOfTheLastTimerTick) {
  for (int i = 0; i < 3; ++i) {
    const uint32_t coarse = GetCoarseTickCount();
    const uint32_t fine = GetTickCount();
    // Never ahead, and behind by a timer tick at most (wrapping arithmetic).
    EXPECT_LE(fine - coarse, 100u) << coarse << " " << fine;
    Sleep(3);
  }
}

TEST(ThreadIdTest, MainThreadIsOneAndOthersAreDistinct) {
  EXPECT_TRUE(IsMainThread());
  EXPECT_EQ(GetCurrentThreadId(), MainThreadID());
  std::vector<uint32_t> ids(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&ids, i] { ids[i] = GetCurrentThreadId(); });
  for (auto& t : threads) t.join();
  std::set<uint32_t> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), 4u);
  EXPECT_EQ(distinct.count(MainThreadID()), 0u);
  EXPECT_EQ(distinct.count(0xFFFFFFFFu), 0u);
}

}  // namespace
