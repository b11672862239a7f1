#include "clock.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "exception.h"

namespace {

std::atomic<TFakeClock*> g_fake{nullptr};
// Readers inside a fake clock: its destructor waits for them, since a thread
// (a cache manager, a timer) may read the clock while a test's clock goes.
std::atomic<int32_t> g_fake_readers{0};

// The fake clock, if one is installed, kept alive while this lives. Without
// one a read costs one load and no shared write (pages and caches read the
// clock on every access); with one the reader counts itself, then loads
// again, so that a clock whose destructor has begun is never used.
class TFakeClockRead {
 public:
  TFakeClockRead() {
    if (g_fake.load() == nullptr) return;
    g_fake_readers.fetch_add(1);
    FCounted = true;
    FFake = g_fake.load();
  }
  ~TFakeClockRead() {
    if (FCounted) g_fake_readers.fetch_sub(1);
  }
  TFakeClockRead(const TFakeClockRead&) = delete;
  TFakeClockRead& operator=(const TFakeClockRead&) = delete;
  TFakeClock* Fake() const { return FFake; }

 private:
  TFakeClock* FFake = nullptr;
  bool FCounted = false;
};

constexpr double kMsPerDay = 86400000.0;
// Days between 1899-12-30 and 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;

TDateTime FromUnixMs(int64_t ms) { return kUnixEpochDays + static_cast<double>(ms) / kMsPerDay; }

int64_t UnixMsNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::atomic<uint64_t> g_zone_lookups{0};

// The offset the zone gave for one second, kept per thread: the zone's
// look-up costs many times the clock read, and a change stamped at every
// run of a statement would ask it many times a second. Offsets change only
// at whole seconds; a zone set anew (tzset) shows in its names and
// standard offset, so it is asked again then.
struct TKeptOffset {
  time_t Second = 0;
  const char* StandardName = nullptr;
  const char* DaylightName = nullptr;
  long StandardOffset = 0;
  long Offset = 0;
};
thread_local TKeptOffset t_kept_offset;

// The local zone's offset from UTC at that second.
long LocalOffsetSeconds(time_t seconds) {
  TKeptOffset& kept = t_kept_offset;
  if (kept.StandardName != nullptr && kept.Second == seconds && kept.StandardName == tzname[0] &&
      kept.DaylightName == tzname[1] && kept.StandardOffset == timezone) {
    return kept.Offset;
  }
  g_zone_lookups.fetch_add(1, std::memory_order_relaxed);
  struct tm local;
  localtime_r(&seconds, &local);
  // Read after the look-up, which sets the zone up on its first use.
  kept = {seconds, tzname[0], tzname[1], timezone, local.tm_gmtoff};
  return local.tm_gmtoff;
}

}  // namespace

uint32_t GetTickCount() {
  TFakeClockRead fake_read;
  if (TFakeClock* fake = fake_read.Fake()) return fake->ReadTick();
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return static_cast<uint32_t>(ms);
}

uint32_t GetCoarseTickCount() {
  TFakeClockRead fake_read;
  if (TFakeClock* fake = fake_read.Fake()) return fake->ReadTick();
  // The clock steady_clock reads, as of the last timer tick.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<uint32_t>(static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

TDateTime NowUTC() {
  TFakeClockRead fake_read;
  if (TFakeClock* fake = fake_read.Fake()) return fake->Time() + fake->UtcBias() / 1440.0;
  return FromUnixMs(UnixMsNow());
}

TDateTime Now() {
  TFakeClockRead fake_read;
  if (TFakeClock* fake = fake_read.Fake()) return fake->Time();
  const int64_t ms = UnixMsNow();
  const time_t seconds = static_cast<time_t>(ms / 1000);
  return FromUnixMs(ms + static_cast<int64_t>(LocalOffsetSeconds(seconds)) * 1000);
}

uint64_t LocalZoneLookups() { return g_zone_lookups.load(std::memory_order_relaxed); }

int32_t GetUtcBiasMinutes(TDateTime local) {
  TFakeClockRead fake_read;
  if (TFakeClock* fake = fake_read.Fake()) return fake->UtcBias();
  // Treat the local time as if it were UTC, then ask the C library which
  // offset applies at about that moment.
  const time_t guess = static_cast<time_t>(std::llround((local - kUnixEpochDays) * 86400.0));
  struct tm tm_local;
  localtime_r(&guess, &tm_local);
  return static_cast<int32_t>(-tm_local.tm_gmtoff / 60);
}

void Sleep(uint32_t milliseconds) {
  {
    // The real sleep below holds no read: a fake clock may go meanwhile.
    TFakeClockRead fake_read;
    if (TFakeClock* fake = fake_read.Fake()) {
      fake->Advance(milliseconds);
      std::this_thread::yield();
      return;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TFakeClock::TFakeClock(uint32_t tick, TDateTime now)
    : FTick(tick), FNowMs(static_cast<int64_t>(std::llround(now * kMsPerDay))) {
  TFakeClock* expected = nullptr;
  if (!g_fake.compare_exchange_strong(expected, this)) {
    throw Exception(u"A fake clock is already installed");
  }
}

TFakeClock::~TFakeClock() {
  g_fake.store(nullptr);
  while (g_fake_readers.load() != 0) std::this_thread::yield();
}

void TFakeClock::Advance(uint32_t milliseconds) {
  FTick.fetch_add(milliseconds);
  FNowMs.fetch_add(milliseconds);
}

void TFakeClock::SetNow(TDateTime now) { FNowMs.store(static_cast<int64_t>(std::llround(now * kMsPerDay))); }

TDateTime TFakeClock::Time() const { return static_cast<double>(FNowMs.load()) / kMsPerDay; }
