/*
 * Runs the UI thread's work one bounded turn at a time: posted messages, then Synchronize calls,
 * timers and added parts, with a check for termination between the steps. The parts sit in a list
 * behind a mutex, because other threads may change it while the UI thread works through it. The
 * wait sleeps until another turn may have something to do.
 */
#include "platform/ui/message_loop.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtl/synchronize.h"
#include "platform/rtl/threads.h"
#include "platform/ui/application.h"
#include "platform/ui/timer.h"
#include "platform/win/message_queue.h"

namespace {

struct TLoopPart {
  TMessageLoopPartId Id;
  // Shared, so a part that removes itself does not destroy the function still running.
  std::shared_ptr<std::function<void()>> Run;
};

struct TLoopParts {
  std::mutex Lock;
  std::vector<TLoopPart> Parts;  // guarded by Lock
  TMessageLoopPartId NextId = 1;  // guarded by Lock
};

// Never destroyed: a layer may remove its part while the process ends.
TLoopParts& LoopParts() {
  static auto* parts = new TLoopParts;
  return *parts;
}

// A Synchronize call made while the loop waits ends the wait.
void ConnectWakeUp() {
  static std::once_flag connected;
  std::call_once(connected, [] { SetWakeMainThread(WakeMessageQueue); });
}

bool Stopped() { return Application().Terminated(); }

template <class Work>
void Guarded(Work work) {
  try {
    work();
  } catch (const std::exception& error) {
    Application().HandleException(nullptr, error);
  }
}

// Takes at most as many messages as waited at the start. With two waiting, the first of which
// posts itself again, both run and the new one stays queued for the next turn.
bool RunPostedMessages() {
  size_t waiting = PostedMessageCount();
  bool ran = false;
  TPostedMessage message;
  while (waiting-- > 0 && !Stopped() && TakePostedMessage(message)) {
    Guarded([&] { DispatchPostedMessage(message); });
    ran = true;
  }
  return ran;
}

void RunParts() {
  std::vector<TLoopPart> parts;
  {
    // The list is copied under the lock and run outside it, since a part that adds or removes
    // parts locks this non-recursive mutex itself.
    std::lock_guard guard(LoopParts().Lock);
    parts = LoopParts().Parts;
  }
  for (const TLoopPart& part : parts) {
    if (Stopped()) return;
    Guarded(*part.Run);
  }
}

}  // namespace

TMessageLoopPartId AddMessageLoopPart(std::function<void()> part) {
  std::lock_guard guard(LoopParts().Lock);
  const TMessageLoopPartId id = LoopParts().NextId++;
  LoopParts().Parts.push_back({id, std::make_shared<std::function<void()>>(std::move(part))});
  return id;
}

void RemoveMessageLoopPart(TMessageLoopPartId id) {
  std::lock_guard guard(LoopParts().Lock);
  std::erase_if(LoopParts().Parts, [&](const TLoopPart& part) { return part.Id == id; });
}

bool RunMessageLoopTurn() {
  if (!IsMainThread() || Stopped()) return false;
  ConnectWakeUp();
  bool ran = RunPostedMessages();
  if (Stopped()) return ran;
  // The call stands left of the ||, so it runs even when ran is already true.
  ran = CheckSynchronize() || ran;
  if (Stopped()) return ran;
  ran = ProcessTimers() || ran;
  RunParts();
  return ran;
}

void WaitForMessageLoopWork() {
  if (!IsMainThread()) return;
  ConnectWakeUp();
  WaitForPostedMessage(std::min(MillisecondsToNextTimer(), kMaxIdleWait));
}
