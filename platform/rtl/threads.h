// Thread identity: 32-bit thread ids handed out by this layer (never a
// truncated native handle). The process's main thread has id 1; other threads
// get 2, 3, ... in the order they first ask. 0 and 0xFFFFFFFF are never used.
#pragma once

#include <cstdint>

uint32_t GetCurrentThreadId();
uint32_t MainThreadID();
bool IsMainThread();
