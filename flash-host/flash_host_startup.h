// The Flash host's start-up and shut-down, run once per process before the
// main form exists and after the program's main part has ended.
//
// Start-up, in order:
//  1. the floating-point control word 0x133F (all exceptions masked,
//     extended precision, rounding to nearest);
//  2. the code provider of the installed Flash control becomes current;
//  3. the window-class-name map and the content manager (first movie id 1);
//  4. sound on; the host's lock exists with the state;
//  5. the process-wide resource handler cleared;
//  6-9. "urlmon.dll" with CreateURLMoniker and RegisterBindStatusCallback
//     (its asynchronous binds delivered by a part of the message loop's
//     turn), and "user32.dll", each failure raising Exception with its
//     message;
//  10. volume 100 percent, the wave-out map and the cursor cache;
//  11. the working-set timer: every 10,000 ms, enabled.
// Shut-down: the current provider, the class-name map, the content manager,
// then the loop's part and "urlmon.dll"
// and "user32.dll" when loaded, the wave-out map, the cursor cache and the
// timer.
//
// Thread safety: both run on the main thread with no host thread running.
#pragma once

#include <cstdint>

inline constexpr uint16_t kFlashHostControlWord = 0x133F;
inline constexpr uint32_t kWorkingSetTrimInterval = 10000;  // milliseconds

void FlashHostStartup();
void FlashHostShutdown();

// The working-set timer's work: SetProcessWorkingSetSize of "kernel32.dll"
// for the current process with both limits -1; nothing when it is missing.
void TrimWorkingSet();
