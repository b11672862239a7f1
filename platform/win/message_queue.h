// Posted window messages: the queue of the UI thread. Any thread posts a
// message to a window (PostMessageW); the message loop of the user
// interface (platform/ui/message_loop.h) takes the messages in posting order
// and hands each to the dispatcher that the window system installs, which
// calls the window's procedure on the UI thread. Without a dispatcher a
// message is dropped, as one posted to a window that no longer exists.
//
// The system keeps a queue per thread that made windows; this program makes
// its windows on the UI thread only, so there is one queue. Window 0 stands
// for the thread itself (the loop's wake-up messages).
//
// Thread safety: every function may be called from any thread; the queue
// and the dispatcher are behind one lock, which is never held while a
// message is dispatched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/win/win_types.h"

// Messages posted by this program.
inline constexpr UINT WM_NULL = 0x0000;   // does nothing; wakes the loop
inline constexpr UINT WM_CLOSE = 0x0010;  // asks a window (a form) to close
inline constexpr UINT WM_USER = 0x0400;   // the first message number of a program's own

struct TPostedMessage {
  HWND Window = 0;
  UINT Message = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
};

// Queues the message behind every message posted before it and returns at
// once; TRUE.
BOOL PostMessageW(HWND window, UINT message, WPARAM w_param, LPARAM l_param);

// The number of messages waiting.
size_t PostedMessageCount();
// Removes the first message waiting into message; false when none waits.
bool TakePostedMessage(TPostedMessage& message);
// Waits up to timeout_ms (real time) until a message waits or a wake-up
// came; true when either did (the wake-up is then used up).
bool WaitForPostedMessage(uint32_t timeout_ms);
// Ends the current or the next WaitForPostedMessage without a message: work
// that is no message is waiting for the UI thread (a Synchronize call).
void WakeMessageQueue();
// Drops every message waiting (tests start from an empty queue).
void ClearPostedMessages();

using TPostedMessageDispatcher = std::function<void(const TPostedMessage& message)>;
// Replaces the dispatcher; an empty one drops messages.
void SetPostedMessageDispatcher(TPostedMessageDispatcher dispatcher);
// Hands the message to the dispatcher. Call on the UI thread.
void DispatchPostedMessage(const TPostedMessage& message);
