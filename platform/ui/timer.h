// The framework's timer, headless. A timer fires from ProcessTimers, which
// the message loop calls (and tests call after advancing the fake clock):
// each enabled timer whose interval has passed on the tick count since it
// was enabled, re-timed or last fired runs its OnTimer once. An exception
// leaving OnTimer goes to the application's exception handler with the
// timer as sender, and the other timers still fire.
//
// Not thread-safe: timers live and fire on the UI thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/component.h"

class TTimer : public TComponent {
 public:
  TTimer();
  ~TTimer() override;
  const char* ClassName() const override { return "TTimer"; }

  uint32_t GetInterval() const { return FInterval; }
  // Restarts the wait.
  void SetInterval(uint32_t milliseconds);
  bool GetEnabled() const { return FEnabled; }
  // Enabling restarts the wait.
  void SetEnabled(bool enabled);

  std::function<void(TTimer& sender)> OnTimer;

 private:
  friend bool ProcessTimers();
  friend uint32_t MillisecondsToNextTimer();
  uint32_t FInterval = 1000;
  bool FEnabled = true;
  uint32_t FStart = 0;  // tick count the wait started at
};

// Fires the timers that are due; true when one fired.
bool ProcessTimers();
// The wait on the tick count until the next enabled timer is due: 0 when
// one is due, UINT32_MAX when none is enabled.
uint32_t MillisecondsToNextTimer();
