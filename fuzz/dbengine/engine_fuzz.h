// What the engine's fuzz targets share: a step over damaged bytes may end
// with the engine's own error and nothing else.
#pragma once

#include "dbengine/foundation/vlr_exception.h"

// Runs body; false when it raised the engine's error. Any other exception
// leaves and is a finding.
template <class Body>
bool TryEngine(Body&& body) {
  try {
    body();
    return true;
  } catch (const vlr::EVLRException&) {
  }
  return false;
}
