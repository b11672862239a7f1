// The message loop's turn, which Application().Run repeats and
// Application().ProcessMessages runs once, and the parts that higher layers
// add to it.
//
// A turn, on the UI thread:
//  1. the posted messages (platform/win/message_queue.h) that waited when
//     the turn began, in posting order; one posted while they run waits for
//     the next turn, so a message that posts itself again cannot starve the
//     rest;
//  2. the calls waiting in Synchronize (CheckSynchronize);
//  3. the due timers (ProcessTimers);
//  4. the parts added with AddMessageLoopPart, in the order they were added.
// Once the application is terminated the turn stops after the message or
// step that terminated it, and later turns run nothing. An exception that
// leaves a message or a part goes to the application's exception handler
// (without a sender) and the turn goes on; timers hand theirs over
// themselves, Synchronize calls raise theirs in the calling thread.
// Off the UI thread a turn runs nothing.
//
// Thread safety: AddMessageLoopPart and RemoveMessageLoopPart from any
// thread; a part runs on the UI thread and may remove itself.
#pragma once

#include <cstdint>
#include <functional>

using TMessageLoopPartId = uint32_t;

// The part runs at the end of every turn until it is removed.
TMessageLoopPartId AddMessageLoopPart(std::function<void()> part);
void RemoveMessageLoopPart(TMessageLoopPartId id);

// One turn; true when it ran a message, a call or a timer.
bool RunMessageLoopTurn();
// The loop's idle wait: until a message is posted, a Synchronize call or
// another wake-up comes, or the next timer is due, and never longer than
// kMaxIdleWait (real time), so that timers on a fake clock that a test
// advances still fire.
void WaitForMessageLoopWork();
inline constexpr uint32_t kMaxIdleWait = 100;  // milliseconds
