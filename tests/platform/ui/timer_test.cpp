/*
 * Drives TTimer with a fake clock: time moves only through Advance, and handlers run only inside
 * ProcessTimers, so each test decides exactly when a timer is due.
 */
#include "platform/ui/timer.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/rtl/clock.h"

namespace {

TEST(Timer, FiresOnceItsIntervalHasPassedSinceItStartedOrFired) {
  // The wrap comes 4096 ticks after this start, so the 5000 tick wait ends at a count of 904.
  TFakeClock clock(0xFFFFF000u);  // the wait spans the tick count's wrap
  TTimer timer;
  timer.SetInterval(5000);
  int fired = 0;
  timer.OnTimer = [&](TTimer& sender) {
    EXPECT_EQ(&sender, &timer);
    ++fired;
  };
  clock.Advance(4999);
  ProcessTimers();
  EXPECT_EQ(fired, 0);
  clock.Advance(1);
  ProcessTimers();
  // A second pass at the same tick must not fire again.
  ProcessTimers();
  EXPECT_EQ(fired, 1);
  clock.Advance(5000);
  ProcessTimers();
  EXPECT_EQ(fired, 2);
}

TEST(Timer, DisabledOrZeroIntervalNeverFiresAndEnablingRestartsTheWait) {
  TFakeClock clock;
  TTimer timer;
  timer.SetInterval(100);
  int fired = 0;
  timer.OnTimer = [&](TTimer&) { ++fired; };
  timer.SetEnabled(false);
  clock.Advance(1000);
  ProcessTimers();
  // By the check, 1099 ticks have passed since the interval was set but only 99 since enabling.
  timer.SetEnabled(true);
  clock.Advance(99);
  ProcessTimers();
  EXPECT_EQ(fired, 0);
  timer.SetInterval(0);
  clock.Advance(1000);
  ProcessTimers();
  EXPECT_EQ(fired, 0);
}

TEST(Timer, HandlerMayFreeAnotherTimer) {
  TFakeClock clock;
  auto first = std::make_unique<TTimer>();
  auto second = std::make_unique<TTimer>();
  first->SetInterval(10);
  second->SetInterval(10);
  int second_fired = 0;
  // Both timers are due in this pass; the expected 0 needs first to be handled before second.
  first->OnTimer = [&](TTimer&) { second.reset(); };
  second->OnTimer = [&](TTimer&) { ++second_fired; };
  clock.Advance(10);
  ProcessTimers();
  EXPECT_EQ(second_fired, 0);
}

}  // namespace
