// The world a test of the Flash host control runs in: the stand-in system
// modules, the host's tables, the stand-in engine installed as the code of
// the mapped image, the fixture engine image mapped by the current code
// provider (with the product version the test asks for), the content
// manager with the system's binding functions, and a form with a window to
// parent controls. Everything is undone when the world goes.
#pragma once

#include <memory>

#include "platform/ole/windowed_control.h"
#include "tests/flash-host/control_test_support.h"
#include "tests/flash-host/flash_host_test_support.h"
#include "platform/flash_engine/stand_in_flash_engine.h"

namespace flash_test {

// The engine's types, as the tests name them.
using ::TEngineBindRecord;
using ::TEngineFileRead;
using ::TEngineMessage;
using ::TFlashCall;
using ::TStandInEngineOptions;
using ::TStandInFlashEngine;
using ::TStandInFlashObject;

// The fixture engine image with another product version (packed: major in
// the top byte, then minor, build, revision).
Bytes EngineImageWithVersion(uint32_t packed_version);

class TStandInEngineWorld {
 public:
  // image_version 0 keeps the fixture's own (9.0.28.0); with_image false
  // leaves the process without a code provider.
  explicit TStandInEngineWorld(TStandInEngineOptions options = {}, uint32_t image_version = 0,
                               bool with_image = true);
  ~TStandInEngineWorld();
  TStandInEngineWorld(const TStandInEngineWorld&) = delete;
  TStandInEngineWorld& operator=(const TStandInEngineWorld&) = delete;

  TStandInFlashEngine& Engine() { return FEngine; }
  TWindowedForm& Form() { return *FForm; }

 private:
  TFixtureModules FModules;
  THostTables FTables;
  TBindingWorld FBinding;
  TStandInFlashEngine FEngine;
  TImageCodeInvokerScope FInvoker;
  std::unique_ptr<TWindowedForm> FForm;
};

}  // namespace flash_test
