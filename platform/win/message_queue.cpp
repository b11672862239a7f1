/*
 * Keeps one process-wide queue of posted messages, a wake-up flag and the current dispatcher
 * behind a single lock. Posting appends a message and signals the condition variable; a loop
 * waits, takes messages from the front and passes each to the dispatcher. Waiting removes no
 * message, so taking is a separate step that may find the queue empty if another thread was
 * quicker.
 */
#include "platform/win/message_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

struct TMessageQueueState {
  std::mutex Lock;
  std::condition_variable Posted;
  std::deque<TPostedMessage> Messages;             // guarded by Lock
  bool WakeUp = false;                             // guarded by Lock
  std::shared_ptr<TPostedMessageDispatcher> Dispatcher;  // guarded by Lock
};

// Never destroyed: a thread may post while the process ends.
TMessageQueueState& QueueState() {
  static auto* state = new TMessageQueueState;
  return *state;
}

}  // namespace

BOOL PostMessageW(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  TMessageQueueState& state = QueueState();
  {
    std::lock_guard guard(state.Lock);
    state.Messages.push_back({window, message, w_param, l_param});
  }
  // Signalled after the lock is released, so a woken waiter need not block on it again.
  state.Posted.notify_all();
  return TRUE;
}

size_t PostedMessageCount() {
  TMessageQueueState& state = QueueState();
  std::lock_guard guard(state.Lock);
  return state.Messages.size();
}

bool TakePostedMessage(TPostedMessage& message) {
  TMessageQueueState& state = QueueState();
  std::lock_guard guard(state.Lock);
  if (state.Messages.empty()) return false;
  message = state.Messages.front();
  state.Messages.pop_front();
  return true;
}

bool WaitForPostedMessage(uint32_t timeout_ms) {
  TMessageQueueState& state = QueueState();
  std::unique_lock lock(state.Lock);
  // The condition is tested before sleeping, so a wake-up set earlier ends this wait at once. On a
  // timeout the result is the condition's last value.
  const bool woken = state.Posted.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                           [&] { return state.WakeUp || !state.Messages.empty(); });
  // Cleared whatever ended the wait, so several wake-ups before one wait count as one.
  state.WakeUp = false;
  return woken;
}

void WakeMessageQueue() {
  TMessageQueueState& state = QueueState();
  {
    std::lock_guard guard(state.Lock);
    state.WakeUp = true;
  }
  state.Posted.notify_all();
}

void ClearPostedMessages() {
  TMessageQueueState& state = QueueState();
  std::lock_guard guard(state.Lock);
  state.Messages.clear();
}

void SetPostedMessageDispatcher(TPostedMessageDispatcher dispatcher) {
  // An empty function becomes a null pointer, which the dispatching side tests for.
  auto shared = dispatcher ? std::make_shared<TPostedMessageDispatcher>(std::move(dispatcher)) : nullptr;
  TMessageQueueState& state = QueueState();
  std::lock_guard guard(state.Lock);
  state.Dispatcher = std::move(shared);
}

void DispatchPostedMessage(const TPostedMessage& message) {
  // This copy keeps the function alive while it runs, even if another dispatcher is installed
  // meanwhile. The handler may itself post messages or replace the dispatcher, since the lock is
  // free by then.
  std::shared_ptr<TPostedMessageDispatcher> dispatcher;
  {
    TMessageQueueState& state = QueueState();
    std::lock_guard guard(state.Lock);
    dispatcher = state.Dispatcher;
  }
  if (dispatcher) (*dispatcher)(message);
}
