#include "platform/ui/timer.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "platform/rtl/clock.h"
#include "platform/ui/application.h"

namespace {

// Never destroyed: a timer held by a process-wide object may go after the
// list would have.
std::vector<TTimer*>& Timers() {
  static auto* timers = new std::vector<TTimer*>;
  return *timers;
}

}  // namespace

TTimer::TTimer() : FStart(GetTickCount()) { Timers().push_back(this); }

TTimer::~TTimer() { std::erase(Timers(), this); }

void TTimer::SetInterval(uint32_t milliseconds) {
  FInterval = milliseconds;
  FStart = GetTickCount();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled && !FEnabled) FStart = GetTickCount();
  FEnabled = enabled;
}

bool ProcessTimers() {
  // A handler may free or create timers: work on a copy and skip the gone.
  const std::vector<TTimer*> due_check = Timers();
  bool fired = false;
  for (TTimer* timer : due_check) {
    if (std::find(Timers().begin(), Timers().end(), timer) == Timers().end()) continue;
    const uint32_t now = GetTickCount();
    // An interval of 0 never fires, as the framework's timer does not run then.
    if (!timer->FEnabled || timer->FInterval == 0 || now - timer->FStart < timer->FInterval) continue;
    timer->FStart = now;
    fired = true;
    if (!timer->OnTimer) continue;
    try {
      timer->OnTimer(*timer);
    } catch (const std::exception& error) {
      Application().HandleException(timer, error);
    }
  }
  return fired;
}

uint32_t MillisecondsToNextTimer() {
  const uint32_t now = GetTickCount();
  uint32_t wait = UINT32_MAX;
  for (const TTimer* timer : Timers()) {
    if (!timer->FEnabled || timer->FInterval == 0) continue;
    const uint32_t passed = now - timer->FStart;
    wait = std::min(wait, passed >= timer->FInterval ? 0 : timer->FInterval - passed);
  }
  return wait;
}
