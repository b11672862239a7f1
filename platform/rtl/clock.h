// The time sources of the system: the 32-bit wrapping millisecond tick
// counter, the local wall clock and Sleep. All three can be replaced by a
// fake clock so that tests drive time instead of waiting for it.
#pragma once

#include <atomic>
#include <cstdint>

#include "types.h"

// Milliseconds since an arbitrary start; wraps after 2^32 - 1.
uint32_t GetTickCount();
// GetTickCount as of the system timer's last tick (a few milliseconds
// behind at most, never ahead), for stamps that need no finer: it costs a
// fraction of GetTickCount.
uint32_t GetCoarseTickCount();
// Local date and time.
TDateTime Now();
// Look-ups of the local zone's offset that Now made so far, by every thread
// (test seam).
uint64_t LocalZoneLookups();
// Coordinated universal time.
TDateTime NowUTC();
// Minutes to add to local time to get UTC (the platform's time-zone bias,
// daylight saving included), for the given local time.
int32_t GetUtcBiasMinutes(TDateTime local);
void Sleep(uint32_t milliseconds);

// Replaces the tick counter, the wall clock and Sleep while it lives. Sleep
// advances both clocks by the requested time and returns at once. Only one
// fake clock may be installed at a time.
class TFakeClock {
 public:
  explicit TFakeClock(uint32_t tick = 0, TDateTime now = 42000.5);
  ~TFakeClock();
  TFakeClock(const TFakeClock&) = delete;
  TFakeClock& operator=(const TFakeClock&) = delete;

  void Advance(uint32_t milliseconds);
  void SetTick(uint32_t tick) { FTick.store(tick); }
  void SetNow(TDateTime now);
  uint32_t Tick() const { return FTick.load(); }
  // The tick as the tick count functions read it, and how often they did:
  // tests tell by it which steps read the clock.
  uint32_t ReadTick() const {
    FTickReads.fetch_add(1);
    return FTick.load();
  }
  uint64_t TickReads() const { return FTickReads.load(); }
  TDateTime Time() const;
  // UTC bias reported while installed (default 0).
  void SetUtcBias(int32_t minutes) { FBias.store(minutes); }
  int32_t UtcBias() const { return FBias.load(); }

 private:
  std::atomic<uint32_t> FTick;
  mutable std::atomic<uint64_t> FTickReads{0};
  // Milliseconds since 1899-12-30 keep the wall clock exact under Advance.
  std::atomic<int64_t> FNowMs;
  std::atomic<int32_t> FBias{0};
};
