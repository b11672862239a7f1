#include "platform/rtl/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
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

// Sets the process's zone (a POSIX TZ text, none: the system's) while it
// lives; the zone before it comes back.
class TZoneScope {
 public:
  explicit TZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) FOld = old;
    Set(zone);
  }
  ~TZoneScope() { Set(FOld ? FOld->c_str() : nullptr); }
  TZoneScope(const TZoneScope&) = delete;
  TZoneScope& operator=(const TZoneScope&) = delete;

 private:
  static void Set(const char* zone) {
    if (zone != nullptr) {
      setenv("TZ", zone, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> FOld;
};

// The C library's local time of this moment, as a date-time.
TDateTime LibraryLocalNow() {
  using namespace std::chrono;
  const int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm local;
  localtime_r(&seconds, &local);
  return 25569.0 + static_cast<double>(ms + local.tm_gmtoff * 1000) / 86400000.0;
}

// Now read many times in a row asks the zone for its offset about once a
// second, and gives the local time of each zone set meanwhile from the
// first read on, also of one set within the same second: checked against
// the C library's local time of the same moment (the two reads lie within
// a second of each other).
TEST(ClockTest, NowAsksTheZoneOnceASecondAndFollowsAZoneChange) {
  constexpr int kReads = 2000;
  constexpr double kSecond = 1.0 / 86400.0;
  const char* const zones[] = {"UTC0", "IST-5:30", "EST5EDT,M3.2.0,M11.1.0", "NZST-12NZDT,M9.5.0,M4.1.0/3", "UTC0"};
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    const TZoneScope scope(zone);
    const time_t start = time(nullptr);
    const uint64_t before = LocalZoneLookups();
    EXPECT_NEAR(Now(), LibraryLocalNow(), kSecond);
    TDateTime now = 0;
    for (int i = 1; i < kReads; ++i) now = Now();
    EXPECT_NEAR(now, LibraryLocalNow(), kSecond);
    const auto lookups = static_cast<int64_t>(LocalZoneLookups() - before);
    EXPECT_LE(lookups, static_cast<int64_t>(time(nullptr) - start) + 1);
  }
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
