// The Flash host's process-wide state: the tables of the substituted
// imports, the sound state, the system libraries the host holds and the
// working-set timer, the content manager. FlashHostStartup fills it, FlashHostShutdown empties
// it (flash_host_startup.h); the current code provider is kept beside it
// (flash_code_provider.h).
//
// Locks: HostLock (the host's critical section) guards the sound state and
// the wave-out map; ClassNamesLock guards the window-class-name map, which
// the engine's threads use through the class substitutes; the cursor cache
// has its own lock.
#pragma once

#include <memory>
#include <mutex>

#include "flash-host/content_manager.h"
#include "flash-host/map_cardinal2cardinal.h"
#include "flash-host/map_string2string.h"
#include "flash-host/saved_cursors.h"
#include "platform/flash/win32_types.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/timer.h"

struct TFlashHostState {
  std::mutex ClassNamesLock;
  std::unique_ptr<TMapString2String> WindowClassNames;  // guarded by ClassNamesLock

  std::recursive_mutex HostLock;
  bool SoundEnabled = true;                          // guarded by HostLock
  int32_t Volume = 100;                              // percent; guarded by HostLock
  std::unique_ptr<TMapCardinal2Cardinal> WaveOutMap;  // guarded by HostLock

  std::unique_ptr<TSavedCursors> SavedCursors;

  // Created and freed while no engine thread runs; used from any thread.
  std::unique_ptr<TContentManager> ContentManager;

  // The binding functions of "urlmon.dll" that the host calls itself.
  HMODULE UrlMon = 0;
  FARPROC CreateURLMoniker = 0;
  FARPROC RegisterBindStatusCallback = 0;
  HMODULE User32 = 0;

  std::unique_ptr<TTimer> WorkingSetTimer;
  TMessageLoopPartId URLDeliveryPart = 0;  // delivers the URL moniker's binds
};

TFlashHostState& FlashHost();
