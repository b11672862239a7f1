// The framework's facility to run a method on the main thread and wait for
// it (TThread.Synchronize), with the main thread's side of it
// (CheckSynchronize, which the message loop calls; tests pump it).
//
// A call made on the main thread runs at once. A call from another thread
// waits until the main thread runs it in CheckSynchronize; an exception it
// raises there is raised again in the calling thread. The main thread must
// therefore never wait for a thread that is inside Synchronize, or both
// stop.
//
// A waiting main thread learns of a call through WakeMainThread, which the
// message loop installs (a message that ends its wait) and Synchronize
// calls once its call is queued.
//
// Thread safety: Synchronize and WakeMainThread from any thread;
// CheckSynchronize on the main thread only (elsewhere it runs nothing and
// returns false); SetWakeMainThread before other threads run.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

void Synchronize(const std::function<void()>& work);

// Runs every call waiting; when none waits, first waits up to timeout_ms for
// one. True when it ran at least one.
bool CheckSynchronize(uint32_t timeout_ms = 0);

// True when `thread` waits in Synchronize for a call that the calling thread
// is running now: a wait of this thread for `thread` would never end.
bool WaitsForThisThread(std::thread::id thread);

// Wakes the main thread where it waits for work (the message loop's idle
// wait); nothing until SetWakeMainThread installed a way.
void WakeMainThread();
void SetWakeMainThread(std::function<void()> wake);
