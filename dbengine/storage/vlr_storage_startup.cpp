/*
 * Hands the engine a page unit that needs the memory manager and names StopCacheManagerThread as
 * its shut-down step, without calling it here.
 */
#include "dbengine/storage/vlr_storage_startup.h"

#include <utility>

#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/storage/vlr_cache_manager_thread.h"

namespace vlr {

void RegisterStorageEngineUnits() {
  TVLREngineUnitSteps pages;
  pages.AcquiresMemoryManager = true;
  pages.ShutDown = StopCacheManagerThread;
  RegisterEngineUnit(TVLREngineUnit::Pages, "pages", std::move(pages));
}

}  // namespace vlr
