#include "platform/ui/timer.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/clock.h"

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

void ProcessTimers() {
  // A handler may free or create timers: work on a copy and skip the gone.
  const std::vector<TTimer*> due_check = Timers();
  for (TTimer* timer : due_check) {
    if (std::find(Timers().begin(), Timers().end(), timer) == Timers().end()) continue;
    const uint32_t now = GetTickCount();
    // An interval of 0 never fires, as the framework's timer does not run then.
    if (!timer->FEnabled || timer->FInterval == 0 || now - timer->FStart < timer->FInterval) continue;
    timer->FStart = now;
    if (timer->OnTimer) timer->OnTimer(*timer);
  }
}
