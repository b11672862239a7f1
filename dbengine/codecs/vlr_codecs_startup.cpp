/*
 * Describes three units to the engine's start-up registry, each as a record of steps and flags.
 * The steps are only handed over as functions here; none is run by the registration itself.
 */
#include "vlr_codecs_startup.h"

#include <utility>

#include "dbengine/foundation/vlr_engine_startup.h"
#include "vlr_crypto_object.h"
#include "vlr_ppmd_allocator.h"
#include "vlr_stream.h"

namespace vlr {

void RegisterCodecsEngineUnits() {
  TVLREngineUnitSteps class_registry;
  class_registry.StartUp = InitCryptoUnit;
  class_registry.ShutDown = DoneCryptoUnit;
  RegisterEngineUnit(TVLREngineUnit::CodecClassRegistry, "codec class registry", std::move(class_registry));

  TVLREngineUnitSteps compression;
  compression.AcquiresMemoryManager = true;
  compression.StartUp = InitTempPath;
  compression.ShutDown = ReleaseWaitingPpmHeap;
  RegisterEngineUnit(TVLREngineUnit::Compression, "compression", std::move(compression));

  // This unit has neither a start-up nor a shut-down step, only the memory manager flag.
  TVLREngineUnitSteps crypto_parameters;
  crypto_parameters.AcquiresMemoryManager = true;
  RegisterEngineUnit(TVLREngineUnit::CryptoParameters, "crypto parameters", std::move(crypto_parameters));
}

}  // namespace vlr
