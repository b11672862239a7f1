/*
 * Holds two process-wide values under one mutex: the look-up from procedure names to import
 * addresses, and the image's instance handle. Setting replaces the old value, and a name gives 0
 * while no look-up is installed.
 */
#include "platform/flash_engine/stand_in_imports.h"

#include <mutex>

namespace stand_in_imports {

std::mutex g_lock;
TStandInImportLookup g_lookup;  // guarded by g_lock
HINSTANCE g_instance = 0;       // guarded by g_lock

}  // namespace stand_in_imports

void SetStandInImportLookup(TStandInImportLookup lookup) {
  std::lock_guard guard(stand_in_imports::g_lock);
  stand_in_imports::g_lookup = std::move(lookup);
}

FARPROC StandInImageImport(const char* name) {
  TStandInImportLookup lookup;
  {
    std::lock_guard guard(stand_in_imports::g_lock);
    // Copied so that the look-up runs without the lock held.
    lookup = stand_in_imports::g_lookup;
  }
  return lookup ? lookup(name) : 0;
}

void SetStandInImageInstance(HINSTANCE instance) {
  std::lock_guard guard(stand_in_imports::g_lock);
  stand_in_imports::g_instance = instance;
}

HINSTANCE StandInImageInstance() {
  std::lock_guard guard(stand_in_imports::g_lock);
  return stand_in_imports::g_instance;
}
